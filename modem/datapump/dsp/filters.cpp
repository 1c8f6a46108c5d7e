#include "modem/datapump/dsp/filters.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// One section of a BiquadPairFilter, whose numerator is scaled by 2^-shift.
i32 section(const BiquadPairCoefs::Section& c, int shift, i32 x, i32 x1, i32 x2, i32 y1, i32 y2) {
    const i64 numerator = i64{x} + x2 + (i64{c.b1} * x1 >> 30);
    return sat32(scale_by(numerator, -shift) + ((i64{c.a1} * y1 + i64{c.a2} * y2) >> 30));
}

}  // namespace

i32 Iir(std::span<BiquadState> states, std::span<const IirCoefs> sections, i32 x) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const IirCoefs& c = sections[i];
        x = bq_fil(states[i], {c.b0, 2 * c.half_b1, c.b2, -2 * c.half_a1, -c.a2}, x);
    }
    return x;
}

void HumFil(HumFilterState& state, std::span<i16> x) {
    for (i16& sample : x) sample = sat16(HumFil(state, sample));
}

// Both filters work in 2^14 and hand their outputs back through the library's scaling and narrowing, which round to
// the nearest with ties to even and saturate.
template <class Step>
void filter_in_q14(std::span<i16> x, Step step) {
    constexpr int q14 = 14, chunk = 160;
    std::array<i32, chunk> work;
    for (std::size_t done = 0; done < x.size(); done += chunk) {
        const std::span<i16> part = x.subspan(done, std::min<std::size_t>(chunk, x.size() - done));
        const int n = static_cast<int>(part.size());
        std::ranges::transform(part, work.begin(), step);
        veksMulC_32s_ISfs(1, work.data(), n, q14);
        veksConvert_32s16s(work.data(), part.data(), n);
    }
}

void v90HumFilter(HumFilterState& state, std::span<i16> x) {
    filter_in_q14(x, [&](i16 sample) {
        const i32 y = (sample << 14) - 3 * state.a - 3 * state.b;
        state.a += round_shift(y, 4);
        state.b += round_shift(state.a, 3);
        return y;
    });
}

void v90DCblocker(DcBlockerState& state, std::span<i16> x) {
    filter_in_q14(x, [&](i16 sample) {
        const i32 u = sample << 14;
        const i32 y = u - (u >> (state.shift + 1)) - state.accumulator;
        state.accumulator += round_shift(y, state.shift);
        return y;
    });
}

i32 BqFilter(BiquadPairFilter& f, i32 sample) {
    const i32 x = sample << (17 - f.shifts.input);
    const i32 y = section(f.coefs->first, f.shifts.a + 1, x, f.x1, f.x2, f.y1, f.y2);
    const i32 z = section(f.coefs->second, f.shifts.b + f.shifts.c, y, f.y1, f.y2, f.z1, f.z2);
    f = {f.coefs, f.shifts, x, f.x1, y, f.y1, z, f.z1};
    return z >> 16;
}

}  // namespace k41::pump
