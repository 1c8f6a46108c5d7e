// Bounded waits for room in the port towards the host.
#include "modem/controller/fax/host.h"

#include "modem/common/dle.h"
#include "modem/common/duration.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/controller_glue.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

// Text for the host goes through the ACU while that is enabled, and otherwise into the DTE port
// once there is room for all of it. The wait gives up after two seconds without progress, not two
// seconds in total. Page bytes skip the wait: their callers ask host_has_room first.
constexpr Duration host_patience = 2_s;

// False when the host has taken nothing for too long.
bool wait_for_room(u16 bytes) {
    u32 last_progress = RTS_Get_Ticks();
    for (u16 room = dte_to_free(); room < bytes;) {
        if (RTS_Get_Ticks() - last_progress >= host_patience.milliseconds() || QMTTaskEnding()) return false;
        process_wait();
        clm_rx_int();  // an XON may be waiting
        // Any growth in free space restarts the two seconds, so a slow host is waited for as long
        // as it keeps reading.
        if (dte_to_free() > room) last_progress = RTS_Get_Ticks();
        room = dte_to_free();
    }
    return true;
}

}  // namespace

void write_to_host(std::string_view text) {
    if (acu_enabled) return output_info(text, InfoForm::bare);
    // Text goes out whole or is dropped, so a stalled host is not left with half a response.
    if (!wait_for_room(text.size())) return;
    for (char c : text) dte_to_char(c);
}

void write_dle_command(u8 command) { write_to_host(text_of(char{dle::escape}, static_cast<char>(command))); }

void write_connect() { write_to_host(sr14::verbose ? "\r\nCONNECT\r\n" : "1\r"); }

// The whole buffer is free only when its last byte has gone.
void drain_to_host() { wait_for_room(data_port_size); }

// Two, because a DLE in the data is doubled by the shielding.
bool host_has_room() { return dte_to_free() >= 2; }

void write_data_to_host(u8 byte) { dle::shield(byte, dte_to_char); }

}  // namespace k41::controller
