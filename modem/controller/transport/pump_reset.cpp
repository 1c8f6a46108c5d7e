/*
 * Takes the pump through reset, initialisation and its power states. A reset writes the power
 * register, polls the command length until the pump clears it and then lets the pump settle; only
 * after that are commands sent. ResetDspIdle is the complete sequence and also restores the
 * relays, the line interface and the caller-ID triggers. The lighter paths only initialise the
 * pump again.
 */
#include "modem/controller/transport/pump_reset.h"

#include "modem/common/duration.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/line/daa.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

// The reset controls of the power register.
enum class ResetControl : u8 { run = 1, reset = 2, release = 9, hold = 10 };

constexpr u8 configure = 0x01;
constexpr u8 all_released = 0xFF;
constexpr Duration settling_time = 150_ms;
constexpr Duration longest_reset = 500_ms;

void set_reset_control(ResetControl control) { set_register(CommRamRegister::power, raw(control)); }
void SetDspCfg() { change_register(CommRamRegister::configuration, configure, true); }

// The pump clears the command length when it has come out of reset.
void start_pump(ResetControl how) {
    // A nonzero length must be in place before the pump starts, or WaitForDspResetDone could take
    // an old zero for the end of the reset.
    set_register(CommRamRegister::command_length, 1);
    set_reset_control(how);
}

void DnldPoweronPatch() {
    SetDspCfg();
    // The overlay manager starts afresh before the pump does.
    DPMemMgrInit();
    set_reset_control(ResetControl::reset);
    start_pump(ResetControl::run);
    WaitForDspResetDone();
}

void initialise_and_settle() {
    send_pump_init(PumpInit::full);
    WaitForDspReady();
}

void init_DAA() {
    constexpr std::size_t front_end_word = 4;
    // The version reply carries the front-end type in its fifth word, payload bytes 8 and 9. The
    // choice of DAA below depends on it, so the pump must already answer commands.
    get_DaaType(reply_word(ask_dsp(Command(DpCommandId::get_version)), front_end_word));
    daa_type = AFE_type == AfeType::silicon ? DaaType::silicon : country_daa_type();
    sys_post(DaaRequest::select_type);
    sys_background_task();
    // Only a silicon DAA takes its settings from the country's row; without a row the pump's
    // values stay.
    if (const DaaRow* row = selected_daa_row(); row && AFE_type == AfeType::silicon) {
        WriteDspMem(DspMem::daa_control, {row->codec_words[0]});
        WriteDspMem(DspMem::daa_termination, {row->codec_words[1]});
    }
    sys_post(DaaRequest::reset);
}

void enter_power_state(PumpPowerMode mode) {
    set_power(mode);
    DevPowerState = mode;
}

}  // namespace

void WaitForDspReady() { kdelay(settling_time.milliseconds()); }

bool WaitForDspResetDone() {
    // Polls once a millisecond for up to 500 ms, then adds the 150 ms of settling on success.
    // False means that the length never became zero.
    for (Duration waited; waited < longest_reset; waited = waited + 1_ms) {
        kdelay(1);
        if (get_register(CommRamRegister::command_length) != 0) continue;
        WaitForDspReady();
        return true;
    }
    return false;
}

void PutDspInReset() { set_reset_control(ResetControl::hold); }
void ReleaseDspReset() { start_pump(ResetControl::release); }

void send_pump_init(PumpInit kind) {
    const Command init(DpCommandId::init, {raw(kind), 0});
    // If the mailbox is taken or stuck, or no answer comes, the command is written over whatever
    // is there.
    if (send_pkt_to_dsp(init) != SendResult::sent) send_pkt_to_dsp_forced(init);
}

void ResetDspPoweron() {
    // Relay pins are active low, so all ones switches every relay off.
    set_register(CommRamRegister::relays, all_released);
    set_register(CommRamRegister::gpio_data_b, all_released);
    mt_enable_dsp_int();
    SetDspCfg();
}

void ResetDspInternal() {
    set_reset_control(ResetControl::reset);
    set_register(CommRamRegister::interrupt_enable, 0);
    SetDspCfg();
    start_pump(ResetControl::run);
    WaitForDspResetDone();
}

void ResetDspIdle() {
    // Recording `off` here keeps a following init_call_progress(off) from resetting the pump
    // again.
    call_progress_state = CallProgressMode::off;
    acu_dialing = false;
    remote_rate_mask = all_v32bis_rates;
    DnldPoweronPatch();
    set_voice_relay(false);
    set_cid_relay(false);
    set_spk_hs_relay(false);
    set_hook_relay(false);
    sys_background_task();
    // The pump must be initialised before init_DAA, which asks it for its version.
    initialise_and_settle();
    init_DAA();
    send_caller_id_triggers();
}

void send_caller_id_triggers() {
    const u8 triggers = voice_caller_id == CallerIdReport::off ? 0 : wwh.flags.caller_id_triggers();
    send_pkt_to_dsp(Command(DpCommandId::init_cw_parameter, {triggers, 0}));
}

void reset_dsp_without_hangup() {
    constexpr u16 ready_to_dial = 7;
    // Relays and call state are left alone, so the line stays as it is.
    initialise_and_settle();
    WriteDspMem(DspMem::dial_reset, {ready_to_dial});
}

void mt_exit_spkrphn() {
    send_pkt_to_dsp(Command(DpCommandId::speakerphone_enable, {0, 0}));
    initialise_and_settle();
}

void mt_SetPowerState(PowerRequest request) {
    switch (request) {
    case PowerRequest::full_on:
        // Full power comes first, because init_call_progress sends commands and may reset the
        // pump.
        enter_power_state(PumpPowerMode::d0);
        init_call_progress(CallProgressMode::off);
        break;
    case PowerRequest::doze:
        pound_ud_init();
        enter_power_state(PumpPowerMode::d1);
        break;
    case PowerRequest::sleep_until_ring:
        pound_ud_init();
        // The reset comes before the caller-ID and ring setup, which it would otherwise undo. Call
        // progress is sent as `off`, but that command still asks for ring detection. Power drops
        // to D2 last, after all commands.
        ResetDspIdle();
        dspdrv_clear_dsp_interrupt();
        modem_acpi_cid_init();
        packet_modem_init_call_progress(CallProgressMode::off);
        [[fallthrough]];
    case PowerRequest::sleep: enter_power_state(PumpPowerMode::d2); break;
    }
}

}  // namespace k41::controller
