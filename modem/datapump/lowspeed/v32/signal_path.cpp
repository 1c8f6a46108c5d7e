#include "modem/datapump/lowspeed/v32/signal_path.h"

#include <limits>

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

// The envelope is taken down by 64, which puts the tone's sum over the first stage of TRN, 370 to 4200 long on the test
// channels, where lock() measures it.
void TimingRecovery::v32Timing(Iq sample) {
    auto& [y1, y2] = resonator_;
    const i32 y = static_cast<i32>(((power(sample - last_sample_) >> 6) - i64{62300} * y2 - i64{63898} * y1) >> 16);
    // The last three outputs are a third of a cycle apart: the newest, and the difference of the other two, are the
    // tone's cosine and sine.
    tone_ = {y, mul_q15(y1 - y2, 18907)};
    resonator_ = {y, y1};
    last_sample_ = sample;
}

i32 inv_sqrt(i32 a) {
    constexpr i32 root_two = 23170;  // Q14
    if (a > 4096) return 512;
    if (a < 4) return 0x7FFF;
    i32 n = 512;
    for (int bit = 12; (a >> bit & 1) == 0; --bit) n = n * root_two >> 14;
    return n;
}

// The sum is brought to a length of 8192 to 11585, and the gains go as the inverse of its length before, so that the
// loop's gain is the same at any level of the tone. Below a length of 512 (370 to 490 at the answering modem over the
// worst voice-grade line) n stops at 0x7FFF.
void TimingRecovery::lock(bool set_gains) {
    const i64 squared = i64{reference_.i} * reference_.i + i64{reference_.q} * reference_.q;
    const i32 n = inv_sqrt(squared > std::numeric_limits<i32>::max() ? 0x3F00 : static_cast<i32>(squared >> 16));
    reference_ = {static_cast<i32>(i64{reference_.i} * n >> 10), static_cast<i32>(i64{reference_.q} * n >> 10)};
    if (!set_gains) return;
    proportional_gain_ = n * 2048 >> 5;
    integral_gain_ = n * 256 >> 5;
}

void TimingRecovery::track() {
    const i32 error = round_shift(cross(reference_, tone_), 15);
    integrator_ += static_cast<i32>(round_shift(i64{integral_gain_} * error, 8));
    phase_ -= i64{proportional_gain_} * error + integrator_;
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
