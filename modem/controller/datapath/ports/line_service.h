// The inside of the line port: its rings, and the handlers that `line_int` gives the data windows to.
// Handlers run with the line interrupt held off, in any context, and never wait.
#pragma once

#include <array>
#include <span>

#include "modem/controller/datapath/ports/data_port_ring.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/cram/registers.h"

namespace k41::controller {

struct RxChunk {
    std::span<const u8> octets;
    RxWindowStatus status;  // what follows them
};

struct TxChunk {
    std::array<u8, data_window_capacity> octets;
    u8 length = 0;
    TxWindowStatus status = TxWindowStatus::data;
    bool status_only = false;  // the window says so by its length

    int room() const { return data_window_capacity - length; }

    // Takes what fits, and returns the rest.
    std::span<const u8> append(std::span<const u8> more) {
        const std::size_t count = std::min<std::size_t>(more.size(), room());
        for (u8 octet : more.first(count)) octets[length++] = octet;
        return more.subspan(count);
    }
};

inline constinit DataPortRing<locks::dce_tx_buffer> dce_tx_buffer;
inline constinit DataPortRing<locks::dce_rx_buffer> dce_rx_buffer;

bool pump_transmitter_is_empty();

// Frames, in HDLC or in MNP's start-stop framing.
struct BlockProtocol {
    BlockTxHook protocol_block_tx = nullptr;
    BlockRxHook protocol_block_rx = nullptr;
    u16 line_max_frame_size = 0;
    bool subtract_crc = false;
};
void line_block_init(const BlockProtocol& protocol);
void line_block_tx_int(TxChunk& chunk);
void line_block_rx_int(const RxChunk& chunk);
void async_tx_int(TxChunk& chunk);
void async_rx_int(const RxChunk& chunk);
bool rx_bg_async_char(u8 octet);  // true: it ended a frame
void async_deframer_spoil();      // the frame in progress lost octets
void async_deframer_restart();    // back to looking for the start of a frame

// The auto-reliable fall-back: gives up waiting for a protocol, and goes on without error control.
struct AutoReliable {
    u8 seconds = 0;  // 0: never by time
    u8 flags = 0;    // `fall_back_on_...`
    u8 character = 0;
};
// Arming a watch, or resetting it, forgets what was gathered for the last one; stopping it keeps that for speed
// matching.
void line_autoreliable_fallback(const AutoReliable& watch);
void reset_autoreliable_fallback();
void stop_autoreliable_fallback();
// While a watch is armed, the receive ring holds what it gathers; once it has ended, the ring is the line's again.
bool autoreliable_fallback_armed();
bool auto_fallback_takes(u8 octet, bool inside_frame);  // true: it was the fall-back character
void auto_fallback_tick();
bool auto_fallback_due();
void line_setup_speed();  // to speed matching, keeping what has been received

void v8_tx_int(TxChunk& chunk);
void v8_rx_int(const RxChunk& chunk);

// What the V.42 control does for the line port.
LinePacket* mnp_tx();
LinePacket* mnp_rx();
LinePacket* lapm_tx();
LinePacket* lapm_rx();
void line_detection_init();  // the line port's part: framing and mode
void detection_tx_int(TxChunk& chunk);
void detection_rx_int(const RxChunk& chunk);
void detection_timer();
void v42_lbrk();  // a break from the line, in speed matching

}  // namespace k41::controller
