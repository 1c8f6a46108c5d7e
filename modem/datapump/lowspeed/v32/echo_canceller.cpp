#include "modem/datapump/lowspeed/v32/echo_canceller.h"

#include <memory>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/qam/carrier.h"
#include "modem/datapump/lowspeed/v32/signal_path.h"

namespace k41::pump::v32 {
namespace {

constexpr i32 q31(double x) { return to_fixed<i32>(x, 31); }

// (num / den) in Q31, held at +-1; the most positive value for a zero divisor.
i32 FixedPointDiv32(i64 num, i64 den) {
    if (den == 0) return 0x7FFFFFFF;
    return sat32(num * (i64{1} << 31) / den);
}

// The Q15 quadrature of a far estimate: the same taps over the window turned back a quarter.
i32 quadrature_of(const i16* sent, const i16* taps, int n) {
    i32 sum = 0;
    for (int k = 0; k < n; k += 2) sum += taps[k] * sent[k + 1] - taps[k + 1] * sent[k];
    return sum;
}

}  // namespace

i32 GetPhaseDifference(Iq heard, Iq echo, i32 heard_power) {
    const i64 e = i64{heard.i} * echo.q, h = i64{echo.i} * heard.q;
    if (e == h) return 0;
    const i32 t = FixedPointDiv32(e - h, std::max(heard_power, 1));
    // A series in t from t to t^7, fitted over [-1, 1].
    constexpr i32 coefficients[] = {q31(-0.07943), q31(0.18450), q31(-0.33184), q31(0.99996)};
    const i32 t2 = Mul32x32Rs31(t, t);
    i32 sum = 0;
    for (const i32 coefficient : coefficients) sum = Mul32x32Rs31(sum, t2) + coefficient;
    return Mul32x32Rs31(sum, t);
}

// The error is positive while the estimate leads what is heard, so the window is turned back by the phase.
Iq FarEchoLoop::turn() const { return conjugate(phasor(phase_ >> 15)); }

void FarEchoLoop::track(i32 heard, Iq estimate) {
    heard_.push(sat16(heard));
    estimates_.push(estimate);
    const Iq now = analytic(heard_);
    heard_power_ += (power(now) >> power_shift) - (heard_power_ >> power_shift);
    const i32 error = GetPhaseDifference(now, -estimates_[hilbert_delay], heard_power_);
    integrator_ += Mul32x32Rs31(error, integral_gain);
    phase_ = (phase_ + static_cast<u32>(Mul32x32Rs31(error, proportional_gain) + integrator_)) & 0x7FFFFFFF;
}

void FarEchoLoop::settle(i32 gain) {
    constexpr i32 least_frequency = 0x1E000;
    proportional_gain = gain;
    integral_gain = 0;
    if (abs_sat(integrator_) < least_frequency) phase_ = integrator_ = 0;
}

void V32EchoCanceller::InitEc(int near_delay) {
    std::construct_at(this);  // too large to copy from the stack
    near_.delay = far_.delay = near_delay;
}

void V32EchoCanceller::place_far_window(int symbols_after_near) {
    far_.delay = std::clamp(near_.delay + symbols_after_near, near_.delay, history_symbols);
}

void V32EchoCanceller::EcBufferUpdate(Iq turned_symbol) {
    for (u32 at = 2 * (written_++ % history_symbols); at < history_.size(); at += 2 * history_symbols) {
        history_[at] = wrap16(turned_symbol.i);
        history_[at + 1] = wrap16(turned_symbol.q);
    }
}

const i16* V32EchoCanceller::window_of(const Section& section) const {
    return &history_[2 * ((written_ - section.delay) % history_symbols)];
}

// The far window as the loop has turned it.
const i16* V32EchoCanceller::far_window() {
    const i16* sent = window_of(far_);
    if (!far_loop.turning()) return sent;
    const Iq turn = far_loop.turn();
    for (int k = 0; k < window; k += 2) {
        const Iq turned = rotated({sent[k], sent[k + 1]}, turn);
        turned_far_[k] = sat16(turned.i);
        turned_far_[k + 1] = sat16(turned.q);
    }
    return turned_far_.data();
}

// `correction` is the step times the residue, Q15. It is scaled down only after the product with what was sent, so that
// the least step still moves the accumulators instead of rounding to nothing.
void V32EchoCanceller::adapt(Section& section, const i16* sent, int phase, i32 correction) {
    auto& accumulators = section.accumulators[phase];
    for (int k = 0; k < window; ++k) accumulators[k] += static_cast<i32>(round_shift(i64{sent[k]} * correction, 15));
    for (int k = 0; k < window; ++k) section.taps[phase][k] = wrap16(accumulators[k] >> 16);
}

i32 V32EchoCanceller::EchoCancel(i32 received, int phase) {
    const i16* near_sent = window_of(near_);
    const i16* far_sent = far_window();
    const i32 near_estimate = round_shift(Fir16x16(near_sent, near_.taps[phase].data(), window), 15);
    const i32 far_estimate = round_shift(Fir16x16(far_sent, far_.taps[phase].data(), window), 15);
    const i32 far_quadrature = round_shift(quadrature_of(far_sent, far_.taps[phase].data(), window), 15);
    const i16 residue = sat16(received + near_estimate + far_estimate);

    constexpr int power_scale = 7, average_shift = 8;
    far_power_ += ((i64{far_estimate} * far_estimate + i64{far_quadrature} * far_quadrature) >> power_scale) -
                  (far_power_ >> average_shift);
    if (far_loop.running()) far_loop.track(received + near_estimate, {far_estimate, far_quadrature});
    if (step != frozen) {
        adapt(near_, near_sent, phase, step * residue);
        adapt(far_, far_sent, phase, step * residue);
    }
    return output_on ? residue : received;
}

}  // namespace k41::pump::v32
