#include "modem/datapump/fax/gain_control.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/arithmetic.h"

namespace k41::pump::fax {
namespace {

// A gain that overflows at or below this exponent is held at its top instead; only a faint input takes the exponent
// lower.
constexpr int overflow_exponent = 5, highest_exponent = 16;

}  // namespace

void FaxAgc::BbAgc(std::array<Iq, 2>& samples) {
    before_ = {gain, exponent, speed};
    i32 input = 0, output = 0;
    for (Iq& sample : samples) {
        input += rough_length(sample >> 6);
        sample = clipped(rounded(clipped(sample >> exponent) * (gain >> 16), 12));
        output += rough_length(sample);
    }
    edet = std::min(edet + (sat16(input) - edet) / 4, 0x7FFF);
    if (edet < energy_floor) exponent = std::max(exponent - 1, 0);  // so that a faint signal keeps its resolution
    agcErg = sat16(output);
    if (speed != 0) adapt();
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

int FaxAgc::level_dbm() const {
    const int gain_db = 2 * (ten_log10(gain) - ten_log10(nominal_gain));  // in 256ths
    return 6 * exponent - round_shift(gain_db, 8) - 107;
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
