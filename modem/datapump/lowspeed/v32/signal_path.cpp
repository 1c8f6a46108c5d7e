#include "modem/datapump/lowspeed/v32/signal_path.h"

#include <cmath>

#include "modem/common/const_math.h"
#include "modem/common/fixed_point.h"

namespace k41::pump::v32 {
namespace {

// Every other tap of a 19-tap Hilbert transformer, from the centre outwards; the other half is their negative.
constexpr i32 fixedHilbCoefs[] = {20551, 6061, 2804, 1290, 478};

// The interpolator's first, second and third derivatives.
constexpr std::array<i16, 9> d1_coefs = {-354, 2232, -8417, 27882, 0, -27882, 8417, -2232, 354};
constexpr std::array<i16, 9> d2_coefs = {0, 8, -532, 10478, -19908, 10478, -532, 8, 0};
constexpr std::array<i16, 9> d3_coefs = {1430, -6151, 19657, -25617, 0, 25617, -19656, 6151, -1430};

constexpr int table_steps = 2048;
constexpr auto sine_table = [] {
    std::array<i16, table_steps> table{};
    for (int k = 0; k < table_steps; ++k) table[k] = to_fixed(32767 * cmath::sin(2 * cmath::pi * k / table_steps), 0);
    return table;
}();

}  // namespace

Iq analytic(const DelayLine<i16, 19>& line) {
    constexpr int centre = 9;
    i32 quadrature = 0;
    for (int distance = 1; const i32 tap : fixedHilbCoefs) {
        quadrature += tap * (line[centre + distance] - line[centre - distance]) >> 2;
        distance += 2;
    }
    return {line[centre], round_shift(quadrature, 13)};
}

Iq Demodulator::run(i32 sample) {
    line_.push(sat16(sample));
    mixer_ = (mixer_ - 1) & 3;
    return quarter_turns(analytic(line_), mixer_);
}

// A cubic in the delay, about the middle of nine samples.
Iq TimingRecovery::v32Interpolate() {
    const i32 mu = static_cast<i32>(-phase_ >> 16);  // the delay
    const i32 mu2 = mul_q15(mu, mu);
    const Iq first = rounded(line_.filter(d1_coefs), 15) * mu;
    const Iq second = rounded(line_.filter(d2_coefs), 15) * (2 * mu2);
    const Iq third = rounded(line_.filter(d3_coefs), 16) * mul_q15(mu, mu2);
    const Iq sample = clipped(line_[4] + ((first + second + third) >> 15));
    v32Timing(sample);
    return sample;
}

void TimingRecovery::v32Timing(Iq sample) {
    auto& [y1, y2] = resonator_;
    const i32 y = static_cast<i32>((power(sample - last_sample_) - i64{62300} * y2 - i64{63898} * y1) >> 16);
    // The last three outputs are a third of a cycle apart; taken like this, their mean drops out.
    tone_ = {(2 * y - y1 - y2) / 3, mul_q15(y1 - y2, 18907)};
    resonator_ = {y, y1};
    last_sample_ = sample;
}

void TimingRecovery::lock() {
    constexpr i32 unit = 8192;
    const double length =
        std::max(1.0, std::sqrt(1.0 * reference_.i * reference_.i + 1.0 * reference_.q * reference_.q));
    reference_ = {static_cast<i32>(reference_.i * (unit / length)), static_cast<i32>(reference_.q * (unit / length))};
    gain_ = static_cast<i32>(std::min(32767.0, (1 << 23) / length));
}

// Fast enough to have settled, at 200 ppm, by the time the equaliser is slowed down for data.
void TimingRecovery::track() {
    const i32 error = round_shift(cross(reference_, tone_), 15);
    integrator_ += round_shift(gain_ * error, 3);
    phase_ -= i64{192} * gain_ * error + integrator_;
}

void V32Equaliser::V32EqUpdate(Iq error) {
    if (step != 0) taps_.adapt<-2>(lines_[newest_], rounded(error * step, 12));
}

Iq CarrierLoop::correction() const {
    const u32 step = (phase_ + prediction_ + 0x8000) >> 16;
    return {sine_table[(step + table_steps / 4) % table_steps], sine_table[step % table_steps]};
}

void CarrierLoop::track(Iq received, Iq decided) {
    i32 error = round_shift(cross(received, decided), 16);
    jitter_.adapt(round_shift(jitter_gain * error, 15));
    error = sat16(error + round_shift(prediction_, 15));
    integrator_ += integral_gain * error;
    phase_ += proportional_gain * error + integrator_;
    prediction_ = jitter_.predict(error);
}

}  // namespace k41::pump::v32
