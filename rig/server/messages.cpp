/*
 * The builders pack fields into whole 16-bit words and pass them to framed(), which adds sync,
 * start bits and CRC. MessageReader undoes this one bit at a time: it waits for a sync, strips the
 * start bits, works out the length from the words collected so far, checks the CRC and leaves the
 * result in `ja`, `cp` or `suv` for the caller to reset. start() selects which messages are
 * expected.
 */
#include "rig/server/messages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace rig::server {
namespace {

constexpr int word = 16, sync_ones = 17;

// Where a message's bit lies among its information bits.
constexpr std::size_t at(int bit_number) { return bit_number - sync_ones - bit_number / (word + 1); }

// Rounds up: 16 bits take one word, 17 take two.
constexpr std::size_t words_for(std::size_t bits) { return (bits + word - 1) / word; }

int trellis_code(int states) { return states / 32; }

// Bit 137 has the sync's 17 bits and 8 start bits before it, or 137 / 17, so this is 112 bits,
// seven whole words.
constexpr std::size_t cp_header_bits = at(137);

unsigned mask_index(const Bits& cp, int slot) { return cp.field(at(103) + 4 * slot, 4); }

std::size_t ja_bits(const Bits& ja, bool v92) {
    // Both pattern lengths are sent less one. The 8 words added below hold 16 codes of 8 bits: the
    // segment lengths and the reference codes.
    const std::size_t patterns = words_for(ja.field(at(35), 7) + 1) + words_for(ja.field(at(43), 7) + 1);
    return word * (2 + patterns + 8 + words_for(8 * ja.field(at(18), 8)) + (v92 ? 2 : 0));
}

std::size_t cp_bits(const Bits& cp) {
    unsigned masks = 0;
    // Slots may share a mask, so the highest index tells how many were sent: indices 0, 0, 1, 1,
    // 0, 0 mean two.
    for (int slot = 0; slot < frame_slots; ++slot) masks = std::max(masks, mask_index(cp, slot) + 1);
    return cp_header_bits + ucodes * masks * (cp[at(128)] ? 2 : 1);
}

}  // namespace

Bits framed(const Bits& information, int fill) {
    const Bits body = Bits(information).put(information.crc(), word);
    // The information must fill whole words. The 0 before each word limits a run of ones inside
    // the message to 16, so 17 ones can only be a sync.
    Bits message(sync_ones, true);
    for (std::size_t i = 0; i < body.size(); i += word) message.put(0, 1).put(body.field(i, word), word);
    return message.put(0, fill);
}

Bits jd_message(std::uint32_t rates, bool sixteen_points, std::uint32_t flips) {
    constexpr int look_ahead = 1;
    const Bits jd = Bits().put(rates, 22).put(0, 6).put(sixteen_points, 1).put(sixteen_points, 1).put(look_ahead, 2);
    // The flips go in before framed() computes the CRC, so the CRC matches the altered bits.
    return framed(Bits().put(jd.field(0, 2 * word) ^ flips, 2 * word), 4);
}

Bits jp_message(double delay_in_symbols, bool eight_levels) {
    // The delay is sent in 1/65536 of a symbol: 0.25 becomes 16384.
    const auto timing = static_cast<unsigned>(delay_in_symbols * 65536);
    return framed(Bits().put(timing, 16).put(0, 12).put(1, 1).put(eight_levels, 1).put(eight_levels, 1).put(0, 1), 4);
}

Bits mp_message(const QamPlan& plan, bool acknowledge) {
    constexpr unsigned every_rate = (1 << 13) - 1;
    Bits bits;
    bits.put(0, 6)
        .put(plan.rate, 4)
        .put(0, 1)
        .put(trellis_code(plan.trellis_states), 2)
        .put(0, 1)
        .put(plan.expanded, 1);
    bits.put(acknowledge, 1).put(0, 1).put(every_rate, 15).put(0, word);
    return framed(bits, 1);
}

Bits cpd_message(const PcmPlan& plan) {
    constexpr unsigned every_section = 0b111, acknowledge = 1;
    Bits bits;
    // The frame size is sent as half its excess over 34, so 48 becomes 7 and the five bits reach
    // up to 96.
    bits.put(0, 1).put(every_section, 3).put((plan.frame_bits - 34) / 2, 5).put(trellis_code(plan.trellis_states), 2);
    bits.put(0, 4).put(acknowledge, 1).put(plan.gain_word, word);
    for (int symbol = 0; symbol < upstream_frame; ++symbol) bits.put(plan.modulus(symbol), 8);
    bits.put(0, 2 * word).put(plan.prefilter.size(), word).put(0, word);
    for (const int tap : plan.prefilter) bits.put(tap, word);
    bits.put(0, 2 * word).put(plan.points.size(), 3 * word);
    for (const int point : plan.points) bits.put(point, word);
    return framed(bits, 1);
}

