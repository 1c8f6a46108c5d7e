// Full-duplex V.34 between two bare pumps.
#include <algorithm>
#include <optional>
#include <set>

#include "modem/datapump/v34/rx/handlers.h"
#include "tests/support/bit_errors.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace test;

PumpSetting up_to(int rate) { return {Modulation::v34, v34_rate_code(rate), StartupKind::v8}; }

TEST(V34Link, EveryDataRateCarriesData) {
    for (int rate = 1; rate <= v34_top_rate; ++rate) {
        V34Pair pair(default_line, rate);
        ASSERT_TRUE(pair.connect(up_to(rate))) << rate;
        EXPECT_EQ(receive_rate(pair.a), 2400 * rate);
        EXPECT_EQ(receive_rate(pair.b), 2400 * rate);
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(300 * rate))) << rate;
    }
}

TEST(V34Link, EverySymbolRateCarriesItsHighestDataRate) {
    for (int symbol_rate = 0; symbol_rate < v34_symbol_rates; ++symbol_rate) {
        V34Pair pair;
        pair.limit_symbol_rate(symbol_rate);
        ASSERT_TRUE(pair.connect()) << symbol_rate;
        EXPECT_EQ(v34_of(pair.a).tx.params.symbol_rate, symbol_rate);
        EXPECT_EQ(receive_rate(pair.b), 2400 * MaxBitRate[symbol_rate]);
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(3000))) << symbol_rate;
    }
}

TEST(V34Link, ImpairedLinesAreMeasuredAndCostLittle) {
    struct Case {
        const char* name;
        rig::LineSettings line;
        int rate;
        double snr;
    };
    const Case cases[] = {
        {"undistorted", undistorted_line, 33600, 42.5},
        {"no delay: the two echoes overlap", undistorted({.delay_ms = 0}), 33600, 42.5},
        {"the longest short echo", undistorted({.delay_ms = 48}), 33600, 42.5},
        {"the shortest long echo", undistorted({.delay_ms = 50}), 33600, 42.5},
        {"satellite", undistorted({.delay_ms = 300}), 33600, 42.5},
        {"fast clock", undistorted({.clock_ppm = 100}), 33600, 42},
        {"slow clock", undistorted({.clock_ppm = -100}), 33600, 42},
        {"carrier offset", undistorted({.carrier_offset_hz = -3}), 33600, 42},
        {"poor hybrids", undistorted({.near_echo_db = 6, .far_echo_db = 6}), 33600, 41},
        {"channel bank", undistorted({.band = {.low_edge_hz = 300, .high_edge_hz = 3400}}), 33600, 40},
        {"long loop", undistorted({.band = {.roll_off_hz = 1500}}), 33600, 37},
        {"narrow", undistorted({.band = {.low_edge_hz = 300, .high_edge_hz = 2700}}), 28800, 35},
        {"default: the band, jitter and distortion take 7 dB", default_line, 33600, 35},
    };
    for (const auto& [name, line, rate, snr] : cases) {
        SCOPED_TRACE(name);
        V34Pair pair(line);
        ASSERT_TRUE(pair.connect());
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(10000)));
        for (PumpEnd* end : pair.ends()) {
            const V34Modem& v34 = v34_of(*end);
            EXPECT_EQ(receive_rate(*end), rate);
            EXPECT_GT(slicer_snr(*end), snr);
            EXPECT_NEAR(v34.ph2Result.rtd, 2 * line.delay_ms * 9.6, line.band == rig::BandShape{} ? 5 : 20);
            EXPECT_NEAR(v34.ph2Result.frequency_offset / 50.0, line.carrier_offset_hz, 0.2);
            EXPECT_NEAR(v34.rx.quality.timing_offset, end == &pair.a ? -line.clock_ppm : line.clock_ppm, 10);
            EXPECT_NEAR(v34.ph2Result.timing_offset, end == &pair.a ? line.clock_ppm : -line.clock_ppm, 10);
            EXPECT_EQ(v34.ph2Result.from_call.preemphasis == 5, line.band.roll_off_hz > 0);
        }
    }
}

