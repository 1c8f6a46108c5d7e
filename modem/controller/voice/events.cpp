#include "modem/controller/voice/events.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "modem/common/dle.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/controller/transport/replies.h"
#include "modem/controller/voice/requests.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"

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

// Busy tone as the speakerphone hears it: nothing but the rhythm of the line's energy, in ticks of 100 ms. The last two
// spells of each kind are kept.
struct EnergyCadence {
    bool vce_energy_state = false;
    u64 changed_at_ms = 0;
    u8 vce_energy_presence = 0, vce_last_energy_presence = 0;
    u8 vce_energy_absence = 0, vce_last_energy_absence = 0;
    u8 vce_congestion_cadence = 0;  // passes on which the spells have had congestion's length
};

// A V.8 call indicator, as a cadence of tone and silence counted in passes: a tone of 280 ms to 2 s, a silence of
// 400 ms to 2 s, and the next tone.
struct CallingIndicatorCadence {
    enum class State : u8 { waiting, in_tone, in_silence };
    State ci_tone_state = State::waiting;
    u16 ci_tone_cnt = 0;
    u16 ci_silence_cnt = 0;
};

struct Watch {
    std::array<VoiceTimer, std::size(tone_events)> hold_offs{};
    CallingIndicatorCadence calling_indicator;
    VoiceTimer quiet_hold_off;
    VoiceTimer speakerphone_window;
    EnergyCadence energy;
    std::optional<VoiceTimer> handset_debounce;
};

Watch watch;

bool enabled(VoiceEvent event) { return voice_event_rept() & raw(event); }
const ToneEvent& event_of(Code code) { return *std::ranges::find(tone_events, code, &ToneEvent::code); }
VoiceTimer& hold_off_of(Code code) { return watch.hold_offs[&event_of(code) - tone_events]; }

// Ring-back and busy tone, heard outside a stream, are left for the AT unit to print as a result.
void leave_for_result(Code code) {
    const char bytes[] = {dle::escape, raw(code)};
    const std::size_t length = std::char_traits<char>::length(vce_array.data());
    if (length + std::size(bytes) < vce_array.size()) std::ranges::copy(bytes, vce_array.begin() + length);
}

Code report_tone(Code code) {
    const ToneEvent& event = event_of(code);
    if (!enabled(event.mask_bit) || !hold_off_of(code).try_start(event.hold_off)) return Code::none;
    const bool a_result = code == Code::ringback || code == Code::busy;
    a_result && !vce.streaming() ? leave_for_result(code) : vce_send_dle(code);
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
    constexpr u64 tick_ms = 100;
    constexpr u8 passes_of_congestion = 5;
    EnergyCadence& energy = watch.energy;
    const bool on = read_dsp_tone_det_reg() & 1;
    if (on != energy.vce_energy_state) {
        const u8 ticks = static_cast<u8>(std::min<u64>((sys_clock_ms() - energy.changed_at_ms) / tick_ms, 255));
        energy.changed_at_ms = sys_clock_ms();
        energy.vce_energy_state = on;
        if (on) energy.vce_last_energy_absence = std::exchange(energy.vce_energy_absence, ticks);
        if (!on) energy.vce_last_energy_presence = std::exchange(energy.vce_energy_presence, ticks);
    }
    const auto all_within = [&](u8 fewest, u8 most) {
        return std::ranges::all_of(std::array{energy.vce_energy_absence, energy.vce_last_energy_absence,
                                              energy.vce_energy_presence, energy.vce_last_energy_presence},
                                   [&](u8 ticks) { return ticks >= fewest && ticks <= most; });
    };
    if (all_within(2, 3)) ++energy.vce_congestion_cadence;
    if (!all_within(3, 5) && energy.vce_congestion_cadence != passes_of_congestion) return false;
    energy = {.vce_energy_state = energy.vce_energy_state, .changed_at_ms = energy.changed_at_ms};
    return true;
}

void follow_calling_indicator() {
    constexpr u16 shortest_tone = 28, shortest_silence = 40, longest = 200;  // passes
    constexpr u8 voice_first_call_function = 0x21;
    using State = CallingIndicatorCadence::State;
    CallingIndicatorCadence& cadence = watch.calling_indicator;
    const bool tone_status = raw(read_dsp_call_progress_reg()) & 1;
    switch (cadence.ci_tone_state) {
    case State::waiting:
        if (tone_status) cadence = {State::in_tone, 0, 0};
        break;
    case State::in_tone:
        if (tone_status) {
            ++cadence.ci_tone_cnt;
        } else {
            const bool fits = cadence.ci_tone_cnt >= shortest_tone && cadence.ci_tone_cnt <= longest;
            cadence = {fits ? State::in_silence : State::waiting, cadence.ci_tone_cnt, 0};
        }
        break;
    case State::in_silence:
        if (!tone_status) {
            ++cadence.ci_silence_cnt;
            break;
        }
        if (cadence.ci_silence_cnt < shortest_silence || cadence.ci_silence_cnt > longest) {
            cadence.ci_tone_state = State::waiting;
            break;
        }
        cadence = {State::in_tone, 0, 0};
        acu_v8_indicate(V8Indication::call_indicator, voice_first_call_function);
    }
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

void clear_vce_array() { vce_array.fill(0); }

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
    watch.energy = {.changed_at_ms = sys_clock_ms()};
}

VoiceDleCode vce_call_progress() {
    constexpr u16 longest_ringback_ms = 2500;
    report_pump_result(std::exchange(vce_DP_Tone_Detection_Result, VoiceToneResult::none));
    const Code reported = report_line_tone(call_progress());
    if (!sys_ptt_tones_isDialtoneEnabled() && sys_ptt_tones_min_last_segment() > longest_ringback_ms)
        sys_re_enable_det_tone(ToneId::dial_tone);
    follow_calling_indicator();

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
