#include "modem/controller/voice/requests.h"

#include "modem/controller/at/timers.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

struct PathModes {
    VoicePath path;
    VoiceModeCode recording, playing;
};

using Mode = VoiceModeCode;

// clang-format off
constexpr PathModes path_modes[] = {
    {VoicePath::line,         Mode::record_line,       Mode::play_line},
    {VoicePath::local_phone,  Mode::record_phone,      Mode::play_phone},
    {VoicePath::speaker,      Mode::idle,              Mode::play_speaker},
    {VoicePath::microphone,   Mode::record_microphone, Mode::idle},
    {VoicePath::speakerphone, Mode::speakerphone,      Mode::idle},
    {VoicePath::headset,      Mode::idle,              Mode::play_headset},
};
// clang-format on

VoiceTimer line_services_busy;

Mode dp_vce_hardware_cfg(VoiceDirection direction) {
    for (const PathModes& row : path_modes)
        if (row.path == vce.path && direction != VoiceDirection::idle)
            return direction == VoiceDirection::record ? row.recording : row.playing;
    return Mode::idle;
}

// The limit only matters if the request has been lost.
void await_line_services(Duration expected) {
    constexpr Duration margin = 500_ms;
    line_services_busy.start(expected + margin);
    for (sys_acu_bg_task(); line_services_busy.running() && !QMTTaskEnding(); sys_acu_bg_task()) process_wait();
}

u8 emulation_level(u8 gain) { return (gain - lowest_voice_gain) / 4 + 1; }

void send_speakerphone_volumes() {
    dp_spkphn_volumes(highest_voice_gain - voice_parameters.microphone_gain,
                      highest_voice_gain - voice_parameters.speaker_gain);
}

void start_hands_free() {
    const bool emulation = vce.hands_free == HandsFree::telephone_emulation;
    start_voice_pump();
    dp_voice_init_mode(emulation ? Mode::telephone_emulation : Mode::speakerphone);
    dp_set_hardware_state(emulation ? AudioState::telephone_emulation : AudioState::speakerphone);
    if (!emulation) dp_enable_speakerphone();
    send_microphone_gain();
    send_speaker_gain();
}

void stop_hands_free() {
    dp_return_to_idle();
    if (vce.hands_free == HandsFree::speakerphone) mt_exit_spkrphn();
    if (vce.hands_free == HandsFree::telephone_emulation) vce.hands_free = HandsFree::none;
    dp_vce_compression_init(VoiceDirection::idle);
}

}  // namespace

void dp_vce_compression_init(VoiceDirection direction) {
    dp_voice_init_mode(dp_vce_hardware_cfg(direction));
    dp_voice_config(voice_format.rate, voice_format.method->codec, direction);
}

void start_voice_pump() {
    dp_init_call_progress(CallProgressMode::handshake);
    dp_vce_compression_init(VoiceDirection::idle);
}

void dp_vce_speaker(bool on) {
    const u8 gain = on ? voice_parameters.transmit_volume : 0;
    set_volume(1 + (gain >= 125) + (gain >= 127));
    set_speaker(on);
}

void dp_vce_speakerphone(bool on) {
    if (vce.hands_free != HandsFree::none) on ? start_hands_free() : stop_hands_free();
    vce.hands_free_running = on;
}

void send_microphone_gain() {
    if (vce.hands_free == HandsFree::speakerphone) send_speakerphone_volumes();
    if (vce.hands_free == HandsFree::telephone_emulation)
        dp_receiver_gain(emulation_level(voice_parameters.microphone_gain), AudioChannel::speakerphone);
}

void send_speaker_gain() {
    if (vce.hands_free == HandsFree::speakerphone) send_speakerphone_volumes();
    if (vce.hands_free == HandsFree::telephone_emulation)
        dp_speaker_level(emulation_level(voice_parameters.speaker_gain), AudioChannel::speakerphone);
}

void dp_vce_send_tone(u16 first_hz, u16 second_hz, Duration time) {
    sys_set_voice_dtmf_tone(first_hz, second_hz, time.milliseconds());
    await_line_services(time);
}

void dp_vce_send_dtmf_tone(char digit, Duration time) {
    sys_decode_dtmf_tone(digit, time.milliseconds(), 0);
    await_line_services(time);
}

void dp_vce_flash() {
    if (sys_post(DaaRequest::flash)) await_line_services(sys_get_flash_time_ms() * 1_ms);
}

void dp_vce_wait_complete() { line_services_busy = {}; }

}  // namespace k41::controller