// A narrow band leaves the equaliser's noise strongly coloured: without precoding its ends measure 37.0 and 38.7 dB.
TEST(V34Link, EachReceiverHasTheFarEndPrecodeAgainstTheNoiseThatItsLineColours) {
    const auto magnitude = [](PackedCplx16 h) { return std::hypot(h.re, h.im) / 16384; };
    V34Pair pair(undistorted({.band = {.low_edge_hz = 300, .high_edge_hz = 2700}}));
    ASSERT_TRUE(pair.connect());
    EXPECT_TRUE(pair.carries_both_ways(random_bytes(20000)));
    for (PumpEnd* end : pair.ends()) {
        const V34Modem& own = v34_of(*end);
        const V34Modem& far = v34_of(end == &pair.a ? pair.b : pair.a);
        EXPECT_EQ(far.tx.params.precoder, own.tx.mp.precoder);
        EXPECT_EQ(own.rx.nwf.taps, own.tx.mp.precoder);
        EXPECT_GT(magnitude(own.tx.mp.precoder[0]), 0.3);
        EXPECT_GT(slicer_snr(*end), 39.5);
    }

    // A flat line asks for little.
    V34Pair flat;
    ASSERT_TRUE(flat.connect());
    for (PumpEnd* end : flat.ends())
        for (const PackedCplx16 h : v34_of(*end).tx.mp.precoder) EXPECT_LT(magnitude(h), 0.15);
}

// A renegotiation measures only the line of the receiver that asked for it. The other goes straight to MP, and asks its
// far end to go on precoding as before: without, its noise is no longer whitened (36.7 dB here, against 40.2).
TEST(V34Link, AReceiverThatSkipsPrecodingTrainingKeepsItsPrecoding) {
    V34Pair pair(undistorted({.band = {.low_edge_hz = 300, .high_edge_hz = 2700}}));
    ASSERT_TRUE(pair.connect());
    const PrecoderTaps trained = v34_of(pair.b).tx.mp.precoder;
    ASSERT_NE(trained, PrecoderTaps{});
    renegotiate(pair.a, receive_rate(pair.a) / v34_rate_step - 1);
    ASSERT_TRUE(pair.reconnects(5_s));
    EXPECT_EQ(v34_of(pair.b).tx.mp.precoder, trained);
    EXPECT_EQ(v34_of(pair.a).tx.params.precoder, trained);
    EXPECT_EQ(v34_of(pair.b).rx.nwf.taps, trained);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(4000)));
    EXPECT_GT(slicer_snr(pair.b), 39.5);
}

TEST(V34Link, TheFarTransmitterObeysEveryOptionOfMp) {
    constexpr u8 mp_options = 0xC2;
    for (const MpOptions options : {MpOptions{1, 0, 1}, MpOptions{2, 1, 0}}) {
        V34Pair pair;
        u8 address = mp_options;
        for (const u16 value : {options.trellis, options.nonlinear, options.expanded})
            pair.a.pump.command(DpCommandId::dram_write, {address++, 0, low_byte(value), 0});
        ASSERT_TRUE(pair.connect());
        const V34CodecParams& sent = v34_of(pair.b).tx.params;
        EXPECT_EQ(std::tuple(sent.trellis_states, sent.nonlinear, sent.expanded),
                  std::tuple(16 << options.trellis, options.nonlinear, options.expanded));
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(3000)));
    }
}

// A far end that offers no asymmetric rates gets one rate both ways, and it is the weaker receiver's, whichever end
// that is and whichever end offers the one rate.
TEST(V34Link, WithoutAsymmetricRatesBothWaysRunAtTheWeakerReceiversRate) {
    const auto limit_receive_rate = [](PumpEnd& end, int rate) {
        end.watch("receives no faster", [rate](L1Context& ctx) {
            ctx.connect.maxRateIndexCall = ctx.connect.maxRateIndexAnswer = static_cast<i16>(rate);
            return "";
        });
    };
    for (const bool weak_caller : {true, false}) {
        for (const bool caller_symmetric : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "weak caller " << weak_caller << ", symmetric caller " << caller_symmetric);
            V34Pair pair;
            limit_receive_rate(weak_caller ? pair.a : pair.b, 8);
            limit_receive_rate(weak_caller ? pair.b : pair.a, 12);
            (caller_symmetric ? pair.a : pair.b).watch("symmetric only", [](L1Context& ctx) {
                return ctx.v34.tx.mp.asymmetric = false, "";
            });
            ASSERT_TRUE(pair.connect());
            EXPECT_EQ(std::pair(receive_rate(pair.a), receive_rate(pair.b)), std::pair(8 * 2400, 8 * 2400));
            EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
        }
    }
}

