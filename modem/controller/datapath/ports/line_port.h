// The line port: the controller's end of the two line-data windows. `line_isr_mode` selects the pair of handlers that
// serves them, from the port's byte rings or from a protocol's frame buffers. "To" is to the line, "from" from it.
#pragma once

#include <span>

#include "modem/controller/datapath/link_types.h"
#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

enum class LineIsrMode : u8 {
    async_mnp = 0,  // also the idle mode
    mnp_block = 1,
    speed_matching = 2,
    lapm = 3,
    v80 = 4,
    voice = 5,
    receive_only = 6,  // caller ID
    v8 = 7,
    fax_hdlc = 8,  // also V.8bis
    fax_data = 9,
    detection = 10,
};

// What the data pump's bit framer is to do.
enum class LineFraming : u8 { asynchronous, hdlc, bit_synchronous, detection };

// How the frame last handed to the receive hook ended.
enum class LineFrameEnd : u8 { too_long = 0, good = 1, bad_fcs = 2, aborted = 3 };

extern LineIsrMode line_isr_mode;
extern bool line_io_enabled;
extern bool dce_tx_enabled;  // set by every pump interrupt and service request
extern LineFrameEnd line_rx_ecm_status;

// Enters one of the modes up to `receive_only`, and sends the pump the framing that goes with it.
void line_init(LineIsrMode mode);
void line_port_init(LineFraming framing);
void line_port_reinit();
void line_set_parms(bool pass_flow_characters, bool modem_to_modem_flow);
void line_reset();

void line_int();    // the line-data callback
void line_bg();     // from the data link's background step
void line_timer();  // every 10 ms

u16 line_to_num();
u16 line_to_free();
void line_to_char(u8 byte);
void line_to_clear();

u16 line_from_num();
u8 line_from_char();
u16 line_from_block_peek(std::span<u8> bytes);
u16 line_from_block_free(u16 count);
void line_from_clear();

// A packet belongs to the port until the matching hook is next called.
void line_tx_block(LinePacket& packet);
void line_rx_block(LinePacket* packet);

// V.8bis: HDLC frames go out by `line_tx_block` and come in, without their check octets, starting with `buffer`. The
// pump's framing is left as it is.
void v8bis_line_init(LinePacket& buffer, BlockRxHook received);

// Fax: T.30 frames through the two hooks, or else a byte stream.
void fax_line_init(bool hdlc, BlockTxHook next_frame = nullptr, BlockRxHook received = nullptr);
void fax_line_reset();
// No caller here: the fax engines hand frames over through the hook that fax_line_init takes.
void fax_line_tx_block(FaxHdlcFrame& frame);
void fax_line_rx_block(FaxHdlcFrame* frame);
void fax_line_to_char(u8 byte);
u16 fax_line_to_free();
u16 fax_line_to_num();  // not 0 until the pump has sent everything
u8 fax_line_from_char();
u16 fax_line_from_num();
u16 fax_line_lost_chars();

struct LineInfo {
    u16 size, xoff, xon, count;  // of the receive ring
};
// No caller here: for a report of the line ring's sizes, as dte_info gives one of the DTE port's.
LineInfo fax_line_info();

}  // namespace k41::controller
