// What the controller can learn about a PCM connection.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct V9xPcmModem;

struct V9xLinkStats {
    // Fields of `status`, the "PCM signature". Bits 0-11 are the slots' types.
    static constexpr int hum_filter_bit = 12, end_point_shift = 13, pad_shift = 19;
    static constexpr int detected_a_law_bit = 29, pad_decided_bit = 30, signalled_a_law_bit = 31;

    // The controller keeps the timing word from call to call, and writes it back here as the next one's first guess.
    i16 valid = 0;
    i16 timing_word = 0;
    u32 status = 0;
    bool pcm_upstream = false;
    u32 update_count = 0;
    int upstream_rate = 0;  // V.34's data-rate index, or V.92's rate code
    int downstream_rate = 0;
    i16 error_measure = 0;  // the mean-squared error
    i16 error_count = 0;    // of HDLC frames, in the last period
};

// Read through DSP memory. Levels and losses are in dB.
struct V9xLinkDiag {
    i16 attenuation = 0;
    i16 transmit_level = 0;
    i16 noise_level = 0;
    i16 noise_percent = 0;  // of the least distance between points
    i16 echo_loss = 0;
    i16 timing_offset_ppm = 0;
    u32 power_limit = 0;  // the mean square that the digital modem may send
};

// As data mode starts.
void initL2Stat(V9xPcmModem& modem, int upstream_rate);
void initUD(V9xPcmModem& modem, i16 transmit_level);

void updL2Stat(V9xPcmModem& modem, int error_count, int error_measure);

}  // namespace k41::pump
