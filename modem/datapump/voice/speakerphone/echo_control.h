// The speakerphone as the voice pump sees it. The line side runs in the pump's pass whenever microphone and speaker
// are both on; the acoustic side is entered by a host whose sound device delivers blocks of its own.
#pragma once

#include <span>

#include "modem/datapump/voice/speakerphone/acoustic_canceller.h"
#include "modem/datapump/voice/speakerphone/downstream.h"
#include "modem/datapump/voice/speakerphone/line_canceller.h"

namespace k41::pump {

struct L1Context;

struct VoiceEchoControl {
    SpLimiter microphone_limiter{0};
    LineCanceller line;
    VoiceBlock cancelled{};  // the line without our echo
    SpWords words;
    SpDownstream downstream;
    AcousticCanceller acoustic;
    DcBlockerState microphone_dc;
    bool speaker_started = false;  // until it has, there is no echo to cancel
    bool gain_change_inhibited = false;
};

void VoiceECInit(L1Context& ctx);

// Works on the voice record's line and microphone blocks, in place.
void VoiceCancelEcho(L1Context& ctx);

// At 8000 Hz: what is about to be played, and what has been captured, which is cleaned in place.
// The acoustic side: only the tests reach it, as the card has no microphone or speaker to call it for each block.
void RunAEC_Spk(L1Context& ctx, std::span<const i16> samples);
void RunAEC_Mic(L1Context& ctx, std::span<i16> samples);

}  // namespace k41::pump
