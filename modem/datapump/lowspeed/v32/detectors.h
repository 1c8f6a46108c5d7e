// Detectors of the V.32 start-up signals that are not plain tones.
#pragma once

#include <algorithm>
#include <array>

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/qam/equaliser.h"
#include "modem/datapump/lowspeed/v32/line_code.h"
#include "modem/datapump/lowspeed/v32/rate_word.h"

namespace k41::pump::v32 {

// S repeats every two symbols, and its neighbours are at right angles. Sums are taken over one such period.
class V32Correlator {
public:
    void CorApdate(Iq sample);
    bool CorRun() const { return s_samples_ > 96; }  // S has lasted
    // S has just reversed. Over a line whose delay differs across the band, the lines of S turn over at different
    // moments and the reversal is spread over several periods. The sum over a lag of one period then falls in dips,
    // each measured against the two periods before it; where they are all too shallow for that, the first that counts
    // is at the end of S-bar, and TRN would start 16 symbols late, at one end of the equaliser. So the last period is
    // also set against the one four periods before it: once a reversal no wider than that has passed, they are
    // opposites.
    bool CorDetSbar() const {
        const bool dipped = 3 * i64{last_.repeat} < 2 * i64{std::max(previous_repeats_[0], previous_repeats_[1])};
        return dipped || 3 * i64{last_.reversed} < -i64{last_.energy};
    }

private:
    static constexpr int period = 2 * samples_per_symbol;
    static constexpr int reversal_lag = 4 * period;
    struct Sums {
        i32 energy = 0, neighbour = 0, repeat = 0, reversed = 0;
    };

    IqLine<reversal_lag + 1> line_;
    Sums running_, last_;
    std::array<i32, 2> previous_repeats_{};  // the newer first
    int summed_ = 0;
    int s_samples_ = 0;
};

// AA, AC and S all repeat every 24 samples, which TRN and data never do for long.
class RepetitionWatch {
public:
    int run(i32 sample);  // for how many samples the signal has been repeating

private:
    static constexpr int lag = 24;
    DelayLine<i16, lag + 1> line_;
    i32 average_ = 0;
    int run_ = 0;
};

// A rate renegotiation opens with 56 symbols of AA or AC and 8 of their opposite (clause 8/V.32bis).
class PreambleDetector {
public:
    // `steady_turn` is the far end's turn from symbol to symbol, in right angles.
    bool DetectRRPreamble(Iq received, int steady_turn);
    bool suspects() const { return run_ >= 8 || confirmed_ > 0; }

private:
    int last_point_ = 0;
    int run_ = 0;
    int confirmed_ = 0;
};

// Finds the rate signals in the descrambled bits of the four-point signal.
class RateWordDetector {
public:
    // Each takes a symbol's two bits, and returns a word or 0.
    V32RateWord find_rate_signal(u32 dibit);  // once it has come twice running
    V32RateWord find_ending(u32 dibit);       // on the word boundaries of that signal

private:
    void take(u32 dibit);

    u32 last_two_words_ = 0;
    int symbols_into_word_ = 0;
};

// Takes 600 and 3000 Hz, the answering modem's own AC, out of what it hears.
inline i32 cleanse(DelayLine<i16, 5>& line, i32 sample) {
    line.push(static_cast<i16>(sample / 2));
    return line[0] - line[2] + line[4];
}

}  // namespace k41::pump::v32
