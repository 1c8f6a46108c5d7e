// The register file of the shared communication memory: where everything lies, and what the status registers say.
#pragma once

#include "modem/common/types.h"

namespace k41 {

constexpr int cram_size = 256;
constexpr int mailbox_capacity = 16;
constexpr int data_window_capacity = 32;
constexpr int vocoder_capacity = 10;

// clang-format off
enum class CommRamRegister : u8 {
    // Pump to controller.
    reply_id          = 0,    // DpReplyId; 0 while the mailbox is free
    reply_length      = 2,
    reply_payload     = 4,
    rx_data           = 20,
    rx_length         = 52,   // the window is free while length and status are both 0
    rx_status         = 53,   // RxWindowStatus
    modem_status      = 54,   // PumpStatus and status_bit
    signal_quality    = 55,   // SignalQuality, see quality_of()
    call_progress     = 56,   // CallProgressCode
    tone_bits         = 57,   // one bit for each call-progress filter channel

    // Controller to pump.
    controller_flags  = 60,   // controller_flag
    command_id        = 64,   // DpCommandId; 0 while the mailbox is free
    command_length    = 66,
    command_payload   = 68,
    tx_data           = 84,
    tx_length         = 116,  // the window is empty while length and status are both 0
    tx_status         = 117,  // TxWindowStatus

    call_waiting      = 118,  // four 16-bit words from the pump's call-waiting detector
    call_waiting_flag = 126,  // set by the controller while it deals with a waiting call

    vocoder_rx_data   = 128,  // pump to controller
    vocoder_rx_length = 138,
    vocoder_rx_id     = 139,
    vocoder_tx_data   = 140,  // controller to pump
    vocoder_tx_length = 150,
    vocoder_tx_id     = 151,

    gpio_direction    = 240,
    gpio_direction_b  = 241,
    relays            = 242,  // relay_bit
    gpio_mask_a       = 243,
    gpio_data_b       = 244,
    gpio_mask_b       = 245,
    configuration     = 246,  // bit 0 is set before a reset
    interrupt_enable  = 247,  // host_interrupt_enable
    power             = 252,  // PumpPowerMode
    dsp_doorbell      = 254,  // a write runs the pump's command dispatch
    host_doorbell     = 255,  // a write interrupts the controller
};
// clang-format on

// The register `offset` bytes into a mailbox or window.
constexpr CommRamRegister operator+(CommRamRegister first, int offset) {
    return static_cast<CommRamRegister>(static_cast<int>(first) + offset);
}

// The low nibble of modem_status.
enum class PumpStatus : u8 {
    idle = 0,
    handshaking = 1,
    connected = 2,
    retraining = 3,
    disconnected = 4,
    analog_loopback = 5,
    digital_loopback = 6,  // the controller's own substitute for `connected`; the pump never reports it
    fax_handshaking = 7,
    fax_connected = 8,
    voice = 12,
    renegotiating = 13,
    caller_id_relay = 14,
    on_hold = 15,
};

constexpr u8 pump_status_mask = 0x0F;
constexpr PumpStatus status_of(u8 modem_status) { return static_cast<PumpStatus>(modem_status & pump_status_mask); }

// The high nibble of modem_status.
namespace status_bit {
constexpr u8 carrier = 0x10;
constexpr u8 remote_loopback = 0x20;
constexpr u8 tx_empty = 0x40;  // the framer has nothing left to send and wants data
}  // namespace status_bit

enum class SignalQuality : u8 { good, acceptable, poor, unusable };

constexpr int signal_quality_shift = 3;
constexpr SignalQuality quality_of(u8 reg) { return static_cast<SignalQuality>(reg >> signal_quality_shift & 3); }
constexpr u8 quality_bits(SignalQuality q) { return static_cast<u8>(static_cast<u8>(q) << signal_quality_shift); }

enum class CallProgressCode : u8 {
    tones = 0,        // see tone_bits
    on_hook = 4,      // also: the line check found a usable line
    answer_tone = 6,  // the far end answered without V.8
    line_in_use = 8,
    no_loop_current = 9,
    over_current = 10,
    send_cm = 32,             // ANSam was heard and the pause after it is over
    classifying_answer = 34,  // 2100 Hz is there; ANS or ANSam is not yet known
};

namespace controller_flag {
constexpr u8 hdlc_framing = 0x08;  // error control is up
}

// The relay lines are active low: a clear bit means off hook, or the relay closed.
namespace relay_bit {
constexpr u8 local_phone = 0x02;  // written by the pump
constexpr u8 hook = 0x04;
constexpr u8 handset = 0x10;
constexpr u8 shunt = 0x20;
constexpr u8 voice = 0x40;
constexpr u8 caller_id = 0x80;
}  // namespace relay_bit

constexpr u8 host_interrupt_enable = 0x02;

enum class PumpPowerMode : u8 { d0 = 0xD0, d1 = 0xD1, d2 = 0xD2, d3 = 0xD3 };

// What follows the bytes of the receive window.
enum class RxWindowStatus : u8 {
    data = 0,
    good_frame = 1,
    bad_frame = 2,
    abort = 3,
    break_start = 4,
    break_end = 5,
    error = 6,
    underrun = 7,
};

// What follows the bytes of the transmit window.
enum class TxWindowStatus : u8 {
    data = 0,
    end_of_frame = 1,  // HDLC: send the FCS and a flag
    end_of_data = 2,
    line_break = 3,  // HDLC: abort, as are the next three
    end_of_burst = 4,
    abort = 5,
    flush = 6,            // asynchronous: send the pending bits now
    frame_separator = 8,  // HDLC: a flag without FCS
    nothing = 9,          // the controller's own "leave the window free"; never stored
};

// A window length that means "a status and no data".
constexpr u8 status_only_length = 255;

}  // namespace k41
