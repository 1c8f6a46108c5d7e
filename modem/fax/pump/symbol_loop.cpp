#include "modem/fax/pump/symbol_loop.h"

#include <bit>
#include <cmath>

#include "modem/common/const_math.h"
#include "modem/datapump/lowspeed/qam/carrier.h"
#include "modem/fax/pump/angle.h"

namespace k41::pump::fax {
namespace {

// The jitter canceller counts in quarters of the phase detector's unit, about 6500 to the radian.
constexpr i32 phase_per_jitter_unit = static_cast<i32>(0x80000000 / cmath::pi / 6500);

// 600 Hz, at the taps' rate of 4800 Hz.
constexpr auto dft_tbl_600 = [] {
    std::array<std::array<i16, equaliser_length>, 2> waves{};
    for (int k = 0; k < equaliser_length; ++k) {
        waves[0][k] = to_fixed(cmath::cos(cmath::pi * k / 4), 9);
        waves[1][k] = to_fixed(cmath::sin(cmath::pi * k / 4), 9);
    }
    return waves;
}();

// 2^18 / k, held below 2^15.
constexpr auto invTbl = [] {
    std::array<i16, 65> inverses{};
    for (int k = 0; k < static_cast<int>(inverses.size()); ++k)
        inverses[k] = static_cast<i16>(k == 0 ? 0x7FFF : std::min(0x7FFF, (1 << 18) / k));
    return inverses;
}();

// About 2^25 / length, from the table by the length's leading bits; every length under 1152 gets 32767. The index is
// halved until it is below 32 in one step: V.29's points lie on both sides of that, and a loop's end was mispredicted.
constexpr i32 inverse_of(i32 length) {
    constexpr int index_bits = 5;
    const u32 index = static_cast<u32>(length) >> 7;
    const int halvings = std::max(0, static_cast<int>(std::bit_width(index)) - index_bits);
    return invTbl[index >> halvings] >> halvings;
}

}  // namespace

Iq SymbolLoop::DoEqFrwrd(const EqualiserLine& line) {
    turn_ = phasor((phase_ + jitter_prediction_ * phase_per_jitter_unit) >> 16);
    Iq point = clipped(learnt.taps.filter(line), 0x3FFF);
    point = rotated(point + (point * (coarse_gain_ >> 16) >> 15), turn_);
    return point_ = clipped(point + (point * (fine_gain_ >> 16) >> 15), 0x3FFF);
}

void SymbolLoop::DoEqUpd(const EqualiserLine& line, Iq ideal) {
    learnt.taps.adapt<-3>(line, rounded(rotated(ideal - point_, conjugate(turn_)) * gains.equaliser, 11));
}

void SymbolLoop::adapt(const EqualiserLine& line, Iq ideal) {
    // Eight times the error across and along the point's radius.
    const Iq direction = ideal * inverse_of(rough_length(ideal)) >> 11;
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
    cancel_jitter(-phase_error / 4);
}

void SymbolLoop::coast() {
    phase_ += learnt.frequency >> 5;
    cancel_jitter(0);
}

// Errors far above their mean come from wrong decisions or noise bursts, and teach nothing.
void SymbolLoop::cancel_jitter(i32 phase_error) {
    odd_symbol_ = !odd_symbol_;
    if (odd_symbol_) {
        jitter_error_ = phase_error;
        return;
    }
    const i32 error = (jitter_error_ + phase_error) / 2;
    mean_jitter_error_ += abs_sat(error) - mean_jitter_error_ / 128;
    if (abs_sat(error) < mean_jitter_error_ / 32 + 64) learnt.jitter.adapt(round_shift(error * gains.jitter, 15));
    if (symbols_ % 256 < 2) learnt.jitter.leak(7);
    jitter_prediction_ = round_shift(learnt.jitter.predict(jitter_prediction_ + error), 15);
}

// The equaliser's delay shows as the angle between its responses at +600 Hz and -600 Hz.
Iq SymbolLoop::measure_delay() const {
    const Iq by_cosine = learnt.taps.weigh(dft_tbl_600[0]);
    const Iq by_sine = quarter_turns(learnt.taps.weigh(dft_tbl_600[1]), 1);
    const Iq upper = clipped((by_cosine - by_sine) >> 10);
    const Iq lower = clipped((by_cosine + by_sine) >> 10);
    return clipped(upper * conjugate(lower) >> 13);
}

void SymbolLoop::seed_tracking_vector() { learnt.tracking_vector = measure_delay(); }

void SymbolLoop::relax_tracking_vector() {
    learnt.tracking_vector += rounded(measure_delay() - learnt.tracking_vector, 8);
}

i32 SymbolLoop::SyncRec() {
    // The taps move slowly; every fourth symbol is often enough to look at them.
    const bool look = ++symbols_ % 4 == 0;
    const auto [proportional, integral] = gains.timing_shifts;
    if (proportional == 0) return learnt.timing_integral >> 4;

    if (look) {
        Iq& held = learnt.tracking_vector;
        timing_error_ = cross(measure_delay(), held);
        held = clipped(held + rounded(held * ((0x6000 - (power(held) >> 15)) >> 2), 15));  // towards a fixed length
    }
    learnt.timing_integral += round_shift(timing_error_, integral);
    return (timing_error_ >> proportional) + (learnt.timing_integral >> 4);
}

void SymbolLoop::align(Iq seen, Iq ideal) {
    phase_ += (AtanGh(ideal) - AtanGh(seen)) << 16;
    coarse_gain_ = to_fixed<i32>(std::sqrt(power(ideal) / (power(seen) + 1.0)) - 1, 31);
}

}  // namespace k41::pump::fax
