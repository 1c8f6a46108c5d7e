/*
 * Converts between a LapmFrame and the octets of a line packet. In both directions from_originator
 * tells who sent the frame, not which end is running the code, because the C/R bit depends on the
 * sender. Building encodes the fields as they are given and checks nothing, while parsing settles
 * the control field first and then looks the frame up in one table, which also holds the length
 * limits. A parsed frame's information is a view into the octets passed in, so they must outlive
 * it.
 */
#include "modem/controller/datapath/lapm/lapm_frame.h"

#include <algorithm>

namespace k41::controller {
namespace {

constexpr u8 address_extension = 0x01;  // with DLCI 0
constexpr u8 command_response_bit = 0x02;
constexpr u8 unnumbered_poll_final = 0x10;

// The C/R bit is set in the originator's commands and in the responses to them.
constexpr u8 address(bool command, bool from_originator) {
    // The originator's command gives 0x03 and its response 0x01; from the other end a command
    // gives 0x01 and a response 0x03.
    return address_extension | (command == from_originator ? command_response_bit : 0);
}

enum class Role : u8 { command, response, either };

struct LapmFrameClass {
    LapmControl control;
    Role role;
    bool may_poll;
    u16 least, most;  // octets of information
};

constexpr u16 any = LinePacket::capacity;

// clang-format off
constexpr LapmFrameClass cmd_table[] = {
    {LapmControl::information, Role::command,  true,  0, any},
    {LapmControl::rr,          Role::either,   true,  0, 0},
    {LapmControl::rnr,         Role::either,   true,  0, 0},
    {LapmControl::rej,         Role::either,   true,  0, 0},
    {LapmControl::srej,        Role::either,   false, 0, 0},
    {LapmControl::sabme,       Role::command,  true,  0, 0},
    {LapmControl::disc,        Role::command,  true,  0, 0},
    {LapmControl::dm,          Role::response, true,  0, 0},
    {LapmControl::ua,          Role::response, true,  0, 0},
    {LapmControl::frmr,        Role::response, true,  5, 5},
    {LapmControl::xid,         Role::either,   false, 1, any},
    {LapmControl::ui,          Role::command,  true,  2, 3},
    {LapmControl::ui,          Role::response, true,  1, 1},
    {LapmControl::test,        Role::either,   false, 0, any},
};
// clang-format on

bool belongs_to(const LapmFrame& frame, const LapmFrameClass& kind) {
    // A kind is ruled out only by the opposite role, so Role::either passes both ways. P/F is part
    // of the match: an SREJ with the bit set fits no row and ends up unknown.
    return frame.control == kind.control && kind.role != (frame.command ? Role::response : Role::command) &&
           (kind.may_poll || !frame.poll_final);
}

bool fits(const LapmFrame& frame, const LapmFrameClass& kind) {
    return frame.information.size() >= kind.least && frame.information.size() <= kind.most;
}

}  // namespace

LinePacket build_lapm_frame(const LapmFrame& frame, bool from_originator) {
    LinePacket packet;
    packet.append(address(frame.command, from_originator));
    if (is_numbered(frame.control)) {
        packet.append(frame.control == LapmControl::information ? static_cast<u8>(frame.ns << 1) : raw(frame.control));
        packet.append(static_cast<u8>(frame.nr << 1 | frame.poll_final));
    } else {
        packet.append(raw(frame.control) | (frame.poll_final ? unnumbered_poll_final : 0));
    }
    packet.append(frame.information);
    return packet;
}

ReceivedLapmFrame parse_lapm_frame(std::span<const u8> octets, bool from_originator) {
    using enum LapmFrameCheck;
    if (octets.size() < 2) return {short_frame};
    // The whole octet is compared, so an address with a wrong DLCI passes as a response here and
    // is refused only after the table lookup.
    LapmFrame frame{.control = LapmControl{octets[1]}, .command = octets[0] == address(true, from_originator)};

    if (is_numbered(frame.control)) {
        if (octets.size() < 3) return {short_frame};
        // Bit 0 clear means that the other seven bits are N(S), which must be taken out before the
        // lookup. S frames keep their octet unchanged.
        if ((octets[1] & 1) == 0) {
            frame.control = LapmControl::information;
            frame.ns = octets[1] >> 1;
        }
        frame.nr = octets[2] >> 1;
        frame.poll_final = octets[2] & 1;
        frame.information = octets.subspan(3);
    } else {
        // P/F sits inside the control octet here and would spoil the lookup: 0x7F becomes SABME,
        // 0x6F, with the bit set.
        frame.control = LapmControl{static_cast<u8>(octets[1] & ~unnumbered_poll_final)};
        frame.poll_final = octets[1] & unnumbered_poll_final;
        frame.information = octets.subspan(2);
    }

    const auto kind = std::ranges::find_if(cmd_table, [&](const auto& kind) { return belongs_to(frame, kind); });
    if (kind == std::end(cmd_table)) return {unknown};
    if ((octets[0] & ~command_response_bit) != address_extension) return {bad_address};
    // This also covers information that is too short, such as an FRMR with 4 octets.
    if (!fits(frame, *kind)) return {long_frame};
    return {valid, frame};
}

}  // namespace k41::controller
