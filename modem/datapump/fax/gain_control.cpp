#include "modem/datapump/fax/gain_control.h"

#include <algorithm>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/veks/core/packed.h"

namespace k41::pump::fax {
namespace {

// A gain that overflows at or below this exponent is held at its top instead; only a faint input takes the exponent
// lower.
constexpr int overflow_exponent = 5, highest_exponent = 16;

// rough_length of both points at once, lanes (i, q, i, q): the first and third lanes hold the lengths.
veks::I32x4 rough_lengths(veks::I32x4 points) {
    const veks::I32x4 sign = points >> 31;
    const veks::I32x4 x = (points ^ sign) - sign;
    const veks::I32x4 y = __builtin_shufflevector(x, x, 1, 0, 3, 2);
    const veks::I32x4 longer = x > y ? x : y;
    return longer + ((x ^ y ^ longer) >> 1);
}

}  // namespace

// Both points in one register, as four 32-bit lanes. The scaling is exact in 16 bits: the clipped sample and the
// gain's high half each fit them, and their product is formed whole from its low and high halves.
veks::I32x4 FaxAgc::BbAgc(veks::I32x4 points) {
    using namespace veks;
    before_ = {gain, exponent, speed};
    const I32x4 in_lengths = rough_lengths(points >> 6);
    const i32 input = in_lengths[0] + in_lengths[2];

    const I32x4 shifted = points >> exponent;
    const Register clipped = pack_clipped(shifted, shifted);
    const Register factor = _mm_set1_epi16(static_cast<i16>(gain >> 16));
    const I32x4 products =
        as<I32x4>(_mm_unpacklo_epi16(_mm_mullo_epi16(clipped, factor), _mm_mulhi_epi16(clipped, factor)));
    const I32x4 rounded_products = (products + 0x800) >> 12;
    const I32x4 scaled = widen_low(pack_clipped(rounded_products, rounded_products));
    const I32x4 out_lengths = rough_lengths(scaled);
    const i32 output = out_lengths[0] + out_lengths[2];
    edet = std::min(edet + (sat16(input) - edet) / 4, 0x7FFF);
    if (edet < energy_floor) exponent = std::max(exponent - 1, 0);  // so that a faint signal keeps its resolution
    agcErg = sat16(output);
    if (speed != 0) adapt();
    return scaled;
}

void FaxAgc::adapt() {
    gain += (target - agcErg) * ((speed >> 16) + 63);
    if (gain > 2 * nominal_gain) {
        if (exponent > overflow_exponent) {
            gain /= 2;
            --exponent;
        } else {
            gain = 2 * nominal_gain;
            exponent = overflow_exponent;
        }
    } else if (gain >= nominal_gain / 2) {
        speed -= speed >> speed_decay;
    } else if (gain >= nominal_gain / 4) {
        gain *= 2;
        ++exponent;
    } else if (gain > 0) {
        gain = 4 * gain + nominal_gain / 4;
        exponent += 2;
    } else {
        gain = nominal_gain;
        exponent += 4;
    }
    exponent = std::min(exponent, highest_exponent);
}

// The gain's renormalisation keeps it within about 6 dB of its nominal value, but a fast step can leave it lower for
// a while; the level counts at most 6 dB of it either way.
int FaxAgc::level_dbm() const {
    constexpr int most_db = 6;
    const int gain_db = 2 * (ten_log10(gain) - ten_log10(nominal_gain));  // in 256ths
    return 6 * exponent - std::clamp(round_shift(gain_db, 8), -most_db, most_db) - 107;
}

int SignalPowerDbLevel(std::span<const i16> samples) {
    i64 sum = 0;
    for (const i16 sample : samples) sum += 2 * i64{sample * sample};
    const i32 mean = std::max(sat32(sum / std::ssize(samples)), 1);

    // The logarithm is taken as a straight line over each octave, which runs from 3/4 to 3/2 of a power of two.
    int octaves_down = 30 - findMSB_32u(mean);
    i32 mantissa = (mean << octaves_down >> 21) * 32;
    if (mantissa >= 768 * 32) {
        mantissa /= 2;
        --octaves_down;
    }
    return (((474800 - 16 * mantissa) >> 15) + 6 * octaves_down) / 2 - 5;
}

}  // namespace k41::pump::fax
