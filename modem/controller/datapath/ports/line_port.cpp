// The line port's modes, its service routine, and the modes that are plain byte streams.
#include "modem/controller/datapath/ports/line_port.h"

#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/datapath/v80/v80_ports.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/replies.h"

namespace k41::controller {

LineIsrMode line_isr_mode = LineIsrMode::async_mnp;
bool line_io_enabled = false;
bool dce_tx_enabled = false;

namespace {

constexpr u16 longest_block = 266;
constexpr u16 longest_lapm_frame = 134;
constexpr u16 longest_v8bis_frame = 262;
constexpr u16 stream_limit = data_port_size - 2;
constexpr u8 receive_fifo = 1;  // for the pump's clear command

bool drop_flow_characters = false;
u16 fax_lost_chars = 0;

// ---- Byte streams.

void spd_match_tx_int(TxChunk& chunk) {
    chunk.length = static_cast<u8>(dce_tx_buffer.read(chunk.octets));
    pound_ud.tx_characters += chunk.length;
}

// Returns how many found no room.
u16 keep_received(std::span<const u8> octets, u16 limit) {
    const std::size_t room = std::max(limit - dce_rx_buffer.size(), 0);
    const u16 lost = static_cast<u16>(octets.size() - dce_rx_buffer.write(octets.first(std::min(octets.size(), room))));
    pound_ud.rx_characters_lost += lost;
    return lost;
}

void spd_match_rx_int(const RxChunk& chunk) {
    for (const u8& octet : chunk.octets) {
        const bool is_flow_character = octet == default_xon_char || octet == default_xoff_char;
        if (!(drop_flow_characters && is_flow_character)) keep_received({&octet, 1}, stream_limit);
    }
    if (chunk.status == RxWindowStatus::break_end) v42_lbrk();
}

void voice_rx_int(const RxChunk& chunk) {
    pound_ud.rx_characters += chunk.octets.size() - keep_received(chunk.octets, stream_limit);
}

void fax_data_rx_int(const RxChunk& chunk) {
    const u16 lost = keep_received(chunk.octets, data_port_size);
    pound_ud.rx_characters += chunk.octets.size() - lost;
    fax_lost_chars += lost;
}

// ---- The modes.

struct ModeRow {
    void (*transmit)(TxChunk&);
    void (*receive)(const RxChunk&);
    LineFraming framing;
};

// clang-format off
constexpr ModeRow modes[] = {
    /* async_mnp      */ {async_tx_int,      async_rx_int,      LineFraming::asynchronous},
    /* mnp_block      */ {line_block_tx_int, line_block_rx_int, LineFraming::hdlc},
    /* speed_matching */ {spd_match_tx_int,  spd_match_rx_int,  LineFraming::asynchronous},
    /* lapm           */ {line_block_tx_int, line_block_rx_int, LineFraming::hdlc},
    /* v80            */ {v80_tx_int,        v80_rx_int,        LineFraming::bit_synchronous},
    /* voice          */ {spd_match_tx_int,  voice_rx_int,      LineFraming::asynchronous},
    /* receive_only   */ {[](TxChunk&) {},   voice_rx_int,      LineFraming::asynchronous},
    /* v8             */ {v8_tx_int,         v8_rx_int,         LineFraming::asynchronous},
    /* fax_hdlc       */ {line_block_tx_int, line_block_rx_int, LineFraming::hdlc},
    /* fax_data       */ {spd_match_tx_int,  fax_data_rx_int,   LineFraming::bit_synchronous},
    /* detection      */ {detection_tx_int,  detection_rx_int,  LineFraming::detection},
};
// clang-format on

const ModeRow& present_mode() { return modes[raw(line_isr_mode)]; }

void line_rx_int() {
    const auto window = QY_CRAM_RxDataAcquire();
    if (!window) return;
    std::array<u8, data_window_capacity> buffer;
    const std::size_t length = window->length == status_only_length ? 0 : window->length;
    const auto octets = std::span(buffer).first(std::min(length, buffer.size()));
    CP_DSP_Copy_Receive_Data(octets);
    present_mode().receive({octets, window->status});
    QY_CRAM_RxDataRelease();
}

void line_tx_int() {
    if (!QY_CRAM_TxDataAcquire()) return;
    TxChunk chunk;
    present_mode().transmit(chunk);
    CP_DSP_Copy_Transmit_Data(std::span(chunk.octets).first(chunk.length));
    const bool empty = chunk.length == 0 && chunk.status == TxWindowStatus::data;
    QY_CRAM_TxDataRelease(empty ? TxWindowStatus::nothing : chunk.status,
                          chunk.status_only ? status_only_length : chunk.length);
}

// The service is off while the framing command is under way, because the command empties both windows.
void start_service(LineIsrMode mode, const BlockProtocol& protocol = {}) {
    line_io_enabled = false;
    line_isr_mode = mode;
    line_block_init(protocol);
    line_port_reinit();
}

void clear_rings() {
    dce_tx_buffer.clear();
    dce_rx_buffer.clear();
}

UrtMode framer_mode(LineFraming framing) {
    switch (framing) {
    case LineFraming::hdlc: return UrtMode::hdlc;
    case LineFraming::bit_synchronous: return UrtMode::bit_sync;
    case LineFraming::detection: return UrtMode::async_detection;
    case LineFraming::asynchronous: break;
    }
    return UrtMode::async;
}

}  // namespace

bool pump_transmitter_is_empty() { return get_register(CommRamRegister::modem_status) & status_bit::tx_empty; }

void line_int() {
    const Guard guard(locks::line_interrupts);
    if (!line_io_enabled) return;
    if (!CP_DSP_Get_Receive_Status_Length().empty()) line_rx_int();
    if (transmit_window_is_free()) line_tx_int();
}

void line_init(LineIsrMode mode) {
    line_io_enabled = false;
    clear_rings();
    switch (mode) {
    case LineIsrMode::async_mnp:
    case LineIsrMode::mnp_block: return start_service(mode, {mnp_tx, mnp_rx, longest_block, true});
    case LineIsrMode::lapm: return start_service(mode, {lapm_tx, lapm_rx, longest_lapm_frame, true});
    default: return start_service(mode);
    }
}

void line_detection_init() {
    line_io_enabled = false;
    line_isr_mode = LineIsrMode::detection;
    line_port_reinit();
}

void line_port_init(LineFraming framing) {
    Command command(DpCommandId::init_usart);
    command.byte(framer_mode(framing));
    if (line_isr_mode == LineIsrMode::v80) {
        command.bytes(v80_framer_options());
    } else if (framing == LineFraming::asynchronous) {
        pound_ud.dte_interface_mode = DteInterfaceMode::asynchronous;
    }
    change_register(CommRamRegister::controller_flags, controller_flag::hdlc_framing, framing == LineFraming::hdlc);
    send_pkt_to_dsp(command);
}

void line_port_reinit() {
    line_port_init(line_isr_mode == LineIsrMode::v80 ? v80_framing() : present_mode().framing);
    line_io_enabled = true;
    line_KickStartTX();
}

void line_set_parms(bool pass_flow_characters, bool modem_to_modem_flow) {
    drop_flow_characters = modem_to_modem_flow && !pass_flow_characters;
    send_pkt_to_dsp(Command(DpCommandId::flow_control, {modem_to_modem_flow, default_xon_char, default_xoff_char, 0}));
}

void line_reset() {
    if (!v8_running) line_io_enabled = false;
    stop_autoreliable_fallback();
}

void line_setup_speed() {
    line_io_enabled = false;
    dce_tx_buffer.clear();
    start_service(LineIsrMode::speed_matching);
}

void line_bg() {
    if (auto_fallback_due()) v42_falling_back_to_speed();
}

void line_timer() {
    if (line_isr_mode == LineIsrMode::detection) detection_timer();
    auto_fallback_tick();
}

// ---- The rings.

u16 line_to_num() { return dce_tx_buffer.size(); }
u16 line_to_free() { return dce_tx_buffer.room(); }
void line_to_clear() { dce_tx_buffer.clear(); }

// No service is asked for: the codec interrupt runs one before the pump next wants a window, and that one finds all
// that the pass has written instead of its first byte.
void line_to_char(u8 byte) {
    if (!dce_tx_buffer.push(byte)) ++pound_ud.tx_characters_lost;
}

u16 line_from_num() { return dce_rx_buffer.size(); }
u8 line_from_char() { return dce_rx_buffer.pop(); }
u16 line_from_block_peek(std::span<u8> bytes) { return dce_rx_buffer.peek(bytes); }
u16 line_from_block_free(u16 count) { return dce_rx_buffer.drop(count); }

void line_from_clear() {
    if (line_isr_mode == LineIsrMode::v80) send_pkt_to_dsp(Command(DpCommandId::clear_data_buffer, {receive_fifo}));
    dce_rx_buffer.clear();
}

// ---- V.8bis and fax.

void v8bis_line_init(LinePacket& buffer, BlockRxHook received) {
    const Guard guard(locks::line_interrupts);
    line_isr_mode = LineIsrMode::fax_hdlc;
    line_block_init({nullptr, received, longest_v8bis_frame, true});
    line_rx_block(&buffer);
    line_io_enabled = true;
}

void fax_line_init(bool hdlc, BlockTxHook next_frame, BlockRxHook received) {
    if (hdlc) return start_service(LineIsrMode::fax_hdlc, {next_frame, received, longest_block, false});
    line_io_enabled = false;
    clear_rings();
    fax_lost_chars = 0;
    start_service(LineIsrMode::fax_data);
}

void fax_line_reset() {
    const Guard guard(locks::line_interrupts);
    line_isr_mode = LineIsrMode::async_mnp;
    line_block_init({});
    line_io_enabled = true;
}

void fax_line_tx_block(FaxHdlcFrame& frame) { line_tx_block(frame); }
void fax_line_rx_block(FaxHdlcFrame* frame) { line_rx_block(frame); }
void fax_line_to_char(u8 byte) { line_to_char(byte); }
u16 fax_line_to_free() { return line_to_free(); }
u8 fax_line_from_char() { return line_from_char(); }
u16 fax_line_from_num() { return line_from_num(); }
u16 fax_line_lost_chars() { return fax_lost_chars; }
LineInfo fax_line_info() { return {data_port_size, data_port_xoff_mark, data_port_xon_mark, line_from_num()}; }

u16 fax_line_to_num() {
    const Guard guard(locks::line_interrupts);
    if (line_to_num() > 0) return line_to_num();
    return transmit_window_is_free() && pump_transmitter_is_empty() ? 0 : 1;
}

}  // namespace k41::controller
