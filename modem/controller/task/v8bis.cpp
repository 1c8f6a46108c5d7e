#include "modem/controller/task/v8bis.h"

#include <algorithm>
#include <utility>

#include "modem/common/duration.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

using Signal = V8bisSignal;

enum class V8bisState : u8 { exchanging, waiting, dual_tone, single_tone };

// V.8bis 7.1: a dual tone, then the single tone that names the signal.
struct SignalTones {
    Signal signal;
    V8bisTone opening;
    V8bisTone tone;
    u8 attenuation_db;
};

// clang-format off
constexpr SignalTones V8bisTxSignalTable[] = {
    {Signal::mre,               V8bisTone::initiating, V8bisTone::hz650,   0},
    {Signal::mrd,               V8bisTone::initiating, V8bisTone::hz1150,  0},
    {Signal::cre_low,           V8bisTone::initiating, V8bisTone::hz400,  12},
    {Signal::cre_high,          V8bisTone::initiating, V8bisTone::hz400,   0},
    {Signal::crd,               V8bisTone::initiating, V8bisTone::hz1900,  0},
    {Signal::esi,               V8bisTone::initiating, V8bisTone::hz980,   0},
    {Signal::mrd_response_low,  V8bisTone::responding, V8bisTone::hz1150, 12},
    {Signal::mrd_response_high, V8bisTone::responding, V8bisTone::hz1150,  0},
    {Signal::crd_response,      V8bisTone::responding, V8bisTone::hz1900,  0},
    {Signal::esr,               V8bisTone::responding, V8bisTone::hz1650,  0},
};
constexpr std::array<u16, 2> tone_frequencies[] = {{1375, 2002}, {1529, 2225}, {650}, {1150}, {400}, {1900}, {980}, {1650}};
// clang-format on

constexpr Duration dual_tone_time = 400_ms, single_tone_time = 100_ms;

// V.8bis 8.3: revision 1 and the message type, then V.8 start-up for a data call.
constexpr V8bisMessage mode_select{{0x11, 0x89, 0x80, 0x80, 0x81, 0xC6}, 6};
constexpr V8bisMessage capabilities_list{{0x12, 0x89, 0x80, 0x80, 0x81, 0xC6}, 6};
constexpr V8bisMessage acknowledgement{{0x14}, 1};

V8bisState V8bis_State = V8bisState::exchanging;
V8bisTone V8bis_ToneToSend{};
u64 dual_tone_ended_ms = 0;
u8 messages_received = 0;
LinePacket outgoing;
LinePacket incoming;

bool transmitter_is_empty() { return read_dsp_modem_status_reg() & status_bit::tx_empty; }
bool all_is_sent() { return transmitter_is_empty() && !V8bis_Status.transmit_pending && !V8bis_Status.transmitting; }

bool answer_tone_heard() {
    const CallProgressCode code = read_dsp_call_progress_reg();
    return code == CallProgressCode::answer_tone || code == CallProgressCode::classifying_answer ||
           code == CallProgressCode::send_cm;
}

void wait(Duration time, V8bisState then) {
    v8bis_timer = ticks(time);
    V8bis_State = then;
}

// ---- Receiving.

// The line port's frame hook, in interrupt context.
LinePacket* V8bisDataReceived() {
    if (line_rx_ecm_status != LineFrameEnd::good || incoming.bad) return &incoming;
    V8bisMessage& slot = messages_received == 0 ? v8bis_rx_msg1 : v8bis_rx_msg2;
    slot.length = std::min<std::size_t>(incoming.length, slot.octets.size());
    std::copy_n(incoming.octets.begin(), slot.length, slot.octets.begin());
    messages_received = std::min(messages_received + 1, 2);
    V8bis_Status.message_received = true;
    return &incoming;
}

// The number of messages that have come since the last call.
u8 take_messages() {
    V8bis_Status.message_received = false;
    return std::exchange(messages_received, 0);
}

void V8bisConfigData() {
    ModemSetTxLevel(TxLevelKind::data);
    fax_class == FaxClass::data ? modem_connect() : V8bisModemConnect();
    v8bis_line_init(incoming, V8bisDataReceived);
}

// A signal is complete when its single tone follows close on a dual tone.
Signal DetectV8bisTones() {
    const std::optional<V8bisTone> tone = std::exchange(V8bisToneReported, std::nullopt);
    if (!tone || !V8bis_Status.listening) return Signal::none;
    if (*tone <= V8bisTone::responding) {
        const bool initiating = *tone == V8bisTone::initiating;
        if (v8bis_sig_en == (initiating ? V8bisListening::responding : V8bisListening::initiating)) return Signal::none;
        V8bis_Status.dual_tone_heard = true;
        V8bis_Status.heard_initiating = initiating;
        dual_tone_ended_ms = sys_clock_ms();
        return Signal::none;
    }
    const bool in_time = sys_clock_ms() < dual_tone_ended_ms + dual_tone_time.milliseconds();
    if (!std::exchange(V8bis_Status.dual_tone_heard, false) || !in_time) return Signal::none;

    pound_ud.call_setup_result = CallSetupResult::v8bis_signal;
    const V8bisTone opening = V8bis_Status.heard_initiating ? V8bisTone::initiating : V8bisTone::responding;
    for (const SignalTones& row : V8bisTxSignalTable)
        if (row.opening == opening && row.tone == *tone) return row.signal;
    return Signal::none;
}

// ---- Sending.

void play(V8bisTone tone) {
    const auto [first_hz, second_hz] = tone_frequencies[raw(tone)];
    dp_send_dual_tone(first_hz, second_hz, true);
}

