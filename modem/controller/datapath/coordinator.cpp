// The coordinator. Its one real task is to turn the AT settings into the link's parameters.
#include "modem/controller/datapath/coordinator.h"

#include <utility>

#include "modem/controller/at/events.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/v8.h"
#include "modem/services/wrappers.h"

namespace k41::controller {

OperatingMode operating_mode = OperatingMode::normal;
DataLinkStatus system_status = DataLinkStatus::down;
// Starts apart from system_status, so that the first status from system_bg counts as a change.
DataLinkStatus last_status = DataLinkStatus::unreported;
bool V9xMinimalConnectRate = false;
bool V9xMinimalConnectRateEnable = false;

namespace {

// Kept after the link starts, because system_set_line_baud hands it to v42_reconfigure again
// during a call.
DataLinkParameters parameters;
// Set by a break from the terminal while slU is on, and acted on later in system_bg.
bool acu_got_dte_break = false;

struct Protocols {
    OperatingMode mode;
    bool detection, lapm, mnp, buffering;
};

// clang-format off
//                                                          detection LAPM  MNP   buffering
constexpr Protocols direct        {OperatingMode::direct,        false, false, false, true};
constexpr Protocols buffered      {OperatingMode::normal,        false, false, false, true};
// This differs from `required` only in buffering, which becomes speed_matching in the link's
// parameters.
constexpr Protocols optional      {OperatingMode::error_control, true,  true,  true,  true};
constexpr Protocols required      {OperatingMode::error_control, true,  true,  true,  false};
constexpr Protocols lapm_required {OperatingMode::error_control, true,  true,  false, false};
constexpr Protocols mnp_required  {OperatingMode::error_control, false, false, true,  false};
constexpr Protocols synchronous   {OperatingMode::v80,           false, false, false, false};
// clang-format on

Protocols originating_protocols() {
    // The fallback setting picks the protocols first; the request below then adjusts them or
    // replaces them outright.
    Protocols protocols = mnp_required;
    switch (v25t_orig_fbk) {
    case OriginateFallback::optional:
    case OriginateFallback::optional_direct: protocols = optional; break;
    case OriginateFallback::required: protocols = required; break;
    case OriginateFallback::lapm_required: protocols = lapm_required; break;
    case OriginateFallback::mnp_required: break;
    }

    switch (v25t_orig_rqst) {
    // These three requests ignore the fallback setting altogether.
    case OriginateRequest::direct: return direct;
    case OriginateRequest::buffered: return buffered;
    case OriginateRequest::v80: return synchronous;
    // Detection is dropped only if V8Used is set; otherwise it stays as the fallback setting left
    // it.
    case OriginateRequest::v42_without_detection: protocols.detection &= !V8Used; break;
    case OriginateRequest::v42: break;
    case OriginateRequest::mnp: protocols.detection = false; break;
    }
    return protocols;
}

Protocols answering_protocols() {
    switch (v25t_ans_fbk) {
    case AnswerFallback::direct: return direct;
    case AnswerFallback::buffered: return buffered;
    case AnswerFallback::required: return required;
    case AnswerFallback::lapm_required: return lapm_required;
    case AnswerFallback::mnp_required: return mnp_required;
    case AnswerFallback::v80: return synchronous;
    // Any other setting gives the most permissive choice, with LAPM, MNP and buffering all
    // enabled.
    default: return optional;
    }
}

bool is_fsk(Modulation modulation) {
    return modulation == Modulation::bell103 || modulation == Modulation::v21 || modulation == Modulation::v23 ||
           modulation == Modulation::v23_half_duplex;
}

// The settings that may change during a call.
void reconfigure_system_parameters() {
    constexpr u16 stream_sizes[] = {64, 128, 192, 256, 32};  // by \A
    // \A3 gives 256 and \A4 gives 32; a value past the table gives 128.
    parameters.max_data_size = slA < std::size(stream_sizes) ? stream_sizes[slA] : 128;
    // A register value of 10 becomes 600, and 0 stays 0.
    parameters.inactivity_limit = s[sreg::inactivity] * 60;
    parameters.break_type = break_type;
    parameters.break_length = break_length;
    parameters.selective_retransmit = selective_retrans != 0;
    pound_ud.tx_flow_control = raw(flow_cntrl_dte_by_dce);
    pound_ud.rx_flow_control = raw(flow_cntrl_dce_by_dte);
}

bool flow_control_allowed() {
    // The comparisons depend on the order of FlowMethod's values: the modem's side may go up to
    // xon_xoff_passed, the terminal's only up to hardware. Direct mode rules out both.
    return operating_mode != OperatingMode::direct && flow_cntrl_dce_by_dte <= FlowMethod::xon_xoff_passed &&
           flow_cntrl_dte_by_dce <= FlowMethod::hardware;
}

void set_line_flow_control() {
    // The terminal settings are worked out anew here, so this must run after operating_mode is
    // set.
    line_set_parms(system_dte_settings().pass_flow_characters, flow_control_allowed() && slG != 0);
}

void abandon_link() {
    // The mode changes before the reset and the reports, so whatever asks for it from here on sees
    // direct mode.
    operating_mode = OperatingMode::direct;
    system_reset();
    post_result(AcuResultCode::ok);
    build_event(AcuEventType::idle, IdleReason::command_mode);
    on_line_command = true;
}

}  // namespace

bool RunningV80Mode() {
    // This relies on enumerator order: every originate request above mnp, and every answer
    // fallback above mnp_required, counts as V.80.
    return sr14::originating ? v25t_orig_rqst > OriginateRequest::mnp : v25t_ans_fbk > AnswerFallback::mnp_required;
}

DteSettings system_dte_settings() {
    DteSettings settings{.escape_char = s[sreg::escape_char], .guard_time = s[sreg::escape_guard]};
    // Without flow control the caller still gets the escape character and guard time; the other
    // fields keep their defaults.
    if (!flow_control_allowed()) return settings;
    settings.pass_flow_characters = flow_cntrl_dce_by_dte == FlowMethod::xon_xoff_passed;
    // Passing the characters through is a separate flag, so xon_xoff_passed is turned into plain
    // xon_xoff rather than cast.
    settings.modem_flow = settings.pass_flow_characters ? DteFlow::xon_xoff : DteFlow{raw(flow_cntrl_dce_by_dte)};
    settings.dte_flow = DteFlow{raw(flow_cntrl_dte_by_dce)};
    return settings;
}

void system_set_parameters() {
    const Protocols protocols = sr14::originating ? originating_protocols() : answering_protocols();
    // Set early, because system_dte_settings and the flow control rules read it.
    operating_mode = protocols.mode;
    // The assignment replaces the whole structure and returns unnamed fields to their defaults, so
    // reconfigure_system_parameters has to come after it.
    parameters = {
        .v42_enabled = protocols.lapm,
        .detection_enabled = protocols.detection && hyJ != 0,
        .mnp_enabled = protocols.mnp,
        .speed_matching = protocols.buffering,
        .mnp_compression = perC != 0,
        .autoreliable_char = perA,
        .v42bis = {compression, compression_dict_size, compression_string_len},
        .fcs32 = Fcs32{acu_32bit_crc_enab},
    };
    reconfigure_system_parameters();
    V9xMinimalConnectRate = V9xMinimalConnectRateEnable && sr14::originating && protocols.lapm;

    // Slow or FSK links lose LAPM and detection. MNP survives, in its asynchronous class, only
    // where the modulation is not one of the FSK ones.
    if (rx_bit_rate <= 300 || is_fsk(modulation_mode_negotiated)) {
        parameters.mnp_class = MnpClass::asynchronous;
        parameters.v42_enabled = parameters.detection_enabled = false;
        if (is_fsk(modulation_mode_negotiated)) parameters.mnp_enabled = false;
    }
    if (modem_v42_detection()) parameters.detection_enabled = false;
}

void system_init() {
    // In the other modes nothing here sets up the DTE, the line or the link; only the direct mode
    // is recorded.
    if (comm_mode != CommMode::asynchronous) {
        operating_mode = OperatingMode::direct;
        return;
    }
    // Must come first: the terminal and line settings below depend on the operating mode that it
    // chooses.
    system_set_parameters();
    const DteSettings settings = system_dte_settings();
    dte_init(settings);
    set_line_flow_control();

    if (RunningV80Mode()) {
        // Comes after dte_init, which has already applied the common settings.
        v80_dte_init(settings.dte_flow, settings.modem_flow);
        V80_configure(v80_settings);
        line_init(LineIsrMode::v80);
    } else if (operating_mode == OperatingMode::direct && !slU) {
        // Direct mode skips the V.42 layer only while slU is off; with it on, the link is set up
        // by v42_init like the buffered and error-controlled ones.
        line_init(LineIsrMode::speed_matching);
    } else {
        v42_init(parameters);
    }
}

// Brings up a link with LAPM, detection, MNP and line flow control all off, whatever the AT
// settings say, and starts it as the originator.
void system_init_test_link() {
    line_set_parms(false, false);
    v42_init(
        {.v42_enabled = false, .detection_enabled = false, .mnp_enabled = false, .break_type = BreakType::ignored});
    v42_start(LinkStart::originate);
}

void system_start(LinkStart how) { v42_start(how); }
void system_timer() { v42_timer(); }
void system_idle() { v42_idle(); }
void system_halt(LinkHalt how) { v42_halt(how); }
DataLinkInfo system_info() { return v42_info(); }

void system_bg() {
    system_status = v42_bg();
    // A break counts only while the link is still being established. abandon_link resets both
    // statuses to down, so no status event is sent for this change.
    if (slU && acu_got_dte_break && system_status == DataLinkStatus::establishing) return abandon_link();
    // The exchange records the new status and compares it with the old in one step, so an event
    // goes out only on a change.
    if (system_status == std::exchange(last_status, system_status)) return;
    constexpr const char* names[] = {"down", "establishing", "idle", "MNP", "disconnecting", "buffered", "LAPM"};
    // The table is indexed by the status value, so its order has to follow DataLinkStatus.
    KdPrintf("data link: %s", names[raw(system_status)]);
    build_event(AcuEventType::link_status, system_status);
}

void system_reconfigure() {
    // Refreshes only the settings that may change in a call; the protocols chosen at the start
    // remain. It must run before system_set_line_baud, which passes them on.
    reconfigure_system_parameters();
    dte_reconfigure(system_dte_settings());
    system_set_line_baud();
}

void system_set_line_baud() {
    set_line_flow_control();
    // The line's flow control is set in any case, but the link gets new parameters only when
    // `reconfigure` is set.
    if (reconfigure) v42_reconfigure(parameters);
}

// Emptying the host's ring also lets a stopped host go again.
void system_reset() {
    v42_reset();
    line_reset();
    V80_init();
    acu_got_dte_break = false;
    // While the host is in fax or voice mode its ring is left as it is.
    if (!fax_dte_enabled && !voice_dte_enabled) dte_from_clear();
    // Both are set together, so the next system_bg reports nothing if the link is still down.
    system_status = last_status = DataLinkStatus::down;
}

void system_send_break(u8 length) {
    // The port is set up again only if v42_tbrk returns true; in direct mode the break is not
    // handed on at all.
    if (operating_mode != OperatingMode::direct && v42_tbrk(length, dte_from_num())) dte_port_init();
}

bool system_rcv_terminal_break(u8 length, u16 characters_before) {
    // Assigned rather than only set, so a break with slU off also clears an earlier one.
    acu_got_dte_break = slU;
    if (slU || acu_state != AcuState::online) return false;
    if (!bypass_break) return v42_tbrk(length, characters_before);
    // The flag serves for one break: this one acts as an escape instead of going to the link, and
    // the next is sent as usual.
    bypass_break = false;
    system_rcv_escape();
    return false;
}

u16 system_send_long_space_disc() { return long_space_send_time; }
void system_rcv_line_break() { long_space_disconnect = true; }

bool system_rcv_escape() {
    // Outside escape_mode the escape is ignored, and the false result tells the caller so.
    if (escape_mode) escape_received = true;
    return escape_mode;
}

}  // namespace k41::controller
