#include "modem/controller/datapath/mnp/async_framing.h"

#include <utility>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"
#include "modem/common/dle.h"

namespace k41::controller {
namespace {

constexpr u8 syn = 0x16, stx = 0x02;
using dle::escape, dle::etx;

constexpr u16 build_crc_16(u8 octet, u16 crc) { return MnpCrc::add_byte(crc, octet); }

}  // namespace

void build_async_frame(std::span<const u8> frame, AsyncFrame& out) {
    out.write(std::array{syn, escape, stx});
    for (u8 octet : frame) dle::shield(octet, [&out](u8 byte) { out.push(byte); });
    const u16 crc = build_crc_16(etx, MnpCrc::of(frame));
    out.write(std::array{escape, etx, low_byte(crc), high_byte(crc)});
}

bool AsyncDeframer::receive(u8 octet, LinePacket& packet) {
    const State state = state_;
    state_ = octet == syn ? State::syn_seen : State::hunting;  // unless the octet is the expected one

    switch (state) {
    case State::hunting: break;
    case State::syn_seen:
        if (octet == escape) state_ = State::dle_seen;
        break;
    case State::dle_seen:
        if (octet == stx) start_frame(packet);
        break;
    case State::data:
        if (octet == escape) {
            state_ = State::dle_in_data;
        } else {
            store(octet, packet);
        }
        break;
    // DLE STX cannot be data, since a DLE in the data is doubled: the frame before has lost its end (its octets that
    // follow were probably spoilt), and this one is whole.
    case State::dle_in_data:
        if (octet == escape) store(escape, packet);
        if (octet == stx) start_frame(packet);
        if (octet != etx) break;
        crc_ = build_crc_16(etx, crc_);
        state_ = State::first_check;
        break;
    case State::first_check:
        crc_ = build_crc_16(octet, crc_);
        state_ = State::second_check;
        break;
    // An overrun reported with the window that opened the frame may have taken octets of it: only the end of a frame
    // clears the mark.
    case State::second_check:
        packet.bad = std::exchange(spoiled_, false) || build_crc_16(octet, crc_) != 0;
        return true;
    }
    return false;
}

void AsyncDeframer::start_frame(LinePacket& packet) {
    packet.length = 0;
    crc_ = MnpCrc::initial;
    state_ = State::data;
}

void AsyncDeframer::store(u8 octet, LinePacket& packet) {
    spoiled_ = spoiled_ || packet.length == longest_frame;
    if (!spoiled_) packet.append(octet);
    crc_ = build_crc_16(octet, crc_);
    state_ = State::data;
}

}  // namespace k41::controller
