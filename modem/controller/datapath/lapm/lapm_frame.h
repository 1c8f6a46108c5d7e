// LAPM's frames (V.42 8.1, 8.2): an address octet, one control octet or two, and information.
#pragma once

#include <optional>

#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

// The first control octet, without its sequence number or P/F bit.
enum class LapmControl : u8 {
    information = 0x00,
    rr = 0x01,
    rnr = 0x05,
    rej = 0x09,
    srej = 0x0D,
    ui = 0x03,
    dm = 0x0F,
    disc = 0x43,
    ua = 0x63,
    sabme = 0x6F,
    frmr = 0x87,
    xid = 0xAF,
    test = 0xE3,
};

// I and S frames, which carry N(R).
constexpr bool is_numbered(LapmControl control) { return (raw(control) & 3) != 3; }

inline constexpr u16 lapm_max_information = 128;
inline constexpr u16 lapm_min_information = 20;
inline constexpr u8 lapm_max_window = 15;

// Sequence numbers are modulo 128.
constexpr u8 lapm_next(u8 number) { return (number + 1) & 127; }
constexpr u8 lapm_distance(u8 from, u8 to) { return (to - from) & 127; }

struct LapmFrame {
    LapmControl control = LapmControl::information;
    bool command = false;
    bool poll_final = false;
    u8 ns = 0;
    u8 nr = 0;
    std::span<const u8> information{};

    bool poll() const { return command && poll_final; }
    bool final() const { return !command && poll_final; }
};

LinePacket build_lapm_frame(const LapmFrame& frame, bool from_originator);

// Why a received frame is not acted on. Only an unknown control field goes uncounted.
enum class LapmFrameCheck : u8 { valid, unknown, short_frame, bad_address, long_frame };

struct ReceivedLapmFrame {
    LapmFrameCheck check = LapmFrameCheck::unknown;
    LapmFrame frame{};
};

// A frame is first matched to its kind by control field, command or response and P/F, then checked: long enough to
// hold its control field, for this connection, and of a length that its kind allows.
ReceivedLapmFrame parse_lapm_frame(std::span<const u8> octets, bool from_originator);

// The information of UI frames (8.13).
namespace lapm_break {
inline constexpr u8 sequence_bit = 0x80;
inline constexpr u8 signal = 0x40;
inline constexpr u8 acknowledgement = 0x60;
inline constexpr u8 discard_data = 0x80;
inline constexpr u8 ahead_of_data = 0x40;
}  // namespace lapm_break

}  // namespace k41::controller
