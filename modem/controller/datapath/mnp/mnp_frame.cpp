/*
 * Turns MNP frames into octets and back, and settles which options a link will use. Building and
 * parsing share one layout: a length octet, the type, the header's fields, then any data, so
 * parsing finds where the header ends before it reads inside. An LR goes its own way because its
 * first field is a bare service level: parse_mnp_frame only recognises it, and empty_lr reads the
 * same octets again for its contents. negot_mnp_parms then cuts this end's settings down in place,
 * and an answerer builds its reply from them afterwards. No state is kept between calls.
 */
#include "modem/controller/datapath/mnp/mnp_frame.h"

#include "modem/common/bytes.h"
#include "modem/controller/datapath/compression/v42bis.h"

namespace k41::controller {
namespace {

using Octets = std::span<const u8>;

enum Identifier : u8 { first_id = 1, second_id = 2 };

enum LrIdentifier : u8 {
    serial_number = 1,
    service_class = 2,
    credit = 3,
    data_size = 4,
    optimisation = 8,
    mnp5 = 9,
    mnp10_features = 12,
    mnp10_levels = 13,
    v42bis = 14,
    selective_retransmit = 0xC4,
};

enum OptimisationBit : u8 { long_frames_bit = 0x01, bare_headers_bit = 0x02, originator_bit = 0x80 };

constexpr u8 credit_allocation = 15;

void append_parameter(LinePacket& packet, u8 id, std::initializer_list<u8> value) {
    packet.append(std::array{id, static_cast<u8>(value.size())});
    packet.append(value);
}

// The length leaves out its own octet, and data must not be in the packet yet: a bare LT header of
// three octets gets 2.
void close_header(LinePacket& packet) { packet.octets[0] = static_cast<u8>(packet.length - 1); }

// What follows the type octet in the header.
std::optional<Octets> header_fields(Octets frame) {
    // The length counts the type, so 0 is too small, and it must end inside the frame. With {2, 4,
    // 7, ...} the one field is 7 and data starts at index 3.
    if (frame.size() < 2 || frame[0] == 0 || frame[0] >= frame.size()) return std::nullopt;
    return frame.subspan(2, frame[0] - 1);
}

// False if a parameter is cut short, or `take` refuses one.
template <class Take>
bool for_each_parameter(Octets fields, Take take) {
    while (!fields.empty()) {
        // The test for two octets comes first because the subtraction is unsigned and would wrap.
        // Parameters before a bad one have already been taken, so on false the result is only
        // partly filled.
        if (fields.size() < 2 || fields.size() - 2 < fields[1]) return false;
        if (!take(fields[0], fields.subspan(2, fields[1]))) return false;
        fields = fields.subspan(2 + fields[1]);
    }
    return true;
}

// V.42bis is never used over MNP, but an offer must still make sense.
bool v42bis_offer_is_valid(Octets value) {
    return !value.empty() && (value.size() < 3 || load_be16(&value[1]) >= v42bis_min_codewords) &&
           (value.size() < 4 || value[3] >= v42bis_min_string);
}

// Cases that break out must have exactly one octet: an empty value reads as 0 here and is refused
// at the end. The others return their own verdict, and data_size is passed over like an unknown
// identifier.
bool read_lr_parameter(MnpLrFrame& request, u8 id, Octets value) {
    const u8 octet = value.empty() ? 0 : value[0];
    switch (id) {
    case serial_number: request.has_serial_number = true; return true;
    case mnp10_features:
    case mnp10_levels: return !value.empty();
    case v42bis: return v42bis_offer_is_valid(value);
    case service_class: request.service_class = MnpClass{octet}; break;
    case credit: break;  // each LA gives the credit that counts
    case mnp5: request.mnp5 = octet != 0; break;
    case selective_retransmit: request.selective_retransmit = octet != 0; break;
    case optimisation:
        request.long_frames = octet & long_frames_bit;
        request.optimised = octet & bare_headers_bit;
        request.from_originator = octet & originator_bit;
        break;
    default: return true;
    }
    return value.size() == 1;
}

}  // namespace

// For sequence 7 and credit 8, a bare LA is {3, 5, 7, 8}; otherwise it is {7, 5, 1, 1, 7, 2, 1,
// 8}.
LinePacket build_mnp_frame(const MnpFrame& frame, bool optimised) {
    const bool bare = optimised && (frame.type == MnpType::lt || frame.type == MnpType::la);
    LinePacket packet;
    packet.assign({0, raw(frame.type)});
    const auto append = [&](u8 id, u8 value) { bare ? packet.append(value) : append_parameter(packet, id, {value}); };
    append(first_id, frame.first);
    if (frame.second) append(second_id, *frame.second);
    close_header(packet);
    packet.append(frame.data);
    return packet;
}

std::optional<MnpFrame> parse_mnp_frame(std::span<const u8> octets) {
    const auto fields = header_fields(octets);
    if (!fields) return std::nullopt;
    // The data is a view into `octets`, which must outlive the returned frame.
    MnpFrame frame{.type = MnpType{octets[1]}, .data = octets.subspan(2 + fields->size())};
    if (frame.type == MnpType::lr) return frame;

    // The two forms cannot be mistaken for each other: a parameter takes three octets.
    std::optional<u8> first;
    if (frame.type == MnpType::lt && fields->size() == 1) {
        first = fields->front();
    } else if (frame.type == MnpType::la && fields->size() == 2) {
        first = fields->front();
        frame.second = fields->back();
    } else if (!for_each_parameter(*fields, [&](u8 id, Octets value) {
                   if (id == first_id && value.size() == 1) first = value[0];
                   if (id == second_id && value.size() == 1) frame.second = value[0];
                   return true;
               })) {
        return std::nullopt;
    }

    const bool needs_second = frame.type == MnpType::la || frame.type == MnpType::ln;
    // Mnp dereferences the second value of an LA or LN unchecked and relies on this test. An LD
    // may lack its reason, which then reads as 255.
    if ((!first && frame.type != MnpType::ld) || (needs_second && !frame.second)) return std::nullopt;
    frame.first = first.value_or(UINT8_MAX);
    return frame;
}

LinePacket build_lr(const MnpLrFrame& request) {
    const u8 options = (request.long_frames ? long_frames_bit : 0) | (request.optimised ? bare_headers_bit : 0) |
                       (request.from_originator ? originator_bit : 0);
    LinePacket packet;
    packet.assign({0, raw(MnpType::lr), request.service_level});
    append_parameter(packet, serial_number, {1, 0, 0, 0, 0, 0xFF});
    // The class is left out when it is the default, which is also what empty_lr assumes when it
    // finds none.
    if (request.service_class != MnpClass{}) append_parameter(packet, service_class, {raw(request.service_class)});
    append_parameter(packet, credit, {credit_allocation});
    append_parameter(packet, data_size, {low_byte(mnp_short_frame_size), high_byte(mnp_short_frame_size)});
    append_parameter(packet, optimisation, {options});
    if (request.mnp5) append_parameter(packet, mnp5, {1});
    if (request.selective_retransmit) append_parameter(packet, selective_retransmit, {1});
    close_header(packet);
    return packet;
}

std::optional<MnpLrFrame> empty_lr(std::span<const u8> octets) {
    const auto fields = header_fields(octets);
    if (!fields || fields->empty()) return std::nullopt;
    // The serial number is presumed missing until read, so that negotiation can refuse an LR
    // without one.
    MnpLrFrame request{.service_level = fields->front(), .has_serial_number = false};
    const auto read = [&](u8 id, Octets value) { return read_lr_parameter(request, id, value); };
    return for_each_parameter(fields->subspan(1), read) ? std::optional(request) : std::nullopt;
}

bool negot_mnp_parms(MnpLrFrame& ours, const MnpLrFrame& theirs) {
    // An answer may lower what the originator asked for but not raise it, while an answerer simply
    // takes the minimum: level 2 here against 1 there gives 1. Refusal comes before `ours` is
    // touched.
    const bool asks_for_more = theirs.service_level > ours.service_level || theirs.service_class > ours.service_class;
    if (!theirs.has_serial_number || (ours.from_originator && asks_for_more)) return false;
    ours.service_level = std::min(ours.service_level, theirs.service_level);
    ours.service_class = std::min(ours.service_class, theirs.service_class);
    ours.long_frames &= theirs.long_frames;
    ours.optimised &= theirs.optimised;
    ours.mnp5 &= theirs.mnp5;
    ours.selective_retransmit &= theirs.selective_retransmit;
    return true;
}

}  // namespace k41::controller
