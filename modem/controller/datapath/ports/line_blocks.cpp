// The line port's frame modes: cuts a protocol's frames into windows and puts windows together into frames. In HDLC
// the pump adds flags and check sequence; MNP's start-stop framing is done here.
#include <utility>

#include "modem/controller/datapath/mnp/async_framing.h"
#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/replies.h"

namespace k41::controller {

LineFrameEnd line_rx_ecm_status = LineFrameEnd::good;

namespace {

constexpr u16 fcs_size = 2;

BlockProtocol protocol;
std::span<const u8> unsent;
LinePacket* block_rx_packet_ptr = nullptr;
bool wait_for_new_frame = false;  // the rest of the frame in progress is to be discarded

AsyncFrame async_unsent;
AsyncDeframer deframer;

bool fetch_frame() {
    if (!unsent.empty()) return true;
    const LinePacket* next = protocol.protocol_block_tx ? protocol.protocol_block_tx() : nullptr;
    if (next) unsent = next->frame();
    return !unsent.empty();
}

void hand_over_frame() { line_rx_block(protocol.protocol_block_rx ? protocol.protocol_block_rx() : nullptr); }

void update_protocol(LineFrameEnd end) {
    LinePacket& packet = *block_rx_packet_ptr;
    packet.bad = end != LineFrameEnd::good;
    if (protocol.subtract_crc) {
        packet.bad = packet.bad || packet.length <= fcs_size;
        packet.length -= std::min(packet.length, fcs_size);
    }
    if (packet.bad) ModemLogBitError();
    line_rx_ecm_status = end;
    hand_over_frame();
}

}  // namespace

void line_block_init(const BlockProtocol& hooks) {
    const Guard guard(locks::line_interrupts);
    protocol = hooks;
    unsent = {};
    block_rx_packet_ptr = nullptr;
    wait_for_new_frame = false;
    async_unsent.clear();
    deframer = {};
}

void line_tx_block(LinePacket& packet) {
    const Guard guard(locks::line_interrupts);
    unsent = packet.frame();
    line_KickStartTX();
}

void line_rx_block(LinePacket* packet) {
    const Guard guard(locks::line_interrupts);
    block_rx_packet_ptr = packet;
    if (packet) packet->assign({});
}

void line_block_tx_int(TxChunk& chunk) {
    if (!dce_tx_enabled) return;

    // The fax code takes the call for the next frame to mean that the last one has left the pump.
    if (unsent.empty() && line_isr_mode == LineIsrMode::fax_hdlc && !pump_transmitter_is_empty()) return;

    dce_tx_enabled = fetch_frame();
    if (!dce_tx_enabled) return;
    unsent = chunk.append(unsent);
    if (unsent.empty()) chunk.status = TxWindowStatus::end_of_frame;
}

void line_block_rx_int(const RxChunk& chunk) {
    const bool ends_frame = chunk.status == RxWindowStatus::good_frame || chunk.status == RxWindowStatus::bad_frame ||
                            chunk.status == RxWindowStatus::abort;
    LinePacket* const packet = block_rx_packet_ptr;

    if (wait_for_new_frame || !packet) {
        wait_for_new_frame = !ends_frame;
    } else if (chunk.status == RxWindowStatus::error) {
        ModemLogBitError();
        ++pound_ud.rx_characters_lost;
        packet->length = 0;
        wait_for_new_frame = true;
    } else if (packet->length + chunk.octets.size() > protocol.line_max_frame_size) {
        wait_for_new_frame = !ends_frame;
        update_protocol(LineFrameEnd::too_long);
    } else {
        packet->append(chunk.octets);
        if (ends_frame) update_protocol(LineFrameEnd{raw(chunk.status)});
    }
}

void async_tx_int(TxChunk& chunk) {
    if (async_unsent.empty() && fetch_frame()) build_async_frame(std::exchange(unsent, {}), async_unsent);
    chunk.length = static_cast<u8>(async_unsent.read(chunk.octets));
}

void async_deframer_spoil() { deframer.spoil_frame(); }
void async_deframer_restart() { deframer.restart(); }

void async_rx_int(const RxChunk& chunk) {
    if (chunk.status == RxWindowStatus::error) {
        async_deframer_spoil();
        ++pound_ud.rx_characters_lost;
    }
    for (u8 octet : chunk.octets) rx_bg_async_char(octet);
}

bool rx_bg_async_char(u8 octet) {
    if (auto_fallback_takes(octet, deframer.inside_frame())) return false;
    if (!block_rx_packet_ptr || !deframer.receive(octet, *block_rx_packet_ptr)) return false;
    hand_over_frame();
    return true;
}

}  // namespace k41::controller
