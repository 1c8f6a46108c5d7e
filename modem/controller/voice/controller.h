// The voice controller: follows a voice call from idle through dialling and ring-back to voice command mode, and from
// there in and out of playing and recording.
#pragma once

#include <span>
#include <string_view>

#include "modem/common/types.h"

namespace k41::controller {

enum class VoiceBgResult : u8 {
    idle = 0,
    ready = 2,  // the call has been answered or the stream has ended: OK is due
    in_progress = 3,
    call_progress = 4,  // heard while connected
    hung_up = 7,        // the host fell silent while playing
    ringback = 8,       // while waiting for the far end to answer
    busy_tone = 9,      // likewise
};

// On entering class 8.
void vce_init();

// Once a pass, in class 8.
VoiceBgResult vce_bg();

void vce_prepare_to_dial();  // takes the line
void vce_dialled();
void vce_answer();
void vce_hook_flash();

// Puts the line on hook and resets the pump.
void vce_hangup();

// On leaving class 8 for another, which takes over the line as it is.
void vce_reset();

// A value of +VLS, and the devices that it connects: Telephone line, Local phone, Speaker, Microphone, Headset.
struct VoiceSelection {
    u8 value;
    std::string_view devices;
    void (*select)();
};
std::span<const VoiceSelection> voice_selections();

// False for a value that selects nothing.
bool select_voice_path(u32 value);

}  // namespace k41::controller
