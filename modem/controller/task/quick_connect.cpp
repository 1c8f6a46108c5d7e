#include "modem/controller/task/quick_connect.h"

#include "modem/common/duration.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"

namespace k41::controller {
namespace {

using State = QuickConnectState;

// The far end's last quick-connect octet.
struct FarEnd {
    u8 octet;

    bool is_digital() const { return octet & 0x01; }
    bool wants_lapm() const { return octet & 0x04; }
    u8 anspcm_level() const { return octet >> 6; }
    bool asks_cleardown() const { return (octet & 0xE8) == 0xE8; }  // in place of a code for QTS
};

constexpr Duration qca1a_time = 230_ms;
constexpr Duration analogue_report_wait = 500_ms, digital_report_wait = 1500_ms;

// A narrow band-pass for the answer tone, reporting in tone bit 0.
constexpr CallProgressToneParams answer_tone_filter{
    .sections = {{{8192, -13120, 8192, -8982, 11066}, {8192, -15774, 8192, -2296, 10040}}},
    .gain = 0x7FFF,
    .smoothing = 0x6000,
    .report = 0x0100,
    .on_threshold = 512,
    .off_threshold = 64,
};

void v92_control(V92Control control, u8 argument = 0) {
    send_pkt_to_dsp(Command(DpCommandId::v92_control, {raw(control), 0, argument, 0}));
}

bool tone_present() { return read_dsp_tone_det_reg() & 1; }

void wait(Duration time, State then) {
    fr_timer = ticks(time);
    FRState = then;
}

void send_menu() {
    constexpr u16 data_timeout = 5;
    v8_line_to_block(v8_tx_message(), true);
    FRStatus.watching = true;
    mt_fax_set_data_timeout(data_timeout);
    FRState = State::watch;
}

void octets_recognised() {
    if (MOHStatus.on_hold) MOHStatus.far_end_returned = true;
    wait(0_ms, FRStatus.answering ? State::send_qca1a : State::choose);
}

void choose_modulation(FarEnd far_end) {
    v8_stop();
    v8_negotiated_v42 = far_end.wants_lapm();
    FRDspMode = !far_end.is_digital();
    if (far_end.is_digital()) {
        modulation_mode_negotiated = Modulation::v90;
        FRState = State::match_line;
    } else if (far_end.asks_cleardown()) {
        FRStatus.active = false;
        mt_drop(false);
    } else {
        modulation_mode_negotiated = Modulation::v34;
        requested_rates = {0, 33600, 0, 33600};
        FRStatus.awaiting_report = true;
        wait(analogue_report_wait, State::listen_for_tone);
    }
}

void listen_for_tone() {
    send_pump_init(PumpInit::light);
    packet_modem_init_call_progress(CallProgressMode::handshake);
    if (speaker_is_on()) set_speaker(true);
    write_tone_filter(0, answer_tone_filter);
    WriteDspMem(DspMem::tone_channel_1_report, {0});
    WriteDspMem(DspMem::tone_channel_2_report, {0});
    FRState = State::await_tone;
}

// The pump is taken through both connect commands at once, as though the menus had been exchanged.
void connect() {
    v8_enabled = CM_JM_received = false;
    modulation_mode_requested = modulation_mode_negotiated;
    modem_connect();
    v8_enabled = CM_JM_received = true;
    mt_connect();
    if (FRStatus.reconnecting) modem_state = ModemTaskState::retraining;
    FRStatus = {.reconnecting = FRStatus.reconnecting, .profile_mismatch = FRStatus.profile_mismatch};
    FRState = State::idle;
}

}  // namespace

void FRConfigure(QuickConnectRole role) {
    if (role == QuickConnectRole::none) {
        FRStatus = {.store_usable = true};
        FRState = State::idle;
        return;
    }
    if (!quick_connect_enabled() || !FRStatus.store_usable || ms_mode < Modulation::v90 || !valid_data_in_flash())
        return;
    FRStatus.active = true;
    FRStatus.answering = role == QuickConnectRole::answering;
    FRStatus.originating = role == QuickConnectRole::originating;
    FRState = FRStatus.answering ? State::send_menu : State::request_qc1a;
}

void FRBackground() {
    const FarEnd far_end{FRRxBuffer.back()};
    switch (FRState) {
    case State::idle: break;
    case State::request_qc1a:
        FRStatus.watching = false;
        FRStatus.qc1a_due = true;
        FRState = State::send_menu;
        break;
    case State::send_menu:
        if (!FRStatus.qc1a_due && v8_line_to_tx_last_packet_was_sent()) send_menu();
        break;
    case State::watch:
        if (FRStatus.octets_seen) octets_recognised();
        break;
    case State::send_qca1a:
        FRStatus.watching = false;
        v8_line_to_block(QCA1a, false);
        wait(qca1a_time, State::choose);
        break;
    case State::choose:
        if (fr_timer == 0) choose_modulation(far_end);
        break;
    case State::match_line:
        FRStatus.awaiting_report = true;
        v92_control(V92Control::quick_connect, far_end.anspcm_level());
        wait(digital_report_wait, State::listen_for_tone);
        break;
    case State::listen_for_tone:
        if (!FRStatus.awaiting_report || fr_timer == 0) listen_for_tone();
        break;
    case State::await_tone:
        if (!tone_present()) break;
        v92_control(V92Control::start_tone);
        FRState = State::await_silence;
        break;
    case State::await_silence:
        if (!tone_present()) FRState = State::tone_ended;
        break;
    case State::tone_ended:
        v92_control(V92Control::tone_ended);
        FRState = State::connect;
        break;
    case State::connect: connect(); break;
    }
}

bool quick_connect_enabled() {
    constexpr u8 both_short_phases_off = 3, full_startup_forced = 2;
    return V92_quick_connect != both_short_phases_off && V92_short_sequence != full_startup_forced &&
           AnyV92FeatureEnabled();
}

void line_match_reported(u8 distance) {
    constexpr u8 furthest_usable = 2, different_line = 6;
    if (distance > furthest_usable) FRStatus.profile_mismatch = true;
    if (distance == different_line) FRStatus.severe_mismatch = true;
    FRStatus.awaiting_report = false;
}

}  // namespace k41::controller
