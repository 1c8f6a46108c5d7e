// Sets the pump and the line port up together, and queues frames between the pass and the line port's hooks, which
// may run in interrupt context.
#include "modem/controller/fax/fax_line.h"

#include "modem/common/ring.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/replies.h"
#include "modem/services/locks.h"

namespace k41::controller {
namespace {

constinit Ring<FaxHdlcFrame, 5> frames;  // to be sent, or received
constinit FaxHdlcFrame incoming;
u8 open_modulation = 0;
bool receiving = false;
bool first_is_on_its_way = false;

// The line port asks whenever it has nothing to send.
LinePacket* fax_tx() {
    if (receiving) return nullptr;
    if (first_is_on_its_way) frames.drop(1);
    first_is_on_its_way = !frames.empty();
    return first_is_on_its_way ? &frames.front() : nullptr;
}

// The carrier is reported only after a few flags; a bad frame before that is noise, or our own echo. When the engine
// is five frames behind, the newest is lost.
LinePacket* fax_rx() {
    if (!incoming.bad || (read_dsp_modem_status_reg() & status_bit::carrier)) frames.push(incoming);
    return &incoming;
}

void open_line(u8 modulation, FaxFraming framing, bool transmit) {
    close_fax_line();
    open_modulation = modulation;
    receiving = !transmit;
    modem_fax_configure(modulation, transmit);
    v21_detected_during_qam_rx = 0;
    fax_line_init(framing == FaxFraming::hdlc, fax_tx, fax_rx);
}

}  // namespace

void open_fax_transmitter(u8 modulation, FaxFraming framing) { open_line(modulation, framing, true); }

void open_fax_receiver(u8 modulation, FaxFraming framing) {
    open_line(modulation, framing, false);
    if (framing == FaxFraming::hdlc) fax_line_rx_block(&incoming);
}

void receive_frames_from_now() {
    fax_line_init(true, fax_tx, fax_rx);
    fax_line_rx_block(&incoming);
}

void close_fax_line() {
    if (open_modulation == 0) return;
    open_modulation = 0;
    mt_terminate_link();
    fax_line_reset();
    line_to_clear();
    frames.clear();
    first_is_on_its_way = false;
}

bool fax_receiver_is_open(u8 modulation) { return receiving && open_modulation == modulation; }

bool can_queue_frame() { return !frames.full(); }

void queue_frame(const FaxHdlcFrame& frame) {
    const Guard guard(locks::line_interrupts);
    frames.push(frame);
    line_KickStartTX();
}

bool frames_are_sent() { return frames.empty(); }

bool transmitter_is_empty() { return frames_are_sent() && fax_line_to_num() == 0; }

bool frame_has_arrived() { return !frames.empty(); }

void take_frame(FaxHdlcFrame& frame) {
    const Guard guard(locks::line_interrupts);
    frame = frames.pop();
}

// Only what had come before the carrier was looked at is noise: the pump's pass may come in between, report the
// carrier, and deliver the first bytes of the page.
bool carrier_has_come() {
    constexpr u16 kept = 2;
    const u16 before = fax_line_from_num();
    if (check_CD()) return true;
    for (u16 noise = before; noise > kept; --noise) fax_line_from_char();
    return false;
}

}  // namespace k41::controller
