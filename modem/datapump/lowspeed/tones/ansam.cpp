#include "modem/datapump/lowspeed/tones/ansam.h"

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/dsp/filter_design.h"

namespace k41::pump {
namespace {

struct Section {
    i32 b0, b1, a1, a2;  // Q30; b2 is b0
};
using BandStop = std::array<Section, 5>;

// The detector subtracts power from envelope, so it works only within a window of levels: this gain puts the gain
// control's output in the middle of it.
constexpr double pass_gain = 0.4;

constexpr double q30(i32 c) { return c / double(1 << 30); }

constexpr double gain_at(const Section& c, double hz) {
    const design::Quadratic zeros{q30(c.b1) / q30(c.b0), 1}, poles{q30(c.a1), q30(c.a2)};
    return q30(c.b0) * zeros.gain_at(hz, legacy_rate) / poles.gain_at(hz, legacy_rate);
}

// The first section is given whole, in Q30, since the score's thresholds were set on the level it leaves; the other
// four put their zeros on the rest of the band, with poles at radius 0.65, and bring the whole, with the fifth
// section's input doubled, to the pass gain.
constexpr BandStop band_stop(const Section& first, std::array<double, 4> zeros_hz, double pass_hz) {
    constexpr int doubled_input = 2;
    BandStop sections{first};
    const double each = cmath::pow(pass_gain / (gain_at(first, pass_hz) * doubled_input), 0.25);
    for (std::size_t i = 0; i < zeros_hz.size(); ++i) {
        const auto zeros = design::roots_at(zeros_hz[i], legacy_rate);
        const auto poles = design::roots_at(zeros_hz[i], legacy_rate, 0.65);
        const double gain = each * poles.gain_at(pass_hz, legacy_rate) / zeros.gain_at(pass_hz, legacy_rate);
        const auto fixed = [](double c) { return to_fixed<i32>(c, 30); };
        sections[i + 1] = {fixed(gain), fixed(gain * zeros.c1), fixed(poles.c1), fixed(poles.c2)};
    }
    return sections;
}

// The V.21 channel-1 band, for a caller's own CM, and the channel-2 band.
constexpr BandStop v8NotchCall =
    band_stop({178978816, -294977536, -893321216, 525008896}, {961, 1062, 1165, 1219}, 2100);
constexpr BandStop v8NotchAnswer =
    band_stop({181141504, -181993472, -563544064, 523632640}, {1643, 1742, 1846, 1897}, 1080);

i32 run(const Section& c, BiquadState& s, i32 x) {
    return s.advance(x, sat32((c.b0 * (i64{x} + s.x2) + i64{c.b1} * s.x1 - i64{c.a1} * s.y1 - i64{c.a2} * s.y2) >> 30));
}

// A resonator at 16.7 Hz, driven by the changes in the signal's magnitude.
i32 bqRun(BiquadState& s, i32 x) {
    const i32 magnitude = abs_32(x);
    const i32 y = s.y1 + ((magnitude - s.x1) >> 5) + Mul32x32Rs31(s.y1, 0x7F9C0000) - Mul32x32Rs31(s.y2, 0x7FA00000);
    return abs_32(s.advance(magnitude, y));
}

}  // namespace

void V21NotchTxEcho(AnsamRecord& record, std::span<const i32> block, V21Channel own) {
    const BandStop& sections = own == V21Channel::low ? v8NotchCall : v8NotchAnswer;
    for (std::size_t n = 0; n < block.size(); ++n) {
        i32 x = block[n] << 16;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (i + 1 == sections.size()) x = sat32(2 * i64{x});
            x = run(sections[i], record.band_stop[i], x);
        }
        record.block[n] = x;
    }
}

bool ANSamDetect(AnsamRecord& record) {
    constexpr i32 min_score = 272, min_power = 0x18000;
    constexpr int settling_blocks = 14;
    for (const i32 sample : record.block) {
        const i32 x = sample << 2;
        record.power = (Mul32x32Rs31(x, x) >> 10) + Mul32x32Rs31(record.power, 0x7FE00000);
        record.envelope = (bqRun(record.resonator, x) >> 11) + Mul32x32Rs31(record.envelope, 0x7FF50000);
        const i32 score = (record.envelope >> 16) - (record.power >> 14);
        record.hits = score > min_score && record.power >= min_power ? record.hits + 1 : 0;
    }
    if (++record.blocks <= settling_blocks) record.hits = 0;
    return record.hits > 0;
}

}  // namespace k41::pump
