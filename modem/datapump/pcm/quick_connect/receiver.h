// Receiving with a stored equaliser. It suits one sampling phase only, so the pattern {+ 0 + - 0 -} is used to find
// that phase, and the pattern's reversal to find the frames. This happens twice in a quick connect: on QTS, after which
// the levels of ANSpcm show whether this is the line that the profile knows; and on Sd, in place of most of TRN1d.
#pragma once

#include "modem/datapump/pcm/downstream/equaliser.h"

namespace k41::pump {

struct L1Context;
struct V9xPcmModem;

struct QcRxState {
    static constexpr int bins = 32;  // the Ucodes of ANSpcm that are compared

    int pattern_ucode = 0;
    int ans_pcm_level = 0;  // 0 to 3, loudest first

    int energy = 0;
    int count = 0;

    // The equaliser's taps lie two samples apart, so these hold the two sets of samples that could be under them.
    std::array<DelayLine<i16, V90WorkMem::feed_forward_taps>, 2> interleaved;
    int newest = 0;
    i32 on_time = 0, early = 0;  // the 4 kHz component at the equaliser's output, and a third of a symbol before

    PerSlot<i32> misfit{};  // of each alignment of the pattern
    int last_point = 0;

    int tone_phase = 0;
    PerSlot<std::array<i32, bins>> sums{};
    PerSlot<std::array<i16, bins>> counts{};
};

// Starts listening for QTS, if a profile has been loaded. `level_code` is the one that the far end announced.
void qcConfig(L1Context& ctx, int level_code);

// Takes the receive sequence over from Sd to Jd.
void start_quick_training(V9xPcmModem& modem, int sd_ucode);

}  // namespace k41::pump
