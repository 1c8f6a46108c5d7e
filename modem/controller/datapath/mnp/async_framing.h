// MNP's framing for start-stop characters: SYN DLE STX, the frame with each DLE doubled, DLE ETX, and a CRC-16 of the
// frame and the ETX. Every MNP link starts in it, and service class 2 stays there.
#pragma once

#include "modem/common/ring.h"
#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

using AsyncFrame = Ring<u8, 2 * LinePacket::capacity + 7>;

void build_async_frame(std::span<const u8> frame, AsyncFrame& out);

class AsyncDeframer {
public:
    static constexpr u16 longest_frame = 266;

    // True when the octet ends a frame, which is then in `packet`, marked good or bad.
    bool receive(u8 octet, LinePacket& packet);

    bool inside_frame() const { return state_ >= State::data; }
    void spoil_frame() { spoiled_ = true; }
    void restart() { state_ = State::hunting; }

private:
    enum class State : u8 { hunting, syn_seen, dle_seen, data, dle_in_data, first_check, second_check };

    void start_frame(LinePacket& packet);
    void store(u8 octet, LinePacket& packet);

    State state_ = State::hunting;
    u16 crc_ = 0;
    bool spoiled_ = false;
};

}  // namespace k41::controller
