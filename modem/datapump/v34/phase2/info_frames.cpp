/*
 * Packs the INFO and MH frames into bits for the transmitter and unpacks the INFO frames that the
 * receiver found. A layout visits the fields in the order of the line, so the same one can drive a
 * FieldWriter or a FieldReader, and all packing ends in info_frame, which adds what surrounds the
 * fields. Unpacking starts after the sync, on bits whose CRC the receiver has checked; the INFO1
 * and INFOh readers return nothing when a value they check is out of range.
 */
#include "modem/datapump/v34/phase2/info_frames.h"

#include <algorithm>
#include <utility>

#include "modem/datapump/pcm/law.h"

namespace k41::pump {
namespace {

constexpr int offset_bits = 10;
constexpr int no_frequency_offset = (1 << offset_bits) - 1;

// Fourteen bits, shared by INFO0 and INFO0d. The order of the list is the order on the line, so a
// bit moved here moves in both.
void capabilities_layout(auto& field, auto& info) {
    for (auto* bit :
         {&info.allows_2743, &info.allows_2800, &info.allows_3429, &info.allows_3000_low, &info.allows_3000_high,
          &info.allows_3200_low, &info.allows_3200_high, &info.sends_3429, &info.power_reduction})
        field(*bit, 1);
    field(info.rate_difference, 3);
    field(info.cme, 1);
    field(info.points_1664, 1);
}

void request_layout(auto& field, auto& result) {
    field(result.high_carrier, 1);
    field(result.preemphasis, 4);
}

void result_layout(auto& field, auto& result) {
    request_layout(field, result);
    field(result.max_rate, 4);
}

void info1_head_layout(auto& field, auto& info) {
    field(info.power.minimum, 3);
    field(info.power.additional, 3);
    field(info.md_length, 7);
}

// The frames that are sent and received in the same form have one layout each, which packing and unpacking share.
constexpr auto info1c_layout = [](auto& field, auto& info) {
    info1_head_layout(field, info);
    for (auto& result : info.rates) result_layout(field, result);
    field(info.frequency_offset, offset_bits);
};

constexpr auto info1a_layout = [](auto& field, auto& info) {
    info1_head_layout(field, info);
    result_layout(field, info.result);
    field(info.symbol_rate_call_to_answer, 3);
    field(info.symbol_rate_answer_to_call, 3);
    field(info.frequency_offset, offset_bits);
};

constexpr auto infoh_layout = [](auto& field, auto& info) {
    field(info.power.minimum, 3);
    field(info.md_length, 7);
    request_layout(field, info.result);
    field(info.symbol_rate_answer_to_call, 3);
    field(info.trn_16_point, 1);
};

ChannelBitBuffer packed(const auto& info, const auto& layout) {
    FieldWriter field;
    layout(field, info);
    return info_frame(field);
}

template <class Frame>
Frame unpacked(const ChannelBitBuffer& bits, const auto& layout) {
    FieldReader field{bits};
    Frame info{};
    layout(field, info);
    return info;
}

// The reader gives ten plain bits, so the sign has to be restored: 1000 has its top bit set and
// becomes 1000 - 1024 = -24, while 511 stays 511.
i16 signed_offset(i16 bits) { return static_cast<i16>(bits >> (offset_bits - 1) ? bits - (1 << offset_bits) : bits); }

// The field has four bits, and a value past the last filter would lead outside tables such as
// preemphasis_steps.
bool has_filter(const ProbingResult& result) { return result.preemphasis < preemphasis_filters; }

// Takes the same 38 bits as INFO1a: the precoder sizes replace the power reduction, and the ucode,
// a reserved bit and the carrier replace the nine-bit result.
ChannelBitBuffer pcm_info1a(int precoder_sizes, int md_length, bool high_carrier, int symbol_rate, int offset) {
    FieldWriter field;
    field(precoder_sizes, 6);
    field(md_length, 7);
    field(training_ucode, 7);
    field.reserved(1);
    field(high_carrier, 1);
    field(symbol_rate, 3);
    field(baud_pcm, 3);
    field(offset, offset_bits);
    return info_frame(field);
}

}  // namespace

ChannelBitBuffer info_frame(FieldWriter fields) {
    ChannelBitBuffer frame;
    frame.put(info_preamble, info_preamble_bits);
    // Moved one bit at a time, since the body can be far longer than a machine word: INFO1c has 13
    // + 6 * 9 + 10 = 77 bits of fields.
    for (ChannelBitBuffer body = fields.sealed(); body.size() > 0;) frame.put(body.take(1), 1);
    frame.put(~0u, info_fill_bits);
    return frame;
}

ChannelBitBuffer PackInfo0(const Info0Frame& info) {
    FieldWriter field;
    capabilities_layout(field, info);
    // UnpackInfo0 reads these two places as the clock source, and INFO0d has the two bits in the
    // opposite order, so the three cannot share one layout.
    field(info.upstream_pcm, 1);
    field(info.short_phase2, 1);
    field(info.acknowledge, 1);
    return info_frame(field);
}

void UnpackInfo0(Info0Frame& info, const ChannelBitBuffer& bits) {
    FieldReader field{bits};
    info.raw = static_cast<u16>(bits.peek(0, 16));
    // INFO0 has no bit for 2400, which every V.34 modem supports.
    info.allows_2400 = true;
    capabilities_layout(field, info);
    field(info.clock_source, 2);
    field(info.acknowledge, 1);
}

void UnpackInfo0d(Info0Frame& info, const ChannelBitBuffer& bits) {
    FieldReader field{bits};
    info.raw = static_cast<u16>(bits.peek(0, 16));
    capabilities_layout(field, info);
    field(info.short_phase2, 1);
    field(info.upstream_pcm, 1);
    field(info.acknowledge, 1);
    field(info.nominal_power, 4);
    field(info.max_power, 5);
    field(info.power_at_codec, 1);
    field(info.a_law, 1);
    field(info.upstream_3429, 1);
}

ChannelBitBuffer pack_info1c(const Info1cFrame& info) { return packed(info, info1c_layout); }

std::optional<Info1cFrame> unpack_info1c(const ChannelBitBuffer& bits, bool both_v92) {
    auto info = unpacked<Info1cFrame>(bits, info1c_layout);
    info.frequency_offset = signed_offset(info.frequency_offset);
    // 3429 has one carrier, so its carrier bit is free to mean PCM upstream. It is taken out here,
    // and the carrier is set to a fixed value.
    if (both_v92) info.upstream_pcm = std::exchange(info.rates[baud_3429].high_carrier, true);
    if (!std::ranges::all_of(info.rates, has_filter)) return {};
    return info;
}

ChannelBitBuffer pack_info1a(const Info1aFrame& info) { return packed(info, info1a_layout); }

std::optional<Info1aFrame> unpack_info1a(const ChannelBitBuffer& bits) {
    auto info = unpacked<Info1aFrame>(bits, info1a_layout);
    info.frequency_offset = signed_offset(info.frequency_offset);
    // The other direction is not checked, as it may hold baud_pcm.
    if (!has_filter(info.result) || info.symbol_rate_call_to_answer >= v34_symbol_rates) return {};
    return info;
}

ChannelBitBuffer pack_infoh(const InfoHFrame& info) { return packed(info, infoh_layout); }

std::optional<InfoHFrame> unpack_infoh(const ChannelBitBuffer& bits) {
    const auto info = unpacked<InfoHFrame>(bits, infoh_layout);
    if (!has_filter(info.result) || info.symbol_rate_answer_to_call >= v34_symbol_rates) return {};
    return info;
}

ChannelBitBuffer pack_info1a_v90(int md_length, bool high_carrier, int symbol_rate, int frequency_offset) {
    return pcm_info1a(0, md_length, high_carrier, symbol_rate, frequency_offset);
}

ChannelBitBuffer pack_info1a_v92() {
    constexpr int largest_filters = 0b11'11'11;
    constexpr int md_length = 12;
    // PCM both ways: the symbol rate field holds baud_pcm too, where pack_info1a_v90 puts the rate
    // it is given.
    return pcm_info1a(largest_filters, md_length, false, baud_pcm, no_frequency_offset);
}

ChannelBitBuffer PackMH(MhFrame value) {
    FieldWriter field;
    field(value, 8);
    return info_frame(field);
}

}  // namespace k41::pump
