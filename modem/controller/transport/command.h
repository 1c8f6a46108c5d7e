// Command packets to the data pump, and the wait for their answers:
//
//     send_pkt_to_dsp(Command(DpCommandId::send_tone).word(low).word(high).byte(1));
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>

#include "modem/common/bytes.h"
#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

// A command frame under construction. What does not fit in the mailbox is dropped.
class Command {
public:
    constexpr explicit Command(DpCommandId id, std::initializer_list<u8> payload = {}) {
        frame_.id = static_cast<u8>(id);
        for (u8 value : payload) byte(value);
    }

    template <typename Value>
    constexpr Command& byte(Value value) {
        if (frame_.length < mailbox_capacity) frame_.payload[frame_.length++] = static_cast<u8>(value);
        return *this;
    }
    constexpr Command& word(u16 value) { return byte(value).byte(value >> 8); }
    constexpr Command& bytes(std::span<const u8> values) {
        for (u8 value : values) byte(value);
        return *this;
    }

    constexpr const CramMailbox& frame() const { return frame_; }

private:
    CramMailbox frame_;
};

enum class PacketWaitMode : u8 { acknowledgement, data_reply, none };
enum class SendResult : u8 { sent, mailbox_taken, mailbox_busy, no_reply };

// Sends, waits (a second at most for the mailbox and for the answer), and then serves the overlay manager.
SendResult send_pkt_to_dsp(const Command& command, PacketWaitMode wait = PacketWaitMode::acknowledgement);

// The same without the overlay manager.
SendResult SendPacketOut(const Command& command, PacketWaitMode wait = PacketWaitMode::acknowledgement);

// Overwrites whatever the mailbox holds: the last resort of a reset.
SendResult send_pkt_to_dsp_forced(const Command& command);

// The last data reply. Its payload is zero beyond its length.
inline CramMailbox dsp_response_data;

// Sends a command that is answered with data. If the pump stays silent, this is still the previous reply.
const CramMailbox& ask_dsp(const Command& command);

// Little-endian word `index` of a payload.
constexpr u16 reply_word(const CramMailbox& reply, std::size_t index) { return load_le16(&reply.payload[2 * index]); }

// The first command that the pump failed to take or to answer, until ATI20 has shown it.
inline std::optional<CramMailbox> MT_DSP_Error;

inline u16 dsp_timer = 0;  // counts down every 10 ms

// The reply dispatch's way of ending a sender's wait.
void signal_dsp_done();

}  // namespace k41::controller
