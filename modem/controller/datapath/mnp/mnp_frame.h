// MNP's frames (V.42 Annex A): the header's length, a type, parameters {identifier, length, value}, and in an LT the
// data. With optimisation, LT and LA carry their values bare.
#pragma once

#include <optional>

#include "modem/controller/datapath/link_types.h"
#include "modem/controller/datapath/ports/line_packet.h"

namespace k41::controller {

enum class MnpType : u8 {
    lr = 1,   // link request
    ld = 2,   // disconnect: reason, and the user's reason
    lt = 4,   // transfer: sequence
    la = 5,   // acknowledgement: sequence, credit
    ln = 6,   // attention: its own sequence, break type
    lna = 7,  // attention acknowledgement: that sequence
    lrr = 8,  // retransmission request: the missing sequence
};

// All but an LR have one or two one-octet parameters.
struct MnpFrame {
    MnpType type{};
    u8 first = 0;
    std::optional<u8> second{};
    std::span<const u8> data{};
};

LinePacket build_mnp_frame(const MnpFrame& frame, bool optimised);

// Nothing if the header or a parameter runs past its end, or a value that the type needs is missing.
std::optional<MnpFrame> parse_mnp_frame(std::span<const u8> octets);

struct MnpLrFrame {
    // The protocol level. Below this one a link has a single frame out at a time, and no breaks.
    static constexpr u8 windowed_level = 2;

    u8 service_level = windowed_level;
    MnpClass service_class{};
    bool has_serial_number = true;
    bool long_frames = false;  // more than 64 octets of data
    bool optimised = false;
    bool from_originator = false;
    bool mnp5 = false;
    bool selective_retransmit = false;
};

inline constexpr u16 mnp_short_frame_size = 64;

LinePacket build_lr(const MnpLrFrame& request);
std::optional<MnpLrFrame> empty_lr(std::span<const u8> octets);

// Cuts `ours` down to what both ends can do. False: the link must be refused.
[[nodiscard]] bool negot_mnp_parms(MnpLrFrame& ours, const MnpLrFrame& theirs);

}  // namespace k41::controller
