// The modem's codes and frames against the server's, which were written apart from them.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "modem/datapump/pcm/downstream/constellation.h"
#include "modem/datapump/pcm/downstream/decoder.h"
#include "modem/datapump/pcm/frames/downstream.h"
#include "modem/datapump/pcm/frames/upstream.h"
#include "modem/datapump/pcm/v92/encoder.h"
#include "modem/veks/veks.h"
#include "rig/server/encoder.h"

namespace {

using namespace k41::pump;
namespace server = rig::server;

TEST(PcmLaw, AgreesWithTheLibrarysCodec) {
    for (const CodecLaw law : {CodecLaw::mu, CodecLaw::a}) {
        const rig::Law servers = law == CodecLaw::mu ? rig::Law::mu : rig::Law::a;
        for (int magnitude = 0; magnitude <= 32767; magnitude += 8) {
            // The library's encoder and decoder replace the level with the one its code stands
            // for. The modem and the server must each reach that same level from the original
            // magnitude.
            i16 level = static_cast<i16>(magnitude);
            u8 octet = 0;
            (law == CodecLaw::mu ? veksLinToMuLaw_16s8u : veksLinToALaw_16s8u)(&level, &octet, 1);
            (law == CodecLaw::mu ? veksMuLawToLin_8u16s : veksALawToLin_8u16s)(&octet, &level, 1);
            ASSERT_EQ(pcm_Law(law)[ucode_of(law, magnitude)], level) << magnitude;
            ASSERT_EQ(server::level_of(servers, server::ucode_of(servers, magnitude)), level) << magnitude;
        }
    }
}

// The digital modem scrambles with 1 + x^-18 + x^-23 (V.90 5.4): each data bit is the line bit plus the line bits 18
// and 23 before it, modulo 2, whatever the frames' lengths.
TEST(PcmDescrambler, DividesByItsPolynomial) {
    std::mt19937_64 random(1);
    std::vector<u64> line, data;
    // The state is carried from frame to frame, as the polynomial reaches back over the frame
    // boundaries.
    i32 state = 0;
    while (line.size() < 4000) {
        // Lengths of 33 to 39 bits keep moving the boundaries, so a descrambler that relied on one
        // length would fail.
        const int count = 33 + static_cast<int>(random() % 7);
        const FrameBits frame{random() & ((u64{1} << count) - 1), count};
        const FrameBits plain = v90DescrambleData(state, frame);
        ASSERT_EQ(plain.count, count);
        // The lowest bit of a frame is the first on the line.
        for (int k = 0; k < count; ++k) line.push_back(frame.bits >> k & 1), data.push_back(plain.bits >> k & 1);
    }
    // The check starts at 23, the first bit with 23 line bits before it.
    for (std::size_t n = 23; n < line.size(); ++n) ASSERT_EQ(data[n], line[n] ^ line[n - 18] ^ line[n - 23]) << n;
}

TEST(PcmDecoder, InvertsTheServersEncoderWithAnyShapingAndPolarity) {
    std::mt19937_64 random(1);
    for (const int redundancy : {0, 1, 2}) {
        for (const int polarity : {1, -1}) {
            server::Constellation points{.frame_bits = 40 - redundancy, .redundancy = redundancy, .ucodes = {}};
            PerSlot<ReferencePoints> references;
            for (int slot = 0; slot < frame_slots; ++slot) {
                UcodeMask mask;
                // Each slot gets a different number of points, from 50 in slot 0 (ucodes 21 to 70)
                // to 65 in slot 5 (21 to 85), so slots that were mixed up would show.
                for (int ucode = 70 + 3 * slot; ucode > 20; --ucode)
                    mask.add(ucode), points.ucodes[slot].push_back(ucode);
                references[slot] = setReferencePointsSlot(u_LawTbl, mask);
            }
            ASSERT_TRUE(server::DownstreamEncoder::can_encode(points));
            server::DownstreamEncoder encoder(rig::Law::mu, points);
            V90Decoder decoder;
            // In each frame 34 bits choose the magnitudes and 6 - redundancy bits the signs, 40 -
            // redundancy together. The slots' sizes multiply to about 3.5e10, which is enough for
            // 2^34, about 1.7e10.
            v90DecoderInit(decoder, 34, redundancy);

            for (int frame = 0; frame < 300; ++frame) {
                // The shift keeps just frame_bits random bits, so that the decoded frame can be
                // compared whole.
                const u64 bits = random() >> (64 - points.frame_bits);
                const server::PcmFrame levels = encoder.encode(bits);
                SlicedFrame sliced;
                for (int slot = 0; slot < frame_slots; ++slot) {
                    // Points are numbered from 1 because the sign of the number carries the sign
                    // of the level, and a point 0 could not be negative.
                    const int point = nearest_index(references[slot].levels, std::abs(levels[slot])) + 1;
                    sliced[slot] = static_cast<i16>(levels[slot] * polarity < 0 ? -point : point);
                }
                const FrameBits decoded =
                    v90DescrambleData(decoder.descrambler, v90Decoder(decoder, sliced, references));
                // With the line's wires swapped, the first signs are decoded against a wrong
                // start, and the descrambler's memory of 23 bits can carry the error into the next
                // frame. Frames 0 and 1 are therefore not checked.
                const bool settled = polarity > 0 || frame > 1;
                ASSERT_TRUE(!settled || decoded.bits == bits) << redundancy << ' ' << polarity << " frame " << frame;
            }
        }
    }
}

// The frame is taken by value, so reading it to its end leaves the caller's copy where it was.
server::MessageReader read_by_server(OutgoingFrame frame, bool v92, server::MessageReader::Expect what) {
    server::MessageReader reader;
    reader.start(v92, what, 1);
    do reader.take(frame.next_bits(1));
    while (!frame.at_end());
    return reader;
}

TEST(PcmFrames, JaDescribesTheDil) {
    for (const auto& [stored_profile, length, segments] : {std::tuple{false, 1514, 122u}, {true, 240, 0u}}) {
        OutgoingFrame frame;
        copyJaDataToTxBuff(frame, v9xDILdescriptorInit(stored_profile));
        EXPECT_EQ(frame.length(), length);
        const auto ja = read_by_server(frame, false, server::MessageReader::Expect::ja).ja;
        ASSERT_TRUE(ja);
        EXPECT_EQ(ja->ucodes.size(), segments);

        int symbols = 0;
        // The length of a segment depends on the group of sixteen its ucode is in, and is counted
        // in data frames. The 36336 symbols are 6056 frames of six.
        for (const int ucode : ja->ucodes) symbols += frame_slots * ja->segment_frames[ucode / 16];
        EXPECT_EQ(symbols, stored_profile ? 0 : 36336);
    }
}

// Each further mask costs 136 bits: three masks take 292 + 2 * 136 = 564. With a second set of six
// there are twelve, 292 + 11 * 136 = 1788, so a mask is shared only within its own set.
TEST(PcmFrames, CpCarriesEachDifferentMaskOnce) {
    V9xConstellation constellation;
    constellation.mode = CpMode::data;
    constellation.rate_number = 19;
    for (const auto& [different_masks, second_set, length] :
         {std::tuple{1, false, 292}, {3, false, 564}, {6, true, 1788}}) {
        // With three different masks the slots hold 100, 101, 102, 100, 101, 102. The flag
        // second_set is subtracted as 0 or 1, which makes the received masks the same as the
        // others or different from them.
        for (int slot = 0; slot < frame_slots; ++slot) {
            constellation.masks[slot] = constellation.received_masks[slot] = {};
            constellation.masks[slot].add(100 + slot % different_masks);
            constellation.received_masks[slot].add(100 + slot % different_masks - second_set);
        }
        for (const bool v92 : {false, true}) {
            OutgoingFrame frame;
            v92 ? v92CopyCPdataToTxBuff(frame, constellation, {}, 3) : copyCPDataToTxBuff(frame, constellation, {});
            // The V.92 form is filled up to a multiple of 36 bits, so only that is checked.
            EXPECT_TRUE(v92 ? frame.length() % 36 == 0 : frame.length() == length) << frame.length();
            const auto cp = read_by_server(frame, v92, server::MessageReader::Expect::cp).cp;
            ASSERT_TRUE(cp);
            // Rate number 19 means 39 bits a frame: 39 * 8000 / 6 = 52000 bit/s.
            EXPECT_EQ(cp->constellation.frame_bits, 39);
            // The last slot must be led back to the mask it shares: with three masks, 5 % 3 = 2
            // gives 102.
            EXPECT_EQ(cp->constellation.ucodes[5], std::vector{100 + 5 % different_masks});
        }
    }
}

// Bits 31 and 32 give the sign bits of each data frame that spectral shaping takes: V.90 sends 0 or 1, and V.92 calls
// its 1 no shaping and its 2 shaping.
TEST(PcmFrames, CpCarriesTheShapingRedundancyInBits31And32) {
    for (const auto& [v92, redundancy] : {std::pair{false, 0}, {false, 1}, {true, 1}, {true, 2}}) {
        V9xConstellation constellation;
        constellation.mode = CpMode::data;
        constellation.rate_number = 19;
        constellation.redundancy = redundancy;
        for (UcodeMask& mask : constellation.masks) mask.add(100);
        constellation.received_masks = constellation.masks;
        OutgoingFrame frame;
        v92 ? v92CopyCPdataToTxBuff(frame, constellation, {}, 3) : copyCPDataToTxBuff(frame, constellation, {});

        // The bits are counted off on a copy, since the server must read the frame from its start
        // afterwards.
        OutgoingFrame sent = frame;
        for (int bit = 0; bit < 31; ++bit) sent.next_bits(1);
        EXPECT_EQ(sent.next_bits(1) | sent.next_bits(1) << 1, static_cast<u32>(redundancy)) << v92;
        const auto cp = read_by_server(frame, v92, server::MessageReader::Expect::cp).cp;
        ASSERT_TRUE(cp);
        EXPECT_EQ(cp->constellation.redundancy, redundancy) << v92;
    }
}

// The shaping filter's poles, (1 - sin w) / cos w in Q6, come from the phase-2 sine table by an integer recipe, and
// V.92's CP carries the four coefficients in bits 69-76, 77-84, 86-93 and 94-101.
TEST(PcmFrames, CpCarriesTheShapingFiltersCoefficients) {
    // At 3100 Hz the exact value is -29.50: the recipe's truncation makes it -29 (227).
    for (const auto& [hz, pole] : {std::pair{0, 64}, {200, 55}, {2000, 0}, {3100, 227}})
        EXPECT_EQ(v9xGetSpectralShapingTaps(hz, hz), (std::array<u8, 4>{64, 192, u8(pole), u8(pole)})) << hz;

    V9xConstellation constellation;
    constellation.mode = CpMode::training;
    constellation.rate_number = 19;
    constellation.redundancy = 2;
    // Two different frequencies give two different poles, so swapped coefficients would show.
    // Negative values are sent in two's complement: 192 is -64 and 227 is -29.
    constellation.shaping = v9xGetSpectralShapingTaps(200, 3100);
    for (UcodeMask& mask : constellation.masks) mask.add(100);
    constellation.received_masks = constellation.masks;
    OutgoingFrame frame;
    v92CopyCPdataToTxBuff(frame, constellation, {}, 3);
    for (int bit = 0; bit < 69; ++bit) frame.next_bits(1);
    std::array<u32, 4> sent;
    for (u32& coefficient : sent) {
        coefficient = frame.next_bits(8);
        // The first two coefficients end at bit 84 and the third starts at 86. Without this step
        // over bit 85 the last two would be read one bit early.
        if (&coefficient == &sent[1]) frame.next_bits(1);  // a start bit
    }
    EXPECT_EQ(sent, (std::array<u32, 4>{64, 192, 55, 227}));
}

// In data frames of `width` bits, after some of TRN2d.
bool received(MessageReceiver& receiver, const MessageFormat& format, const server::Bits& message, int width) {
    // Three whole frames of ones put the start of the message on a frame boundary, and the zeros
    // fill its last frame.
    server::Bits bits = server::Bits(3 * width, true).append(message);
    while (bits.size() % width) bits.push_back(false);
    receiver.arm(format);
    bool complete = false;
    // Only the answer to the last frame is kept, so the result is true only if the message is
    // completed by exactly that frame.
    for (std::size_t at = 0; at < bits.size(); at += width) complete = receiver.receive(bits.field(at, width), width);
    return complete;
}

TEST(PcmFrames, MpIsFoundOnAFrameBoundaryAndOnlyWhenSound) {
    MessageReceiver receiver;
    const server::Bits mp = server::mp_message({.rate = 12, .trellis_states = 64, .expanded = true}, true);
    // The count of frames is 86 bits rounded up to whole frames: at 20 bits, (86 + 19) / 20 = 5.
    for (int width = 9; width <= 29; ++width) {
        ASSERT_TRUE(received(receiver, mp_format, mp, width));
        EXPECT_EQ(receiver.data_frames(), (86 + width - 1) / width);
    }
    const DigitalMp fields = v90ParseMP(receiver.words());
    EXPECT_TRUE(fields.highest_rate == 12 && fields.trellis_states == 64 && fields.expanded && fields.acknowledge);

    // One bit more in front moves the message off the frame boundary, where it must not be found.
    EXPECT_FALSE(received(receiver, mp_format, server::Bits(1, true).append(mp), 20));
    // One wrong bit must be enough to reject the message, wherever it is; all but the last are
    // tried in turn.
    for (std::size_t bit = 0; bit + 1 < mp.size(); ++bit) {
        server::Bits damaged = mp;
        damaged[bit].flip();
        EXPECT_FALSE(received(receiver, mp_format, damaged, 20)) << bit;
    }
}

TEST(PcmFrames, ALongMpCarriesThePrecoder) {
    server::Bits information = server::Bits().put(1, 6).put(9, 10).put(0x1FFF << 1, 16);
    // The first six numbers are the real and imaginary parts of three coefficients in turn, so
    // -400 is the imaginary part of the second. The two 16-bit extremes show that signs survive.
    for (const int coefficient : {100, -200, 300, -400, 32767, -32768, 0}) information.put(coefficient, 16);
    MessageReceiver receiver;
    ASSERT_TRUE(received(receiver, mp_format, server::framed(information, 1), 17));
    EXPECT_EQ(receiver.data_frames(), (188 + 16) / 17);

    const DigitalMp mp = v90ParseMP(receiver.words());
    EXPECT_TRUE(mp.has_precoder && mp.highest_rate == 9 && mp.rate_mask == 0x1FFF);
    EXPECT_TRUE(mp.precoder[0].re == 100 && mp.precoder[1].im == -400 && mp.precoder[2].im == -32768);
}

// SUVd is 53 bits, and takes as many data frames as those fill: at 26 bits, three. Ed is looked for at their
// boundaries.
TEST(PcmFrames, SuvdTakesTheDataFramesOfFiftyThreeBits) {
    MessageReceiver receiver;
    // One receiver serves all widths, so arming it again must forget the message before. At 13
    // bits the count is (53 + 12) / 13 = 5.
    for (const int width : {2, 4, 13, 20, 26}) {
        ASSERT_TRUE(received(receiver, phase4_format, server::suvd_message(true, false), width)) << width;
        EXPECT_TRUE(is_suvd(receiver.words()) && acknowledges(receiver.words()));
        EXPECT_EQ(receiver.data_frames(), (53 + width - 1) / width) << width;
    }
}

TEST(PcmFrames, TheUpstreamRateIsOneThat3200BaudCarries) {
    // The answers fit bit n of the mask standing for rate n + 2. A full mask stops at 13 although
    // 15 is allowed. Bits 0, 2 and 11 are rates 2, 4 and 13, so a limit of 12 leaves 4. A limit of
    // 1 is below the lowest rate and gives 0.
    EXPECT_EQ(v90SetTxRate(0x3FFF, 15), 13);
    EXPECT_EQ(v90SetTxRate(0b1000'0000'0101, 12), 4);
    EXPECT_EQ(v90SetTxRate(0x3FFF, 1), 0);
}

// Whatever gets past the CRC and the checks must be safe to encode with; the sanitizers watch the rest.
TEST(PcmFrames, HostileCpdChangesNothingOrIsUsable) {
    const server::PcmPlan plan{36, 16, 150, {32767, -200}, {100, 300, 500, 700, 900, 1100}};
    const auto receiver = std::make_unique<MessageReceiver>();
    ASSERT_TRUE(received(*receiver, phase4_format, server::cpd_message(plan), 29));
    // The words are copied because the receiver is used again for each trial.
    const std::vector<u16> sound(receiver->words().begin(), receiver->words().end());

    std::mt19937 random(1);
    const auto state = std::make_unique<PrecoderState>();
    int accepted = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<u16> words = sound;
        // One word at a random place becomes all zeros, all ones or random, in turn.
        words[random() % words.size()] = static_cast<u16>(std::array<unsigned long, 3>{0, 0xFFFF, random()}[trial % 3]);
        // The changed word may announce another length. The message is then cut or filled to that
        // length, so that it still arrives complete and the parser gets to see it.
        if (const int count = phase4_format.word_count(words); count > 0 && count < MessageReceiver::capacity)
            words.resize(count, 0x7FFF);
        server::Bits information;
        for (const u16 word : words) information.put(word, 16);
        // A message that the receiver does not complete, or that now reads as SUVd, has no
        // parameters to parse.
        if (!received(*receiver, phase4_format, server::framed(information, 1), 29) || is_suvd(receiver->words()))
            continue;

        UpstreamParameters parameters;
        if (!parseCPd(receiver->words(), parameters)) {
            // The parameters were made new for this trial, so a gain word other than 0 would mean
            // that a refused message had left something behind.
            ASSERT_EQ(parameters.gain_word, 0);
            continue;
        }
        ++accepted;
        ASSERT_LE(parameters.frame_bits(), 72);
        ModEncoderState encoder;
        ModEncoderInit(encoder, parameters);
        // The precoder's state is shared by the trials, so the init must leave nothing of the one
        // before. The encoded samples are not compared, as running the code is the test.
        PrecoderInit(*state, parameters, 7284);
        CodMain(*state, ModEncoderMain(encoder, {1, 2, 3}));
    }
    // Too few accepted would mean that the encoder was hardly tried, and too many that the checks
    // refuse almost nothing.
    EXPECT_TRUE(accepted > 500 && accepted < 1800) << accepted;
}

