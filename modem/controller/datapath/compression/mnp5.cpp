/*
 * Turns characters into tokens of varying length and back, with a ranking that encoder and decoder
 * each update in the same way. Both look up a rank before they count its character, and both keep
 * repeat counts out of the ranking, so the tables stay equal without being sent.
 */
#include "modem/controller/datapath/compression/mnp5.h"

#include <bit>
#include <utility>

namespace k41::controller {
namespace {

// A token is a header, the position of the rank's highest bit, and the bits below that one. Ten ones take an eleventh
// bit, which tells the last rank from the end of a frame.
constexpr int header_bits = 3;
constexpr u32 ten_ones = 0x3FF;
constexpr int longest_token = 11;
constexpr u32 flush_token = ten_ones << 1 | 1;
constexpr u8 last_rank = 255;

constexpr u8 most_repeats = 250;
constexpr u8 highest_count = 255;

// Headers 0 and 1 both have one body bit: ranks 0 and 1 go as 000 0 and 000 1, ranks 2 and 3 as
// 001 0 and 001 1.
constexpr int body_bits(int header) { return std::max(header, 1); }

}  // namespace

void Mnp5Ranking::reset() {
    for (int rank = 0; rank <= last_rank; ++rank) {
        ranks_[rank] = static_cast<u8>(rank);
        table_[rank] = {0, ranks_[rank]};
    }
}

void Mnp5Ranking::count(u8 character) {
    u8& rank = ranks_[character];
    ++table_[rank].count;
    // `rank` refers into `ranks_`, so the loop updates it in place. Equal counts are not
    // overtaken: the first character seen goes to rank 0, and a different one after it stops at
    // rank 1.
    for (; rank > 0 && table_[rank - 1].count < table_[rank].count; --rank) {
        ++ranks_[table_[rank - 1].character];
        std::swap(table_[rank - 1], table_[rank]);
    }
    // The top row has the highest count, so testing it alone keeps every count from overflowing.
    // Halving preserves the order.
    if (table_[0].count == highest_count) {
        for (Row& row : table_) row.count /= 2;
    }
}

void Mnp5Encoder::ad_frq_tx_init() {
    ranking_.reset();
    run_.reset();
    repeats_ = 0;
    bit_count_ = 0;
}

void Mnp5Encoder::ad_frq_xmt(u8 character, CoderOutput& out) {
    if (run_.count_follows() && character == run_.character()) {
        // Five equal characters go as three tokens and a count of 2; exactly three still need a
        // count of 0.
        if (++repeats_ == most_repeats) run_length_flush(out);
        return;
    }
    run_length_flush(out);
    send_token(ranking_.rank_of(character), out);
    ranking_.count(character);
    run_.pass(character);
}

void Mnp5Encoder::ad_token_flush(CoderOutput& out) {
    run_length_flush(out);
    // On an octet boundary no flush token goes out, so the run is kept here just as the decoder
    // keeps its own.
    if (bit_count_ == 0) return;
    ad_token_store(flush_token, longest_token, out);
    // With 3 bits pending, the flush token makes 14; one octet leaves, and the other 6 bits take 2
    // ones.
    const int padding = -bit_count_ & 7;
    ad_token_store((1u << padding) - 1, padding, out);
    run_.reset();
}

void Mnp5Encoder::run_length_flush(CoderOutput& out) {
    if (!run_.count_follows()) return;
    send_token(std::exchange(repeats_, 0), out);
    run_.reset();
}

void Mnp5Encoder::send_token(u8 rank, CoderOutput& out) {
    const int header = static_cast<int>(std::bit_width(rank | 1u)) - 1;
    const int width = body_bits(header);
    ad_token_store(header, header_bits, out);
    ad_token_store(rank & ((1u << width) - 1), width, out);
    if (rank == last_rank) ad_token_store(0, 1, out);
}

void Mnp5Encoder::ad_token_store(u32 value, int width, CoderOutput& out) {
    bits_ = bits_ << width | value;
    for (bit_count_ += width; bit_count_ >= 8; bit_count_ -= 8) out.push(static_cast<u8>(bits_ >> (bit_count_ - 8)));
}

void Mnp5Decoder::ad_frq_rx_init() {
    ranking_.reset();
    run_.reset();
    token_ = 0;
    token_bits_ = 0;
}

void Mnp5Decoder::ad_frq_rcv(u8 octet, CoderOutput& out) {
    for (int bit = 7; bit >= 0; --bit) {
        token_ = token_ << 1 | (octet >> bit & 1);
        // Ten ones are ambiguous until the next bit: 0 makes them the last rank, 1 the flush
        // token.
        if (++token_bits_ <= header_bits || token_ == ten_ones) continue;
        const int header = static_cast<int>(token_ >> (token_bits_ - header_bits));
        const int width = body_bits(header);
        if (token_bits_ < header_bits + width) continue;

        const u32 token = std::exchange(token_, 0);
        const bool is_longest = std::exchange(token_bits_, 0) == longest_token;
        if (token == flush_token) return run_.reset();
        const u32 body = token & ((1u << width) - 1);
        run_length_decode(is_longest ? last_rank : static_cast<u8>(header == 0 ? body : 1u << header | body), out);
    }
}

void Mnp5Decoder::run_length_decode(u8 rank, CoderOutput& out) {
    if (run_.count_follows()) {
        for (int repeat = 0; repeat < rank; ++repeat) out.push(run_.character());
        return run_.reset();
    }
    const u8 character = ranking_.character_at(rank);
    ranking_.count(character);
    run_.pass(character);
    out.push(character);
}

}  // namespace k41::controller
