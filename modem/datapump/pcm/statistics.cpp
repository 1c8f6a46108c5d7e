/*
 * Fills in the figures that the controller can read about a connection. As data mode starts,
 * initL2Stat and initUD take the full picture from the equaliser, the DIL analysis and the phase 2
 * result. From then on updL2Stat refreshes the error figures and the timing, and leaves the
 * signature and the rates as they were.
 */
#include "modem/datapump/pcm/statistics.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/pcm/session.h"

namespace k41::pump {
namespace {

// The masks keep each number inside its own field. An end point of -5 is stored as 5 and adds
// 0xA000, in bits 13 to 18; the scaled pad gain has the ten bits from 19.
u32 pcm_signature(const V9xPcmModem& modem) {
    using Stats = V9xLinkStats;
    const V9xDilAnalysis& dil = modem.dil;
    return modem.eq.slot_types.mask | u32{modem.front.hum_filter_on} << Stats::hum_filter_bit |
           (-dil.end_point & 0x3F) << Stats::end_point_shift |
           (round_shift<int>(dil.pad_gain, 5) & 0x3FF) << Stats::pad_shift |
           u32{dil.detected_law == CodecLaw::a} << Stats::detected_a_law_bit |
           u32{dil.pad_decided} << Stats::pad_decided_bit |
           u32{dil.signalled_law == CodecLaw::a} << Stats::signalled_a_law_bit;
}

// Of an amplitude ratio.
int whole_db(int value, int unity) { return round_shift(ten_log10(value) - ten_log10(unity), 7); }

// Of the far clock against this one, as phase 2 and V.34 report it.
void note_timing_offset(V9xPcmModem& modem) {
    modem.diagnostics.timing_offset_ppm = wrap16(-modem.timing.timing_word() / timing_units_per_ppm);
}

}  // namespace

void initL2Stat(V9xPcmModem& modem, int upstream_rate) {
    // The record is replaced as a whole, so update_count and error_count start again from 0.
    modem.stats = {.valid = true,
                   .timing_word = modem.timing.timing_word(),
                   .status = pcm_signature(modem),
                   .pcm_upstream = modem.flags.v92,
                   .upstream_rate = upstream_rate,
                   .downstream_rate = modem.constellation.rate_number,
                   .error_measure = sat16(modem.mse)};
}

void updL2Stat(V9xPcmModem& modem, int error_count, int error_measure) {
    ++modem.stats.update_count;
    modem.stats.error_count = sat16(error_count);
    modem.stats.error_measure = sat16(error_measure);
    modem.stats.timing_word = modem.timing.timing_word();
    note_timing_offset(modem);
}

void initUD(V9xPcmModem& modem, i16 transmit_level) {
    const Ph2Result& line = phase2_of(modem);
    const int pad = line.power_at_codec ? whole_db(modem.dil.pad_gain, no_pad) : 0;
    // A max_power of 23 or 24 gives -12 here. The front end's gain is subtracted because it was
    // added after the line.
    const int received_dbm = -(line.max_power + 1) / 2 - whole_db(modem.front.gain, unity_front_end_gain) - pad;
    const int rms_noise = sqrt_16u(static_cast<u16>(modem.mse)) >> 7;

    V9xLinkDiag& words = modem.diagnostics;
    note_timing_offset(modem);
    words.power_limit = powerLimits(line.max_power);
    words.attenuation = abs_sat(sat16(received_dbm));
    words.transmit_level = abs_sat(transmit_level);
    // The error is a mean square, so its logarithm is shifted by 8, where whole_db shifts by 7 to
    // double that of an amplitude.
    words.noise_level = abs_sat(sat16(received_dbm - (ten_log10(modem.mse) >> 8)));
    // The floor of 1 prevents a division by zero. Noise of 6 against a distance of 48 gives 12
    // percent.
    words.noise_percent = sat16(100 * rms_noise / std::max(1, modem.constellation.dmin));
}

}  // namespace k41::pump
