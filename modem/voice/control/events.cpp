#include "modem/voice/control/events.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "modem/common/dle.h"
#include "modem/common/ring.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/controller/transport/replies.h"
#include "modem/datapath/ports/dte_port.h"
#include "modem/voice/control/requests.h"
#include "modem/voice/control/settings.h"
#include "modem/voice/control/state.h"

namespace k41::controller {
namespace {

using Code = VoiceDleCode;

// A tone that goes on is reported again only after its hold-off.
struct ToneEvent {
    Code code;
    VoiceEvent mask_bit;
    Duration hold_off;
};

// clang-format off
constexpr ToneEvent tone_events[] = {
    {Code::dial_tone,         VoiceEvent::dial_tone,            3_s},
    {Code::busy,              VoiceEvent::busy,                 1_s},
    {Code::ringback,          VoiceEvent::ringback,             3_s},
    {Code::answer_tone,       VoiceEvent::answer_tone,        500_ms},
    {Code::bell_answer_tone,  VoiceEvent::bell_answer_tone,   500_ms},
    {Code::fax_calling_tone,  VoiceEvent::fax_calling_tone,  1500_ms},
    {Code::data_calling_tone, VoiceEvent::data_calling_tone,    2_s},
};
// clang-format on

constexpr CallProgress bell_answer_tone{28};

// Busy tone as the speakerphone hears it: nothing but the rhythm of the line's energy.
struct EnergyCadence {
    bool on = false;
    u64 changed_at_ms = 0;
    Ring<Duration, 4> segments;
};

struct Watch {
    std::array<VoiceTimer, std::size(tone_events)> hold_offs{};
    VoiceTimer quiet_hold_off;
    VoiceTimer speakerphone_window;
    EnergyCadence energy;
    std::optional<VoiceTimer> handset_debounce;
};

Watch watch;

bool enabled(VoiceEvent event) { return voice_event_rept() & raw(event); }
const ToneEvent& event_of(Code code) { return *std::ranges::find(tone_events, code, &ToneEvent::code); }
VoiceTimer& hold_off_of(Code code) { return watch.hold_offs[&event_of(code) - tone_events]; }

Code report_tone(Code code) {
    const ToneEvent& event = event_of(code);
    if (!enabled(event.mask_bit) || !hold_off_of(code).try_start(event.hold_off)) return Code::none;
    vce_send_dle(code);
    return code;
}

void report_key(char key) {
    const char bytes[] = {dle::escape, raw(Code::key_begins), dle::escape, key, dle::escape, raw(Code::key_ends)};
    if (enabled(VoiceEvent::dtmf)) vce_send({bytes, sizeof bytes});
}

void report_pump_result(char result) {
    const bool recording = vce.activity == VoiceActivity::recording;
    switch (result) {
    case VoiceToneResult::star: return report_key('*');
    case VoiceToneResult::hash: return report_key('#');
    case VoiceToneResult::fax_calling_tone: report_tone(Code::fax_calling_tone); return;
    case VoiceToneResult::data_calling_tone: report_tone(Code::data_calling_tone); return;
    case VoiceToneResult::quiet:
        if (recording && watch.quiet_hold_off.try_start(voice_parameters.silence_interval * 100_ms))
            vce_send_dle(Code::quiet);
        return;
    case VoiceToneResult::silence:
        if (recording) vce_send_dle(Code::silence);
        return;
    default:
        if (is_dtmf_character(result)) report_key(result);
    }
}

// The line services forget a tone once they have found it.
void listen_for_busy_again() {
    sys_re_enable_det_tone(ToneId::busy);
    sys_re_enable_det_tone(ToneId::congestion);
}

Code report_line_tone(CallProgress tone) {
    if (tone == bell_answer_tone) return report_tone(Code::bell_answer_tone);
    switch (tone) {
    case CallProgress::dial_tone: return report_tone(Code::dial_tone);
    case CallProgress::answer_tone: return report_tone(Code::answer_tone);
    case CallProgress::busy:
    case CallProgress::congestion: listen_for_busy_again(); return report_tone(Code::busy);
    case CallProgress::ringback:
        hold_off_of(Code::dial_tone).start(8_s);  // each burst is long enough to pass for one
        return report_tone(Code::ringback);
    default: return Code::none;
    }
}

bool vce_spkrphn_call_prog() {
    EnergyCadence& energy = watch.energy;
    const bool on = read_dsp_tone_det_reg() & 1;
    if (on == std::exchange(energy.on, on)) return false;
    if (energy.segments.full()) energy.segments.drop(1);
    energy.segments.push((sys_clock_ms() - std::exchange(energy.changed_at_ms, sys_clock_ms())) * 1_ms);

    const auto all_within = [&](Duration shortest, Duration longest) {
        for (int i = 0; i < energy.segments.size(); ++i)
            if (energy.segments[i] < shortest || energy.segments[i] > longest) return false;
        return energy.segments.full();
    };
    const bool engaged = all_within(300_ms, 590_ms) || all_within(200_ms, 390_ms);
    if (engaged) energy.segments.clear();
    return engaged;
}

void local_phone_lifted() {
    vce_send_dle(Code::phone_off_hook);
    vce.local_phone_reported = true;
    if (!std::exchange(vce.local_phone_takes_over, false)) return;
    dp_set_hardware_state(AudioState::idle);
    dp_vce_speaker(false);
    vce.path = VoicePath::none;
}

}  // namespace

void vce_send(std::string_view bytes) {
    if (!vce.streaming()) return output_info(bytes, InfoForm::bare);
    if (dte_to_free() < bytes.size()) return;
    for (char byte : bytes) dte_to_char(byte);
}

void vce_send_dle(VoiceDleCode code) {
    const char bytes[] = {dle::escape, raw(code)};
    vce_send({bytes, sizeof bytes});
}

u32 voice_event_rept() {
    const VoiceEventMasks& masks = voice_format.events;
    if (!vce.streaming()) return masks.idle;
    return vce.activity == VoiceActivity::playing ? masks.playing : masks.recording;
}

void reset_voice_events() {
    watch = {};
    vce_DP_Tone_Detection_Result = VoiceToneResult::none;
}

void expect_call_progress() {
    hold_off_of(Code::dial_tone).start(event_of(Code::dial_tone).hold_off);
    watch.speakerphone_window.start(15_s);
    watch.energy = {};
}

VoiceDleCode vce_call_progress() {
    constexpr u16 longest_ringback_ms = 2500;
    report_pump_result(std::exchange(vce_DP_Tone_Detection_Result, VoiceToneResult::none));
    const Code reported = report_line_tone(call_progress());
    if (!sys_ptt_tones_isDialtoneEnabled() && sys_ptt_tones_min_last_segment() > longest_ringback_ms)
        sys_re_enable_det_tone(ToneId::dial_tone);

    const bool by_energy = vce.hands_free != HandsFree::none && watch.speakerphone_window.running();
    return by_energy && vce_spkrphn_call_prog() ? report_tone(Code::busy) : reported;
}

void vce_local_hook_status() {
    if (!get_phone_relay()) {
        watch.handset_debounce.reset();
        if (std::exchange(vce.local_phone_reported, false)) vce_send_dle(Code::phone_on_hook);
    } else if (!watch.handset_debounce) {
        watch.handset_debounce.emplace().start(250_ms);
    } else if (!vce.local_phone_reported && !watch.handset_debounce->running()) {
        local_phone_lifted();
    }
}

bool vce_update_ring_det_info() { return !in_voice_mode() || enabled(VoiceEvent::ring); }

}  // namespace k41::controller
