// The frames with which two modems change their rates over the auxiliary channel, without a break in the data. A frame
// fills one superframe's 56 bits with four copies of a 14-bit word, and the receiver takes a vote.
#pragma once

#include <optional>

#include "modem/common/types.h"

namespace k41::pump {

enum class MccType : u8 { rate_request = 3, rate_update = 15, taps_request = 23, taps_update = 43 };

struct MccFrame {
    MccType type;
    u8 rate_to_answer;
    u8 rate_to_call;
    u32 taps = 0;  // a taps request has no rates: each copy carries a byte of this in their place, the lowest first

    constexpr u8& rate_to(bool calling) { return calling ? rate_to_call : rate_to_answer; }
    constexpr u8 rate_to(bool calling) const { return calling ? rate_to_call : rate_to_answer; }

    friend constexpr bool operator==(const MccFrame&, const MccFrame&) = default;
};

u64 V34MCCTxExpandFrame(MccFrame frame);

// Nothing unless three of the four copies agree on the type and on any rates.
std::optional<MccFrame> vote_mcc_frame(u64 bits);

}  // namespace k41::pump
