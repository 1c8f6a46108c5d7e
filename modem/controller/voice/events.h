// Events for the host: what the pump and the line services hear, reported as DLE and a letter (V.253 7.1).
#pragma once

#include <array>
#include <string_view>

#include "modem/common/types.h"

namespace k41::controller {

// The byte after DLE, from modem to host.
enum class VoiceDleCode : char {
    none = 0,
    end_of_data = 0x03,
    key_begins = '/',
    key_ends = '~',
    packet_begins = 'X',
    packet_ends = '.',
    ring = 'R',
    phone_off_hook = 'H',
    phone_on_hook = 'h',
    answer_tone = 'a',
    busy = 'b',
    fax_calling_tone = 'c',
    dial_tone = 'd',
    data_calling_tone = 'e',
    bell_answer_tone = 'f',
    overrun = 'o',
    quiet = 'q',
    ringback = 'r',
    silence = 's',
    underrun = 'u',
};

// What the AT unit is to print once the voice controller's step is over, as it stands: empty, or the reports of
// ring-back and busy tone made outside a stream.
inline std::array<char, 16> vce_array{};
void clear_vce_array();

// Into the voice stream while there is one (whole, or not at all), else straight onto the AT port.
void vce_send(std::string_view bytes);
void vce_send_dle(VoiceDleCode code);

// The +VEM mask of the present activity.
u32 voice_event_rept();

void reset_voice_events();

// The number has been dialled: what is left of the dial tone is no news, and the speakerphone watches for busy tone.
void expect_call_progress();

// Once a pass. Returns the call-progress event that it has reported, if any.
VoiceDleCode vce_call_progress();
void vce_local_hook_status();

// False when rings are not to be reported.
bool vce_update_ring_det_info();

}  // namespace k41::controller
