#include "modem/datapump/fax/symbol_loop.h"

#include <bit>

#include "modem/common/const_math.h"
#include "modem/datapump/fax/angle.h"
#include "modem/datapump/fax/reciprocal.h"
#include "modem/datapump/lowspeed/qam/carrier.h"
#include "modem/veks/core/packed.h"

namespace k41::pump::fax {
namespace {

// The angles that the jitter canceller learns from: eight times the error across the point's radius (2^3), times
// the inverse of the point's length (2^25 over it), over 2^15. It predicts in the same unit.
constexpr i32 jitter_per_radian = 1 << 13;
constexpr i32 phase_per_jitter_unit = static_cast<i32>(0x80000000 / cmath::pi / jitter_per_radian);

// 600 Hz at the taps' rate of 4800 Hz is eight taps to the cycle: the wave's values, 512 times cos(pi k / 4), are
// 512, 362, 0, -362 and the same negated, and its sine is the cosine two taps later.
constexpr i32 dft_tbl_600[] = {to_fixed<i32>(1, 9), to_fixed<i32>(cmath::cos(cmath::pi / 4), 9)};

// The lanes of x where `where` is all ones, negated, as a multiply by -1 would, wrapping: without 32-bit multiplies
// in 128-bit lanes, a multiply by signs would take several steps.
veks::I32x4 negated_where(veks::I32x4 x, veks::I32x4 where) { return (x ^ where) - where; }

// x times the wave's diagonal value, 362, as shifts added in a tree: without 32-bit multiplies in 128-bit lanes, the
// compiler would add its shifts one after another, a chain twice as long. Each shift is kept from being merged back.
veks::I32x4 times_diagonal(veks::I32x4 x) {
    static_assert(dft_tbl_600[1] == (1 << 8) + (1 << 6) + (1 << 5) + (1 << 3) + (1 << 1));
    veks::I32x4 a = x << 8, b = x << 6, c = x << 5, d = x << 3, e = x << 1;
    asm("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e));
    return (a + b) + (c + d) + e;
}

}  // namespace

// The steps that run once a symbol from one or two places are made inline there: as calls, saving and restoring the
// registers that each one uses came to about a fiftieth of the receiver's instructions.

Iq SymbolLoop::DoEqFrwrd(const EqualiserLine& line) {
    turn_ = phasor((phase_ + jitter_prediction_ * phase_per_jitter_unit) >> 16);
    Iq point = clipped(learnt.taps.filter(line), 0x3FFF);
    // Only a V.17 short training sets the coarse gain; until then it leaves the point as it is.
    if (const i32 coarse = coarse_gain_ >> 16; coarse != 0) point = point + (point * coarse >> 15);
    point = rotated(point, turn_);
    // Returned from registers: read back from the member, whose halves were stored one by one, it would wait for them.
    point = clipped(point + (point * (fine_gain_ >> 16) >> 15), 0x3FFF);
    // Each half is stored from where it was worked out, since the decision reads them one by one: put together in one
    // register first, they would be stored later.
    point_.i = point.i;
    asm("" ::: "memory");
    point_.q = point.q;
    return point;
}

// The timing loop's sums of the taps are taken from the new taps as the step makes them, which spares reading them
// back from where they were just stored, and widening them again.
[[gnu::always_inline]] inline void SymbolLoop::DoEqUpd(const EqualiserLine& line, const Iq& ideal) {
    // Most steps are powers of two, every step in data but V.29's among them, and their product is a shift: one step
    // where a multiply takes three, on the way from the decision to the update and on to the timing loop. Both wrap
    // alike.
    const Iq turned = rotated(ideal - point_, conjugate(turn_));
    const u32 step = static_cast<u32>(gains.equaliser);
    const int shift = std::countr_zero(step);
    const bool single_bit = step != 0 && (step & (step - 1)) == 0;  // a count of the bits would be a call
    const Iq scaled = single_bit ? Iq{turned.i << shift, turned.q << shift} : turned * gains.equaliser;
    learnt.taps.adapt<-3>(line, rounded(scaled, 11), delay_sums_);
    delay_sums_are_new_ = true;
}

void SymbolLoop::adapt_to(const EqualiserLine& line, i32 ideal_i, i32 ideal_q, i32 direction_i, i32 direction_q,
                          i32 inverse) {
    const Iq ideal{ideal_i, ideal_q}, direction{direction_i, direction_q};
    // Eight times the error across and along the point's radius.
    const i32 phase_error = cross(direction, point_ - ideal) >> 11;
    const i32 radial_error = dot(direction, point_ - ideal) >> 11;

    if (gains.equaliser != 0) DoEqUpd(line, ideal);
    if (gains.second_pass) {
        const Iq first_point = point_;
        DoEqFrwrd(line);
        DoEqUpd(line, ideal);
        point_ = first_point;
    }

    learnt.frequency = sat32(learnt.frequency - i64{phase_error} * gains.frequency);
    phase_ -= phase_error * gains.phase;
    if (gains.gain != 0)
        fine_gain_ = std::clamp(fine_gain_ - fine_gain_ / 1024 - radial_error * gains.gain, -0x40000000, 0x40000000);
    phase_ += learnt.frequency >> 5;
    // The canceller learns from the error's angle, whatever the point's length.
    cancel_jitter(static_cast<i32>(-(i64{phase_error} * inverse >> 15)), true);
}

void SymbolLoop::coast() {
    phase_ += learnt.frequency >> 5;
    cancel_jitter(0, false);
}

// The canceller runs at half the symbol rate, on the sum of each pair of symbols. Its input is the jitter that was
// seen: the prediction, corrected by what it missed by. An error far above the mean error comes from a wrong decision
// or a noise burst: it teaches the taps nothing and is not believed as jitter, and it raises the mean, so that a
// lasting change is soon believed again. Without a decision (`valid` false) nothing is learnt, and the step decays as
// in the pair's first symbol.
[[gnu::always_inline]] inline void SymbolLoop::cancel_jitter(i32 error, bool valid) {
    constexpr i32 most_mean_error = 0x3FFFFFFF;  // so that a run of outliers cannot overflow it
    // The mean error and the input's energy start at 0 and never lose more than a fraction of themselves: neither is
    // ever negative, so that their fractions are shifts.
    const bool learning = gains.jitter != 0;
    if (learning && gains.jitter != jitter_gain_set_) {
        jitter_gain_set_ = gains.jitter;
        jitter_gain_ = gains.jitter * 0x10000;
    }
    if (learning)
        mean_jitter_error_ = static_cast<i32>(
            std::min<i64>(mean_jitter_error_ + 512 * i64{abs_sat(error)} - (mean_jitter_error_ >> 7), most_mean_error));
    const i32 input = jitter_prediction_ + (abs_sat(error) < (mean_jitter_error_ >> 14) + 128 ? error : 0);
    // The step shrinks as the jitter grows, and slowly in any case.
    const auto decay_gain = [&] {
        constexpr i32 least_gain = 0x800000, most_gain = 0x40000000;
        jitter_gain_ = std::clamp(jitter_gain_ - ((jitter_energy_ >> 16) * (jitter_gain_ >> 16) >> 16) - 2048,
                                  least_gain, most_gain);
    };

    odd_symbol_ = !odd_symbol_;
    if (odd_symbol_) {
        if (learning) decay_gain();
        jitter_error_ = error;
        jitter_input_ = input;
        jitter_prediction_ = half_rate_prediction_;
        return;
    }
    if (learning && valid) {
        if (abs_sat(error) < (mean_jitter_error_ >> 15) + 64)
            learnt.jitter.adapt(round_shift((jitter_error_ + error) * (jitter_gain_ >> 16), 15 + gains.jitter_shift));
        else
            mean_jitter_error_ = std::min(mean_jitter_error_ + (mean_jitter_error_ >> 4), most_mean_error);
        smooth_jitter_tap();
    } else if (learning) {
        decay_gain();
    }

    // The line takes the pair's sum, less its running mean: a steady phase offset is the carrier loop's.
    const i32 seen = jitter_input_ + input;
    jitter_dc_ += seen - (jitter_dc_ >> 10);
    const i32 jInput = seen - (jitter_dc_ >> 10);
    if (learning) jitter_energy_ = sat32(jitter_energy_ + 2048 * i64{abs_sat(jInput)} - (jitter_energy_ >> 5));
    // Between two predictions at half the rate, the symbol takes their mean.
    const i32 prediction = round_shift(learnt.jitter.predict(jInput), 15);
    jitter_prediction_ = (prediction + half_rate_prediction_) / 2;
    half_rate_prediction_ = prediction;
}

// One tap in each pair of symbols, in turn, is drawn a 32nd of the way towards its neighbours' mean and towards 0,
// and loses the taps' running mean, so that the taps stay a smooth response with nothing at DC.
[[gnu::always_inline]] inline void SymbolLoop::smooth_jitter_tap() {
    constexpr int taps = decltype(learnt.jitter)::length;
    constexpr i32 largest = 0x4000;
    const int k = smoothed_tap_;
    smoothed_tap_ = (k + 1) % taps;
    const i32 u = learnt.jitter.tap(k);
    jitter_tap_sum_ += u - jitter_tap_sum_ / 1024;
    const i32 left = k > 0 ? learnt.jitter.tap(k - 1) : 0, right = k < taps - 1 ? learnt.jitter.tap(k + 1) : 0;
    const i32 v = left - 2 * u + right;
    learnt.jitter.set_tap(
        k, static_cast<i16>(std::clamp(u + round_shift(v - u, 5) - (jitter_tap_sum_ >> 16), -largest, largest)));
}

// The equaliser's delay shows as the angle between its responses at +600 Hz and -600 Hz. Taps four apart meet the
// wave with opposite signs, so the taps are first summed with a sign that turns every four, into one sum for each
// of the wave's four values. The rest is worked in lanes: the responses at the cosine and the sine, then the two
// responses, upper and lower, side by side, each clipped as one 16-bit pair, and their product in one multiply-add.
[[gnu::always_inline]] inline Iq SymbolLoop::measure_delay() const {
    using namespace veks;
    const auto [i, q] = delay_sums_are_new_ ? delay_sums_ : learnt.taps.alternating_sums();
    const i32 one = dft_tbl_600[0];
    // The four values as points d[0] .. d[3], two to a register.
    const I32x4 d01 = as<I32x4>(_mm_unpacklo_epi32(as<Register>(i), as<Register>(q)));
    const I32x4 d23 = as<I32x4>(_mm_unpackhi_epi32(as<Register>(i), as<Register>(q)));
    const I32x4 d1 = __builtin_shufflevector(d01, d01, 2, 3, 2, 3), d3 = __builtin_shufflevector(d23, d23, 2, 3, 2, 3);
    // By the cosine from d[0] and d[1] - d[3]; by the sine, before its quarter turn, from d[2] and d[1] + d[3].
    const I32x4 on_axis = __builtin_shufflevector(d01, d23, 0, 1, 4, 5);
    const I32x4 by_waves = on_axis * one + times_diagonal(__builtin_shufflevector(d1 - d3, d1 + d3, 0, 1, 6, 7));
    // The sine's part turned a quarter, (-q, i), less for the upper and added for the lower.
    const I32x4 by_cosine = __builtin_shufflevector(by_waves, by_waves, 0, 1, 0, 1);
    const I32x4 by_sine = negated_where(__builtin_shufflevector(by_waves, by_waves, 3, 2, 3, 2), I32x4{0, -1, -1, 0});
    const I32x4 both = (by_cosine + by_sine) >> 10;  // upper, lower
    const Register responses = pack_clipped(both, both);
    // upper times the conjugate of lower: (ui li + uq lq, uq li - ui lq).
    const Register upper = _mm_shufflelo_epi16(responses, _MM_SHUFFLE(0, 1, 1, 0));
    const Register lower = as<Register>(as<I16x8>(_mm_shufflelo_epi16(responses, _MM_SHUFFLE(3, 2, 3, 2))) *
                                        I16x8{1, 1, 1, -1, 1, 1, 1, 1});
    const I32x4 product = multiply_add(upper, lower) >> 13;
    // Both parts leave the lanes as one 32-bit value, and are widened from it.
    const i32 parts = _mm_cvtsi128_si32(pack_clipped(product, product));
    return {static_cast<i16>(parts), parts >> 16};
}

void SymbolLoop::seed_tracking_vector() { learnt.tracking_vector = measure_delay(); }

void SymbolLoop::relax_tracking_vector() {
    learnt.tracking_vector += rounded(measure_delay() - learnt.tracking_vector, 8);
}

// After the equaliser's update in every symbol, so that the timing follows the taps as they move.
i32 SymbolLoop::SyncRec() {
    const auto [proportional, integral] = gains.timing_shifts;
    const Iq measured = proportional == 0 ? Iq{} : measure_delay();
    delay_sums_are_new_ = false;  // whatever moves the taps before the next update, the sums are taken afresh
    if (proportional == 0) return learnt.timing_integral >> 4;

    Iq& held = learnt.tracking_vector;
    const i32 timing_error = cross(measured, held);
    held = clipped(held + rounded(held * ((0x6000 - (power(held) >> 15)) >> 2), 15));  // towards a fixed length
    learnt.timing_integral += round_shift(timing_error, integral);
    return (timing_error >> proportional) + (learnt.timing_integral >> 4);
}

void SymbolLoop::turn_towards(Iq seen, Iq ideal) { phase_ += (AtanGh(ideal) - AtanGh(seen)) << 16; }

// The taps' response at the carrier is their sum. The line through it is taken at twice the scale of the equaliser's
// output, where the mean of V.17's points A and B, (-16, -32) times 64, has a length of 16 times 286.
void SymbolLoop::load_coarse_gain(Iq carrier_line) {
    constexpr i32 mean_of_a_and_b = 286;
    Iq tap_sum;
    for (int k = 0; k < equaliser_length; ++k) tap_sum += learnt.taps[k];
    const Iq seen = clipped(rounded(clipped(carrier_line) * tap_sum, 14));
    const i32 length = rotated(seen, phasor(-AtanGh(seen))).i;
    const i32 gain = (InvGh(static_cast<u16>(std::clamp(length, 1, 0xFFFF))) >> 8) * mean_of_a_and_b >> 3;  // Q15
    coarse_gain_ = (std::clamp(gain, 0, 0xFFFF) - 0x8000) << 16;
}

}  // namespace k41::pump::fax
