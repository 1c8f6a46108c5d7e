// The three compressors: streams worked out by hand, long round trips, and corrupt input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "modem/controller/datapath/compression/mnp5.h"
#include "modem/controller/datapath/compression/v42bis.h"
#include "modem/controller/datapath/compression/v44.h"
#include "tests/datapath/octets.h"
#include "tests/support/call.h"
#include "tests/support/sample_data.h"
#include "tests/support/serial_bits.h"

namespace {

using namespace k41::controller;
using namespace test;

struct Codec {
    std::function<void(u8, CoderOutput&)> put;
    std::function<void(CoderOutput&)> flush;
    std::function<bool(u8, CoderOutput&)> expand;

    std::string encode(const std::string& text, bool then_flush = true) const {
        CoderOutput out;
        std::string stream;
        for (char c : text) put(c, out), drain(out, stream);
        if (then_flush) flush(out), drain(out, stream);
        return stream;
    }

    std::optional<std::string> decode(const std::string& stream) const {
        CoderOutput out;
        std::string text;
        for (char c : stream) {
            if (!expand(c, out)) return std::nullopt;
            EXPECT_FALSE(out.full());
            drain(out, text);
        }
        return text;
    }
};

// One end's encoder and decoder share a store. A dictionary that needs all of it goes one way, from one end to another.
Codec v42bis(u16 codewords = 2048, u8 longest = 32) {
    auto sender = std::make_shared<V42bis>();
    auto receiver = codewords > v42bis_max_codewords ? std::make_shared<V42bis>() : sender;
    if (sender == receiver) {
        EXPECT_TRUE(sender->BTInit({compress_both, codewords, longest}));
    } else {
        EXPECT_TRUE(sender->BTInit({compress_transmit, codewords, longest}));
        EXPECT_TRUE(receiver->BTInit({compress_receive, codewords, longest}));
    }
    return {[sender](u8 character, CoderOutput& out) { sender->encoder.BTEncode(character, out); },
            [sender](CoderOutput& out) { sender->encoder.BTFlush(out); },
            [receiver](u8 octet, CoderOutput& out) { return receiver->decoder.BTDecode(octet, out); }};
}

Codec v44(u16 codewords = 2048, u8 longest = 140, u16 history = 8192) {
    const V44ParameterSet parameters{0, 0, compress_both, codewords, codewords, longest, longest, history, history};
    auto encoder = std::make_shared<V44Encoder>();
    auto decoder = std::make_shared<V44Decoder>();
    encoder->InitializeEncoder(parameters);
    decoder->InitializeDecoder(parameters);
    return {std::bind_front(&V44Encoder::EncodeV44, encoder), std::bind_front(&V44Encoder::FlushV44Encoder, encoder),
            std::bind_front(&V44Decoder::DecodeV44, decoder)};
}

Codec mnp5() {
    auto encoder = std::make_shared<Mnp5Encoder>();
    auto decoder = std::make_shared<Mnp5Decoder>();
    encoder->ad_frq_tx_init();
    decoder->ad_frq_rx_init();
    return {std::bind_front(&Mnp5Encoder::ad_frq_xmt, encoder), std::bind_front(&Mnp5Encoder::ad_token_flush, encoder),
            [decoder](u8 octet, CoderOutput& out) { return decoder->ad_frq_rcv(octet, out), true; }};
}

std::vector<Codec> every_codec() {
    return {v42bis(),          v42bis(512, 6), v42bis(600, 250),   v42bis(4096),       v44(),
            v44(256, 32, 512), mnp5(),         v44(257, 255, 600), v44(2340, 46, 9360)};
}

// Fields {value, width}, least significant bit first, padded with zeros.
std::string packed(std::initializer_list<std::pair<u32, int>> fields) {
    std::string octets;
    int position = 0;
    for (auto [value, width] : fields) {
        for (int bit = 0; bit < width; ++bit) append_bit(octets, position++, value >> bit & 1);
    }
    return octets;
}

TEST(Compression, StreamsMatchThoseWorkedOutByHand) {
    const std::tuple<Codec, std::string, std::string> cases[] = {
        // The escape character goes from 00 to 33 to 66.
        {v42bis(), from_hex("00 33 00 41"), from_hex("00 01 33 01 00 41")},
        // Six ordinals, AB extended by CDE, Y, ABCDE as codeword 10, STEPUP for the FF, two ordinals, FLUSH.
        {v44(),
         "ABCDEXABCDEYABCDE\xFF"
         "AC",
         from_hex("82 84 86 88 8A B0 09 29 5B 29 F8 17 64 68 00")},
        // A codeword that the decoder has yet to make, and an extension that runs into itself.
        {v44(), "CCCCCCCCCCX",
         packed({{0, 1}, {'C', 7}, {1, 1}, {4, 6}, {2, 2}, {0, 4}, {7 - 5, 3}, {0, 1}, {'X', 7}, {1, 1}, {1, 6}})},
        // 110 000001, then eleven ones and padding.
        {mnp5(), "A", from_hex("C0 FF FF")},
        // Rank 97, rank 0 twice, the count 2, rank 98: 110100001 0000 0000 0010 110100010, and the flush.
        {mnp5(), "aaaaab", from_hex("D0 80 16 8B FF FF")},
        // The last rank has its own eleventh bit.
        {mnp5(), "\xFF", from_hex("FF DF FF")},
    };
    for (const auto& [codec, text, stream] : cases) {
        EXPECT_EQ(to_hex(codec.encode(text)), to_hex(stream));
        EXPECT_EQ(codec.decode(stream), text);
    }
}

// Both directions' dictionaries share the store, so each may have all of it, or half.
TEST(Compression, V42bisRefusesDictionariesThatDoNotFit) {
    const std::pair<V42bisParameters, bool> cases[] = {
        {{compress_both, 2048, 32}, true},      {{compress_both, 2049, 32}, false},
        {{compress_transmit, 4096, 32}, true},  {{compress_receive, 4096, 32}, true},
        {{compress_transmit, 4097, 32}, false}, {{0, 4096, 32}, true},
    };
    for (const auto& [parameters, fits] : cases) {
        V42bis coder;
        EXPECT_EQ(coder.BTInit(parameters), fits) << int{parameters.P0} << ", " << parameters.P1;
    }
}

TEST(Compression, V42bisStartsCompressingAtTheSixtyFifthCharacter) {
    const Codec codec = v42bis();
    const std::string run(64, 'a');
    EXPECT_EQ(codec.encode(run), run);
    EXPECT_EQ(to_hex(codec.encode("b")), "00 00 " + to_hex(packed({{3 + 'b', 9}, {1, 9}})));
    EXPECT_EQ(codec.encode(""), "");
}

// A codeword of exactly 2^C2 needs the wider size too, so STEPUP goes out before it. Each character of a
// stretch whose pairs are all new adds one pair, so the pairs' codewords are known; the stretch is not compressible,
// and then sending those pairs again, each doubled so that it is matched alone, returns to compressed mode and sends
// their codewords in order, up to and past the step.
TEST(Compression, V42bisStepsUpForACodewordOfExactlyTheNextSize) {
    std::string distinct_pairs;
    for (int step = 1; distinct_pairs.size() < 1200; step += 2) {
        for (int k = 0; k < 256; ++k) distinct_pairs.push_back(static_cast<char>(k * step));
    }
    for (std::size_t step_at : {512, 1024}) {
        const std::size_t pair = step_at - 259;  // each new pair's codeword follows the 256 characters and 3 controls
        std::string text = distinct_pairs.substr(0, pair + 60);
        for (std::size_t again = pair - 100; again < pair + 20; ++again) text += distinct_pairs.substr(again, 2);
        const Codec codec = v42bis();
        EXPECT_TRUE(codec.decode(codec.encode(text)) == text) << step_at;
    }
}

// Small dictionaries wrap and fill, the stretches change the mode both ways, and flushes fall anywhere.
TEST(Compression, EverythingSentIsDecodableAtEachFlush) {
    const std::string data = mixed_data(150'000, 9000);
    for (std::size_t longest_piece : {3, 300, 40'000}) {
        std::mt19937 random(longest_piece);
        int index = 0;
        for (const Codec& codec : every_codec()) {
            for (std::size_t at = 0; at < data.size();) {
                const std::string piece = data.substr(at, 1 + random() % longest_piece);
                ASSERT_TRUE(codec.decode(codec.encode(piece)) == piece) << "codec " << index << " at " << at;
                at += piece.size();
            }
            ++index;
        }
    }
}

TEST(Compression, RandomDataHardlyGrowsAndTextAfterItShrinksAgain) {
    for (const Codec& codec : {v42bis(), v44()}) {
        EXPECT_LT(codec.encode(prose(30'000)).size(), 12'000u);
        EXPECT_LT(codec.encode(random_bytes(60'000)).size(), 61'200u);
        EXPECT_LT(codec.encode(prose(60'000)).size(), 30'000u);
    }
}

TEST(Compression, CorruptStreamsAreRefused) {
    const std::string compressed_mode = from_hex("00 00");
    const std::pair<u32, int> step_up{2 << 1 | 1, 7}, ordinal{'A' << 1, 8}, codeword4{4 << 1 | 1, 7};
    const std::tuple<const char*, Codec, std::string> cases[] = {
        {"unknown command", v42bis(), from_hex("00 03")},
        {"empty entry", v42bis(), compressed_mode + packed({{259, 9}})},
        {"beyond the dictionary", v42bis(600), compressed_mode + packed({{2, 9}, {600, 10}})},
        {"too wide a codeword", v42bis(512), compressed_mode + packed({{2, 9}})},
        {"codeword with no history", v44(), packed({codeword4})},
        {"beyond the next entry", v44(), packed({ordinal, {5 << 1 | 1, 7}})},
        {"nine-bit ordinal", v44(), packed({step_up, {0, 9}, step_up, {0, 10}})},
        {"too wide a codeword", v44(256), packed({step_up, {5, 8}, {5, 9}, {1, 10}})},
        {"too long an extension", v44(256, 32), packed({ordinal, codeword4, {2, 2}, {8, 4}, {31 - 13, 5}})},
        {"unknown command", v44(), packed({{1, 7}}) + from_hex("00 03")},
    };
    for (const auto& [fault, codec, stream] : cases) EXPECT_EQ(codec.decode(stream), std::nullopt) << fault;
}

// The sanitizer build is the judge of this one.
TEST(Compression, DamagedStreamsStayInBounds) {
    std::mt19937 random(1);
    std::vector<std::string> streams;
    for (const Codec& codec : every_codec()) streams.push_back(codec.encode(mixed_data(6000, 1500)));
    for (int round = 0; round < 150; ++round) {
        auto stream = streams.begin();
        for (const Codec& codec : every_codec()) {
            std::string damaged = *stream++;
            for (int hit = 0; hit < 3; ++hit)
                damaged[random() % damaged.size()] ^= static_cast<char>(1 << random() % 8);
            codec.decode(damaged);
        }
    }
}

}  // namespace
