/*
 * Recognises start-up signals by how they repeat: the first two classes correlate samples with
 * earlier ones, the third counts steady turns between symbols, and the last compares successive
 * words of bits. All keep state between calls, so samples or symbols must arrive in order and
 * without gaps. A word found by find_rate_signal sets the boundary that find_ending goes by.
 */
#include "modem/datapump/lowspeed/v32/detectors.h"

#include "modem/common/fixed_point.h"

namespace k41::pump::v32 {

void V32Correlator::CorApdate(Iq sample) {
    line_.push(sample);
    running_.energy += dot(line_[0], line_[0]) >> 10;
    running_.neighbour += dot(line_[0], line_[samples_per_symbol]) >> 10;
    running_.repeat += dot(line_[0], line_[period]) >> 10;
    running_.reversed += dot(line_[0], line_[reversal_lag]) >> 10;
    if (++summed_ < period) return;

    // The older sums must be moved along before last_ is overwritten. CorRun and CorDetSbar
    // therefore see whole periods only.
    previous_repeats_ = {last_.repeat, previous_repeats_[0]};
    last_ = running_;
    running_ = {};
    summed_ = 0;
    // Without the test against the energy, noise would pass for S once in every few thousand tries.
    const bool like_s = last_.repeat > last_.neighbour && 2 * last_.repeat > last_.energy;
    // A single period unlike S starts the count again from zero.
    s_samples_ = like_s ? s_samples_ + period : 0;
}

int RepetitionWatch::run(i32 sample) {
    line_.push(sat16(sample));
    // The average moves a quarter of the way to each new product; once it is zero or below, the
    // run restarts.
    average_ += (line_[0] * line_[lag] >> 2) - (average_ >> 2);
    return run_ = average_ > 0 ? run_ + 1 : 0;
}

bool PreambleDetector::DetectRRPreamble(Iq received, int steady_turn) {
    constexpr int shortest_run = 49, reversed_symbols = 8;
    const int point = nearest_training_point(received);
    const bool steady = ((point - last_point_) & 3) == steady_turn;
    last_point_ = point;

    if (steady) {
        ++run_;
        if (confirmed_ > 0) ++confirmed_;
    } else {
        // The symbol that breaks a run of 49 or more counts as the first reversed one, and seven
        // steady ones after it make eight. The next steady symbol makes nine, so the result is
        // true for one symbol only.
        confirmed_ = run_ >= shortest_run;
        run_ = 0;
    }
    return confirmed_ == reversed_symbols;
}

void RateWordDetector::take(u32 dibit) {
    // New bits enter at the top, which leaves the newer word in the upper half and the older in
    // the lower.
    last_two_words_ = last_two_words_ >> 2 | dibit << 30;
    symbols_into_word_ = (symbols_into_word_ + 1) % symbols_per_word;
}

V32RateWord RateWordDetector::find_rate_signal(u32 dibit) {
    take(dibit);
    const auto word = static_cast<V32RateWord>(last_two_words_ >> 16);
    if (word != static_cast<V32RateWord>(last_two_words_) || !is_rate_signal(word)) return 0;
    symbols_into_word_ = 0;
    return word;
}

V32RateWord RateWordDetector::find_ending(u32 dibit) {
    take(dibit);
    const auto word = static_cast<V32RateWord>(last_two_words_ >> 16);
    return symbols_into_word_ == 0 && is_ending(word) ? word : 0;
}

}  // namespace k41::pump::v32
