// Voice against spandsp's codecs and key generator, and against speech from espeak-ng.
#include <spandsp.h>

#include <cstdio>

#include "tests/voice/voice_call.h"

namespace {

using namespace test;
using k41::VoiceCodecType;
using Codes = std::vector<u8>;

Audio speech(const std::string& voice) {
    const std::string command =
        "espeak-ng --stdout -v " + voice +
        " 'You have reached the harbour office. Nobody is free to take your call just now. Please "
        "leave your name, your number and a short message after the tone, and we will ring you "
        "back. Oh, ah, eee, one two three four five six seven eight nine zero.'"
        " | sox -R -V1 -t wav - -r 8000 -t s16 - gain -6";
    Audio samples(30 * 8000);
    FILE* pipe = popen(command.c_str(), "r");
    samples.resize(fread(samples.data(), sizeof(i16), samples.size(), pipe));
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GT(samples.size(), 10 * 8000);
    return samples;
}

Codes encode(VoiceCodecType type, const Audio& samples) {
    Codes codes(samples.size());
    k41::pump::VoiceCodecState state;
    k41::pump::vceCodecInit(type).encode(state, samples, codes.data());
    return codes;
}

Audio decode(VoiceCodecType type, const Codes& codes) {
    Audio samples(codes.size());
    k41::pump::VoiceCodecState state;
    k41::pump::vceCodecInit(type).decode(state, codes.data(), samples);
    return samples;
}

TEST(VoicePeer, G711AgreesOnEveryCode) {
    for (const auto& [type, law] : {std::pair{VoiceCodecType::alaw, G711_ALAW}, {VoiceCodecType::ulaw, G711_ULAW}}) {
        Codes codes(256), expected_codes(256);
        std::iota(codes.begin(), codes.end(), 0);
        Audio levels(256);
        g711_state_t* peer = g711_init(nullptr, law);
        g711_decode(peer, levels.data(), codes.data(), 256);
        g711_encode(peer, expected_codes.data(), levels.data(), 256);
        g711_free(peer);
        EXPECT_EQ(decode(type, codes), levels);
        EXPECT_EQ(encode(type, levels), expected_codes);
    }
}

TEST(VoicePeer, FourBitAdpcmAgreesOnSpeech) {
    Audio samples = speech("en");
    samples.resize(80'000);
    const Codes codes = encode(VoiceCodecType::adpcm4, samples);
    Codes packed;
    for (std::size_t i = 0; i < codes.size(); i += 2) packed.push_back(codes[i] | codes[i + 1] << 4);

    // The peer's stream has no headers when its chunk size is not zero.
    Codes peer_packed(packed.size());
    Audio peer_samples(samples.size());
    ima_adpcm_state_t* peer = ima_adpcm_init(nullptr, IMA_ADPCM_IMA4, 1);
    ima_adpcm_encode(peer, peer_packed.data(), samples.data(), samples.size());
    ima_adpcm_init(peer, IMA_ADPCM_IMA4, 1);
    ima_adpcm_decode(peer, peer_samples.data(), packed.data(), packed.size());
    ima_adpcm_free(peer);
    EXPECT_TRUE(packed == peer_packed);
    EXPECT_TRUE(decode(VoiceCodecType::adpcm4, codes) == peer_samples);
}

// The three-bit codes have no peer: their first steps from a reset, worked by hand. The two magnitude bits stand for
// the step (7) and half of it, and a quarter of it is always added. Code 3 then raises the step to 14, and a code
// with neither magnitude bit lowers it by one place in the table, to 13.
TEST(VoiceCodecs, ThreeBitAdpcmStepsFromAReset) {
    EXPECT_EQ(encode(VoiceCodecType::adpcm3, {1000}), Codes{3});
    EXPECT_EQ(decode(VoiceCodecType::adpcm3, {3, 0, 4}), (Audio{11, 11 + 14 / 4, 14 - 13 / 4}));
    EXPECT_EQ(decode(VoiceCodecType::adpcm3, {0x0B}), Audio{11}) << "the bits above the code are not looked at";
}

TEST(VoicePeer, AllSixteenKeysAreDetected) {
    const std::string keys = "0123456789ABCD*#";
    Audio samples(keys.size() * 1600);
    dtmf_tx_state_t* generator = dtmf_tx_init(nullptr);
    dtmf_tx_set_timing(generator, 120, 80);
    dtmf_tx_put(generator, keys.c_str(), -1);
    dtmf_tx(generator, samples.data(), samples.size());
    dtmf_tx_free(generator);

    std::string expected;
    for (const char key : keys) expected += {'/', key, '~'};
    EXPECT_EQ(VoiceDesk().hear(samples).events, expected);
}

TEST(VoicePeer, SpeechIsTakenForNothing) {
    VoiceDesk desk;
    ASSERT_EQ(desk.a.command("AT+VRX"), "CONNECT");
    for (const char* voice : {"en", "en+f3", "de+m3"}) EXPECT_EQ(desk.hear(speech(voice)).events, "") << voice;
}

}  // namespace
