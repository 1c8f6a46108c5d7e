// The framing that all messages of V.90 and V.92 share: 17 ones, then words of 16 bits, each behind a start bit of 0
// and sent lowest bit first, the last of them being a CRC over the others.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::pump {

// A message being sent, over and over.
class OutgoingFrame {
public:
    // Building it: begin, the fields in order, end.
    void begin();
    void put(u32 value, int bits);
    // Closes with the CRC and `fill` zeros, and more of them up to a multiple of `granule`.
    void end(int fill, int granule);

    int length() const { return length_; }
    u32 next_bits(int count);
    bool at_end() const { return position_ == 0; }

private:
    static constexpr int capacity = 1824;  // the longest CP, padded

    void append(u32 value, int bits);

    std::array<u32, capacity / 32> bits_{};
    int length_ = 0;
    int position_ = 0;
    u16 crc_ = 0;
};

// Reads fields from the words of a message. Past their end it reads zeros.
class WordReader {
public:
    explicit WordReader(std::span<const u16> words) : words_(words) {}

    int get(int bits);
    void skip(int bits) { position_ += bits; }
    std::span<const u16> get_words(int count);
    int words_read() const { return position_ / 16; }

private:
    std::span<const u16> words_;
    int position_ = 0;
};

struct MessageFormat {
    // How many words, without the CRC, a message has that begins with these; as many as can be told so far, and 0 if it
    // cannot be a message.
    int (*word_count)(std::span<const u16> first_words);
    int (*fill_bits)(std::span<const u16> words);  // after the CRC
};

// Finds messages in the decoded bits. A message begins with a data frame, and is padded to a whole number of them.
class MessageReceiver {
public:
    static constexpr int capacity = 2066;  // the longest CPd

    void arm(const MessageFormat& format);

    // Takes a data frame's bits. True when they complete a sound message.
    bool receive(u64 bits, int count);

    std::span<const u16> words() const { return std::span(words_).first(expected_words_); }
    int data_frames() const;  // that the last message took
    bool in_message() const { return state_ != State::hunting; }

private:
    enum class State { hunting, words, fill };

    void take(bool bit, bool could_follow_sync);
    void end_word();

    const MessageFormat* format_ = nullptr;
    State state_ = State::hunting;
    int ones_ = 0;
    int bit_in_word_ = 0;  // -1 for the start bit
    int word_count_ = 0, expected_words_ = 0;
    int fill_left_ = 0;
    int frame_bits_ = 1;
    std::array<u16, capacity> words_{};
};

}  // namespace k41::pump
