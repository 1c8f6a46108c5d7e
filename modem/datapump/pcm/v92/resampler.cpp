/*
 * Carries the upstream from its symbol rate to the line's sample rate, in step with the timing
 * that the receiver recovers. Transmitter92 upsamples and filters the symbols, then reads the
 * result at fractional positions through a three-point spline. PhaseForTX supplies the timing
 * deviations through a ring, so it has to keep ahead of the reading. Unread samples, the fraction
 * and the filter's history carry over from block to block.
 */
#include "modem/datapump/pcm/v92/resampler.h"

#include <algorithm>

#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/v34/arithmetic.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

using Resampler = UpstreamResampler;

constexpr int up_sampled_rate = Resampler::up_factor * pcm_symbol_rate;
constexpr int nominal_step = up_sampled_rate / pcm_sample_rate;
constexpr int comfortable_left_over = 20;
constexpr int spline_taps = 3;

// Its images are gone by 4.8 kHz, so that the codec's rate folds nothing back.
constexpr auto x6UpSmpTaps = design::quantised<i32>(design::scaled(
    design::low_pass<V92WorkMem::up_sampler_taps>(pcm_symbol_rate / 2, up_sampled_rate, 7.5), Resampler::up_factor));
constexpr int filter_delay = V92WorkMem::up_sampler_taps / 2;

void xNUpsampler(VekFirState* filter, std::span<const i16> symbols, i16* out) {
    int length = 0;
    VekSamplingPhase phase = 0;
    // Upsampling puts zeros between the symbols; the taps are scaled by up_factor to make up for
    // the level this loses.
    veksSampleUp_16s(symbols.data(), static_cast<int>(symbols.size()), out, &length, Resampler::up_factor, &phase);
    veksFIR32s_16s_ISfs(out, length, filter, 15);
}

// The quadratic spline through x[0..2], `phase` past x[0]: the V.34 receiver's, with its sample of 1 / sqrt(2).
i16 interpolate(const i16* x, i32 phase) {
    constexpr int to_q30 = 30 - Resampler::fraction_bits;
    const auto [newest, middle, oldest] =
        GetInterpolatorTaps(2 * CMNFixedPointMul32(phase << to_q30, interpolator_sample));
    return sat16(i64{CMNFixedPointMul32(x[0], oldest)} + CMNFixedPointMul32(x[1], middle) +
                 CMNFixedPointMul32(x[2], newest));
}

i32& deviation(Resampler& resampler, u16& index) { return resampler.deviations[index++ % resampler.deviations.size()]; }

}  // namespace

void InitTransmitter92(UpstreamResampler& resampler, const V92WorkMem& memory) {
    // This clears the filter pointer as well, so the filter has to be set up afterwards.
    resampler = {};
    veksFIRInit32s_16s(&resampler.filter, x6UpSmpTaps.data(), V92WorkMem::up_sampler_taps, 0, nullptr,
                       memory.up_sampler);
}

void PhaseForTX(UpstreamResampler& resampler, const SymbolInstants& instants) {
    constexpr i64 one = 1 << 30, nominal_advance = (6 * one + 2) / 5;
    for (const auto [fraction, step] : instants) {
        // From fraction 0.8 to 0 with a step of 2 the advance is 1.2, the nominal one, and the
        // share is 0. An advance 0.1% longer gives 0.001 in Q27, about 134218.
        const i64 advance = step * one + fraction - std::exchange(resampler.last_fraction, fraction);
        // As a share of the nominal advance, Q27; each of the receiver's outputs lasts two samples here.
        const i32 share = static_cast<i32>(round_shift((advance - nominal_advance) * 5 / 6, 3));
        deviation(resampler, resampler.write_index) = share;
        deviation(resampler, resampler.write_index) = share;
    }
}

void shift_timing(UpstreamResampler& resampler, int symbol, i32 amount) {
    // Counted in the upsampled buffer of the next Transmitter92 call, with the filter's delay
    // allowed for. Only one shift can wait; a second replaces it.
    resampler.shift = {resampler.left_over + Resampler::up_factor * symbol + filter_delay, amount};
}

void Transmitter92(UpstreamResampler& resampler, std::span<const i16> symbols, PcmBlock& out) {
    i16* const x = &resampler.samples[Resampler::guard];
    xNUpsampler(resampler.filter, symbols, x + resampler.left_over);
    const int available = resampler.left_over + Resampler::up_factor * static_cast<int>(symbols.size());

    int position = 0;
    for (i16& sample : out) {
        i64 phase = resampler.phase;
        // The shift is used up at the first output that comes within half a step of its place. A
        // positive amount moves the reading point back.
        if (resampler.shift && position + nominal_step / 2 >= resampler.shift->position)
            phase -= std::exchange(resampler.shift, {})->amount;
        for (int i = 0; i < nominal_step; ++i)
            phase += Resampler::one_sample - deviation(resampler, resampler.read_index);
        // A shift can make the phase negative. Shifting right rounds down and the mask below keeps
        // the fraction positive, so -0.25 becomes -1 and 0.75. The clamp keeps the spline's three
        // points within the guard and the filtered samples.
        position = std::clamp(position + static_cast<int>(phase >> Resampler::fraction_bits), -Resampler::guard,
                              available - spline_taps);
        resampler.phase = phase & (Resampler::one_sample - 1);
        sample = interpolate(x + position, resampler.phase);
    }

    // The unread samples move to the front of the buffer, so the place of a shift still waiting
    // moves with them.
    if (resampler.shift) resampler.shift->position -= position;
    resampler.left_over = std::min(available - position, Resampler::most_left_over);
    std::copy(x + available - resampler.left_over - Resampler::guard, x + available, resampler.samples.begin());
    // More than 20 samples left over means that symbols arrive faster than they are used, so one
    // fewer is asked for each time, down to 64. Otherwise the full number is wanted again.
    resampler.symbols_wanted = resampler.left_over > comfortable_left_over ? std::max(resampler.symbols_wanted - 1, 64)
                                                                           : Resampler::most_symbols;
}

}  // namespace k41::pump
