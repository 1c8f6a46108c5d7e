#include "modem/datapump/lowspeed/tones/front_end.h"

#include <algorithm>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/tones/notches.h"

namespace k41::pump {
namespace {

// In the order of StopBand. Away from the tone the gain is about 0.3.
constexpr auto band_stops = [] {
    constexpr double tones[] = {1100, 1300, 1500, 1800, 2100, 390, 1270, 1650, 2250, 600, 3000};
    std::array<BiquadPairCoefs, std::size(tones)> sets{};
    std::ranges::transform(tones, sets.begin(), [](double hz) -> BiquadPairCoefs {
        return {pair_section(hz + 5, hz, 0.8208, legacy_rate), pair_section(hz - 5, hz, 0.8208, legacy_rate)};
    });
    return sets;
}();

// Steers towards a mean output magnitude of 2731, and keeps the mantissa within an octave.
void adapt(P1AgcRecord& agc, i32 output) {
    constexpr i32 target = 5120, lowest = 1536, octave_low = 0x3000, octave_high = 0x6000;
    constexpr int max_exponent = 10;
    agc.level = std::min((agc.level * 28672 + ownAbs_s32_fast(output) * 7680) >> 15, 0x7FFF);
    i32 mantissa = std::min(agc.mantissa + mul_q15(target - agc.level, 6144), 0x7FFF);
    if (mantissa < lowest) {
        mantissa = lowest;
    } else if (mantissa >= octave_high && agc.exponent < max_exponent) {
        mantissa /= 2;
        ++agc.exponent;
    } else if (mantissa < octave_low && agc.exponent > -max_exponent) {
        mantissa *= 2;
        --agc.exponent;
    }
    agc.mantissa = wrap16(mantissa);
}

}  // namespace

void P1Agc(P1AgcRecord& agc, std::span<const i32> in, std::span<i32> out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        out[i] = std::clamp((agc.mantissa * in[i]) >> (15 - agc.exponent), -0x7FFF, 0x7FFF);
        if (!agc.hold) adapt(agc, out[i]);
    }
}

void load_band_stops(P1FrontEnd& front) {
    for (std::size_t i = 0; i < band_stops.size(); ++i) front.no_tone[i] = {&band_stops[i], {2, 0, 0, 0}};
}

std::span<const i32> p1FrontEnd(P1FrontEnd& front, std::span<const i16> block, P1Stages stages) {
    const std::size_t n = std::min(block.size(), front.input.size());
    for (std::size_t i = 0; i < n; ++i) front.input[i] = stages.hum ? HumFil(front.hum, block[i]) : block[i];

    const bool stop = stages.stop != StopBand::none;
    if (stop) {
        for (std::size_t i = 0; i < n; ++i)
            front.stopped[i] = BqFilter(front.no_tone[raw(stages.stop)], front.input[i]);
    }
    P1Agc(front.agc, std::span(stop ? front.stopped : front.input).first(n), front.output);
    return std::span(front.output).first(n);
}

}  // namespace k41::pump
