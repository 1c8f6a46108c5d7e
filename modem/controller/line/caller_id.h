// Caller ID: collecting the message that the exchange sends around the first ring, and showing it on the AT port.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/line/country_record.h"

namespace k41::controller {

enum class CallerIdState : u8 { idle, start, wait_for_data, collect, present, finish };

// The first byte of an FSK message.
inline constexpr u8 single_data_message = 0x04;
inline constexpr u8 multiple_data_message = 0x80;
constexpr bool is_fsk_caller_id_type(u8 type) { return type == single_data_message || type == multiple_data_message; }

// The last message, as received.
struct CallerIdMessage {
    std::array<u8, 100> bytes{};
    u8 length = 0;

    std::span<const u8> received() const { return {bytes.data(), length}; }

    // Bytes beyond the 99th are dropped.
    void append(u8 byte) {
        if (length + 1u < bytes.size()) bytes[length++] = byte;
    }
};

inline CallerIdState caller_id_state{};
inline CallerIdFormat caller_id_format{};
inline CallerIdMessage caller_id_buffer{};

// One step of reception; runs on every pass while +VCID is on.
void acu_caller_id_bg();

// Moves what the line port has received into the buffer.
void collect_caller_id_bytes();

// Ends a reception that is under way, without showing anything.
void finish_caller_id_reception();

// Starts reception if the country sends caller ID after `trigger` and +VCID is on.
void start_caller_id_reception(CallerIdTrigger trigger);

// A ring has been counted; S1 still holds the number of rings before it.
void caller_id_ring_counted();

// The line's polarity has been reversed.
void caller_id_polarity_reversed();

// A ring burst of the kind that announces caller ID was heard.
void BurstRingDetected();

// The +VCID setting.
inline CallerIdReport get_cid_state() { return voice_caller_id; }

// Shows the stored message. A `repeat` is one asked for by +VRID.
void format_CID_msg(CallerIdReport presentation, bool repeat = false);

}  // namespace k41::controller