TEST(V34Link, SixteenPointTrainingCarriesMpToo) {
    V34Pair pair;
    pair.a.watch("as if its J had asked for 16 points",
                 [](L1Context& ctx) { return ctx.v34.rx.four_point = false, ""; });
    pair.b.watch("as if it had heard that J", [](L1Context& ctx) { return ctx.v34.tx.four_point = false, ""; });
    ASSERT_TRUE(pair.connect());
    EXPECT_EQ(receive_rate(pair.a), 33600);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

// Each receiver trains its equaliser to bring 4-point TRN to a level of its own, a little above the one that the far
// end sends it at; 16-point TRN to the level that it is sent at; data brings the constellation's level.
TEST(V34Link, TheReceiverTrainsAtItsOwnLevel) {
    for (const bool sixteen_points : {false, true}) {
        V34Pair pair;
        std::set<int> levels;
        pair.a.watch("training levels", [&](L1Context& ctx) {
            if (sixteen_points) ctx.v34.rx.four_point = false;
            if (ctx.v34.rx.mode != V34RxMode::data) levels.insert(ctx.v34.rx.nwf.scale.level);
            return "";
        });
        if (sixteen_points)
            pair.b.watch("16-point TRN", [](L1Context& ctx) { return ctx.v34.tx.four_point = false, ""; });
        ASSERT_TRUE(pair.connect());
        const std::set<int> expected = {31053, sixteen_points ? 13848 : 31053};
        EXPECT_TRUE(std::includes(levels.begin(), levels.end(), expected.begin(), expected.end())) << sixteen_points;
        EXPECT_FALSE(levels.contains(30964) || levels.contains(13315)) << sixteen_points;
        if (sixteen_points) continue;

        levels.clear();
        renegotiate(pair.a, 12);
        ASSERT_TRUE(pair.reconnects(5_s));
        EXPECT_TRUE(levels.contains(31053));
        EXPECT_FALSE(levels.contains(30964));
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(1000)));
    }
}

TEST(V34Link, DeepBufferingMovesTheEchoWithIt) {
    V34Pair pair;
    for (PumpEnd* end : pair.ends()) end->ctx().profile.audio |= PumpProfile::dynamic_buffering;
    ASSERT_TRUE(pair.connect());
    for (PumpEnd* end : pair.ends()) {
        EXPECT_EQ(v34_of(*end).ph2.front_end.tx_blocks, 5);
        end->pump.command(DpCommandId::retrain, {0});
        ASSERT_TRUE(pair.reconnects());
        EXPECT_EQ(receive_rate(*end), 33600);
    }
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

// At 3429 symbols a second the far echo of a 1.2 s round trip lies beyond the symbols that the canceller keeps.
TEST(V34Link, ARoundTripTooLongForTheFastestSymbolRateIsMetAtASlowerOne) {
    V34Pair pair({.delay_ms = 600});
    ASSERT_TRUE(pair.connect());
    for (PumpEnd* end : pair.ends()) {
        const V34Modem& v34 = v34_of(*end);
        EXPECT_EQ(v34.tx.params.symbol_rate, baud_3200);
        EXPECT_NEAR(v34.rx.quality.far_echo_loss, 40, 1);
    }
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(5000)));
    for (PumpEnd* end : pair.ends()) EXPECT_GT(slicer_snr(*end), 35);  // as the default line's own
}

// Noise that swings the error across the point where a receiver steps down makes the call change its rates, by a
// renegotiation or over the auxiliary channel. Each change counts, and may come at any moment.
class RateChanges {
public:
    explicit RateChanges(V34Pair& pair) : pair_(pair) {}

    // True when the call held its rates for `time`; otherwise waits until it has changed them.
    bool held_for(Duration time) {
        const std::array<int, 2> rates = {receive_rate(pair_.a), receive_rate(pair_.b)};
        const auto changed = [&] {
            return !pair_.a.connected() || !pair_.b.connected() || receive_rate(pair_.a) != rates[0] ||
                   receive_rate(pair_.b) != rates[1];
        };
        if (!pair_.wait_until(changed, time)) return true;
        ++count;
        if (pair_.a.connected() && pair_.b.connected())
            pair_.wait(200_ms);  // for the change over the auxiliary channel to be complete
        else
            pair_.reconnects();
        return false;
    }

    int count = 0;

private:
    V34Pair& pair_;
};

