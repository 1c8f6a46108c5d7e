/*
 * Scales symbols from signal units to line level and back, with an optional warp that grows with a
 * point's energy. Prec_pad derives a data constellation's level and gain from a sampled count of
 * ring use, then lowers the level for the precoder. SetRxScale stores such a scale with its
 * inverses, which V34DewrapNWFRun needs to take a received point back to signal units. V34NWFilter
 * then whitens the noise, while V34InvDewrapNwfRun rebuilds the sent point from a decision. Each
 * of the last two keeps its own history and must run once per symbol.
 */
#include "modem/datapump/v34/coding/warp.h"

#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

constexpr int level_shift = 9;
constexpr int warp_strength = 22934;  // Q15: makes half the Recommendation's zeta of a symbol's energy

Vek32sc at_level(PackedCplx16 x, int level) { return {x.re * level >> level_shift, x.im * level >> level_shift}; }

// 1 + zeta / 6 + zeta^2 / 120, Q14.
int warp_factor(Vek32sc x) {
    const int half_zeta = ((x.re * x.re + x.im * x.im) >> 15) * warp_strength >> 15;
    // 10923 / 2^15 is a third, so half of zeta gives zeta / 6; 1092 / 2^15 is a thirtieth, so its
    // square gives zeta^2 / 120. A half_zeta of 3000 gives 16384 + 1018 = 17402, a factor of
    // 1.062.
    return q14_one + ((half_zeta * 10923 + (half_zeta * half_zeta >> 14) * 1092) >> 15);
}

// How often the shell mapper uses each ring, from an even sample of its inputs.
using RingUse = std::array<int, ShellTables::max_rings>;

RingUse ring_use(const V34CodecParams& params) {
    constexpr int samples = 128;
    const int high_frames = std::popcount(params.SWP);
    RingUse use{};
    for (u64 i = 0; i < samples; ++i) {
        // Takes the middle of each of 128 equal parts of the 2^K indexes: for K = 8 they are 1, 3,
        // 5 up to 255. The shift is done in 64 bits, before the division.
        const u32 shell_index = static_cast<u32>(((2 * i + 1) << params.K) / (2 * samples));
        for (const int ring : ShellMapper(shell_index, params.shell)) use[ring] += high_frames;
        // The frames not marked in SWP carry one bit less, so half the index samples their smaller
        // range just as evenly.
        for (const int ring : ShellMapper(shell_index / 2, params.shell)) use[ring] += params.P - high_frames;
    }
    return use;
}

// The mean energy of the constellation, with its points at `place(point)`.
template <class Place>
u64 mean_energy(const V34CodecParams& params, const RingUse& use, Place place) {
    u64 sum = 0, weight = 0;
    for (int index = 0; index < params.shell.rings << params.q; ++index) {
        sum += u64{energy_of(place(in_signal_units(V34CPoints[index])))} * use[index >> params.q];
        weight += use[index >> params.q];
    }
    return sum / weight;
}

// `value` times the square root of `numerator` / `denominator`.
i16 times_root(int value, u64 numerator, u64 denominator) {
    // Squaring `value` before the division keeps precision that a rounded ratio would lose: 1000
    // with a ratio of 1/4 gives the root of 250000, which is 500.
    return sat16(integer_root(u64(value) * value * numerator / denominator));
}

// The precoder's dither is uniform over its lattice cell once the taps are large enough to fill one.
int precoder_pad(int level, const V34CodecParams& params) {
    const int cell = level * (coarse_precoding(params) ? 28312 : 14156) >> 15;
    const i32 dither = cell * cell;
    const i32 full = sum32(dither, (dither >> 16) * 18704);

    i32 taps = 0;
    for (const PackedCplx16 h : params.precoder) taps = sum32(taps, sum32(h.re * h.re, h.im * h.im));
    taps = sum32(taps, taps);
    taps = sum32(taps, (taps >> 16) * 10240);

    const int fill = taps >= full ? q15_one : Divide(taps, static_cast<i16>(full >> 16));
    const int gap = (q15_one - fill) * (q15_one - fill) >> 15;
    // The two pieces meet at the switch: a fill of 9502 gives 14925 by the first and would give
    // 14929 by the second. A full cell leaves no gap, so the share is then one.
    const int share = fill <= 9502 ? fill + (fill * 18704 >> 15) : q15_one - gap - (gap * 2621 >> 15);

    // 1 / sqrt(1 + z) by its series, Q29.
    const int z = share * (dither >> 15) >> 15;
    // z and its powers are Q14; the multipliers, with the extra halvings, make the series' 1/2,
    // 3/8 and 5/16.
    const int z2 = z * z >> 14;
    const i64 factor = 0x1FFFFFFF - i64{16384} * z + i64{24576} * (z2 >> 1) - i64{20480} * (z2 * z >> 15);
    // Adding a whole unit, not half, returns the level unchanged when z is 0, where the factor is
    // 32767.
    return static_cast<int>((level * (factor >> 14) + 32768) >> 15);
}

}  // namespace

