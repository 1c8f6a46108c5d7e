// Sets a loop up, runs the data path or the self-test pattern through it until S18 or the terminal ends it, and goes
// back to the mode that it came from.
#include "modem/controller/at/loop_test.h"

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// Runs a loop test as a chain of steps: test_at_bg calls the function for st_test, which returns
// at once and moves on through go_to. Setting up ends in the online step for terminal data, or in
// the idle state for a self test or local digital loop, where idle_test_bg does the work. Endings
// go through terminate, wind_down and finish, unless a second hang-up or a reset cuts them short.
// timer1 limits a step, timer2 the whole test, and timer3 paces the indicator. Steps are compared
// by order, so new ones must keep setting up before terminate.
enum class TestStep : u8 {
    start,
    drop_call,
    wait_loop,
    wait_link,
    settle,
    online,
    resume,
    terminate,
    wind_down,
    finish
};

constexpr Duration ALB_response_time = 120_s;
constexpr Duration RDL_response_time = 3_s;
constexpr u8 self_test_character = 'U';  // alternate ones and zeros

TestStep st_test = TestStep::start;
AcuMode previous_idle_type = AcuMode::offline;
AcuResultCode test_hangup_msg = AcuResultCode::ok;
// Tells a test without a limit from one whose time has run out, since timer2 is zero in both
// cases.
bool timer_activated = false;
u8 self_test_error_count = 0;

bool analog_test() { return test_in_progress == LoopTest::analog || test_in_progress == LoopTest::analog_self_test; }

bool self_test() {
    return test_in_progress == LoopTest::remote_self_test || test_in_progress == LoopTest::analog_self_test;
}

bool remote_test() {
    return test_in_progress == LoopTest::remote_digital || test_in_progress == LoopTest::remote_self_test;
}

void go_to(TestStep step, Duration time_limit = {}) {
    st_test = step;
    // Without a limit timer1 becomes zero, which the waiting steps read as time run out, so those
    // steps must be entered with a limit.
    timer1 = ticks(time_limit);
}

void start_test_timer() {
    // S18 at 60 gives a minute. S18 at 0 leaves timer_activated false, so the test runs until
    // something else ends it.
    timer2 = ticks(s[sreg::test_time] * 1_s);
    timer_activated = timer2 != 0;
}

bool test_time_is_up() { return timer_activated && timer2 == 0; }

void blink_ready_indicator() {
    if (timer3 != 0) return;
    timer3 = ticks(1_s);
    // Inverts the indicator's present bit, which gives one change a second however often this is
    // called.
    ModemLed(!(bb_LED_long & led::modem_ready), led::modem_ready);
}

void fail_test() {
    // Besides being the final result, this value makes finish_test leave out the error count.
    test_hangup_msg = AcuResultCode::error;
    go_to(TestStep::terminate);
}

// ---- Setting up.

void start_analog_loop() {
    on_hook();
    system_set_parameters();
    // alb takes its transmit rate from requested_rates, so the rates must be worked out before it
    // is called.
    determine_request_line_rates();
    alb(sr14::originating, requested_rates.max_tx, ms_mode);
    go_to(TestStep::wait_loop, ALB_response_time);
}

void acu_test_init() {
    if (sr21::dsr_follows_handshake) set_dte_dsr(false);
    if (remote_test()) return go_to(TestStep::wait_loop, RDL_response_time);
    if (test_in_progress == LoopTest::local_digital) {
        set_digital_loopback(true);
        start_test_timer();
        // This loop needs no training and no link. The idle event leaves the test state, and
        // idle_test_bg then copies the data round.
        return build_event(AcuEventType::idle);
    }
    if (!on_line_command) return start_analog_loop();
    // The call has to go before the analog loop can be set up. wait_for_call_to_drop leads back to
    // the start step, so this function runs again, and on_line_command must be clear by then or
    // the drop would repeat.
    mt_drop(true);
    go_to(TestStep::drop_call, 10_s);
}

void wait_for_call_to_drop() {
    // Running out of time is no failure here: after 10 s the reset goes ahead even if carrier is
    // still seen.
    if (check_CD() && timer1 != 0) return;
    system_reset();
    forget_call();
    go_to(TestStep::start);
}

void start_test_link() {
    system_init_test_link();
    go_to(TestStep::wait_link, 2_s);
}

void run_test() {
    if (dcd_marks_carrier()) set_dte_rlsd(true);
    start_test_timer();
    if (self_test()) {
        self_test_error_count = 0;
        return go_to(TestStep::settle, 1_s);
    }
    // An analog loop sets up the terminal side from the system's settings, while a remote loop
    // resumes the data path of the call it runs on.
    analog_test() ? dte_init(system_dte_settings()) : system_start(LinkStart::resume);
    post_result(AcuResultCode::connect_details);
    go_to(TestStep::online);
}

void wait_for_analog_loop() {
    set_dte_cts(true);
    if (timer1 == 0) return fail_test();
    // The pump must report the loop and carrier must be present; either alone keeps the step
    // waiting.
    if (modem_status != PumpStatus::analog_loopback || !check_CD()) return;
    get_modulation_mode();
    get_modulation_speeds();
    ModemLed(true, led::carrier);
    set_dte_rlsd(true);
    silence_speaker_at_carrier();
    start_test_link();
}