// Sends three seconds of data each way: whether they arrive in full, with at most one burst of errors in each; nothing
// when the rates changed meanwhile.
std::optional<bool> carries_data(V34Pair& pair, RateChanges& changes, u64 seed) {
    for (PumpEnd* end : pair.ends()) end->set_framing(UrtMode::bit_sync);
    pair.wait(100_ms);
    std::array<std::string, 2> sent;
    for (int i = 0; i < 2; ++i) {
        PumpEnd& end = *pair.ends()[i];
        end.take_received();
        sent[i] = random_bytes(static_cast<std::size_t>(3 * receive_rate(end) / 8), seed + i);
        pair.ends()[1 - i]->send(sent[i]);
    }
    if (!changes.held_for(4_s)) return std::nullopt;
    for (int i = 0; i < 2; ++i)
        if (error_bursts(sent[i], pair.ends()[i]->take_received()) > 1) return false;
    return true;
}

// Strong noise makes the far echo's phase hard to see, and the rate that is first chosen too hopeful. Whatever the
// seed, each end settles on a rate within the line's reach, changing it twice at most, and that rate carries data.
// The rate may be one at which the error comes close to where the receiver steps down; there a burst of errors comes
// about once a minute, and one is allowed in each direction. The default line's distortion and jitter, which add to
// the noise, bring the reach at 35 dB down a step.
TEST(V34Link, ANoisyLineSettlesOnARateThatHolds) {
    struct Reach {
        double snr;
        int lowest, highest;
    };
    for (const auto& [snr, lowest, highest] :
         {Reach{18, 12000, 16800}, {24, 16800, 21600}, {32, 26400, 31200}, {35, 28800, 33600}}) {
        for (u64 seed = 1; seed <= 3; ++seed) {
            V34Pair pair(line_with_snr(snr), seed);
            ASSERT_TRUE(pair.connect());
            RateChanges changes(pair);
            std::optional<bool> carried;
            while (!carried && changes.count <= 2) {
                if (!changes.held_for(10_s)) continue;
                for (PumpEnd* end : pair.ends()) {
                    EXPECT_GE(receive_rate(*end), lowest) << snr << " dB, seed " << seed;
                    EXPECT_LE(receive_rate(*end), highest) << snr << " dB, seed " << seed;
                }
                carried = carries_data(pair, changes, seed);
            }
            EXPECT_TRUE(carried.value_or(false))
                << snr << " dB, seed " << seed << ", " << changes.count << " rate changes";
        }
    }
}

// The last line's upper edge makes each end ask for strong precoding, which every change of rate must carry over.
const rig::LineSettings steep_edge = {.band = {.low_edge_hz = 300, .high_edge_hz = 3100}};

TEST(V34Link, EitherEndCanRetrainOrRenegotiate) {
    for (const rig::LineSettings& line : {rig::LineSettings{}, {.delay_ms = 300}, steep_edge}) {
        V34Pair pair(line);
        ASSERT_TRUE(pair.connect());
        for (PumpEnd* end : pair.ends()) {
            const int first = receive_rate(*end);
            renegotiate(*end, 9);
            ASSERT_TRUE(pair.reconnects(5_s));
            EXPECT_EQ(receive_rate(*end), 21600);
            EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(1000)));

            // The retrain measures the line afresh, and may find it a step either side of the border it lies on.
            end->pump.command(DpCommandId::retrain, {0});
            ASSERT_TRUE(pair.reconnects());
            EXPECT_NEAR(receive_rate(*end), first, 2400);
            EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(1000)));
        }
    }
}

TEST(V34Link, TheRateFollowsTheNoiseDownAndUpAgain) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    pair.line.settings = line_with_snr(28);
    pair.wait(8_s);
    for (PumpEnd* end : pair.ends()) EXPECT_EQ(receive_rate(*end), 26400);
    EXPECT_TRUE(pair.holds_for(10_s));

    pair.line.settings = default_line;
    pair.wait(30_s);
    for (PumpEnd* end : pair.ends()) EXPECT_EQ(receive_rate(*end), 33600);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

TEST(V34Link, ACutLineIsGivenUpInAboutSixSeconds) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    pair.line.settings.cut = true;
    pair.wait(5_s);
    for (PumpEnd* end : pair.ends()) EXPECT_EQ(end->pump.status(), PumpStatus::retraining);
    pair.wait(2_s);
    for (PumpEnd* end : pair.ends())
        EXPECT_EQ(std::pair(end->pump.status(), end->pump.carrier()), std::pair(PumpStatus::disconnected, false));
}

