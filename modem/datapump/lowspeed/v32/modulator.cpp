#include "modem/datapump/lowspeed/v32/modulator.h"

#include "modem/common/fixed_point.h"

namespace k41::pump::v32 {
namespace {

// The three phases of a 48-tap pulse with very little excess bandwidth.
// clang-format off
constexpr PolyphasePulse<16, samples_per_symbol> pulse{{{
    {-208, 308, -445,  642,  -945, 1497, -2921, 20852,  4130, -1805, 1089,  -727,  503, -349, 238, -156},
    {-361, 542, -789, 1135, -1654, 2536, -4485, 13856, 13856, -4485, 2536, -1654, 1135, -789, 542, -361},
    {-156, 238, -349,  503,  -727, 1089, -1805,  4130, 20852, -2921, 1497,  -945,  642, -445, 308, -208},
}}};
// clang-format on
constexpr const auto& lp_filter1 = pulse.taps[1];

}  // namespace

i32 V32Modulator::on_carrier(Iq baseband) {
    const i32 sample = quarter_turns(baseband, carrier_).i;
    carrier_ = (carrier_ + 1) & 3;
    return sample;
}

i32 V32Modulator::Modulator(Iq symbol, bool alternating) {
    tone_line_.push(wrap16(on_carrier(symbol)));
    tone_output_.push(FirFilter(tone_line_.data(), lp_filter1.data(), taps));
    // Unshaped alternations have a line at 1800 Hz, where this end listens. Averaging across half its cycle removes it.
    return alternating ? (tone_output_[0] + tone_output_[2]) >> 1 : tone_output_[2];
}

Iq V32Modulator::load(Iq symbol) {
    shaper_.push(symbol);
    return quarter_turns(symbol, carrier_);
}

i32 V32Modulator::Subfilt(int phase) { return on_carrier(rounded(shaper_.at(pulse, phase), 15)); }

}  // namespace k41::pump::v32