void wait_for_remote_loop() {
    if (timer1 == 0) return fail_test();
    // Direct mode has to bring up a test link first; the other modes go straight on with the link
    // they have.
    if (check_received_RDL()) operating_mode == OperatingMode::direct ? start_test_link() : run_test();
}

void wait_for_link() {
    if (timer1 == 0) return fail_test();
    // v42_bg is what drives the link forward, so it has to be called on each pass and not just
    // when a status is wanted.
    if (v42_bg() == DataLinkStatus::buffered_up) run_test();
}

void self_test_ready() {
    if (timer1 != 0) return;
    // Both queues are emptied after the settling second, so that noise from starting up is not
    // counted as errors.
    line_to_clear();
    line_from_clear();
    // Starts the time again, so S18 is measured from here and not from run_test.
    start_test_timer();
    build_event(AcuEventType::idle);
    post_result(AcuResultCode::ok);
}

// ---- Running.

void test_online() {
    blink_ready_indicator();
    if (test_time_is_up()) {
        system_idle();
        return post_hangup(AcuResultCode::ok);
    }
    if (escape_received) build_event(AcuEventType::escape);
    // Cleared at once, so that one escape sequence makes one event.
    escape_received = false;
    if (operating_mode != OperatingMode::direct) system_bg();
}

void return_to_test() {
    post_result(AcuResultCode::connect_details);
    system_reconfigure();
    system_start(LinkStart::resume);
    go_to(TestStep::online);
}

void acu_self_test() {
    constexpr int characters_per_pass = 16, spare_room = 4;
    if (modem_status == PumpStatus::retraining || modem_status == PumpStatus::renegotiating) return;
    // Stops at 16 characters or when four places are left. With 10 places free and one taken by
    // each character, six are sent.
    for (int sent = 0; sent < characters_per_pass && line_to_free() > spare_room; ++sent)
        line_to_char(self_test_character);
    // The top bit is ignored, so both 0x55 and 0xD5 count as right. The count stops at 255 because
    // one more would wrap it to zero, but reading goes on.
    while (line_from_num() != 0)
        if ((line_from_char() & 0x7F) != self_test_character && self_test_error_count < 255) ++self_test_error_count;
}

// Stops when nothing is left to read or there is no room to write; a character is taken only if it
// can be passed on, so the rest waits for the next pass.
void loop_line_data() {
    while (line_from_num() != 0 && line_to_free() != 0) line_to_char(line_from_char());
}

// ---- Ending.

void terminate_test() {
    s[sreg::test_status] = 0;
    // During data mode the terminal belongs to the data path, and it must be back with the command
    // side before a result can be shown.
    if (!acu_enabled) enable_acu_on_terminal();
    if (analog_test()) {
        set_speaker(false);
        system_reset();
        mt_drop(false);
        return go_to(TestStep::wind_down, 1_s);
    }
    set_digital_loopback(false);
    set_dte_dsr(true);
    // A digital loop leaves the call standing, so the modem returns to online command mode instead
    // of dropping the line.
    on_line_command = true;
    if (operating_mode == OperatingMode::normal) system_reconfigure();
    go_to(TestStep::wind_down, 2500_ms);
}

void wait_for_loop_to_open() {
    if (modem_status == PumpStatus::analog_loopback || modem_status == PumpStatus::digital_loopback) {
        // A pump that still reports a loop when the time is up is dealt with by a hard reset.
        if (timer1 == 0) build_event(AcuEventType::hard_reset);
        return;
    }
    if (analog_test()) {
        // An analog loop had no far end, so its call flags, carrier indicator and DCD are cleared
        // here.
        forget_call();
        ModemLed(false, led::carrier);
        if (dcd_marks_carrier()) set_dte_rlsd(false);
    }
    go_to(TestStep::finish);
}

void forget_test() {
    test_in_progress = LoopTest::none;
    s[sreg::test_status] = 0;
    timer_activated = dont_autobaud = false;
    set_digital_loopback(false);
    ModemLed(true, led::modem_ready);
    line_to_clear();
    line_from_clear();
}

void finish_test() {
    // Must come before forget_test, which clears test_in_progress, the value that self_test looks
    // at.
    if (self_test() && test_hangup_msg != AcuResultCode::error) output_response(text_of(d_to_a(self_test_error_count)));
    finish_result();
    forget_test();
    // If H or Z ended the test, the rest of that command line still has to be parsed, so the modem
    // goes to the parse state and no test result is posted.
    if (at_h_command || at_z_command) {
        send_ok = true;
        build_event(AcuEventType::parse, ParseReason::command_line);
        post_hangup(AcuResultCode::none);
    } else {
        build_event(AcuEventType::idle, IdleReason::test_ended);
        post_result(test_hangup_msg);
    }
}

void restore_command_modes() { state_type[AcuState::idle] = state_type[AcuState::parse] = previous_idle_type; }

void enter_test_command_mode() {
    state_type[AcuState::idle] = AcuMode::test_command;
    dont_autobaud = self_test();
}

