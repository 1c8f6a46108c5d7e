// V.22bis and V.32bis between bare pumps: what a tty cannot ask for, or cannot see.
#include "rig/line/channels.h"
#include "tests/support/bit_errors.h"
#include "tests/support/pump_pair.h"

namespace {

using namespace test;
using k41::raw;

constexpr PumpSetting v22{Modulation::v22, RateCode::bps1200};
constexpr PumpSetting v22bis{Modulation::v22bis, RateCode::bps2400};
constexpr PumpSetting v32{Modulation::v32, RateCode::bps9600};
constexpr PumpSetting v32bis{Modulation::v32bis, RateCode::bps14400};

// Waits out a retrain or a renegotiation that has just been asked for.
testing::AssertionResult reconnects(PumpPair& pair) {
    if (!pair.wait_until([&] { return !pair.a.connected(); }, 2_s))
        return testing::AssertionFailure() << "nothing began";
    pair.wait(700_ms);
    if (!pair.wait_until([&] { return pair.a.connected() && pair.b.connected(); }, 20_s))
        return testing::AssertionFailure() << "it never ended";
    pair.wait(1_s);
    return pair.carries_both_ways(random_bytes(1500));
}

TEST(QamCalls, UnlikeEndsAgreeOnWhatBothCan) {
    const struct {
        PumpSetting caller, answerer;
        Modulation modulation;
        RateCode rate;
    } cases[] = {
        {v22, v22bis, Modulation::v22, RateCode::bps1200},
        {v22bis, v22, Modulation::v22, RateCode::bps1200},
        {v32, v32bis, Modulation::v32, RateCode::bps9600},
        {v32bis, v32, Modulation::v32, RateCode::bps9600},
        {{.modulation = Modulation::v32bis, .rate_mask = 0b101110},
         {.modulation = Modulation::v32bis, .rate_mask = 0b010110},
         Modulation::v32bis,
         RateCode::bps7200},
    };
    for (const auto& [caller, answerer, modulation, rate] : cases) {
        PumpPair pair;
        ASSERT_TRUE(pair.connect(caller, answerer));
        pair.wait(1_s);
        for (PumpEnd* end : {&pair.a, &pair.b}) {
            EXPECT_EQ(end->modulation(), modulation);
            EXPECT_EQ(end->rate(), rate);
        }
        EXPECT_TRUE(pair.carries_both_ways(random_bytes(300)));
    }
}

TEST(QamCalls, LastOverALongLoopWithClockAndCarrierAstray) {
    for (const PumpSetting& setting : {v22, v22bis, v32bis})
        for (const double sign : {1, -1}) {
            PumpPair pair({.band = {.low_edge_hz = 300, .high_edge_hz = 3400, .roll_off_hz = 2500},
                           .clock_ppm = sign * 100,
                           .carrier_offset_hz = sign * 7});
            ASSERT_TRUE(pair.connect(setting));
            EXPECT_EQ(pair.a.rate(), setting.rate);
            pair.wait(40_s);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(1000)));
        }
}

// Each end's clock may be 100 ppm out. The calling modem's second training is too short for its timing loop to learn
// their difference again: without what it learnt in the first, it slips a symbol a few seconds into the data.
TEST(V32bis, CarriesDataWithTheClocks200PpmApart) {
    for (const double ppm : {150, 200, -150, -200})
        for (const u64 seed : {1, 2}) {
            SCOPED_TRACE(testing::Message() << ppm << " ppm, seed " << seed);
            rig::LineSettings line = default_line;
            line.clock_ppm = ppm;
            PumpPair pair(line, seed);
            ASSERT_TRUE(pair.connect(v32bis));
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(5000)));
        }
}

// Over a delay that differs across the band, S fades into S-bar instead of turning over at once; taken late, the
// reversal would put TRN's start at one end of the equaliser.
TEST(V32bis, ConnectsAndCarriesDataOnEveryTestChannel) {
    std::vector<std::pair<std::string, rig::LineSettings>> lines;
    for (const rig::TestChannel& channel : rig::test_channels) lines.emplace_back(channel.name, channel.settings);
    for (const double ms : {1.2, 1.75}) {
        rig::LineSettings line = default_line;
        line.band.delay_distortion_ms = ms;
        lines.emplace_back("default with " + std::to_string(ms) + " ms of delay distortion", line);
    }
    for (const auto& [name, line] : lines)
        for (const u64 seed : {1, 2}) {
            SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
            PumpPair pair(line, seed);
            ASSERT_TRUE(pair.connect(v32bis));
            pair.wait(1_s);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(1000)));
        }
}