PackedCplx16 NonlinearEncoder(SymbolScale scale, PackedCplx16 x) {
    const Vek32sc scaled = at_level(x, scale.level);
    const int factor = scale.gain * (scale.nonlinear ? warp_factor(scaled) : q14_one) >> 15;
    return cplx16(scaled.re * factor >> 14, scaled.im * factor >> 14);
}

PackedCplx16 NonlinearDecoder(bool nonlinear, i16 level, PackedCplx16 y) {
    const PackedCplx16 x = cplx16(y.re * level >> 14, y.im * level >> 14);
    if (!nonlinear) return x;

    // The inverse of the warp, as a polynomial in the received energy.
    const int z = static_cast<int>(-3 * warp_strength * i64{energy_of(x) >> 16} >> 15);
    int factor = 7596;
    for (const int coefficient : {15347, 15623, 14458}) factor = (factor * z >> 15) + coefficient;
    factor = (factor * z >> 16) + q14_one;
    return cplx16(x.re * factor >> 14, x.im * factor >> 14);
}

SymbolScale Prec_pad(const V34CodecParams& params) {
    constexpr SymbolScale four_points = training_scale(true);
    constexpr PackedCplx16 corner = in_signal_units({1, 1});
    const RingUse use = ring_use(params);

    const u64 plain = mean_energy(params, use, [](PackedCplx16 point) { return point; });
    SymbolScale scale = {times_root(four_points.level, energy_of(corner), plain), q15_one, params.nonlinear};
    if (scale.nonlinear) {
        const u64 warped = mean_energy(params, use, [&](PackedCplx16 point) { return NonlinearEncoder(scale, point); });
        // The warped energy must be measured while the gain is still one, and before the level is
        // lowered.
        scale.gain = times_root(q15_one, energy_of(NonlinearEncoder(four_points, corner)), warped);
    }
    scale.level = static_cast<i16>(precoder_pad(scale.level, params));
    return scale;
}

void SetRxScale(V34NwfState& nwf, SymbolScale scale) {
    nwf.scale = scale;
    // The gain must stay above 16384, or its Q14 inverse no longer fits 16 bits.
    nwf.inverse_gain = static_cast<i16>((1 << 29) / scale.gain);
    nwf.inverse_level = (1 << (15 + level_shift)) / scale.level;
}

PackedCplx16 V34DewrapNWFRun(const V34NwfState& nwf, PackedCplx16 y) {
    const PackedCplx16 z = NonlinearDecoder(nwf.scale.nonlinear, nwf.inverse_gain, y);
    return rounded({z.re * nwf.inverse_level, z.im * nwf.inverse_level}, 15);
}

PackedCplx16 V34InvDewrapNwfRun(V34NwfState& nwf, PackedCplx16 decision) {
    // The filter runs on the earlier outputs before the new one is pushed, as the far precoder
    // did.
    push_front(nwf.history, decision - _vcpComplexFilterWithRounder(nwf.taps, nwf.history));
    return NonlinearEncoder(nwf.scale, nwf.history.front());
}

void V34DewarpNWFOpen(V34NwfState& nwf) { nwf.history = nwf.received = {}; }

PackedCplx16 V34NWFilter(V34NwfState& nwf, PackedCplx16 x) {
    const PackedCplx16 p = _vcpComplexFilterWithRounder(nwf.taps, nwf.received);
    push_front(nwf.received, x);
    return saturated({x.re + p.re, x.im + p.im});
}

}  // namespace k41::pump
