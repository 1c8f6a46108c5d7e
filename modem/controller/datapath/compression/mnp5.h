// MNP class 5 compression. A run becomes three characters and a count; each character then goes as a token of 4 to 11
// bits for its rank among the characters seen so far. Bits fill each octet from the most significant.
#pragma once

#include <array>

#include "modem/controller/datapath/compression/coder.h"

namespace k41::controller {

// The characters in order of how often they have come.
class Mnp5Ranking {
public:
    void reset();
    u8 rank_of(u8 character) const { return ranks_[character]; }
    u8 character_at(u8 rank) const { return table_[rank].character; }
    void count(u8 character);

private:
    struct Row {
        u8 count = 0;
        u8 character = 0;
    };
    std::array<Row, 256> table_{};
    std::array<u8, 256> ranks_{};
};

// How many equal characters have just gone by; after the third comes a count.
class Mnp5Run {
public:
    void reset() { length_ = 0; }
    bool count_follows() const { return length_ == 3; }
    u8 character() const { return character_; }

    void pass(u8 character) {
        length_ = character == character_ ? length_ + 1 : 1;
        character_ = character;
    }

private:
    u8 character_ = 0;
    int length_ = 0;
};

class Mnp5Encoder {
public:
    // The most that one more character and the end of the frame can add to it.
    static constexpr int worst_case_octets = 5;

    void ad_frq_tx_init();
    void ad_frq_xmt(u8 character, CoderOutput& out);
    void ad_token_flush(CoderOutput& out);  // ends a frame

private:
    void run_length_flush(CoderOutput& out);
    void send_token(u8 rank, CoderOutput& out);
    void ad_token_store(u32 value, int width, CoderOutput& out);

    Mnp5Ranking ranking_;
    Mnp5Run run_;
    u8 repeats_ = 0;
    u32 bits_ = 0;
    int bit_count_ = 0;
};

class Mnp5Decoder {
public:
    void ad_frq_rx_init();
    void ad_frq_rcv(u8 octet, CoderOutput& out);

private:
    void run_length_decode(u8 rank, CoderOutput& out);

    Mnp5Ranking ranking_;
    Mnp5Run run_;
    u32 token_ = 0;
    int token_bits_ = 0;
};

}  // namespace k41::controller