// Over the worst voice-grade line the reversal of S is spread so far that each period's dip against the one before is
// shallow; at these delays it was found only where S-bar ends, 16 symbols late, and the calling modem's training on
// the answering modem's second TRN came to nothing.
TEST(V32bis, TrainsOverTheWorstVoiceGradeLineAtEachDelay) {
    for (const PumpSetting& setting : {v32, v32bis})
        for (const u64 seed : {1, 2, 7, 20}) {
            SCOPED_TRACE(testing::Message() << "modulation " << +raw(setting.modulation) << ", seed " << seed);
            rig::LineSettings line = rig::test_channel("voice-grade-worst")->settings;
            line.delay_ms += 0.07 * static_cast<double>(seed);
            PumpPair pair(line, seed);
            ASSERT_TRUE(pair.connect(setting));
            pair.wait(1_s);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(1000)));
        }
}

TEST(QamCalls, SendAtTheLevelThatWasSet) {
    for (const PumpSetting& setting : {v22bis, v32bis})
        for (const int level : {-4, -10, -15}) {
            PumpPair pair;
            pair.a.ctx().connect.txLevel = static_cast<i16>(level);
            ASSERT_TRUE(pair.connect(setting));
            pair.a.recording = true;
            pair.wait(1_s);
            // V.32's gain stops at what -5 dBm asks for, and its peaks are then just clipped.
            EXPECT_NEAR(level_dbm(pair.a.written), level - 0.5, level > -5 ? 2.5 : 0.7);
        }
}

TEST(V22bis, ConnectsOnLinesThatUpsetItsTimers) {
    // The answerer takes this noise for a carrier and trains on it; over this delay the caller would give up too soon.
    for (const rig::LineSettings& line : {rig::LineSettings{.noise_dbm = -41}, {.delay_ms = 300}})
        for (const PumpSetting& answerer : {v22, v22bis})
            for (u64 seed = 1; seed <= 4; ++seed) {
                PumpPair pair(line, seed);
                ASSERT_TRUE(pair.connect(v22bis, answerer));
                EXPECT_EQ(pair.a.rate(), answerer.rate);
                pair.wait(1_s);
                EXPECT_TRUE(pair.carries_both_ways(random_bytes(50)));
            }
}

// The answerer sends 1200 bit/s for only 500 ms after its S1. A caller that still decides among four points once 2400
// bit/s arrives trains on the wrong points, and on a poor line does not find the right ones again.
TEST(V22bis, CallerDecidesAmongSixteenPointsBeforeTheyArrive) {
    for (const rig::LineSettings& line : {default_line, rig::test_channel("voice-grade-worst")->settings})
        for (u64 seed = 15; seed <= 20; ++seed) {
            PumpPair pair(line, seed);
            std::optional<Duration> sent, deciding;
            const auto note_both = [&] {
                if (!sent && pair.b.ctx().v22.v22bTx.row_name() == std::string_view("V22bTxScr2400")) sent = pair.now();
                if (!deciding && pair.a.ctx().v22.rx.control.sixteen_points) deciding = pair.now();
                return sent && deciding && pair.a.connected() && pair.b.connected();
            };
            pair.a.connect(v22bis, true);
            pair.wait(200_ms);
            pair.b.connect(v22bis, false);
            ASSERT_TRUE(pair.wait_until(note_both, 15_s)) << "seed " << seed;
            // What the answerer sends reaches the caller's decisions some 60 ms after the line's delay: the blocks in
            // flight at both ends and the filters.
            const Duration arrival = *sent + Duration{static_cast<i64>(line.delay_ms * 1000)} + 60_ms;
            EXPECT_LT(*deciding + 20_ms, arrival) << "seed " << seed << ": " << (*deciding - *sent).milliseconds();

            for (PumpEnd* end : {&pair.a, &pair.b}) end->set_framing(k41::UrtMode::async);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(600, seed))) << "seed " << seed;
        }
}