// The server asks for no precoding, so this stands in for one that does: through the channel that the precoder was told
// of, each sample must be a point of its residue's class, although what is sent stays small.
TEST(PcmUpstreamEncoder, ThePrecoderCancelsAKnownChannel) {
    UpstreamParameters parameters;
    parameters.gain_word = 64;
    parameters.moduli = {8, 8, 8, 4, 8, 8, 8, 4, 8, 8, 8, 4};
    // The coefficients are in units of 1 / 16384 and have the opposite sign to the channel's:
    // -12288 is -0.75, against the channel's +0.75.
    parameters.filters[UpstreamParameters::precoder_feedback].assign(
        std::array{-12288, 4096});  // 1 + 0.75 D - 0.25 D^2
    parameters.filters[UpstreamParameters::prefilter_forward].assign(std::array{32767});
    // Point k is at 100 + 200 k, from 100 to 3100, which the check below turns back into k.
    for (int point = 0; point < 16; ++point)
        parameters.constellations[0].values[parameters.constellations[0].size++] = static_cast<i16>(100 + 200 * point);
    const auto state = std::make_unique<PrecoderState>();
    PrecoderInit(*state, parameters, 4096);

    std::mt19937 random(1);
    // The channel's memory lies outside the loop because it runs on from one frame to the next.
    double last = 0, before_last = 0;
    for (int frame = 0; frame < 100; ++frame) {
        UpstreamResidues residues;
        for (int j = 0; j < upstream_frame_symbols; ++j) residues[j] = static_cast<u8>(random() % parameters.moduli[j]);
        int j = 0;
        for (const i16 sent : CodMain(*state, residues)) {
            // This is the channel's output as a point number: an output of 500 is number 2.
            const double number = (sent + 0.75 * last - 0.25 * before_last - 100) / 200;
            before_last = std::exchange(last, sent);
            // The points of a class repeat every 8 * 200 = 1600, so one can always be reached by
            // sending at most half of that.
            ASSERT_LE(std::abs(sent), 800);
            ASSERT_NEAR(number, std::round(number), 0.01);
            // The class is the number modulo 8, so -1 is in class 7. In every fourth symbol the
            // modulus is 4 and the lowest bit is left out: 6 and 7 are both class 3.
            ASSERT_EQ((std::lround(number) & 7) >> (j % 4 == 3), residues[j]);
            ++j;
        }
    }
}

}  // namespace
