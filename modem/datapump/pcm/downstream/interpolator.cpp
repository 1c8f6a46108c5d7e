#include "modem/datapump/pcm/downstream/interpolator.h"

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// clang-format off
constexpr i32 upSmpTaps[V9xRxInterpolator::up_factor][V90WorkMem::up_sampler_taps] = {  // Q15
    { -16, -327,  452, -719, 1083, -1571, 2271, -3494,  7107, 30273, -3330, 1196,  -418,   54,  114, -173,  169, -264},
    {-125, -176,  354, -686, 1211, -2039, 3454, -6503, 20707, 20707, -6503, 3454, -2039, 1211, -686,  354, -176, -125},
    {-264,  169, -173,  114,   54,  -418, 1196, -3330, 30273,  7107, -3494, 2271, -1571, 1083, -719,  452, -327,  -16},
};
// clang-format on

// The weights of the uniform quartic B-spline, Q31, at a fraction in Q30.
std::array<i32, V9xRxInterpolator::spline_taps> spline_weights(i32 fraction) {
    constexpr i32 one = 1 << 30;
    const auto times_fraction = [fraction](i32 x) { return static_cast<i32>(i64{x} * fraction >> 30); };
    const i32 m = fraction, m2 = times_fraction(m), m3 = times_fraction(m2), m4 = times_fraction(m3);
    return {
        one / 12 - m / 3 + m2 / 2 - m3 / 3 + m4 / 12,
        one / 12 * 11 - m - m2 / 2 + m3 - m4 / 3,
        one / 12 * 11 + m - m2 / 2 - m3 + m4 / 2,
        one / 12 + m / 3 + m2 / 2 + m3 / 3 - m4 / 3,
        m4 / 12,
    };
}

}  // namespace

void v9xRxInterpolatorInit(V9xRxInterpolator& interpolator, V90WorkMem& memory) {
    interpolator = {};
    for (int phase = 0; phase < V9xRxInterpolator::up_factor; ++phase)
        veksFIRInit32s_16s(&interpolator.phases[phase], upSmpTaps[phase], V90WorkMem::up_sampler_taps, 0, nullptr,
                           memory.up_sampler[phase]);
}

void v90UpSampler(V9xRxInterpolator& interpolator, const PcmBlock& block) {
    constexpr int factor = V9xRxInterpolator::up_factor, size = V9xRxInterpolator::ring_size;
    for (int phase = 0; phase < factor; ++phase) {
        PcmBlock filtered;
        veksFIR32s_16s_Sfs(block.data(), filtered.data(), pcm_block, interpolator.phases[phase], 15);
        for (int k = 0; k < pcm_block; ++k) {
            const int at = (interpolator.write_position + phase + factor * k) & (size - 1);
            interpolator.ring[at] = interpolator.ring[at + size] = filtered[k];
        }
    }
    interpolator.write_position = (interpolator.write_position + factor * pcm_block) % size;
    interpolator.unread += factor * pcm_block;
}

SymbolTriplet v9xRxInterpolator(V9xRxInterpolator& interpolator, const SymbolInstants& instants) {
    SymbolTriplet samples;
    for (int i = 0; i < samples_per_pcm_symbol; ++i) {
        interpolator.read_position += instants[i].step;
        interpolator.unread -= instants[i].step;
        const i16* x = &interpolator.ring[interpolator.read_position];
        i64 sum = 0;
        for (const i32 weight : spline_weights(instants[i].fraction)) sum += i64{weight} * *x++;
        samples[i] = sat16(round_shift(sum, 31));
    }
    interpolator.read_position %= V9xRxInterpolator::ring_size;
    return samples;
}

}  // namespace k41::pump
