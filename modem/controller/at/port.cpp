// The ACU's rings. Output that the terminal does not take waits here; once the terminal has stalled for long enough,
// writers stop waiting for it and what no longer fits is lost.
#include "modem/controller/at/port.h"

#include "modem/common/duration.h"
#include "modem/common/ring.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/controller_glue.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/uart.h"
#include "modem/services/locks.h"
#include "modem/services/runtime.h"
#include "platform/log.h"

namespace k41::controller {
namespace {

// Carries bytes between the UART and the command unit. Input enters through acu_rx_char() and
// leaves through acu_from_char(); output is queued by acu_to_char() and leaves in acu_tx_int(),
// which acu_to_free() and acu_to_num() run first, so polling them drains the ring. XOFF and a
// dropped RTS line pause output through one shared flag. The remaining functions move dte_mode and
// acu_enabled between command unit and data path.
constexpr int acu_ring_size = 2048;
constexpr Duration terminal_patience = 2_s;

constinit Ring<u8, acu_ring_size> acu_rx_buffer;
constinit Ring<u8, acu_ring_size> acu_tx_buffer;
bool acu_tx_suspended_by_terminal = false;
bool terminal_stalled = false;  // a wait has run out, and nothing has left since

void pull_from_uart() {
    if (acu_enabled && acu_loop) clm_rx_int();
}

// Only a shrinking queue counts as progress and restarts the patience clock. If the first
// acu_to_num() gets a byte out, terminal_stalled is cleared and the terminal is given a full wait
// again; if not, a stalled terminal costs no wait at all.
void wait_until_queued_at_most(int limit) {
    int queued = acu_to_num();
    u32 last_progress = RTS_Get_Ticks();
    while (queued > limit && !terminal_stalled && !QMTTaskEnding()) {
        process_wait();
        pull_from_uart();  // an XON may be waiting
        if (acu_to_num() < queued) last_progress = RTS_Get_Ticks();
        queued = acu_tx_buffer.size();
        terminal_stalled = RTS_Get_Ticks() - last_progress >= terminal_patience.milliseconds();
    }
}

}  // namespace

bool acu_rx_char(u8 c) {
    // Flow control comes before the ring, so an XON gets through even when the ring is full. True
    // here means consumed, not queued.
    if (uses_xon_xoff(dte_to_modem_flow_cntl) && (c == dte_to_modem_xon_char || c == dte_to_modem_xoff_char)) {
        acu_tx_suspended_by_terminal = c == dte_to_modem_xoff_char;
        return true;
    }
    const Guard guard(locks::acu_rx_buffer);
    return acu_rx_buffer.push(c);
}

u16 acu_from_num() {
    pull_from_uart();
    return acu_rx_buffer.size();
}

u16 acu_from_free() {
    pull_from_uart();
    return acu_rx_buffer.room();
}

u8 acu_from_char() {
    const Guard guard(locks::acu_rx_buffer);
    return acu_rx_buffer.pop();
}

void acu_from_clear() {
    const Guard guard(locks::acu_rx_buffer);
    acu_rx_buffer.clear();
}

void acu_to_char(u8 c) {
    const Guard guard(locks::acu_tx_buffer);
    acu_tx_buffer.push(c);
}

u16 acu_to_free() {
    acu_tx_int();
    return acu_tx_buffer.room();
}

u16 acu_to_num() {
    acu_tx_int();
    return acu_tx_buffer.size();
}

void acu_to_clear() {
    const Guard guard(locks::acu_tx_buffer);
    acu_tx_buffer.clear();
}

void acu_tx_int() {
    if (acu_tx_buffer.empty() || acu_tx_suspended_by_terminal) return;
    // One drain at a time: a second caller returns at once instead of sending the same front byte
    // twice.
    if (!linux_QMTGetExclusive(ExclusiveId::acu_transmit)) return;
    while (!acu_tx_buffer.empty()) {
        // The byte is dropped only after the UART has taken it, so a refused one stays first in
        // line for the next call.
        const bool refused = UART_dte_to_char(acu_tx_buffer.front());
        if (refused) break;
        terminal_stalled = false;
        const Guard guard(locks::acu_tx_buffer);
        acu_tx_buffer.drop(1);
    }
    linux_QMTFreeExclusive(ExclusiveId::acu_transmit);
}

bool check_all_sent() { return acu_tx_buffer.empty(); }

void acu_external_int() { acu_tx_suspended_by_terminal = !UART_line_status(UartLine::rts); }

void acu_wait_dte_tx_empty() { wait_until_queued_at_most(0); }

void acu_wait_for_room() {
    // One free place is enough: the wait ends at 2047 queued of 2048.
    if (acu_tx_buffer.full()) wait_until_queued_at_most(acu_ring_size - 1);
}

void acu_port_init() {
    // Held while the rings are emptied, so that no drain is between reading the front byte and
    // dropping it. If one is running, nothing is changed.
    if (!linux_QMTGetExclusive(ExclusiveId::acu_transmit))
        return platform::log("clmacuio:acu_port_init() called when acu_tx_int running\n");
    acu_from_clear();
    acu_to_clear();
    linux_QMTFreeExclusive(ExclusiveId::acu_transmit);

    dte_port_init();
    acu_enabled = true;
    acu_tx_suspended_by_terminal = terminal_stalled = false;
    dte_mode = DteMode::acu;
    if (!acu_loop) return;
    set_dte_cts(true);
    if (dte_rx_stopped()) dte_rx_resume();
}

void acu_io_enable() {
    // Remembered so that acu_io_disable() goes back to V.80 instead of plain data. A second call
    // finds dte_mode at acu and leaves the flag alone.
    if (dte_mode == DteMode::v80) v80_online_cmd = true;
    dte_mode = DteMode::acu;
    acu_enabled = true;
    dte_start_clamp();
}

void acu_io_disable() {
    dte_mode = v80_online_cmd ? DteMode::v80 : DteMode::data;
    v80_online_cmd = false;
    acu_enabled = false;
    dte_end_clamp();
}

void enable_acu_on_terminal() {
    acu_io_enable();
    acu_from_clear();
    acu_to_clear();
    dte_disable();
}

void disable_acu_on_terminal() {
    finish_result();
    acu_io_disable();
    dte_enable();
}

void acu_halt() {
    acu_halted = true;
    acu_enabled = false;
}

void acu_restart() {
    acu_halted = false;
    acu_port_init();
}

}  // namespace k41::controller
