#include "modem/controller/task/v8.h"

#include <algorithm>
#include <utility>

#include "modem/common/duration.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/relays.h"

namespace k41::controller {
namespace {

// The other octets of V.8 clauses 5 and 6 (the sync octets are with the line port), without start and stop bits.
constexpr u8 ten_ones = 0xFF;
constexpr u8 extension = 0x10;  // else the low nibble is the category
constexpr u8 category_mask = 0x1F;
enum Category : u8 {
    call_function = 0x01,
    modulation_modes = 0x05,
    pcm_availability = 0x07,
    protocols = 0x0A,
    pstn_access = 0x0D
};
constexpr u8 pcm_follows = 0x20, v34_duplex = 0x40;  // modn0
constexpr u8 v32_family = 0x01, v22_family = 0x02;   // modn1
constexpr u8 v23_duplex = 0x04, v21_duplex = 0x80;   // modn2
constexpr u8 pcm_analogue = 0x20, pcm_digital = 0x40;
constexpr u8 lapm = 0x20;

// Where things stand in our own message.
enum Place { call_function_octet = 2, modn0, modn1, modn2 };

enum class V8State : u8 { start, send_ci, await_answer_tone, await_ansam, await_jm, await_cm, await_cj, done };

constexpr Duration ci_period = 2_s;

V8State v8_state = V8State::start;
std::array<u8, 8> V8_tx_msg{};
LineIsrMode saved_line_mode = LineIsrMode::async_mnp;

bool row_enabled(modulation_row::Index row) { return modulation_mode_ass[row].enabled; }

template <typename... Rows>
u8 offer(u8 bit, Rows... rows) {
    return (row_enabled(rows) || ...) ? bit : 0;
}

void build_menu() {
    using namespace modulation_row;
    const bool wants_lapm =
        sr14::originating ? v25t_orig_rqst > OriginateRequest::buffered : v25t_ans_fbk > AnswerFallback::buffered;
    V8_tx_msg = {
        ten_ones,
        menu_sync,
        static_cast<u8>(av8cf | call_function),
        static_cast<u8>(modulation_modes | offer(pcm_follows, v90) | offer(v34_duplex, v34)),
        static_cast<u8>(extension | offer(v32_family, v32bis, v32) | offer(v22_family, v22bis, v22)),
        static_cast<u8>(extension | offer(v23_duplex, v23) | offer(v21_duplex, v21)),
        static_cast<u8>(row_enabled(v90) ? pcm_availability | pcm_analogue : protocols | (wants_lapm ? lapm : 0)),
        pstn_access,
    };
}

Modulation best_on_menu(bool far_end_is_digital) {
    using enum Modulation;
    if (V8_tx_msg[modn0] & pcm_follows && far_end_is_digital) return v90;
    if (V8_tx_msg[modn0] & v34_duplex) return v34;
    if (V8_tx_msg[modn1] & v32_family) return row_enabled(modulation_row::v32bis) ? v32bis : v32;
    if (V8_tx_msg[modn1] & v22_family) return row_enabled(modulation_row::v22bis) ? v22bis : v22;
    if (V8_tx_msg[modn2] & v23_duplex) return v23;
    return V8_tx_msg[modn2] & v21_duplex ? v21 : none;
}

std::span<const u8> received_menu() { return std::span(V8_rx_msg).first(std::min<std::size_t>(V8_rx_msg_size, 9)); }
std::span<const u8> own_menu() { return std::span(V8_tx_msg).subspan(call_function_octet); }

// Starts the chosen modulation, or drops the call for `cause`.
bool connect_as_agreed(TerminationCause cause) {
    modulation_mode_negotiated = process_JM_CM(received_menu());
    if (modulation_mode_negotiated != Modulation::none) {
        mt_connect();
        return true;
    }
    modulation_mode_negotiated = modulation_mode_requested;
    pound_ud.termination_cause = cause;
    mt_drop(true);
    return false;
}

// ---- Calling.

void send_ci() {
    constexpr std::size_t repetitions = 10;
    std::array<u8, 3 * repetitions> burst;
    for (auto at = burst.begin(); at != burst.end();)
        at = std::ranges::copy(std::array{ten_ones, ci_sync, V8_tx_msg[call_function_octet]}, at).out;
    v8_line_to_block(burst, false);
    CI_timer = ticks(ci_period);
}

void plain_answer_tone_heard() {
    pound_ud.call_setup_result = CallSetupResult::data_answer_tone;
    if (!V8bis_Status.active) v8_state = V8State::done;
    acu_v8_indicate(V8Indication::answer_tone, plain_answer_tone);
}

void send_cm() {
    diagnostic_modem_mode |= diag_mode::v8_used;
    pound_ud.call_setup_result = CallSetupResult::data_answer_tone;
    pound_ud.v8_cm.assign(own_menu());
    set_v8_rx_isr_state(V8RxState::waiting);
    if (std::exchange(FRStatus.qc1a_due, false)) {
        std::array<u8, QC1a.size() + V8_tx_msg.size()> both;
        std::ranges::copy(V8_tx_msg, std::ranges::copy(QC1a, both.begin()).out);
        v8_line_to_block(both, false);  // the quick-connect engine goes on with the CM
    } else {
        v8_line_to_block(V8_tx_msg, true);
    }
    v8_state = V8State::await_jm;
    acu_v8_indicate(V8Indication::answer_tone, v8_answer_tone);
}

void jm_received() {
    constexpr std::array<u8, 3> cj{};
    pound_ud.v8_jm.assign(received_menu().subspan(1));
    acu_v8_indicate(V8Indication::menu, V8_rx_msg);
    v8_line_to_tx_clear();
    v8_line_to_block(cj, false);
    v8_state = V8State::done;
    if (connect_as_agreed(TerminationCause::no_v8_agreement)) acu_v8_indicate(V8Indication::completed, 1);
}

// ---- Answering.

void cm_received() {
    diagnostic_modem_mode |= diag_mode::v8_used;
    pound_ud.v8_cm.assign(received_menu().subspan(1));
    acu_v8_indicate(V8Indication::call_indicator, V8_rx_msg[1]);
    acu_v8_indicate(V8Indication::menu, V8_rx_msg);
    v8_state = V8State::done;
    if (!connect_as_agreed(TerminationCause::no_common_modulation)) return;
    pound_ud.v8_jm.assign(own_menu());
    v8_line_to_block(V8_tx_msg, true);
    set_v8_rx_isr_state(V8RxState::counting_cj);
    v8_state = V8State::await_cj;
}

// The line port carries V.8 octets from here on; `state` is where its receiver starts.
void open_v8_reception(V8RxState state) {
    ci_count = 0;
    v8_line_to_tx_clear();
    v8_line_to_rx_clear();
    set_v8_rx_isr_state(state);
    if (line_isr_mode != LineIsrMode::v8) saved_line_mode = line_isr_mode;
    line_isr_mode = LineIsrMode::v8;
    line_io_enabled = true;
}

void release_line_port() {
    v8_running = false;
    if (line_isr_mode == LineIsrMode::v8) line_isr_mode = LineIsrMode::async_mnp;
}

}  // namespace

void modem_init_v8() {
    using enum Modulation;
    constexpr Modulation without_v8[] = {bell103, bell212, v32, v32bis};
    const bool switched_off = av8o == V8OriginateMode::off && av8a == V8AnswerMode::off;
    CM_JM_received = false;
    v8_negotiated_v42 = false;
    v8_enabled = v8_running =
        connect_type != ConnectType::fax && !switched_off && !std::ranges::count(without_v8, modulation_mode_requested);
    if (!v8_enabled) return;

    v8_state = V8State::start;
    open_v8_reception(V8RxState::off);
    build_menu();
}

void v8_orig() {
    const CallProgressCode heard = read_dsp_call_progress_reg();
    const bool sends_ci = calling_tone == CallingTone::v8_call_indicator;
    switch (v8_state) {
    case V8State::start:
    case V8State::send_ci:
        if (sends_ci) send_ci();
        v8_state = V8State::await_answer_tone;
        break;
    case V8State::await_answer_tone:
        if (heard == CallProgressCode::answer_tone) {
            plain_answer_tone_heard();
        } else if (heard == CallProgressCode::send_cm || heard == CallProgressCode::classifying_answer) {
            if (!V8bis_Status.active) v8_state = V8State::await_ansam;
        } else if (sends_ci && CI_timer == 0) {
            v8_state = V8State::send_ci;
        }
        break;
    case V8State::await_ansam:
        if (heard == CallProgressCode::send_cm) send_cm();
        if (heard == CallProgressCode::answer_tone) {
            // The 2100 Hz tone had no V.8 in it: the call goes on without V.8, and #UD tells why.
            if (fax_class == FaxClass::data) pound_ud.termination_cause = TerminationCause::plain_answer_tone;
            plain_answer_tone_heard();
        }
        break;
    case V8State::await_jm:
        if (CM_JM_received) jm_received();
        break;
    default:
        if (!CM_JM_received) v8_line_to_tx_clear();  // else CJ is on its way out
        release_line_port();
    }
}

void v8_answ() {
    switch (v8_state) {
    case V8State::start:
        set_v8_rx_isr_state(V8RxState::waiting);
        v8_state = V8State::await_cm;
        break;
    case V8State::await_cm:
        if (ci_count >= ci_syncs_needed) {
            ci_count = 0;
            pound_ud.call_setup_result = CallSetupResult::data_calling_tone;
            acu_v8_indicate(V8Indication::call_indicator, av8cf);
        }
        if (CM_JM_received) cm_received();
        break;
    case V8State::await_cj:
        if (CJ_received_count < cj_length) break;
        v8_state = V8State::done;
        acu_v8_indicate(V8Indication::completed, 1);
        break;
    default: v8_stop();
    }
}

bool v8_has_begun() { return v8_state != V8State::start; }

void v8_stop() {
    v8_line_to_tx_clear();
    release_line_port();
}

void restore_line_mode() {
    if (v8_enabled) line_isr_mode = saved_line_mode;
    line_port_reinit();
}

std::span<const u8> v8_tx_message() { return V8_tx_msg; }

Modulation process_JM_CM(std::span<const u8> received) {
    std::array<u8, 3> modes{modulation_modes, extension, extension};  // an octet left out offers nothing
    bool far_end_is_digital = false;
    for (std::size_t at = 1; at < received.size(); ++at) {
        const u8 category = received[at] & category_mask;
        if (category == pcm_availability) far_end_is_digital = received[at] & pcm_digital;
        if (category != modulation_modes) continue;
        modes[0] = received[at];
        for (std::size_t n = 1; n < modes.size() && at + 1 < received.size() && received[at + 1] & extension; ++n)
            modes[n] = received[++at];
    }
    for (std::size_t n = 0; n < modes.size(); ++n) V8_tx_msg[modn0 + n] &= modes[n];
    return best_on_menu(far_end_is_digital);
}

// Off hook (a data call's, or a voice call's relay), call progress listens as it does while dialling. On hook it
// stays as it is: that mode has no ring detection, and an idle modem must still count rings and answer.
void v8_voice_call_first_init() {
    send_pkt_to_dsp(Command(DpCommandId::set_tx_level, {0, 0, 0, 0}));
    if (hook == Hook::off || get_hook_relay()) init_call_progress(CallProgressMode::dialling);
}

void modem_vcf_ci_detect() {
    constexpr u16 listen_without_limit = 0x7FFF;
    WaitForDspReady();
    WriteDspMem(DspMem::ci_detect, {listen_without_limit});
    open_v8_reception(V8RxState::waiting);  // its CI octets are counted, and the idle pass reports them
}

}  // namespace k41::controller
