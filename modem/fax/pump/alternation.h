// Every fax training opens with two points in turn, whose spectrum is three lines: the carrier and the two band edges.
// Before it has an equaliser, the receiver knows the signal by them, and takes their reversal as the cue that the
// training pattern has begun. Their phases also give the symbol timing.
#pragma once

#include <array>

#include "modem/fax/pump/scheme.h"
#include "modem/fax/pump/symbol_loop.h"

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

class AlternationDetector {
public:
    // Once a symbol. Compares the last 8 symbols with the 16 (V.27ter: 8) before them.
    void AltDetect(const EqualiserLine& samples, Family family);

    // The lines hold most of the energy (measure 1), and not all of it at the carrier (measure 2).
    bool AltCheck1() const;
    bool AltCheck2() const;  // they stand still

    // From the end of the alternation's wait, the lines are watched for a reversal afresh.
    void restart_start_detection();
    // True about twelve symbols after the reversal, which puts the equaliser's main tap in its middle.
    bool Strtdet(Family family);

    // The measures' roots start again, as on a line that has been silent.
    void clear_measures();

    const SpectralLines& lines() const { return recent_; }
    i32 measure1() const { return 5 * lines_.root / 4 - energy_.root; }
    i32 measure2() const { return edges_.root - lines_.root / 16; }

private:
    SpectralLines recent_, earlier_;
    Isqrt lines_, edges_, energy_;  // of the recent lines' power, that of their two edges, and the samples' power
    u32 fallen_ = 0;                // one bit for each line that has reversed
    i32 start_accumulator_ = 0x7FFF;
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