// The exchange mutes the far end to announce a waiting call; that says nothing against the line.
TEST(V34Link, AWaitingCallPutsOffTheRetrainAndCostsNoSymbolRate) {
    V34Pair pair;
    const auto set_waiting = [&](u8 flag) {
        for (PumpEnd* end : pair.ends()) (*end->ctx().cram)[CommRamRegister::call_waiting_flag] = flag;
    };
    ASSERT_TRUE(pair.connect());
    set_waiting(1);
    pair.line.settings.cut = true;
    renegotiate(pair.a, 13);  // its time-out runs out meanwhile
    pair.wait(8_s);
    for (PumpEnd* end : pair.ends()) EXPECT_EQ(end->ctx().blockPump, V34_DataPump);

    pair.line.settings.cut = false;
    set_waiting(0);
    ASSERT_TRUE(pair.reconnects());
    EXPECT_EQ(v34_of(pair.a).tx.params.symbol_rate, baud_3429);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(1000)));
}

TEST(V34Link, TheCallersLongMdDoesNotUseUpTheAnswerersPatience) {
    V34Pair pair;
    pair.a.watch("an MD of 2.5 s", [](L1Context& ctx) { return ctx.v34.tx.md_duration = 8600, ""; });
    ASSERT_TRUE(pair.connect());
    EXPECT_EQ(v34_of(pair.b).tx.params.symbol_rate, baud_3429);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(1000)));
}

TEST(V34Link, TapsFramesAndTheByteFedTransmitterLeaveTheDataAlone) {
    constexpr u32 taps = 0x89ABCDEF;
    V34Pair pair;
    ASSERT_TRUE(pair.connect(with_auxiliary_channel(mcc_option::enabled)));
    V34TxRecord& tx = v34_of(pair.a).tx;

    V34MCCTxSendTaps(tx.mcc, taps);
    const u64 bits = V34MCCTxExpandFrame(*tx.mcc.queued);
    EXPECT_EQ(bits & 0x3FFF, 0xEFu << 6 | 23);
    EXPECT_EQ(bits >> 42, 0x89u << 6 | 23);
    EXPECT_EQ(vote_mcc_frame(bits), tx.mcc.queued);
    for (const auto send_next : {V34MCCTxSendTapsReq, V34MCCTxSendTapsUpdate}) {
        EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
        EXPECT_FALSE(tx.mcc.queued);
        send_next(tx.mcc);
    }
    EXPECT_TRUE(pair.holds_for(1_s));

    static constexpr V34TxRow byte_fed[] = {SEQ_ROW(Send_Data8, until_moved)};
    SeqCtrl(tx.seq, SEQ_GOTO_NOW, byte_fed);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

TEST(V34Link, ARateOfZeroClearsDownBothEnds) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    pair.a.pump.command(DpCommandId::renegotiate, {0, 0});
    pair.wait(2_s);
    for (PumpEnd* end : pair.ends())
        EXPECT_EQ(std::pair(end->pump.status(), end->pump.carrier()), std::pair(PumpStatus::idle, false));
}

// A gap in the line at each moment of the start-up hits some frame, tone or training signal.
TEST(V34Link, TheStartUpRecoversFromADropOutAnywhere) {
    for (Duration at = 50_ms; at < 5700_ms; at = at + 170_ms) {
        V34Pair pair;
        pair.a.connect(v34_setting, true);
        pair.b.connect(v34_setting, false);
        ASSERT_TRUE(pair.wait_until([&] { return pair.b.ctx().blockPump == Ph2DataPump; }, 10_s));
        pair.wait(at);
        pair.line.settings.cut = true;
        pair.wait(80_ms);
        pair.line.settings.cut = false;
        pair.wait(1_s);
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.connected() && pair.b.connected(); }, 30_s)) << at.seconds();
    }
}

