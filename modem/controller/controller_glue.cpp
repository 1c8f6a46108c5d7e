/*
 * Moves bytes between the virtual UART and whichever port is listening, and drives the controller
 * from a background pass. `clm_initialize` resets the state and clears `acu_loop`, and a pass that
 * finds `acu_loop` false runs `master_init` before its usual work. Input is routed by the enable
 * flags, and since the ports also pull it in themselves, `clm_rx_int` guards against re-entry.
 * Each pass ends by setting the task's pace from the fax class and the state of the unit at work.
 */
#include "modem/controller/controller_glue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "modem/controller/at/acu.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/fax/class1.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/replies.h"
#include "modem/controller/uart.h"
#include "modem/services/locks.h"
#include "modem/services/persistence.h"
#include "modem/services/runtime.h"

namespace k41 {
namespace {

using namespace controller;

// In milliseconds.
constexpr u32 normal_pass_period = 10, voice_pass_period = 15;
constexpr u32 brief_run = 2, whole_step_run = 10;

constexpr int writer_wake_level = 255;

std::atomic<bool> in_rx_int = false;
// Set by `clm_external_int` and served in `clm_rx_int`; several changes before that call are
// served as one.
std::atomic<bool> ext_intr_pending = false;
FaxClass last_class = FaxClass::data;
// Empty means that no pace has been set yet. An empty value equals no state, so the next update is
// sure to set one.
std::optional<AcuState> last_acu_state;
std::optional<Class1State> last_fax1_state;

void clear_port_rings() {
    dte_to_clear();
    dte_from_clear();
    acu_to_clear();
    acu_from_clear();
}

// The flags are read afresh for each byte, so a change of port takes effect from the next byte on.
void hand_to_port(u8 byte) {
    if (acu_enabled) {
        acu_rx_char(byte);
    } else if (fax_dte_enabled) {
        fax_rx_char(byte);
    } else if (voice_dte_enabled) {
        voice_dte_rx_char(byte);
    } else {
        dte_rx_char(byte);
    }
}

// Plain data a chunk at a time, so that each ring's lock is taken once for each and not for every byte.
bool take_tty_chunks() {
    // The amount is fixed once, so bytes that arrive during the copy wait for the next call. With
    // 600 waiting and room for 1000, the parts are 256, 256 and 88.
    int count = std::min(UART_dce_to_num(), static_cast<int>(dte_from_free()));
    const bool took = count > 0;
    std::array<u8, 256> chunk;
    while (count > 0) {
        const auto part = std::span(chunk).first(std::min<std::size_t>(count, chunk.size()));
        UART_dce_from_block(part);
        dte_rx_block(part);
        count -= static_cast<int>(part.size());
    }
    return took;
}

void take_tty_input() {
    dte_check_rx_resume();
    // The flow-control character goes ahead of the queued data and without a test for room, so a
    // full ring does not hold it back.
    if (const auto flow_character = UART_dce_from_xchar()) hand_to_port(*flow_character);
    bool took = false;
    if (dte_rx_plain()) {
        took = take_tty_chunks();
    } else {
        // Both tests are repeated for every byte, because the room that counts is that of the port
        // now listening. What does not fit stays in the UART.
        while (UART_dce_to_num() > 0 && (acu_enabled ? acu_from_free() : dte_from_free()) > 0) {
            hand_to_port(UART_dce_from_char());
            took = true;
        }
    }
    if (took && UART_dce_to_num() <= writer_wake_level) schedule_background_event();
}

void set_pace(u32 pass_period, u32 min_run_time) {
    RTS_Set_Timeout(pass_period);
    QMTTaskSetMinRunTime(min_run_time);
}

void forget_paced_states() {
    last_acu_state.reset();
    last_fax1_state.reset();
}

// A command line is worked through in one go.
void UpdateDataRunTime() {
    // `exchange` returns the old state while storing the new one, so the pace is set only when the
    // state changes.
    if (std::exchange(last_acu_state, acu_state) == acu_state) return;
    set_pace(normal_pass_period, acu_state == AcuState::parse ? brief_run : 0);
}

// T.30 leaves 75 ms to turn the line round, so the pass presses on between commands and while it sets the pump up.
void UpdateFaxRunTime() {
    const Class1State state = fax1_state();
    if (std::exchange(last_fax1_state, state) == state) return;
    switch (state) {
    case Class1State::idle: return set_pace(normal_pass_period, brief_run);
    case Class1State::configuring: return set_pace(normal_pass_period, whole_step_run);
    case Class1State::transferring: return set_pace(normal_pass_period, 0);
    // The pace of the state before it stays in force.
    case Class1State::awaiting_silence: return;
    }
}

// A class starts with its own pace, whatever the one before it has left: voice's is too slow for a fax.
void UpdateMinRunTime() {
    if (std::exchange(last_class, fax_class) != fax_class) {
        // Otherwise a return to data in the same state as before would pass for no change, and the
        // pace would stay at the plain one set here.
        forget_paced_states();
        set_pace(normal_pass_period, 0);
    }
    switch (fax_class) {
    case FaxClass::data: return UpdateDataRunTime();
    case FaxClass::class1: return UpdateFaxRunTime();
    case FaxClass::voice:
    case FaxClass::voice_view: return set_pace(voice_pass_period, 0);
    default: return;
    }
}

}  // namespace

void clm_configure() {
    init_eeprom_data();
    set_default_product_strings();
}

void clm_initialize() {
    Init_WWH(default_t35_code);
    Read_ProductStrings();
    Read_EEPROM();
    Read_CountryList();
    Read_CurrentCountry();

    AFE_type = AfeType::unknown;
    // Until this is set again, `clm_rx_int` takes no tty input and a background pass begins with
    // `master_init`.
    acu_loop = false;
    at_z_command = {};
    forget_paced_states();
    RTS_Enable();

    // Emptied before the ports are enabled, so that nothing left from an earlier session is
    // delivered.
    clear_port_rings();
    dte_to_modem_xon_char = default_xon_char;
    dte_to_modem_xoff_char = default_xoff_char;
    slG = slQ = 1;
    acu_io_enable();
    UART_dtr_on();
    UART_rts_on();
}

void clm_terminate() {
    RTS_Task_Terminate();
    RTS_Disable();
    UART_dtr_off();
    UART_rts_off();
    UART_dce_flush();
    UART_dte_flush();
    clear_port_rings();
    acu_io_disable();
    acu_loop = false;
    ResetDspInternal();
    dspdrv_clear_dsp_interrupt();
    dspdrv_SetCramISRCallBack(nullptr);
}

void clm_bg() {
    const Guard guard(locks::clm_bg);
    if (!acu_loop) {
        QMTTaskSetMinRunTime(brief_run);
        master_init();
        QMTTaskSetMinRunTime(0);
    }
    send_data_to_user();
    ACU_Main();
    clm_rx_int();
    clm_tx_int();
    // Comes last, so that it sees the state in which `ACU_Main` and the new input have left the
    // controller.
    UpdateMinRunTime();
}

// The ports pull input in whenever they are asked how much they hold, so this calls itself.
void clm_rx_int() {
    if (in_rx_int.exchange(true)) return;
    if (acu_loop) take_tty_input();
    // The flag is cleared before the change is served, so a change that comes in meanwhile is kept
    // for the next call.
    if (ext_intr_pending.exchange(false)) acu_enabled ? acu_external_int() : dte_external_int();
    in_rx_int = false;
}

void clm_tx_int() { acu_enabled ? acu_tx_int() : dte_tx_int(); }
void clm_external_int() { ext_intr_pending = true; }

void clm_tick() {
    linux_sys_isr_timer_ticker();
    acu_timer();
}

}  // namespace k41
