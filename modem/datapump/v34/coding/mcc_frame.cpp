/*
 * Packs a rate change into one 64-bit value and recovers it by vote. Both directions share one
 * layout: the type lowest in each word, then either two rates or one byte of the taps. The upper
 * eight bits stay zero.
 */
#include "modem/datapump/v34/coding/mcc_frame.h"

#include <algorithm>
#include <array>

namespace k41::pump {
namespace {

constexpr int copies = 4;
constexpr int type_bits = 6;
constexpr int rate_bits = 4;
constexpr int word_bits = type_bits + 2 * rate_bits;

// A value held by three of the four copies must be in one of the first two, so no other candidate
// needs counting.
std::optional<u8> vote(u64 bits, int position, int width) {
    std::array<u8, copies> values{};
    for (int i = 0; i < copies; ++i) values[i] = bits >> (i * word_bits + position) & ((1 << width) - 1);
    for (const u8 candidate : {values[0], values[1]})
        if (std::ranges::count(values, candidate) >= copies - 1) return candidate;
    return {};
}

// Each copy holds a different byte here, so there is nothing to vote on.
u32 taps_in(u64 bits) {
    u32 taps = 0;
    for (int i = 0; i < copies; ++i) taps |= static_cast<u32>(bits >> (i * word_bits + type_bits) & 0xFF) << 8 * i;
    return taps;
}

}  // namespace

u64 V34MCCTxExpandFrame(MccFrame frame) {
    // Rates 3 and 5 make 0x53; with type 3 the word is 0x53 << 6 | 3 = 0x14C3.
    const u32 rates = (frame.rate_to_answer & 15) | (frame.rate_to_call & 15) << rate_bits;
    u64 bits = 0;
    for (int i = 0; i < copies; ++i) {
        const u64 payload = frame.type == MccType::taps_request ? frame.taps >> 8 * i & 0xFF : rates;
        bits |= (raw(frame.type) | payload << type_bits) << i * word_bits;
    }
    return bits;
}

std::optional<MccFrame> vote_mcc_frame(u64 bits) {
    const auto type = vote(bits, 0, type_bits);
    if (type == raw(MccType::taps_request)) return MccFrame{MccType::taps_request, 0, 0, taps_in(bits)};
    const auto to_answer = vote(bits, type_bits, rate_bits);
    const auto to_call = vote(bits, type_bits + rate_bits, rate_bits);
    if (!type || !to_answer || !to_call) return {};
    return MccFrame{static_cast<MccType>(*type), *to_answer, *to_call};
}

}  // namespace k41::pump