// With 3 ms of delay distortion the answerer's band reaches the caller with its edges some three symbols apart, and
// the caller has only the answerer's half second of scrambled ones at 1200 bit/s to learn it from. Ones scrambled
// from a cleared register spend most of that on two tones by turns; whether the equaliser learnt the band from them
// came down to the block in which its training began, and so to the line's delay and the seed. One that had not
// retrained at 1200 bit/s for good, on the sixteen points that followed.
TEST(V22bis, TrainsThroughThreeMillisecondsOfDelayDistortion) {
    for (const double extra_delay_ms : {0.0, 0.4, 0.7, 1.1, 1.2, 1.5})
        for (u64 seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << extra_delay_ms << " ms more delay, seed " << seed);
            PumpPair pair(delay_distorted_line(3, extra_delay_ms), seed);
            if (!pair.connect(v22bis, v22bis, 15_s)) {
                ADD_FAILURE() << "no connection";
                continue;
            }
            EXPECT_EQ(pair.a.rate(), RateCode::bps2400);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(300, seed)));
        }
}

// Between its answer tone and its unscrambled ones the answerer is silent for the start-up's 80 ms and then for the
// block with which its hand-shake opens: 90 ms, within the 75 +- 20 ms that V.22bis allows.
TEST(V22bis, AnswererIsSilentBetweenItsToneAndItsOnes) {
    constexpr int rate = 9600, quiet = 40 * rate / 1000;
    for (const PumpSetting& answerer : {v22, v22bis}) {
        PumpPair pair;
        pair.b.recording = true;
        ASSERT_TRUE(pair.connect(v22bis, answerer));
        const std::vector<i16>& sent = pair.b.written;
        const auto sound = [](i16 x) { return x != 0; };
        // The tone ends where the first 40 ms without a sample begin.
        auto gap = std::ranges::find_if(sent, sound);
        while (gap != sent.end() && std::count(gap, std::min(gap + quiet, sent.end()), 0) < quiet) ++gap;
        ASSERT_NE(gap, sent.end());
        const double gap_ms = 1000.0 * static_cast<double>(std::find_if(gap, sent.end(), sound) - gap) / rate;
        EXPECT_NEAR(gap_ms, 90, 1.5) << raw(answerer.modulation);
    }
}

TEST(V22bis, CallerFallsBackToABell103Answerer) {
    PumpPair pair;
    ASSERT_TRUE(pair.connect(v22bis, {Modulation::bell103}));
    EXPECT_EQ(pair.a.modulation(), Modulation::bell103);
    EXPECT_TRUE(pair.carries_both_ways(random_bytes(50)));
}

TEST(V22bis, IsStillInStepAfterABurstOfNoise) {
    for (const PumpSetting& setting : {v22, v22bis})
        for (const double noise_dbm : {-30, -20, -10}) {
            PumpPair pair({.carrier_offset_hz = 3});
            ASSERT_TRUE(pair.connect(setting));
            pair.wait(2_s);
            pair.line.settings.noise_dbm = noise_dbm;
            pair.wait(noise_dbm > -20 ? 300_ms : 3_s);
            pair.line.settings.noise_dbm = default_line.noise_dbm;
            pair.wait(2_s);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(300))) << +raw(setting.modulation) << " at " << noise_dbm;
        }
}

TEST(QamCalls, EndWhenTheLineIsCut) {
    for (const PumpSetting& setting : {v22bis, v32bis}) {
        PumpPair pair;
        ASSERT_TRUE(pair.connect(setting));
        pair.line.settings.cut = true;
        EXPECT_TRUE(pair.wait_until([&] { return !pair.a.pump.carrier() && !pair.b.pump.carrier(); }, 3_s));
    }
}

