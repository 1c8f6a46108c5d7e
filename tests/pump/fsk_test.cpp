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

// The receiver's mixing in 256-bit lanes against its sample-by-sample form, on every channel's carrier and both
// shifts, from phases anywhere on the turn, with full-scale samples among the rest so that the products wrap.
TEST(Fsk, MixesTheSameInBothLaneWidths) {
    if (!test::processor_runs_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    using namespace k41::pump;
    std::mt19937 random(5);
    std::array<i16, legacy_block> block;
    for (const FskRxMode* mode :
         {&V21_RX_CH1_struct, &V21_RX_CH2_struct, &B103_RX_HIGH_struct, &V23_RX_1200_struct, &V23_RX_75_struct}) {
        for (const int shift : {15, 16}) {
            u16 phases[2] = {static_cast<u16>(random()), 0};
            phases[1] = phases[0];
            for (int blocks = 0; blocks < 20; ++blocks) {
                for (i16& x : block)
                    x = random() % 4 == 0 ? (random() % 2 ? i16{-0x8000} : i16{0x7FFF}) : i16(random());
                std::array<i16, legacy_block> mixed[2][2];
                for (const Lanes lanes : {Lanes::narrow, Lanes::wide}) {
                    const int form = lanes == Lanes::wide;
                    fsk_mix(phases[form], mode->carrier, shift, block, mixed[form][0].data(), mixed[form][1].data(),
                            lanes);
                }
                ASSERT_EQ(phases[0], phases[1]);
                ASSERT_EQ(mixed[0][0], mixed[1][0]) << "carrier " << mode->carrier << ", shift " << shift;
                ASSERT_EQ(mixed[0][1], mixed[1][1]) << "carrier " << mode->carrier << ", shift " << shift;
            }
        }
    }
}

// The receiver's low-pass over a block's outputs, four at a time in 256-bit lanes, against the one-by-one sums, for
// each speed's count of kept samples (one left over at 75 bit/s) and at full scale, where the sums wrap.
TEST(Fsk, LowPassesTheSameInBothLaneWidths) {
    if (!test::processor_runs_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    using namespace k41::pump;
    std::mt19937 random(9);
    std::array<i16, legacy_block + fsk_taps> i, q;
    for (const FskRxMode* mode : {&V21_RX_CH2_struct, &V23_RX_1200_struct, &V23_RX_75_struct}) {
        const int count = mode->skip == 0 ? legacy_block : legacy_block - legacy_block / mode->skip;
        for (int lines = 0; lines < 10; ++lines) {
            for (auto* line : {&i, &q})
                for (i16& x : *line) x = random() % 2 ? (random() % 2 ? i16{-0x8000} : i16{0x7FFF}) : i16(random());
            std::array<i32, legacy_block> sums[2][2];
            for (const Lanes lanes : {Lanes::narrow, Lanes::wide}) {
                const int form = lanes == Lanes::wide;
                fsk_low_passes(i.data(), q.data(), count, mode->taps, sums[form][0].data(), sums[form][1].data(),
                               lanes);
            }
            for (int p = 0; p < count; ++p) {
                ASSERT_EQ(sums[0][0][p], sums[1][0][p]) << "output " << p << " of " << count;
                ASSERT_EQ(sums[0][1][p], sums[1][1][p]) << "output " << p << " of " << count;
            }
        }
    }
}

}  // namespace
