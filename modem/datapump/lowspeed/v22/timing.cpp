/*
 * Steers the sampling instant by the equaliser's own taps. V22bDftCalc takes in one tap a call; on
 * the last, v22bCalcSyncErr turns the sums into an error and an integrator, which V22bSyncPll uses
 * on each call until the next pass replaces them. Before that, V22bPresetTap places the main tap
 * from the energies that V22bSamplePicker has gathered.
 */
#include "modem/datapump/lowspeed/v22/timing.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/lowspeed/qam/resampler.h"

namespace k41::pump::v22 {
namespace {

// -45 degrees a tap, Q14.
constexpr Iq v22bDftTbl[8] = {{16384, 0},  {11586, -11586}, {0, -16384}, {-11586, -11586},
                              {-16384, 0}, {-11586, 11586}, {0, 16384},  {11586, 11586}};

void v22bCalcSyncErr(TimingLoop& loop) {
    constexpr i32 wanted_power = 4096;
    for (int side = 0; side < 2; ++side) {
        Iq& response = loop.responses[side];
        i32& normaliser = loop.normalisers[side];
        response = clipped(loop.sums[side]) * normaliser >> 15;
        // Each gain settles where the response's power is 4096 << 15, a length of about 11585. It
        // starts at zero, so the first pass gives zero responses.
        normaliser = std::clamp(normaliser + wanted_power - (power(response) >> 15), 0, 0x7FFF);
    }
    loop.sums = {};
    if (!loop.enabled) return;

    // With the delay unchanged this points along responses[1] and the cross product is zero; a
    // change of delay leaves an angle between them.
    const Iq expected = clipped(loop.responses[0] * conjugate(loop.reference) >> 15);
    loop.error = sat16(-4 * (cross(loop.responses[1], expected) >> 15));
    loop.integrator = sat16(loop.integrator + mul_q15(loop.error, loop.error_gain));
}

}  // namespace

void V22bSamplePicker(SamplePicker& picker, int quarter, Iq sample) {
    if (picker.samples_left == 0) return;
    --picker.samples_left;
    const i32 energy = power(sample) >> 16;
    i32& sum = quarter & 1 ? picker.sine : picker.cosine;
    sum = sat16(sum + (quarter & 2 ? -energy : energy));
}

// Quarter 1 lands on the even taps and quarter 3 on the odd ones; an eye that opens between them takes two taps. The
// picker's vector, turned by 45 degrees, says which of the four cases holds.
void V22bPresetTap(const SamplePicker& picker, EqualiserTaps& taps) {
    constexpr Iq whole{0x6000, 0x6000};
    constexpr int centre = 9;
    constexpr i32 sqrt_half = 23170;  // Q15
    // A sine of 1000 with no cosine gives b = 0 and c = 707: only b - c is negative, so tap 8 is
    // set alone.
    const i32 b = mul_q15(picker.cosine, sqrt_half), c = mul_q15(picker.sine, sqrt_half);
    if (b - c < 0 && b + c < 0) {
        taps.set(centre - 1, whole >> 1);
        taps.set(centre, whole >> 1);
    } else if (b - c < 0) {
        taps.set(centre - 1, whole);
    } else if (b + c < 0) {
        taps.set(centre, whole);
    } else {
        taps.set(centre, whole);
        taps.set(centre + 1, whole);
    }
}

void V22bDftCalc(TimingLoop& loop, const EqualiserTaps& taps) {
    const Iq turn = v22bDftTbl[loop.tap % 8];
    loop.sums[0] += taps[loop.tap] * turn >> 15;
    loop.sums[1] += taps[loop.tap] * conjugate(turn) >> 15;
    if (++loop.tap < equaliser_length) return;
    loop.tap = 0;
    v22bCalcSyncErr(loop);
}

void V22bInitDftPhase(TimingLoop& loop) {
    // Settled responses give a length of 4096, made 16384 by the factor of 4. Zero responses would
    // give a zero reference, and the error would then stay at zero.
    loop.reference = clipped((loop.responses[0] * conjugate(loop.responses[1]) >> 15) * 4);
}

i32 V22bSyncPll(TimingLoop& loop) {
    constexpr i32 pace = SplineResampler::one_sample / 300;
    constexpr i32 wrap = 0x7FFF;
    // From 32000, an addition of 1000 makes 33000: one step forward is returned and 233 is kept.
    // Each call moves by one step at most.
    const i32 sum = loop.pll + (loop.integrator >> 2) + mul_q15(loop.error, loop.proportional_gain);
    if (sum >= 0x8000) {
        loop.pll = sum - wrap;
        return pace;
    }
    if (sum < 0) {
        loop.pll = sum + wrap;
        return -pace;
    }
    loop.pll = sum;
    return 0;
}

}  // namespace k41::pump::v22