// The jitter and the delay distortion would lengthen the shortest delay to their reach.
TEST(V32bis, BothEndsTurnRoundIn64SymbolsAndSoMeasureTheLine) {
    for (const double delay_ms : {0, 37, 300}) {
        PumpPair pair({.delay_ms = delay_ms, .band = {.low_edge_hz = 150, .high_edge_hz = 3750}, .jitter = {}});
        ASSERT_TRUE(pair.connect(v32bis));
        for (PumpEnd* end : {&pair.a, &pair.b})
            EXPECT_NEAR(end->ctx().v32.exchange.round_trip / 3.0, 2 * 64 + 2 * delay_ms * 2.4, 2 * 2);  // symbols
    }
}

// The far echo is 15 dB under the far modem's signal here, and turns once in 100 s. In data the canceller's taps are
// frozen: only the calling modem's far loop can follow it.
TEST(V32bis, TheCallersFarLoopFollowsAFarEchoThatTurns) {
    i32 error[2];
    for (const bool loop : {false, true}) {
        PumpPair pair({.far_echo_db = 3, .far_echo_offset_hz = 0.01});
        ASSERT_TRUE(pair.connect(v32bis));
        auto& far_loop = pair.a.ctx().v32.echo.far_loop;
        ASSERT_GT(far_loop.proportional_gain, 0);
        if (!loop) far_loop.proportional_gain = 0;
        pair.wait(20_s);
        error[loop] = pair.a.ctx().v32.rx.symbols.error_average;
    }
    EXPECT_LT(error[true], error[false] / 3) << "without the loop " << error[false] << ", with it " << error[true];
}

// The answering modem's canceller adapts at its least step from its second TRN on, against the calling modem's signal.
TEST(V32bis, TheAnswerersCancellerKeepsItsLeastStepInData) {
    PumpPair pair;
    ASSERT_TRUE(pair.connect(v32bis));
    EXPECT_EQ(pair.b.ctx().v32.echo.step, k41::pump::v32::V32EchoCanceller::least);
    EXPECT_EQ(pair.a.ctx().v32.echo.step, k41::pump::v32::V32EchoCanceller::frozen);
    pair.wait(30_s);
    EXPECT_TRUE(pair.carries_both_ways(random_bytes(1000)));
    EXPECT_EQ(pair.b.ctx().v32.retrains, 0);
}

TEST(V32bis, EitherEndRetrainsOntoALineThatHasChanged) {
    for (const double delay_ms : {10, 300}) {
        PumpPair pair({.delay_ms = delay_ms});
        ASSERT_TRUE(pair.connect(v32bis));
        for (PumpEnd* end : {&pair.a, &pair.b}) {
            pair.line.settings.near_echo_db += 1;
            pair.line.settings.loss_db += 2;
            end->pump.command(DpCommandId::retrain);
            ASSERT_TRUE(reconnects(pair));
            EXPECT_EQ(end->rate(), RateCode::bps14400);
        }
    }
}

TEST(V32bis, EitherEndRenegotiatesToWhatTheNoiseAllows) {
    const struct {
        double noise_dbm;
        RateCode rate;
    } steps[] = {{-45.3, RateCode::bps12000}, {-42, RateCode::bps9600},  {-38.5, RateCode::bps7200},
                 {-36, RateCode::bps4800},    {-68, RateCode::bps14400}, {-68, RateCode::bps14400}};
    for (const double delay_ms : {10, 300}) {
        PumpPair pair({.delay_ms = delay_ms});
        ASSERT_TRUE(pair.connect(v32bis));
        for (int turn = 0; const auto& [noise_dbm, rate] : steps) {
            pair.line.settings.noise_dbm = noise_dbm;
            pair.wait(3_s);
            (turn++ % 2 ? pair.a : pair.b).pump.command(DpCommandId::renegotiate, {raw(rate), 0});
            pair.wait_until([&] { return !pair.a.connected(); }, 2_s);
            pair.wait(2_s);
            ASSERT_TRUE(pair.a.connected() && pair.b.connected());
            EXPECT_EQ(pair.a.rate(), rate) << noise_dbm;
            EXPECT_EQ(pair.b.rate(), rate) << noise_dbm;
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(500))) << noise_dbm;
        }
        EXPECT_EQ(pair.a.ctx().v32.retrains, 0);
    }
}

struct RenegotiationStep {
    bool from_a;
    u8 capabilities;  // of the end that asks
    RateCode rate;    // that both then have
};