void SetV8bisToneLevels(u8 attenuation_db) {
    const auto level = [=](bool low) {
        constexpr int weakest = 250;
        return std::min(HomologationGetTxLevel(TxLevelKind::voice_dtmf, low) + attenuation_db * 10, weakest);
    };
    dp_set_dtmf_levels(level(true), level(false));
}

void send_signal(const SignalTones& signal) {
    V8bis_Status.listening = false;
    V8bis_ToneToSend = signal.tone;
    SetV8bisToneLevels(signal.attenuation_db);
    play(signal.opening);
    wait(dual_tone_time, V8bisState::dual_tone);
}

void SendV8bisMessage(V8bisMessage& message) {
    if (line_isr_mode != LineIsrMode::fax_hdlc) V8bisConfigData();
    outgoing.assign(message.bytes());
    message = {};
    line_tx_block(outgoing);
    V8bis_Status.transmitting = true;
}

void V8bisIdleProcess() {
    if (v8bis_signal != Signal::none) {
        send_signal(V8bisTxSignalTable[raw(std::exchange(v8bis_signal, Signal::none)) - 1]);
    } else if (v8bis_msg1.length != 0) {
        if (!v8bis_supp_delay || fr_timer == 0) SendV8bisMessage(v8bis_msg1);
    } else if (v8bis_msg2.length != 0) {
        if (!V8bis_Status.transmitting) SendV8bisMessage(v8bis_msg2);
    } else {
        V8bis_Status.transmit_pending = false;
    }
}

void queue(Signal signal) {
    v8bis_signal = signal;
    V8bis_Status.transmit_pending = true;
}

void queue(const V8bisMessage& message) {
    v8bis_msg1 = message;
    V8bis_Status.transmit_pending = true;
}

// ---- The two modes.

void hand_over_to_v8() {
    V8bis_Status = {};
    init_call_progress(CallProgressMode::handshake);
    ModemSetTxLevel(TxLevelKind::data);
    modem_init_v8();
    modem_connect();
}

void answer_message(u8 type) {
    constexpr Duration acknowledgement_time = 500_ms;
    if (type == capabilities_list.octets[0]) queue(mode_select);
    if (type == acknowledgement.octets[0]) hand_over_to_v8();
    if (type != mode_select.octets[0]) return;
    queue(acknowledgement);
    fr_timer = ticks(acknowledgement_time);
    V8bis_Status.listening = false;
    V8bis_Status.start_v8 = true;
}

void run_automatically(Signal heard) {
    if (heard == Signal::mre || heard == Signal::cre_low) queue(Signal::crd_response);
    if (heard == Signal::crd || heard == Signal::crd_response) queue(capabilities_list);
    if (take_messages() != 0) answer_message(v8bis_rx_msg1.octets[0]);
    if (!V8bis_Status.active) return;
    if (answer_tone_heard() || (V8bis_Status.start_v8 && fr_timer == 0 && all_is_sent())) hand_over_to_v8();
}

void run_for_host(Signal heard) {
    if (heard != Signal::none) acu_v8_indicate(V8Indication::v8bis_signal, raw(heard));

    // A second message may follow on the same carrier.
    const bool far_end_finished = !(read_dsp_modem_status_reg() & status_bit::carrier) || answer_tone_heard();
    if (V8bis_Status.message_received && far_end_finished && v8bis_msg_en)
        acu_v8_indicate(V8Indication::v8bis_message, take_messages());

    if (ato_received && all_is_sent()) {
        ato_received = false;
        hand_over_to_v8();
    } else if (answer_tone_heard() && !std::exchange(V8bis_Status.answer_tone_indicated, true)) {
        const bool plain = read_dsp_call_progress_reg() == CallProgressCode::answer_tone;
        acu_v8_indicate(V8Indication::answer_tone, plain ? plain_answer_tone : v8_answer_tone);
    }
}

}  // namespace

void modem_init_v8bis() {
    constexpr Duration silence_after_answering = 200_ms, wait_for_response = 5_s;
    V8bis_Status = {};
    V8bisToneReported.reset();
    messages_received = 0;
    if (av8b == V8bisMode::off || ms_mode == Modulation::bell103) return;

    V8bis_State = V8bisState::exchanging;
    V8bis_Status.active = V8bis_Status.listening = true;
    if (av8b == V8bisMode::host_controlled) {
        V8bis_Status.host_controlled = true;
        if (sys_get_hook_state()) state_type[sr14::originating ? AcuState::originate : AcuState::answer] = AcuMode::v8;
    } else if (!sr14::originating) {
        queue(Signal::cre_low);
        wait(silence_after_answering, V8bisState::waiting);
        V8bis_Status.start_v8 = true;
        fr_timer = ticks(wait_for_response);
    }
}

void v8bis_Background() {
    if (!transmitter_is_empty()) V8bis_Status.transmitting = false;  // the pump has the message now
    const Signal heard = DetectV8bisTones();
    if (V8bis_State != V8bisState::exchanging && v8bis_timer != 0) return;

    switch (V8bis_State) {
    case V8bisState::exchanging:
        V8bis_Status.host_controlled ? run_for_host(heard) : run_automatically(heard);
        if (V8bis_Status.transmit_pending) V8bisIdleProcess();
        break;
    case V8bisState::dual_tone:
        dp_send_dual_tone(0, 0, false);
        play(V8bis_ToneToSend);
        wait(single_tone_time, V8bisState::single_tone);
        break;
    case V8bisState::single_tone: dp_send_dual_tone(0, 0, false); [[fallthrough]];
    case V8bisState::waiting:
        V8bisConfigData();
        V8bis_Status.listening = true;
        V8bis_State = V8bisState::exchanging;
        break;
    }
}

}  // namespace k41::controller
