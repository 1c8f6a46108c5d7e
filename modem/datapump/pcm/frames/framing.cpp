/*
 * Builds repeating messages for the transmitter, reads fields out of received words, and finds
 * messages in a stream of decoded bits. To send, begin, put and end fill bits_ in that order, and
 * next_bits then loops over it. To receive, take handles the bits one by one, and end_word asks
 * the armed MessageFormat for the length and checks the CRC.
 */
#include "modem/datapump/pcm/frames/framing.h"

#include <algorithm>

#include "modem/common/crc.h"
#include "modem/datapump/dsp/bit_fields.h"

namespace k41::pump {
namespace {

constexpr int word_bits = 16;
constexpr int group_bits = word_bits + 1;
constexpr int sync_bits = 17;

}  // namespace

void OutgoingFrame::begin() {
    length_ = position_ = 0;
    crc_ = FrameCrc::initial;
    append(~0u, sync_bits);
}

void OutgoingFrame::append(u32 value, int bits) { length_ = writeBitField(bits_.data(), length_, bits, value); }

// The sync is as long as a start bit and a word together, so start bits fall due wherever length_
// is a multiple of 17: at 17, 34, 51. The fields must add up to whole words before end, or the CRC
// would straddle a start bit.
void OutgoingFrame::put(u32 value, int bits) {
    crc_ = FrameCrc::add_bits(crc_, value, bits);
    for (; bits > 0; --bits, value >>= 1) {
        if (length_ % group_bits == 0) append(0, 1);
        append(value, 1);
    }
}

void OutgoingFrame::end(int fill, int granule) {
    put(crc_, word_bits);
    append(0, fill);
    while (length_ % granule != 0) append(0, 1);
}

u32 OutgoingFrame::next_bits(int count) {
    const u32 value = getBitsFromBuff_u32(bits_.data(), position_, count);
    position_ = (position_ + count) % length_;
    return value;
}

int WordReader::get(int bits) {
    position_ += bits;
    if (position_ > std::ssize(words_) * word_bits) return 0;
    return getBitsFromBuff_u16(words_.data(), position_ - bits, bits);
}

std::span<const u16> WordReader::get_words(int count) {
    position_ += count * word_bits;
    if (words_read() > std::ssize(words_)) return {};
    return words_.subspan(words_read() - count, count);
}

void MessageReceiver::arm(const MessageFormat& format) {
    format_ = &format;
    state_ = State::hunting;
    ones_ = 0;
}

bool MessageReceiver::receive(u64 bits, int count) {
    frame_bits_ = count;
    // The first start bit is bit 17 of a message that begins with a data frame: with 12 bits a
    // frame, bit 5 of the second.
    for (int i = 0; i < count; ++i) take(bits >> i & 1, i == sync_bits % count);
    if (state_ != State::fill || fill_left_ > 0) return false;
    state_ = State::hunting;
    return true;
}

void MessageReceiver::take(bool bit, bool could_follow_sync) {
    const bool sync = !bit && ones_ >= sync_bits && could_follow_sync;
    ones_ = bit ? std::min(ones_ + 1, sync_bits) : 0;

    if (sync) {  // the start bits keep it from occurring inside a message
        state_ = State::words;
        word_count_ = bit_in_word_ = 0;
        expected_words_ = 1;
    } else if (state_ == State::fill) {
        --fill_left_;
    } else if (state_ == State::words && bit_in_word_ < 0) {
        if (bit) state_ = State::hunting;
        bit_in_word_ = 0;
    } else if (state_ == State::words) {
        words_[word_count_] = static_cast<u16>(words_[word_count_] >> 1 | bit << (word_bits - 1));
        if (++bit_in_word_ == word_bits) end_word();
    }
}

void MessageReceiver::end_word() {
    bit_in_word_ = -1;
    const auto held = std::span(words_).first(++word_count_);
    if (word_count_ == expected_words_) {
        // Asked again whenever the known count is reached; an unchanged answer makes the next word
        // the CRC, for which the upper limit leaves room in words_.
        expected_words_ = format_->word_count(held);
        if (expected_words_ < word_count_ || expected_words_ >= capacity) state_ = State::hunting;
    } else if (word_count_ > expected_words_) {
        u16 crc = FrameCrc::initial;
        // Running the CRC over its own word too leaves 0 in a sound message.
        for (const u16 word : held) crc = FrameCrc::add_bits(crc, word, word_bits);
        state_ = crc == 0 ? State::fill : State::hunting;
        fill_left_ = format_->fill_bits(held);
    }
}

int MessageReceiver::data_frames() const {
    // The 1 is the CRC word. Three words and 3 fill bits make 17 + 68 + 3 = 88 bits, which take 5
    // frames of 20.
    const int bits = sync_bits + group_bits * (expected_words_ + 1) + format_->fill_bits(words());
    return (bits + frame_bits_ - 1) / frame_bits_;
}

}  // namespace k41::pump