// Sends a stream each way, takes the steps while it flows, and compares what arrives. The stream of `length` bytes
// must outlast the steps, 1.5 s apart.
void expect_carried_across(PumpPair& pair, std::span<const RenegotiationStep> steps, u64 seed, int length) {
    const std::string bytes = random_bytes(length, seed), reversed(bytes.rbegin(), bytes.rend());
    pair.a.send(bytes);
    pair.b.send(reversed);
    for (const auto& [from_a, capabilities, rate] : steps) {
        pair.wait(1500_ms);
        PumpEnd& end = from_a ? pair.a : pair.b;
        end.pump.command(DpCommandId::set_rate_word, {capabilities, 0});
        end.pump.command(DpCommandId::renegotiate, {raw(rate), 0});
        ASSERT_TRUE(pair.wait_until([&] { return !pair.a.connected(); }, 2_s));
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.connected() && pair.b.connected(); }, 2_s));
        EXPECT_EQ(pair.a.rate(), rate);
        EXPECT_EQ(pair.b.rate(), rate);
    }
    pair.wait_until([&] { return std::min(pair.a.pump.received.size(), pair.b.pump.received.size()) >= bytes.size(); },
                    60_s);
    EXPECT_EQ(pair.a.ctx().v32.retrains + pair.b.ctx().v32.retrains, 0);
    for (const auto& [end, sent] : {std::pair{&pair.b, &bytes}, {&pair.a, &reversed}}) {
        const std::string got = end->take_received();
        EXPECT_EQ(std::ranges::mismatch(got, *sent).in1 - got.begin(), sent->size()) << "of " << got.size();
    }
}

constexpr u8 up_to_4800 = 0b10, up_to_7200 = 0b110, up_to_9600 = 0b1110, all_rates = 0b111110;

// Without error control nothing mends what a renegotiation spoils: the bytes that flow across each must arrive as they
// were sent, whichever end asks for it and whether the new rate is coded or not.
TEST(V32bis, RenegotiationsLoseAndGarbleNoBytes) {
    constexpr RenegotiationStep steps[] = {{true, up_to_4800, RateCode::bps4800},
                                           {false, all_rates, RateCode::bps4800},  // the other still offers only 4800
                                           {true, up_to_9600, RateCode::bps9600},
                                           {false, up_to_4800, RateCode::bps4800},
                                           {true, all_rates, RateCode::bps4800},
                                           {false, all_rates, RateCode::bps14400}};
    for (const u64 seed : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PumpPair pair(default_line, seed);
        ASSERT_TRUE(pair.connect(v32bis));
        pair.wait(1_s);
        expect_carried_across(pair, steps, seed, 30000);
    }
}

// The coded data's last symbols come out of the decoder only while the preamble arrives; over a line that bends and
// jitters the preamble's points, decisions traced back through them are often wrong. At 7200 bit/s this line also
// spoils a few bytes of plain data now and then, wherever they fall: the stream ends soon after the last step, which
// takes about 14 s.
TEST(V32bis, RenegotiationsKeepTheLastCodedSymbolsOverAPoorLine) {
    constexpr RenegotiationStep steps[] = {
        {true, up_to_7200, RateCode::bps7200}, {false, up_to_7200, RateCode::bps7200},
        {true, up_to_7200, RateCode::bps7200}, {false, up_to_7200, RateCode::bps7200},
        {true, up_to_7200, RateCode::bps7200}, {false, up_to_7200, RateCode::bps7200},
        {true, up_to_7200, RateCode::bps7200}, {false, up_to_7200, RateCode::bps7200}};
    rig::LineSettings line = rig::test_channel("voice-grade-worst")->settings;
    line.clicks = {};  // which spoil data wherever they fall
    for (const u64 seed : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PumpPair pair(line, seed);
        ASSERT_TRUE(pair.connect({Modulation::v32bis, RateCode::bps7200}));
        ASSERT_EQ(pair.a.rate(), RateCode::bps7200);
        pair.wait(1_s);
        expect_carried_across(pair, steps, seed, 12000);
    }
}

