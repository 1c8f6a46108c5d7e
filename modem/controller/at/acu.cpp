// The controller's start, and the order of work in one background pass.
#include "modem/controller/at/acu.h"

#include "modem/controller/at/command_line.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/parser.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state_machine.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/basic.h"
#include "modem/controller/commands/country.h"
#include "modem/controller/commands/data_options.h"
#include "modem/controller/commands/v25ter.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/commands/v92.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/voice/voice.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

void reset_state() {
    acu_state = AcuState::idle;
    state_type = {};
    test_in_progress = LoopTest::none;
    hook = Hook::on;
    comm_mode = CommMode::asynchronous;
    last_status = DataLinkStatus::unreported;
    send_ok = error_occurred = at_h_command = result_message_sent = reconfigure = false;
    V8Used = acu_dialing = user_initiated_hangup = false;
    acu_cntrld_hangup = 0;
    forget_call();
    init_acu_timers();
    init_command_line();
    init_originate();
    initialize_ties();
}

void install_commands() {
    at_parser_init();
    set_acu_at_cmds(true);
    set_acu_data_cmds(true);
    set_v80_at_cmds(true);
    initialize_voice();
    set_v92_at_cmds();
    set_v25t_at_cmds(true);
}

void acu_init() {
    reset_state();
    install_commands();
    init_extended_diagnostic_cmds();
    bb_LED_long = 0;
    init_v24();
    init_call_progress(CallProgressMode::off);
    set_speaker(false);

    load_unstored_defaults();
    acu_v80_init();
    acu_v25t_defaults();
    init_v92_at_cmds();
    caller_id_state = CallerIdState::idle;
    send_caller_id_triggers();
}

void serve_data_path() {
    if (operating_mode == OperatingMode::direct || test_in_progress != LoopTest::none) return;
    RunningV80Mode() ? V80_process_bg() : system_bg();
}

// The line services run after each event, so what a handler asks of them has been done before the next.
void master_bg() {
    if (!loading_test_script() && acu_from_num() != 0) build_event(AcuEventType::character);
    check_DTR_transition();
    check_dte_RTS_status();
    check_modem_status();
    while (const auto event = dq_event()) {
        acu_dispatch(*event);
        sys_acu_bg_task();
    }
}

// ATZ takes two passes, once the hang-up is over: a restart of the whole controller, then the profile.
void acu_at_z_bg() {
    if (!at_z_command || acu_state != AcuState::idle) return;
    if (!at_z_command.restarted) {
        at_z_command.restarted = true;
        acu_loop = false;
        return;
    }
    acu_load_defaults(DefaultsMode::profile_recall);
    retrieve_profile(at_z_command.profile, true);
    at_z_command = {};
    if (at_z_rsp_reqd) post_result(AcuResultCode::ok);
    at_z_rsp_reqd = false;
}

}  // namespace

void reload_country() {
    Init_WWH(default_t35_code);
    Read_CurrentCountry();
    apply_hook_flash_method();
}

// A restart of the controller (ATZ, or the port closed and opened again) keeps the blacklist: redialling rules would be
// worthless if a program could lift them by reopening the port. The backup holds only while the country stays the same.
void master_init() {
    const bool restarting = sys_initialized();
    if (restarting) sys_store_blklst_state_in_global_memory();
    Read_EEPROM();
    Read_ProductStrings();
    ReadHookFlashMethod();
    reload_country();

    system_reset();
    sys_acu_init();
    mt_init();
    init_flash();
    acu_init();
    init_event_que();
    acu_port_init();
    V80_init();
    initialize_fax(DefaultsMode::full_reset);
    enable_acu_on_terminal();
    ModemLed(true, led::modem_ready);

    acu_reset();
    if (restarting) sys_restore_blklst_state_from_global_memory();
    if (dtr_is_ignored()) ModemLed(true, led::dtr);
    autofallback = perG;
    ci_count = 0;
    acu_loop = true;
}

void ACU_Main() {
    process_acu_timer();
    serve_data_path();
    process_fax_bg();
    process_voice_bg();
    if (voice_caller_id != CallerIdReport::off) acu_caller_id_bg();
    modem_task_background();
    acu_bg();
    master_bg();
    acu_at_z_bg();
    acu_ties_bg();
}

void hard_reset() {
    acu_loop = false;
    mt_drop(false);
}

}  // namespace k41::controller