void return_from_remote_loop() {
    line_from_clear();
    dte_to_clear();
    ModemLed(true, led::modem_ready);
    ModemLed(false, led::test);
    // previous_acu_state was saved when the far end's loop was noticed; anything but idle or parse
    // goes back to the connected state.
    build_event(previous_acu_state == AcuState::idle    ? AcuEventType::idle
                : previous_acu_state == AcuState::parse ? AcuEventType::parse
                                                        : AcuEventType::connect);
}

bool dtr_dropped() { return dtr_went_off() && dtr_timer1sec == 0; }

}  // namespace

void start_at_test() {
    const bool remote = acu_event.as<TestRequest>() == TestRequest::remote;
    state_type[AcuState::test] = remote ? AcuMode::remote_test : AcuMode::local_test;
    if (remote) ModemLed(true, led::test);
    // Saved before test_idle puts the test's own mode there; restore_command_modes gives this one
    // value back to both the idle and parse states.
    previous_idle_type = state_type[AcuState::idle];
    test_hangup_msg = AcuResultCode::ok;
    timer_activated = false;
    go_to(TestStep::start);
}

void test_at_bg() {
    switch (st_test) {
    case TestStep::start: return acu_test_init();
    case TestStep::drop_call: return wait_for_call_to_drop();
    case TestStep::wait_loop: return analog_test() ? wait_for_analog_loop() : wait_for_remote_loop();
    case TestStep::wait_link: return wait_for_link();
    case TestStep::settle: return self_test_ready();
    case TestStep::online: return test_online();
    case TestStep::resume: return return_to_test();
    case TestStep::terminate: return terminate_test();
    case TestStep::wind_down: return wait_for_loop_to_open();
    case TestStep::finish: return finish_test();
    }
}

void idle_test_bg() {
    blink_ready_indicator();
    if (test_time_is_up()) post_hangup(AcuResultCode::ok);
    if (self_test()) acu_self_test();
    if (test_in_progress == LoopTest::local_digital) loop_line_data();
}

void test_rmt_at_bg() {
    blink_ready_indicator();
    if (modem_status == PumpStatus::retraining) line_from_clear();
    // An idle pump means the call itself is gone, while a connected one means that only the loop
    // has been opened.
    if (modem_status == PumpStatus::idle) post_hangup(AcuResultCode::no_carrier);
    if (modem_status == PumpStatus::connected) return_from_remote_loop();
}

void test_key_press() {
    // A key stops only an analog test, and only up to the wait for the loop; after that, typed
    // characters are left alone.
    if (analog_test() && st_test <= TestStep::wait_loop) post_hangup(AcuResultCode::no_carrier);
}

void test_idle() {
    acu_event.as<IdleReason>() == IdleReason::test_ended ? restore_command_modes() : enter_test_command_mode();
    enable_acu_on_terminal();
}

// The first event ends the test, the second the call.
void test_cd_off() {
    if (analog_test()) return;
    post_hangup(AcuResultCode::none);
    post_hangup(AcuResultCode::no_carrier);
}

void test_hangup() {
    test_hangup_msg = acu_event.as<AcuResultCode>();
    // The first hang-up ends the test in good order and keeps its result for finish_test. One that
    // comes at terminate or later gives the test up and is posted again after the idle event, to
    // end the call.
    if (st_test < TestStep::terminate) return go_to(TestStep::terminate);
    forget_test();
    build_event(AcuEventType::idle, IdleReason::test_ended);
    post_hangup(test_hangup_msg);
}

void test_reset() {
    restore_command_modes();
    forget_test();
}

void test_online_idle() {
    enable_acu_on_terminal();
    enter_test_command_mode();
    system_idle();
    system_bg();
    post_result(AcuResultCode::ok);
    if (ties_return_online) build_event(AcuEventType::parse, ParseReason::stored_line);
    ties_return_online = false;
}

void test_retrain() {
    if (test_in_progress != LoopTest::remote_self_test) return;
    line_to_clear();
    // From now on check_modem_status calls retrain_pstn_bg until the pump is connected again or
    // idle.
    st_retrain = true;
}

void parse_test_idle() {
    enter_test_command_mode();
    acu_from_clear();
}

void parse_online_test() {
    go_to(acu_event.as<TestRequest>() == TestRequest::resume ? TestStep::resume : TestStep::terminate);
}

void idle_test_v24() {
    if (!dtr_dropped()) return;
    if (sr21::dtr_mode == DtrMode::reset) build_event(AcuEventType::hard_reset);
    if (!dtr_drop_hangs_up()) return;
    post_hangup(AcuResultCode::ok);
    // A remote loop stands on a real call, so a second hang-up is needed after the one that ends
    // the test.
    if (remote_test()) post_hangup(AcuResultCode::ok);
}

void test_at_v24() {
    if (dtr_dropped() && dtr_drop_escapes()) build_event(AcuEventType::escape);
    idle_test_v24();
}

void rmt_test_hangup() {
    set_digital_loopback(false);
    ModemLed(false, led::test);
    proc_at_hangup();
}

}  // namespace k41::controller