// After a renegotiation each end takes 23 symbols of scrambled ones between E and the data. Both ends share the number,
// so a pair of ours would agree on any other; here each end is held to 23 alone, against a far end set to take 23
// whatever the shared number is: the answerer's receiver after a transmitter that sends 23, then the caller's
// transmitter before a receiver that drops 23. The stream is synchronous, so that a symbol more or less of ones shows.
TEST(V32bis, EachEndTakes23OnesAfterARenegotiation) {
    constexpr int ones = 23;
    constexpr int adjustment = ones - k41::pump::v32::ones_after_renegotiation;
    for (const bool transmitter : {false, true}) {
        SCOPED_TRACE(transmitter ? "the transmitter's ones" : "the receiver's");
        PumpPair pair;
        ASSERT_TRUE(pair.connect(v32bis));
        // The far end's count is set as it enters the data after a renegotiation, before its first pass there can
        // have counted 23 symbols (a pass is 16).
        pair.a.watch("held", [&, last = false](k41::pump::L1Context& ctx) mutable {
            using namespace k41::pump::v32;
            if (transmitter) return std::string();
            V32Transmitter& tx = ctx.v32.tx;
            const bool data = tx.state == TxState::data && tx.signal >= RateSignal::r4;
            if (data && !last && tx.ones_left > 0) tx.ones_left += adjustment;
            last = data;
            return std::string();
        });
        pair.b.watch("held", [&, last = false](k41::pump::L1Context& ctx) mutable {
            using namespace k41::pump::v32;
            if (!transmitter) return std::string();
            V32Receiver& rx = ctx.v32.rx;
            const bool data = rx.state == RxState::data && rx.awaited >= RateSignal::r4;
            if (data && !last && rx.countdown > 0) rx.countdown += adjustment;
            last = data;
            return std::string();
        });
        for (PumpEnd* end : {&pair.a, &pair.b}) end->set_framing(k41::UrtMode::bit_sync);
        pair.wait(100_ms);
        pair.b.take_received();
        const std::string bytes = random_bytes(12000, 3);
        pair.a.send(bytes);
        for (const bool from_a : {true, false}) {
            pair.wait(1500_ms);
            (from_a ? pair.a : pair.b).pump.command(DpCommandId::renegotiate, {raw(RateCode::bps12000), 0});
            ASSERT_TRUE(pair.wait_until([&] { return !pair.a.connected(); }, 2_s));
            ASSERT_TRUE(pair.wait_until([&] { return pair.a.connected() && pair.b.connected(); }, 2_s));
        }
        pair.wait(5_s);
        EXPECT_EQ(bit_errors(bytes, pair.b.take_received()), 0u);
    }
}

TEST(V32bis, ARenegotiationWithNoRateClearsBothEndsDown) {
    PumpPair pair;
    ASSERT_TRUE(pair.connect(v32bis));
    pair.wait(1_s);
    pair.a.pump.command(DpCommandId::set_rate_word, {0, 0});
    pair.a.pump.command(DpCommandId::renegotiate, {raw(RateCode::bps4800), 0});
    EXPECT_TRUE(pair.wait_until(
        [&] {
            return pair.a.pump.status() == PumpStatus::disconnected && pair.b.pump.status() == PumpStatus::disconnected;
        },
        1_s));
}

TEST(AnalogLoopBack, ReturnsWhatIsSent) {
    constexpr PumpSetting v32_4800{Modulation::v32, RateCode::bps4800};
    for (const PumpSetting& setting : {v22, v22bis, v32_4800, v32, v32bis}) {  // V.32 at 9600 bit/s is uncoded here
        PumpBench bench;
        PumpEnd end(bench, bench.line.a, "a");
        end.pump.set_hook(true);
        end.pump.command(DpCommandId::analog_loopback, {raw(setting.rate), raw(setting.modulation), 0, 0});
        ASSERT_TRUE(bench.wait_until([&] { return end.pump.status() == PumpStatus::analog_loopback; }, 10_s));
        EXPECT_EQ(end.rate(), setting.rate);
        bench.wait(200_ms);
        end.take_received();
        end.send(all_byte_values());
        bench.wait(3_s);
        EXPECT_EQ(end.take_received(), all_byte_values());
    }
}

}  // namespace