Bits suvd_message(bool acknowledge, bool wants_silence) {
    return framed(Bits().put(1, 14).put(wants_silence, 1).put(acknowledge, 1), 2);
}

void MessageReader::start(bool v92, Expect what, int granule) {
    v92_ = v92;
    expect_ = what;
    granule_ = granule;
    ones_ = position_ = 0;
    // So far below zero, the count cannot make followed_by() true before a first message has
    // arrived.
    since_message_ = std::numeric_limits<int>::min();
}

void MessageReader::take(bool bit) {
    if (++since_message_ > 0) ones_since_message_ += bit;
    // More than 17 ones also count, since a signal of ones may run into the sync. The 0 is the
    // first start bit, and a sync in mid-message starts afresh.
    const bool after_sync = !bit && ones_ >= sync_ones;
    ones_ = bit ? ones_ + 1 : 0;
    if (after_sync) {
        position_ = sync_ones;
        words_.clear();
    }
    if (position_ == 0) return;

    // Multiples of 17 are start bits. A 1 in such a place means that this was no message, and the
    // reader goes back to looking for a sync.
    if (position_++ % (word + 1) != 0) {
        words_.push_back(bit);
        if (words_.size() % word == 0) end_word();
    } else if (bit) {
        position_ = 0;
    }
}

// As far as can be told from the words so far.
std::size_t MessageReader::expected_bits() const {
    if (expect_ == Expect::ja) return words_.size() < 2 * word ? 2 * word : ja_bits(words_, v92_);
    // Under V.92 the first information bit tells the one-word SUVu from a CP.
    if (v92_ && words_[at(18)]) return word;
    return words_.size() < cp_header_bits ? cp_header_bits : cp_bits(words_);
}

void MessageReader::end_word() {
    // The extra word is the CRC, and taking it in brings the CRC of an intact message to 0. Good
    // or bad, the message is over, and a bad one leaves the earlier results alone.
    if (words_.size() < expected_bits() + word) return;
    const int length = std::exchange(position_, 0);
    if (words_.crc() != 0) return;

    // Starts at minus the number of fill bits, so that the count reaches 0 on the last of them.
    // With a granule of 12, a length of 68 gives -4, and 72 gives -12.
    since_message_ = length - (length / granule_ + 1) * granule_;  // there is always some fill
    ones_since_message_ = 0;
    if (expect_ == Expect::ja)
        read_ja();
    else if (v92_ && words_[at(18)])
        suv = {.wants_silence = words_[at(32)], .acknowledge = words_[at(33)]};
    else
        read_cp();
}

void MessageReader::read_ja() {
    DilRequest dil;
    auto next = words_.begin() + 2 * word;
    for (const auto& [pattern, length_at] : {std::pair{&dil.signs, at(35)}, {&dil.training, at(43)}}) {
        pattern->assign(next, next + words_.field(length_at, 7) + 1);
        next += word * words_for(pattern->size());
    }
    // Each code takes 8 bits, of which the lowest 7 are read. `next` is captured by reference, so
    // the copies that the algorithms make of this lambda move the same position on; the reads
    // below must keep the message's order.
    const auto code = [&] { return static_cast<int>(words_.field((next += 8) - 8 - words_.begin(), 7)); };
    for (int& frames : dil.segment_frames) frames = code() + 1;
    std::ranges::generate(dil.reference, code);
    std::generate_n(std::back_inserter(dil.ucodes), words_.field(at(18), 8), code);
    ja = std::move(dil);
}

void MessageReader::read_cp() {
    CpMessage message{.for_data = words_[at(19)],
                      .rate_number = static_cast<int>(words_.field(at(v92_ ? 21 : 20), 5)),
                      .wants_silence = !v92_ && words_[at(30)],
                      .acknowledge = words_[at(33)],
                      .upstream_rates = words_.field(at(36), 13),
                      .constellation = {}};
    Constellation& constellation = message.constellation;
    // Rate number 1 means 21 bits a frame in data mode, or 28000 bit/s, and 9 bits in training.
    constellation.frame_bits = message.rate_number + (message.for_data ? 20 : 8);
    constellation.redundancy = static_cast<int>(words_.field(at(31), 2));
    // Going from the highest ucode down gives the descending order on which
    // DownstreamEncoder::peaks() relies.
    for (int slot = 0; slot < frame_slots; ++slot)
        for (int ucode = ucodes - 1; ucode >= 0; --ucode)
            if (words_[cp_header_bits + ucodes * mask_index(words_, slot) + ucode])
                constellation.ucodes[slot].push_back(ucode);
    cp = std::move(message);
}

}  // namespace rig::server
