// Watches the line whenever no modulation runs. On hook: ringing, polarity, another telephone, caller ID and the fax
// calling tone. Off hook: loop current and the country's call-progress tones.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/datapump/lowspeed/line/cadence.h"
#include "modem/datapump/lowspeed/line/filter_bank.h"
#include "modem/datapump/lowspeed/line/ring_detector.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

struct CallProgressState {
    struct LoopCheck {
        int blocks = 0;
        int low_blocks = 0;
        int current_sum = 0;
    };

    CallProgressType type{};
    bool ring_detection = false;
    bool polarity_armed = false;
    bool hold_tone = false;  // a V.92 hold tone is playing
    LoopCheck loop;
    RingDetectorState ring;
    PolarityCheckState polarity;
    PulseCadenceState CP_Pulse_struct;
    CallProgressFilterBank bank;

    // Written by the controller, through the DSP memory map.
    std::array<CallProgressToneParams, 3> tone_params{};
    std::array<std::array<u16, 2>, 5> tone_levels{};  // on and off, in dB below 0 dBm
};

extern const SeqTableEntry CallRxSeqTbl[1];

void reset_call_progress(L1Context& ctx);
void ModemInitCallProgress(L1Context& ctx);
void InitCallProgress(L1Context& ctx, CallProgressType type);

// Keeps the tone reports going during a start-up, where a busy tone may come instead of an answer.
void BusyDetectInit(L1Context& ctx);
void BusyDetect(L1Context& ctx, std::span<const i32> block);

// Voice mode. `speech` and `tones_likely` are the verdicts of the voice-activity detector and of the voice/tone
// discriminator on this block.
void vceDetectTone(L1Context& ctx, std::span<const i32> block, bool speech, bool tones_likely);

}  // namespace k41::pump
