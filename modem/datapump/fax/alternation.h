// Every fax training opens with two points in turn, whose spectrum is three lines: the carrier and the two band edges.
// Before it has an equaliser, the receiver knows the signal by them, and takes their reversal as the cue that the
// training pattern has begun. Their phases also give the symbol timing.
#pragma once

#include <array>

#include "modem/datapump/fax/scheme.h"
#include "modem/datapump/fax/symbol_loop.h"

namespace k41::pump::fax {

struct SpectralLines {
    enum { carrier, upper, lower };
    std::array<Iq, 3> line{};

    // From the four half-symbol samples of one period.
    static SpectralLines of_period(const std::array<Iq, 4>& samples);

    // Turns once round as the sampling instant moves a symbol later, whatever the carrier's phase.
    Iq timing_vector() const { return line[upper] * conjugate(line[lower]) >> 12; }
};

// Follows the square root of a value that changes slowly, by one step of Newton's method each call. The exponent is
// even, and 2^(exponent / 2) is about the root, which makes the step's division a shift.
struct Isqrt {
    i32 value = 0;
    int exponent = 1;
    i32 root = 0;  // 0 to 0x7FFF

    void step();
};

// One of the three lines as the receiver follows it through the alternation: a gain that holds it at one magnitude,
// and a phase that holds the earlier window's line on the real axis, so that the alternation's end shows as the
// recent window's line turning to negative x.
struct LineTracker {
    i32 fftAgc = 0;                  // up to 0x7FFF
    std::array<Iq, 2> scaled{};      // the line times its gain, in the recent window and the earlier one
    std::array<Isqrt, 2> magnitude;  // of the scaled lines
    i32 phase = 0;                   // 65536 to the turn
    std::array<Iq, 2> tracked{};     // the scaled lines turned by the phase
    i32 maximum = 0, minimum = 0x7FFF, mean_y = 0, peak = 0;  // of the recent window's tracked line
};

class AlternationDetector {
public:
    static constexpr i32 line_target = 0x4000;  // each scaled line's magnitude

    // What of the windows holds something other than the alternation: the trackers hold their gains and phases while
    // the recent window does, and while only the earlier one does, the recent window's lines stand in for its own.
    // `held` is `both` with the lines and their measures standing as they were before it, so that the trackers can
    // be started from them while it passes.
    enum class Spoilt { none, earlier, both, held };

    // Once a symbol. Compares the last 8 symbols with the 16 (V.27ter: 8) before them, and moves the lines' trackers.
    void AltDetect(const EqualiserLine& samples, Family family, Spoilt spoilt = Spoilt::none);

    // The lines hold most of the energy (measure 1), and not all of it at the carrier (measure 2).
    bool AltCheck1() const;
    // No tracked line has turned back from where the trackers hold it.
    bool AltCheck2(Family family) const;

    // The trackers' gains, phases and shared integral cleared; with the extremes and the tracked lines as well.
    void ClearFft();
    void ClearMaxFftOuts();
    void set_speeds(i32 agc, i32 tracker) {
        line_agc_speed_ = agc;
        line_tracker_speed_ = tracker;
    }
    void set_tracker_speed(i32 speed) { line_tracker_speed_ = speed; }
    // Each line's gain from the inverse of its magnitude, which starts the gains' loop; returns the carrier line's.
    i32 start_line_gains();
    // Each line's phase from its angle, which starts the phases' loop.
    void start_line_phases();
    void stop_tracking() { tracking_ = false; }
    void AltSlowdown(Family family);
    // While no line has fallen, each tracked line's extremes follow it by 2^-shift of the way.
    void DoMaxes(int shift);

    // From the end of the alternation's wait, the lines are watched for a reversal afresh.
    void restart_start_detection();
    // True about twelve symbols after the reversal, which puts the equaliser's main tap in its middle. While the
    // recent window is `spoilt`, the lines that fall are only likely to have: only those that had fallen before count
    // towards the start, and if, once the window is clear, the others stand where they stood again, the count goes
    // on as if they had not fallen. Otherwise the alternation is over, and the start is declared a few symbols on;
    // the equaliser finds its main tap that much later in its line.
    bool Strtdet(Family family, bool spoilt = false);
    bool any_line_fallen() const { return fallen_ != 0; }

    // The measures' roots start again, as on a line that has been silent.
    void clear_measures();

    const SpectralLines& lines() const { return recent_; }
    const LineTracker& tracker(int line) const { return trackers_[line]; }
    i32 measure1() const { return 5 * lines_.root / 4 - energy_.root; }
    i32 measure2() const { return edges_.root - lines_.root / 16; }

private:
    void CalcAltAgc(bool hold);
    void UpdAltAgc();
    void CalcAltCartrac(Family family, bool hold);

    SpectralLines recent_, earlier_;
    Isqrt lines_, edges_, energy_;  // of the recent lines' power, that of their two edges, and the samples' power
    // The lines with the edges' turn of every other symbol undone, each added to its value a symbol before.
    std::array<SpectralLines, 2> steady_{}, unturned_{};  // the sums, and the last symbol's lines
    std::array<Isqrt, 3> steady_magnitude_;               // of the recent window's
    bool odd_symbol_ = false;
    std::array<LineTracker, 3> trackers_{};
    i32 tracker_integral_ = 0;  // shared by the three phases: the frequency offset
    i32 line_agc_speed_ = 0, line_tracker_speed_ = 0;
    bool tracking_ = false;
    u32 fallen_ = 0;  // one bit for each line that has reversed
    i32 start_accumulator_ = 0x7FFF;
    bool spoilt_ = false;
    u32 fallen_before_ = 0;  // when the recent window was spoilt
    i32 accumulator_before_ = 0;
    int spoilt_symbols_ = 0;
    int settling_ = 0;  // symbols left to see whether the lines that fell under a click stand again
};

// Learns the channel from the known training symbols, so as to tell how it would deliver the alternation at the
// sampling instants that the equaliser was trained for.
class ChannelEstimator {
public:
    static constexpr i32 settled_step = 0x10000000;

    // 2^31 to one. Each update takes it 1/256 of the way to `settled_step`, so that a step set large for the start of
    // the training grows fine by its end.
    i32 step = 0;

    // Takes the symbol that was sent; with `learn`, also what was received, to learn from.
    void DoFech(Iq ideal, const EqualiserLine& received, Iq carrier, bool learn);
    SpectralLines AltRefDft(const Scheme& scheme) const;

private:
    static constexpr int length = equaliser_length / 2;
    static constexpr int rounds = 64;  // of updates, the last of which is passed by

    void DoFecUpd(const EqualiserLine& received, Iq carrier);

    IqLine<length> sent_;
    std::array<IqTaps<length>, 2> taps_;  // for each half of a symbol
    int ifRound = 0;
};

}  // namespace k41::pump::fax
