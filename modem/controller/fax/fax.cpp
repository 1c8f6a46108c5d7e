// Runs the engine of the current service class, and passes the terminal between it and the AT command unit.
#include "modem/controller/fax/fax.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/class1.h"
#include "modem/controller/fax/class2_settings.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/service_class.h"
#include "modem/controller/fax/session.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/indicators.h"

namespace k41::controller {
namespace {

// Class 2 and 2.0 run their session's steps several to a pass; a class 1 command takes one step a pass.
constexpr int class2_steps_in_a_pass = 5;

// Null outside the fax classes, which callers must check. Classes 2 and 2.0 share one engine.
const FaxEngine* current_engine() {
    if (!is_fax(fax_class)) return nullptr;
    return fax_class == FaxClass::class1 ? &class1_engine : &class2_engine;
}

void take_terminal(FaxData direction) {
    const auto flow = static_cast<DteFlow>(fax_flow_control);
    // The ACU's remaining output has to leave before it is halted and the port is set up anew.
    // Flow control is applied only in the direction the page data takes, and with FaxData::none in
    // neither.
    acu_wait_dte_tx_empty();
    acu_halt();
    fax_dte_init(direction == FaxData::to_host ? flow : DteFlow::none,
                 direction == FaxData::from_host ? flow : DteFlow::none);
}

// The engine's last words must have left before the ports are reset.
void give_terminal_back() {
    // Lets several paths call this for the same ending: once the fax port is disabled, a further
    // call does nothing.
    if (!fax_dte_enabled) return;
    if (!acu_enabled) drain_to_host();
    fax_dte_reset();
    acu_restart();
}

void return_to_command_mode(AcuResultCode result) {
    // The terminal goes back first, because the result code is for the ACU to deliver.
    give_terminal_back();
    build_event(AcuEventType::idle);
    post_result(result);
}

void act_on(FaxResult result) {
    switch (result) {
    case FaxResult::running:
    case FaxResult::waiting: return;
    case FaxResult::ok: return return_to_command_mode(AcuResultCode::ok);
    case FaxResult::no_carrier: return return_to_command_mode(AcuResultCode::no_carrier);
    case FaxResult::error: return return_to_command_mode(AcuResultCode::error);
    case FaxResult::wrong_carrier: return return_to_command_mode(AcuResultCode::fax_carrier_error);
    // The engine stays at its step; it only gets the terminal back from command mode, with no flow
    // control.
    case FaxResult::connect: return acu_connect_fax(FaxData::none);
    case FaxResult::hang_up:
        give_terminal_back();
        if (acu_cntrld_hangup) acu_hangup_line = false;
        return post_hangup(AcuResultCode::ok);
    }
}

void fax_hangup() {
    // Both engines are told, whatever the class, and before the terminal is given back, so that
    // anything they still write goes out through the port they hold.
    class1_engine.hang_up();
    class2_engine.hang_up();
    give_terminal_back();
}

void show_connection(bool connected) {
    fax_connected = on_line_command = connected;
    ModemLed(connected, led::carrier | led::fax);
    if (sr21::dcd_follows_carrier) set_dte_rlsd(connected);
}

bool dtr_ends_fax_call() { return sr21::dtr_mode == DtrMode::command_mode || sr21::dtr_mode == DtrMode::hang_up; }

}  // namespace

void initialize_fax(DefaultsMode mode) {
    // Cleared ahead of fax_hangup, so the engines' hang_up finds an empty session.
    fax2 = {};  // a reset does not take leave of the host
    // Recalling a profile keeps the fax class and does not hang up the engines.
    if (mode != DefaultsMode::profile_recall) {
        fax_hangup();
        fax_class = last_fax_class = FaxClass::data;
    }
    fax_adaptive_answer = false;
    // A factory command leaves the flow control, the connection flag and the autobaud, echo and
    // baud settings as they are.
    if (mode != DefaultsMode::factory_command) {
        fax_flow_control = raw(DteFlow::xon_xoff);
        fax_connected = dont_autobaud = dont_echo = false;
        new_dte_baud = 0;
    }
    fax2_init();
    acu_set_acu_fax_commands();
    // Comes after the class may have changed, so that the commands installed match it.
    install_class_commands();
}

void process_fax_bg() {
    const FaxEngine* const engine = current_engine();
    if (!engine) return;
    const int steps = fax_class == FaxClass::class1 ? 1 : class2_steps_in_a_pass;
    FaxResult result = FaxResult::running;
    // Stops at the first result other than running, so a result that needs action is not
    // overwritten by a further step. If class 2 is still running after five steps, act_on does
    // nothing and the next pass continues.
    for (int step = 0; step < steps && result == FaxResult::running; ++step) result = engine->background();
    act_on(result);
}

void process_fax_timer() {
    // Both timers run in every class, including data.
    class1_engine.timer();
    class2_engine.timer();
}

void acu_connect_fax(FaxData direction) {
    // The port must be the engine's before the connect event is built.
    take_terminal(direction);
    build_event(AcuEventType::connect, ConnectKind::fax);
}

// In class 1 a call begins as if the caller had given +FRH=3 and the answerer +FTH=3.
void start_fax_connection() {
    const FaxEngine* const engine = current_engine();
    // A link that comes up outside the fax classes has no engine to serve it, so it is ended with
    // NO CARRIER.
    if (!engine) return post_hangup(AcuResultCode::no_carrier);
    if (fax_class != FaxClass::class2_0 && !fax_adaptive_answer) dont_autobaud = true;
    silence_speaker_at_carrier();
    show_connection(true);
    install_class_commands();
    engine->connect(sr14::originating);
    // The class 1 caller listens first, so its data goes to the host; the answerer sends first, so
    // its data comes from the host. Classes 2 and 2.0 start without page data.
    acu_connect_fax(fax_class != FaxClass::class1 ? FaxData::none
                    : sr14::originating           ? FaxData::to_host
                                                  : FaxData::from_host);
}

void process_fax_hangup() {
    // Done while fax_class still names the call's class. Once it is data, current_engine returns
    // null and process_fax_bg has nothing to run.
    fax_hangup();
    fax_class = FaxClass::data;
    dont_autobaud = dont_echo = false;
    show_connection(false);
    fax2_init();
    install_class_commands();
}

void proc_at_fax_hangup() {
    proc_at_hangup();
    // Set after proc_at_hangup, so that end_fax is the step that stands.
    st_hangup = HangupStep::end_fax;
}

// Without a call, D and A must still be able to make one.
void online_fax_to_idle() { state_type[AcuState::idle] = fax_connected ? AcuMode::fax : AcuMode::offline; }

void idle_fax_v24() {
    if (!dtr_went_off()) return;
    pound_ud.termination_cause = TerminationCause::hangup_command;
    if (dtr_ends_fax_call()) post_hangup(AcuResultCode::ok);
}

void online_fax_v24() {
    if (!dtr_went_off() || !dtr_ends_fax_call()) return;
    pound_ud.termination_cause = TerminationCause::dtr_dropped;
    // Here an engine may hold the terminal, so the fax side ends and returns it before the hangup
    // is posted.
    fax_hangup();
    post_hangup(AcuResultCode::ok);
}

}  // namespace k41::controller