// Each symbol rate has its own superframe. A change over the auxiliary channel, with or without training, loses no
// byte and arms no time-out of a renegotiation's training. From far down, with the limit lifted, the receiver asks for
// one step after another by itself.
TEST(V34Link, TheAuxiliaryChannelChangesRatesWithoutLosingAByte) {
    struct Case {
        int symbol_rate;
        rig::LineSettings line;
        int rate_a, rate_b;  // the receivers' rates asked for, as indices
        int lifted_to = 0;   // the limit then lifted at a, as an index
    };
    std::vector<Case> cases = {{baud_3200, default_line, 5, 11, 8}, {baud_3429, steep_edge, 5, 11, 8}};
    for (int symbol_rate = 0; symbol_rate < v34_symbol_rates; ++symbol_rate) {
        const int top = MaxBitRate[symbol_rate];
        cases.push_back({symbol_rate, default_line, top - 3, top - 1});
    }
    for (const u16 options : {mcc_option::enabled, u16{mcc_option::enabled | mcc_option::with_training}}) {
        for (const auto& [symbol_rate, line, rate_a, rate_b, lifted_to] : cases) {
            SCOPED_TRACE(testing::Message() << "symbol rate " << symbol_rate << ", rates " << rate_a << " and "
                                            << rate_b << ", options " << options);
            V34Pair pair(line);
            pair.limit_symbol_rate(symbol_rate);
            ASSERT_TRUE(pair.connect(with_auxiliary_channel(options)));
            bool renegotiated = false;
            for (PumpEnd* end : pair.ends())
                end->watch("renegotiated", [&](L1Context& ctx) {
                    renegotiated |= ctx.v34.tx.phase_timer > 0;
                    return std::string();
                });

            renegotiate(pair.a, rate_a, true);
            renegotiate(pair.b, rate_b, true);
            EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(5000)));
            EXPECT_EQ(std::pair(receive_rate(pair.a), receive_rate(pair.b)), std::pair(2400 * rate_a, 2400 * rate_b));
            if (lifted_to) {
                pair.a.pump.command(DpCommandId::set_max_line_rate, {raw(v34_rate_code(lifted_to))});
                EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(10000)));
                EXPECT_EQ(receive_rate(pair.a), 2400 * lifted_to);
            }
            EXPECT_FALSE(renegotiated);
        }
    }
}

TEST(V34Link, ARateThatTheSymbolRateCannotCarryLeadsToARetrain) {
    const auto retrains = [](V34Pair& pair) {
        return pair.wait_until([&] { return pair.b.pump.status() == PumpStatus::retraining; }, 15_s);
    };
    {
        V34Pair pair;
        pair.limit_symbol_rate(baud_2400);
        pair.a.watch("hostile MP", [](L1Context& ctx) { return ctx.v34.tx.mp.maxRateIndexCall = 15, ""; });
        pair.a.connect(v34_setting, true);
        pair.b.connect(v34_setting, false);
        EXPECT_TRUE(retrains(pair));
    }
    for (const MccFrame frame :
         {MccFrame{MccType::rate_update, 15, 15}, {MccType::rate_update, 1, 1}, {MccType::rate_request, 0, 0}}) {
        V34Pair pair;
        ASSERT_TRUE(pair.connect());
        V34MCCRxAnalizeFrame(v34_of(pair.b).rx, V34MCCTxExpandFrame(frame));
        EXPECT_TRUE(retrains(pair));
    }
}

TEST(V34Link, AHoldRequestAndItsAnswerAreReportedAtTheOtherEnd) {
    constexpr u8 request = 0xCC, grant = 0xAA;
    const auto reported = [](PumpEnd& end, u8 value, V92InfoKind kind) {
        return std::ranges::any_of(end.pump.reports, [&](const auto& packet) {
            return packet.id == DpReplyId::DP_V92_INFO && packet.payload == std::vector<u8>{value, raw(kind)};
        });
    };
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    v34_of(pair.b).ph2.hold.to_send = request;
    Ph2Retrain(pair.b.ctx(), RetrainType::hold);
    EXPECT_EQ(pair.b.pump.status(), PumpStatus::on_hold);
    ASSERT_TRUE(pair.wait_until([&] { return reported(pair.a, request, V92InfoKind::mh_received); }, 3_s));

    v34_of(pair.a).ph2.hold.to_send = grant;
    ASSERT_TRUE(pair.wait_until([&] { return reported(pair.b, grant, V92InfoKind::mh_received); }, 1_s));
    pair.line.settings.cut = true;
    EXPECT_TRUE(pair.wait_until([&] { return reported(pair.a, 0, V92InfoKind::hold_ended); }, 1_s));
}

TEST(V34Link, AnalogLoopBackReturnsTheData) {
    for (const RateCode rate : {RateCode::bps33600, RateCode::bps2400}) {
        V34Pair pair;
        pair.a.pump.set_hook(true);
        pair.a.pump.command(DpCommandId::analog_loopback,
                            {raw(rate), raw(Modulation::v34), start_bit::originate, 0, 0, 0});
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.pump.status() == PumpStatus::analog_loopback; }, 5_s));
        EXPECT_EQ(pair.a.rate(), rate);
        const std::string bytes = random_bytes(300);
        pair.a.send(bytes);
        pair.wait(2_s);
        EXPECT_EQ(pair.a.take_received(), bytes);
    }
}

}  // namespace
