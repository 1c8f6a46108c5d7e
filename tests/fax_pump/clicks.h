// Clicks replayed into what a fax receiver heard of a clean burst. Ours hears at 9600 Hz; spandsp's at 8000 Hz, and
// the same click in time goes into what it heard at that rate.
#pragma once

#include <cmath>

#include "modem/datapump/fax/receiver.h"
#include "modem/datapump/shell/framer.h"
#include "tests/support/fax_bursts.h"

namespace test {

using k41::pump::legacy_block;

inline constexpr int our_rate_hz = 9600;
// Whole samples: the windows below count milliseconds of 9 samples at our rate.
inline constexpr int samples_per_ms = our_rate_hz / 1000;

// Where the alternation begins: after the opening tone and the gap that follows it, when the burst has them.
inline std::size_t alternation_start(const std::vector<i16>& heard, int rate_hz = our_rate_hz) {
    const int longest_tone = 300 * (rate_hz / 1000);
    const int gap = legacy_block * rate_hz / our_rate_hz;
    // Well above the line's noise, well below the burst's level.
    const int peak = std::abs(int{std::ranges::max(heard, {}, [](i16 x) { return std::abs(int{x}); })});
    const int threshold = std::min(1500, peak / 6);
    const auto loud = [&](i16 x) { return std::abs(x) >= threshold; };
    const auto first = std::ranges::find_if(heard, loud);
    auto at = first;
    for (int quiet = 0; at != heard.end() && quiet < gap; ++at) quiet = loud(*at) ? 0 : quiet + 1;
    if (at - first > longest_tone) return static_cast<std::size_t>(first - heard.begin());
    return static_cast<std::size_t>(std::find_if(at, heard.end(), loud) - heard.begin());
}

// A click that rises to its peak in `rise` samples at 9600 Hz and dies away over ten times as many, ringing at `hz`.
struct Click {
    double hz = 1500;
    double rise = 4;
};
inline constexpr Click long_click{.hz = 1000, .rise = 9.6};  // a millisecond to its peak

// A click whose peak stands `db` above a sine of the signal's power.
// `at` counts samples at `rate_hz`.
inline void add_click(std::vector<i16>& heard, std::size_t at, double db, const Click& click = {},
                      int rate_hz = our_rate_hz) {
    const auto window = static_cast<std::size_t>(10 * (rate_hz / 1000));
    double power = 0;
    for (std::size_t k = at; k < at + window; ++k) power += static_cast<double>(heard[k]) * heard[k];
    const double peak = std::sqrt(2 * power / static_cast<double>(window)) * std::pow(10, db / 20);
    const double rise = click.rise * rate_hz / our_rate_hz;
    for (int k = 0; k < 10 * rise && at + k < heard.size(); ++k) {
        const double t = k / rise;
        heard[at + k] = static_cast<i16>(
            std::clamp(heard[at + k] + peak * t * std::exp(1 - t) *
                                           std::cos(2 * std::numbers::pi * click.hz * (t - 1) * rise / rate_hz),
                       -32768.0, 32767.0));
    }
}

inline std::string replayed(PumpEnd& end, const FaxMode& mode, const std::vector<i16>& heard) {
    listen_for_burst(end, mode);
    auto& ctx = end.ctx();
    for (std::size_t block = 0; block + legacy_block <= heard.size(); block += legacy_block) {
        std::copy_n(heard.begin() + block, legacy_block, ctx.l1Block.rx.begin());
        k41::pump::fax::FaxRx(ctx);
        PutRxDataToL2(ctx.urt);
    }
    return end.take_received();
}

}  // namespace test
