// The FSK modem in its uses, and the V.8 start-up on top of it.
#include <random>

#include "modem/datapump/lowspeed/fsk/modes.h"
#include "tests/pump/signals.h"
#include "tests/support/processor.h"

namespace {

using namespace test;
using namespace k41;
using Bytes = rig::BarePump::Bytes;

TEST(Fsk, SendsTheStandardsTonesAtTheSetLevel) {
    const struct {
        Modulation modulation;
        double call_mark, call_space, answer_mark, answer_space;
    } cases[] = {
        {Modulation::v21, 980, 1180, 1650, 1850},
        {Modulation::bell103, 1270, 1070, 2225, 2025},
        {Modulation::v23, 390, 450, 1300, 2100},
    };
    for (const auto& row : cases) {
        PumpPair pair;
        ASSERT_TRUE(pair.connect({row.modulation}));
        pair.wait(2_s);
        for (const auto& [end, mark, space] :
             {std::tuple{&pair.a, row.call_mark, row.call_space}, {&pair.b, row.answer_mark, row.answer_space}}) {
            end->recording = true;
            end->set_framing(UrtMode::bit_sync);
            pair.wait(200_ms);
            end->send(std::string(100, 0));
            pair.wait(300_ms);
            EXPECT_NEAR(dbm_at(between(end->written, 50_ms, 150_ms), mark), -10, 0.2) << mark;
            EXPECT_NEAR(dbm_at(between(end->written, 300_ms, 400_ms), space), -10, 0.2) << space;
        }
    }
}

// V.21 and V.23 want the carrier found above -43 dBm and lost below -48 dBm; our own echo is 13 dB above that.
TEST(Fsk, DetectsTheCarrierWithinTheStandardsLimits) {
    for (const Modulation modulation : {Modulation::v21, Modulation::bell103, Modulation::v23}) {
        SCOPED_TRACE(+raw(modulation));
        PumpPair pair({.loss_db = 33});
        ASSERT_TRUE(pair.connect({modulation}));
        EXPECT_TRUE(pair.carries_both_ways(std::string("\0\xFF\0\xFF", 4) + random_bytes(30)));

        pair.line.settings.loss_db = 39;
        EXPECT_TRUE(pair.wait_until([&] { return !pair.a.pump.carrier() && !pair.b.pump.carrier(); }, 3_s));
    }
}

TEST(Fsk, HalfDuplexV23CarriesDataFromTheAnswererOnly) {
    PumpPair pair;
    pair.a.connect({Modulation::v23_half_duplex}, true);
    pair.b.connect({Modulation::v23_half_duplex}, false);
    ASSERT_TRUE(pair.wait_until([&] { return pair.a.pump.carrier(); }, 10_s));

    const std::string bytes = random_bytes(100);
    pair.a.recording = true;
    for (PumpEnd* end : {&pair.a, &pair.b}) end->set_framing(UrtMode::async);
    pair.wait(500_ms);
    pair.b.send(bytes);
    pair.wait(2_s);
    EXPECT_EQ(pair.a.take_received(), bytes);
    EXPECT_LT(dbm_at(pair.a.written, 390), -80);
}

TEST(Fsk, CarriesV8bisMessagesBothWays) {
    PumpPair pair;
    for (PumpEnd* end : {&pair.a, &pair.b}) {
        end->pump.set_hook(true);
        end->pump.command(DpCommandId::connect,
                          {0, 0, static_cast<u8>(start_bit::v8bis | (end == &pair.a ? start_bit::originate : 0)), 0});
    }
    for (const auto& [from, to] : {std::pair{&pair.a, &pair.b}, {&pair.b, &pair.a}}) {
        const Bytes capabilities = {0x12, 0x89, 0x80, 0x80, 0x81, 0xC6};
        pair.wait(300_ms);
        from->pump.send(capabilities, TxWindowStatus::end_of_frame);
        ASSERT_TRUE(pair.wait_until([&] { return to->pump.carrier(); }, 100_ms));
        ASSERT_TRUE(pair.wait_until([&] { return !to->pump.carrier(); }, 1_s));

        const auto frame =
            std::ranges::find(to->pump.frames, RxWindowStatus::good_frame, &rig::BarePump::Frame::status);
        ASSERT_NE(frame, to->pump.frames.end());
        EXPECT_EQ(Bytes(frame->bytes.begin(), frame->bytes.end() - 2), capabilities);
    }
}

TEST(V8, ExchangesMenusAndStartsTheCommonModulation) {
    const rig::LineSettings lines[] = {
        default_line, {.loss_db = 0}, {.loss_db = 28, .delay_ms = 300, .clock_ppm = 100}};
    for (const rig::LineSettings& line : lines) {
        SCOPED_TRACE(line.loss_db);
        PumpPair pair(line);
        ASSERT_TRUE(pair.connect({Modulation::v34, RateCode::bps33600, StartupKind::v8_automode},
                                 {Modulation::v32bis, RateCode::bps9600, StartupKind::v8_automode}));
        EXPECT_EQ(pair.b.v8_menu_received, (Bytes{0xC1, 0x45, 0x13, 0x94}));
        EXPECT_EQ(pair.a.v8_menu_received, (Bytes{0xC1, 0x05, 0x13, 0x94}));
        EXPECT_EQ(pair.a.rate(), RateCode::bps9600);
        EXPECT_TRUE(pair.carries_both_ways(random_bytes(200)));
    }
}

TEST(V8, AnswersForFiveSecondsUnlessReturningFromHold) {
    for (const u8 flags : {u8{0}, connect_flag::reconnect}) {
        SignalBench bench;
        bench.modem.connect({Modulation::v34, RateCode::bps33600, StartupKind::v8_automode, 0, flags}, false);
        bench.wait(6_s);
        EXPECT_EQ(bench.modem.modulation(), flags ? Modulation::v34 : Modulation::v22bis);
    }
}

// The receiver's mixing in every lane width that the processor runs, against the mixing as it reads, sample by sample:
// before each sample the carrier's phase moves on by the step, and the sample times the carrier's cosine and its sine,
// shifted right, keeps its low 16 bits, newest first. On every channel's carrier and both shifts, from phases anywhere
// on the turn, with full-scale samples among the rest so that the products wrap.
TEST(Fsk, MixesInEveryLaneWidthAsSampleBySample) {
    using namespace k41::pump;
    constexpr int n = legacy_block;
    std::mt19937 random(5);
    std::array<i16, n> block;
    for (const FskRxMode* mode :
         {&V21_RX_CH1_struct, &V21_RX_CH2_struct, &B103_RX_HIGH_struct, &V23_RX_1200_struct, &V23_RX_75_struct}) {
        for (const int shift : {15, 16}) {
            const u16 start = static_cast<u16>(random());
            for (const Lanes lanes : forms_that_run(Lanes::narrow, Lanes::wide)) {
                SCOPED_TRACE(testing::Message() << "carrier " << mode->carrier << ", shift " << shift << ", "
                                                << (lanes == Lanes::wide ? "wide" : "narrow"));
                std::mt19937 samples(shift);
                u16 phase = start;
                for (int blocks = 0; blocks < 20; ++blocks) {
                    for (i16& x : block)
                        x = samples() % 4 == 0 ? (samples() % 2 ? i16{-0x8000} : i16{0x7FFF}) : i16(samples());
                    std::array<i16, n> mixed_i, mixed_q, wanted_i, wanted_q;
                    fsk_mix(phase, mode->carrier, shift, block, mixed_i.data(), mixed_q.data(), lanes);
                    for (int k = 0; k < n; ++k) {
                        const CosSin carrier = cossin(static_cast<u16>(start + (blocks * n + k + 1) * mode->carrier));
                        wanted_i[n - 1 - k] = static_cast<i16>(carrier.cos * block[k] >> shift);
                        wanted_q[n - 1 - k] = static_cast<i16>(carrier.sin * block[k] >> shift);
                    }
                    ASSERT_EQ(phase, static_cast<u16>(start + (blocks + 1) * n * mode->carrier)) << "block " << blocks;
                    ASSERT_EQ(mixed_i, wanted_i) << "block " << blocks;
                    ASSERT_EQ(mixed_q, wanted_q) << "block " << blocks;
                }
            }
        }
    }
}

// The receiver's low-pass over a block's outputs in every lane width that the processor runs, against its sums as
// they read: output p is the taps times the 64 samples from the line's sample count - 1 - p on, its low 32 bits. For
// each speed's count of kept samples (one left over at 75 bit/s) and at full scale, where the sums wrap.
TEST(Fsk, LowPassesInEveryLaneWidthAsOneByOne) {
    using namespace k41::pump;
    std::mt19937 random(9);
    std::array<i16, legacy_block + fsk_taps> lines[2];
    for (const FskRxMode* mode : {&V21_RX_CH2_struct, &V23_RX_1200_struct, &V23_RX_75_struct}) {
        const int count = mode->skip == 0 ? legacy_block : legacy_block - legacy_block / mode->skip;
        for (int filled = 0; filled < 10; ++filled) {
            for (auto& line : lines)
                for (i16& x : line) x = random() % 2 ? (random() % 2 ? i16{-0x8000} : i16{0x7FFF}) : i16(random());
            std::array<i32, legacy_block> wanted[2];
            for (int part = 0; part < 2; ++part)
                for (int p = 0; p < count; ++p) {
                    i64 sum = 0;
                    for (int t = 0; t < fsk_taps; ++t) sum += i64{lines[part][count - 1 - p + t]} * mode->taps[t];
                    wanted[part][p] = static_cast<i32>(static_cast<u32>(sum));
                }
            for (const Lanes lanes : forms_that_run(Lanes::narrow, Lanes::wide)) {
                std::array<i32, legacy_block> sums[2];
                fsk_low_passes(lines[0].data(), lines[1].data(), count, mode->taps, sums[0].data(), sums[1].data(),
                               lanes);
                for (int part = 0; part < 2; ++part)
                    for (int p = 0; p < count; ++p)
                        ASSERT_EQ(sums[part][p], wanted[part][p])
                            << (part ? "q" : "i") << " output " << p << " of " << count << ", "
                            << (lanes == Lanes::wide ? "wide" : "narrow");
            }
        }
    }
}

}  // namespace
