// Phase 2 a step at a time: what goes into INFO1c and INFO1a, the decision on synthetic probing spectra, the lengths of
// MD, the choice of symbol rates and what each kind of retrain starts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "modem/datapump/shell/pump.h"
#include "modem/datapump/v34/phase2/handlers.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;

Info0Frame offering_everything() {
    Info0Frame info{};
    info.allows_2400 = info.allows_2743 = info.allows_2800 = info.allows_3429 = info.sends_3429 = true;
    info.allows_3000_low = info.allows_3000_high = info.allows_3200_low = info.allows_3200_high = true;
    info.power_reduction = true;
    return info;
}

// A phase-2 record whose line analysis found the given rates, low carrier and then high, at each symbol rate.
struct InfoBench {
    std::unique_ptr<L1Context> ctx = std::make_unique<L1Context>();
    Ph2State& ph2 = ctx->v34.ph2;

    explicit InfoBench(const std::array<std::pair<u8, u8>, v34_symbol_rates>& rates) {
        ph2.result = &ctx->v34.ph2Result;
        ph2.local = ph2.remote = offering_everything();
        for (int s = 0; s < v34_symbol_rates; ++s) {
            ph2.decision.bands[2 * s] = {0, static_cast<u8>(s), rates[s].first};
            if (s < baud_3429) ph2.decision.bands[2 * s + 1] = {0, static_cast<u8>(s + 6), rates[s].second};
        }
    }

    std::array<int, v34_symbol_rates> info1c_rates() {
        FillInfo1c(ph2);
        std::array<int, v34_symbol_rates> rates{};
        for (int s = 0; s < v34_symbol_rates; ++s)
            rates[s] = ph2.info1c.rates[s].max_rate * (ph2.info1c.rates[s].high_carrier ? -1 : 1);
        return rates;
    }
};

constexpr std::array<std::pair<u8, u8>, v34_symbol_rates> good_line = {
    {{8, 9}, {10, 10}, {11, 10}, {12, 11}, {12, 13}, {14, 0}}};

// The rates that INFO1c offers, negative for the high carrier.
TEST(V34Phase2Info, Info1cOffersWhatBothInfo0sAllowAtTheBetterCarrier) {
    struct Case {
        const char* name;
        std::function<void(Ph2State&)> change;
        std::array<int, v34_symbol_rates> rates;
    };
    const Case cases[] = {
        {"as measured; a tie takes the low carrier", [](Ph2State&) {}, {-9, 10, 11, 12, -13, 14}},
        {"the far end has no 2743", [](Ph2State& ph2) { ph2.remote.allows_2743 = false; }, {-9, 0, 11, 12, -13, 14}},
        {"this end has no 2800", [](Ph2State& ph2) { ph2.local.allows_2800 = false; }, {-9, 10, 0, 12, -13, 14}},
        {"no high carrier at 3200",
         [](Ph2State& ph2) { ph2.remote.allows_3200_high = false; },
         {-9, 10, 11, 12, 12, 14}},
        {"3429 needs both of its bits", [](Ph2State& ph2) { ph2.local.sends_3429 = false; }, {-9, 10, 11, 12, -13, 0}},
        {"a steep slope", [](Ph2State& ph2) { ph2.decision.steep_slope = true; }, {-9, 10, 11, 12, 0, 0}},
        {"2400 only", [](Ph2State& ph2) { ph2.only_2400 = true; }, {-9, 0, 0, 0, 0, 0}},
        // The far echo canceller keeps 4096 symbols; 2400 stays whatever the round trip.
        {"a round trip of 1.2 s", [](Ph2State& ph2) { ph2.rtd = 11520; }, {-9, 10, 11, 12, -13, 0}},
        {"a round trip of 1.8 s", [](Ph2State& ph2) { ph2.rtd = 17280; }, {-9, 0, 0, 0, 0, 0}},
    };
    for (const auto& [name, change, rates] : cases) {
        InfoBench bench(good_line);
        bench.ph2.calling = true;
        change(bench.ph2);
        EXPECT_EQ(bench.info1c_rates(), rates) << name;
        EXPECT_EQ(bench.ph2.info1c.rates[baud_3200].preemphasis, rates[baud_3200] < 0 ? 10 : 4) << name;
    }
}

TEST(V34Phase2Info, Info1aChoosesTheSymbolRateThatIsBestBothWays) {
    struct Case {
        const char* name;
        std::array<u8, v34_symbol_rates> offered;  // by the far end's INFO1c
        bool pcm;
        int symbol_rate, answer_to_call;
        ProbingResult result;
    };
    const Case cases[] = {
        {"the fastest both ways", {9, 10, 11, 12, 13, 14}, false, baud_3429, baud_3429, {false, 5, 14}},
        {"the slower direction decides", {9, 10, 11, 12, 11, 10}, false, baud_3000, baud_3000, {false, 3, 12}},
        {"a tie takes the lower symbol rate", {9, 12, 12, 12, 12, 12}, false, baud_3000, baud_3000, {false, 3, 12}},
        {"an equal high carrier is preferred", {9, 10, 0, 0, 0, 0}, false, baud_2743, baud_2743, {true, 7, 10}},
        {"only 2400 offered", {9, 0, 0, 0, 0, 0}, false, baud_2400, baud_2400, {false, 0, 8}},
        // The far end can receive nothing: this end asks for nothing either.
        {"nothing offered", {0, 0, 0, 0, 0, 0}, false, baud_2400, baud_2400, {false, 0, 0}},
        {"a digital far end", {9, 10, 11, 12, 13, 14}, true, baud_3200, baud_pcm, {true, 10, 13}},
    };
    for (const auto& c : cases) {
        InfoBench bench(good_line);
        for (int s = 0; s < v34_symbol_rates; ++s) bench.ph2.info1c.rates[s].max_rate = c.offered[s];
        bench.ph2.info1c.rates[baud_2400].high_carrier = true;  // so 2400 turns to the low carrier
        bench.ph2.pcm = c.pcm;
        FillInfo1a(bench.ph2);
        const Info1aFrame& info = bench.ph2.info1a;
        EXPECT_EQ(info.symbol_rate_call_to_answer, c.symbol_rate) << c.name;
        EXPECT_EQ(info.symbol_rate_answer_to_call, c.answer_to_call) << c.name;
        EXPECT_EQ(std::tuple(info.result.high_carrier, info.result.preemphasis, info.result.max_rate),
                  std::tuple(c.result.high_carrier, c.result.preemphasis, c.result.max_rate))
            << c.name;
    }
}

TEST(V34Phase2Info, PowerReductionIsAskedWithinTheMeasuredDrop) {
    struct Case {
        bool offered;
        int nibble;
        bool ignore_drop;
        u8 drop;
        PowerReduction expected;
    };
    const Case cases[] = {
        {true, 10, true, 0, {7, 3}},  {true, 10, false, 2, {2, 0}},
        {true, 5, true, 0, {5, 0}},   {true, 15, true, 0, {7, 7}},  // the field holds no more than 7
        {false, 10, true, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        InfoBench bench(good_line);
        bench.ph2.local.power_reduction = c.offered;
        bench.ph2.straps.options = static_cast<u16>(c.nibble << 8);
        bench.ph2.straps.features = c.ignore_drop ? Ph2Straps::ignore_power_drop : 0;
        bench.ph2.decision.power_drop = c.drop;
        bench.ph2.calling = true;
        FillInfo1c(bench.ph2);
        FillInfo1a(bench.ph2);
        for (const PowerReduction got : {bench.ph2.info1c.power, bench.ph2.info1a.power})
            EXPECT_EQ(std::pair(got.minimum, got.additional), std::pair(c.expected.minimum, c.expected.additional))
                << c.nibble << " " << int{c.drop};
    }
}

// The symbol rates that the local INFO0 still offers, from 2400 to 3429, with both bits of 3000 and of 3200.
std::string offered(const Info0Frame& info) {
    std::string text;
    for (const bool bit : {info.allows_2400, info.allows_2743, info.allows_2800, info.allows_3000_low,
                           info.allows_3000_high, info.allows_3200_low, info.allows_3200_high, info.allows_3429})
        text += bit ? '1' : '0';
    return text;
}

TEST(V34Phase2Start, SymbolRatesAreTakenOutOneAtATimeOrAllAbove) {
    struct Case {
        bool all_above;
        int symbol_rate;
        const char* left;
    };
    const Case cases[] = {
        {false, baud_2743, "10111111"}, {false, baud_3000, "11100111"}, {false, baud_3200, "11111001"},
        {false, baud_2400, "11111110"}, {false, baud_3429, "11111110"}, {true, baud_2743, "10000000"},
        {true, baud_3000, "11100000"},  {true, baud_3200, "11111000"},  {true, baud_2400, "11111110"},
        {true, -1, "11111110"},         {true, 9, "11111110"},
    };
    for (const auto& [all_above, symbol_rate, left] : cases) {
        auto ctx = std::make_unique<L1Context>();
        ctx->v34.ph2.local = offering_everything();
        (all_above ? Ph2EliminateAllSymbolRatesAbove : Ph2EliminateSymbolRate)(*ctx, symbol_rate);
        EXPECT_EQ(offered(ctx->v34.ph2.local), left) << all_above << " " << symbol_rate;
        EXPECT_TRUE(ctx->connect.controlFlags & control_flag::capabilities);
    }
}

TEST(V34Phase2Result, MdIsLongEnoughForTheRoundTrip) {
    constexpr std::array<int, v34_symbol_rates> symbols_per_unit = {84, 96, 98, 105, 112, 120};
    EXPECT_EQ(getMDLength(0, false), 10);
    EXPECT_EQ(getMDLength(0, true), 11);
    EXPECT_EQ(getMDLength(-500, true), 11);
    for (int s = 0; s < v34_symbol_rates; ++s) EXPECT_EQ(getMDLength(0, s, false), 10 * symbols_per_unit[s]);

    // 1000 samples are more than 288 symbols at 2800 and above only; the length still suits every rate.
    EXPECT_EQ(getMDLength(1000, false), 10);
    EXPECT_EQ(getMDLength(1000, true), 10 + 2 + 1);
    for (int s = 0; s < v34_symbol_rates; ++s)
        EXPECT_EQ(getMDLength(1000, s, false), (s >= baud_2800 ? 0x8000 : 0) | 10 * symbols_per_unit[s]) << s;

    // Once the round trip is long at 2400 too, no rate's default stands: 1200 samples need 9 units, as 2400 and 2743
    // count their periods. The calling modem's own wait counts units of 334.4 samples.
    EXPECT_EQ(std::pair(getMDLength(1200, false), getMDLength(1200, true)), std::pair(9, 9 + 3 + 1));
    EXPECT_EQ(getMDLength(3344, true) - getMDLength(3344, false), 10 + 1);

    // A satellite's round trip: MD covers it with room for the echo canceller's span at every symbol rate.
    const int units = getMDLength(5760, false);
    for (int s = 0; s < v34_symbol_rates; ++s)
        EXPECT_GT(units * symbols_per_unit[s], 5760 * SmblRate[s] / phase2_sample_rate + 8 * 48) << s;
}

// The probing spectrum of a line whose tones arrive at `db(hz)` dB above a flat noise.
ChAnState probed_line(const std::function<double(int hz)>& db) {
    ChAnState analyser{};
    analyser.has_signal = true;
    analyser.agc = {1, q14_one};
    for (int k = 0; k < probe_bins / 2; ++k) {
        analyser.l2.power[2 * k + 1] = 1000;
        if (k >= 1 && k <= probe_tones && probe_has_tone(k))
            analyser.l2.power[2 * k] = static_cast<i32>(1000 * std::pow(10, db(150 * k) / 10));
    }
    return analyser;
}

DecBlState decided(const ChAnState& analyser) {
    DecBlState decision{};
    decision.steep_slope = true;  // from an earlier call
    DecBl_MakeDecision(analyser, decision);
    DecBl_MakeDecision1(analyser, decision);
    return decision;
}

int best_rate(const DecBlState& decision, int s) {
    return std::max<int>(decision.verdict(s, false).max_rate, s < baud_3429 ? decision.verdict(s, true).max_rate : 0);
}

TEST(V34Phase2Decision, RatesRiseWithTheSignalToNoiseRatioUpToEachSymbolRatesTop) {
    std::array<int, v34_symbol_rates> previous{};
    for (const double snr : {0.0, 5.0, 15.0, 25.0, 35.0, 45.0, 60.0}) {
        const DecBlState decision = decided(probed_line([snr](int) { return snr; }));
        EXPECT_FALSE(decision.steep_slope);
        for (int s = 0; s < v34_symbol_rates; ++s) {
            const int rate = best_rate(decision, s);
            EXPECT_GE(rate, previous[s]) << snr << " dB at " << s;
            EXPECT_LE(rate, MaxBitRate[s]);
            EXPECT_EQ(decision.verdict(s, false).preemphasis, 0) << "a flat line needs no pre-emphasis";
            previous[s] = rate;
        }
        if (snr == 0) {
            EXPECT_EQ(previous, (std::array<int, v34_symbol_rates>{})) << "too noisy for any rate";
        }
    }
    EXPECT_EQ(previous, MaxBitRate);
}

// The figure is turned into a rate through each symbol rate's ratio to 4800 as a Q15 table: at 2800 and 3429 baud
// the table's rounding gives the next rate a step sooner than the exact ratio would.
TEST(V34Phase2Decision, TheRateOfAFigureFollowsTheSymbolRatesTable) {
    struct Case {
        int symbol_rate, snr, rate;
    };
    for (const auto& [symbol_rate, snr, rate] : {Case{baud_2800, 14616, 10},
                                                 {baud_2800, 14615, 9},
                                                 {baud_3429, 13006, 10},
                                                 {baud_2400, 5840, 0},
                                                 {baud_2743, 0, 0},
                                                 {baud_3000, -20000, 0}}) {
        EXPECT_EQ(DecBl_GetMaxBitRate(symbol_rate, snr), rate) << symbol_rate << " " << snr;
    }
    for (int s = 0; s < v34_symbol_rates; ++s) EXPECT_EQ(DecBl_GetMaxBitRate(s, q15_one), MaxBitRate[s]) << s;
}

// The pre-emphasis filters' growth from tone to tone, worked out from their slopes, against the table of them: filters
// 0-5 rise 2 dB a step over the band, 6-10 2.5 dB a step above their knee.
TEST(V34Phase2Decision, EachPreemphasisFilterRisesByItsTablesStep) {
    constexpr int steps[v34_symbol_rates][preemphasis_filters] = {
        {0, 957, 1942, 2955, 3998, 5072, 1200, 2445, 3735, 5072, 6458},
        {0, 836, 1693, 2572, 3473, 4397, 1048, 2129, 3245, 4397, 5586},
        {0, 818, 1657, 2517, 3399, 4302, 1026, 2085, 3176, 4302, 5463},
        {0, 763, 1544, 2344, 3161, 3998, 957, 1942, 2955, 3998, 5072},
        {0, 715, 1446, 2192, 2955, 3735, 896, 1817, 2763, 3735, 4733},
        {0, 667, 1347, 2041, 2750, 3473, 836, 1693, 2571, 3473, 4397},
    };
    for (int s = 0; s < v34_symbol_rates; ++s)
        for (int filter = 0; filter < preemphasis_filters; ++filter)
            EXPECT_EQ(preemphasis_steps[s][filter], steps[s][filter]) << s << " " << filter;
}

TEST(V34Phase2Decision, ALineThatFallsAwayAtTheTopIsSteepAndLosesItsFasterSymbolRates) {
    // 1950 Hz against 3600 Hz: 12 dB is not steep, 20 dB is.
    const auto falling = [](double db_at_3600) {
        return [db_at_3600](int hz) { return 50 - std::max(0.0, (hz - 1950) * db_at_3600 / 1650); };
    };
    const DecBlState gentle = decided(probed_line(falling(12)));
    EXPECT_FALSE(gentle.steep_slope);
    const DecBlState steep = decided(probed_line(falling(20)));
    EXPECT_TRUE(steep.steep_slope);
    EXPECT_EQ(std::pair(steep.v90_min_power_drop, steep.v90_add_power_drop), (std::pair<u8, u8>(7, 5)));
    EXPECT_LE(best_rate(steep, baud_3429), best_rate(gentle, baud_3429));

    // 40 dB down at 3600 Hz: the wide bands' upper edges are lost.
    const DecBlState cut = decided(probed_line(falling(40)));
    EXPECT_EQ(best_rate(cut, baud_2400), MaxBitRate[baud_2400]);
    for (int s = baud_3000; s < v34_symbol_rates; ++s) EXPECT_EQ(best_rate(cut, s), 0) << s;

    const DecBlState flat = decided(probed_line([](int) { return 50.0; }));
    EXPECT_EQ(std::pair(flat.v90_min_power_drop, flat.v90_add_power_drop), (std::pair<u8, u8>(6, 0)));
}

TEST(V34Phase2Decision, NoProbeMeansNoRateAndNoPowerDropButKeepsTheSlope) {
    ChAnState silent = probed_line([](int) { return 50.0; });
    silent.has_signal = false;
    const DecBlState decision = decided(silent);
    for (int s = 0; s < v34_symbol_rates; ++s) EXPECT_EQ(best_rate(decision, s), 0);
    EXPECT_EQ(
        std::tuple(decision.power_drop, decision.v90_min_power_drop, decision.v90_add_power_drop, decision.steep_slope),
        std::tuple(0, 0, 0, true))
        << "the earlier probe's slope stands";

    // A receive gain already as high as that leaves no room to ask for less power.
    ChAnState loud = probed_line([](int) { return 50.0; });
    loud.l2.intermodulation = 30000;
    EXPECT_GT(decided(loud).power_drop, 0);
    loud.agc.shift = 8;
    EXPECT_EQ(decided(loud).power_drop, 0);
}

// Starts phase 2 on one end of a pair that is still idle.
struct StartBench {
    test::V34Pair pair;
    L1Context& ctx = pair.a.ctx();
    Ph2State& ph2 = ctx.v34.ph2;

    explicit StartBench(Modulation modulation, u8 connect_flags = 0) {
        ctx.connect.modulation = modulation;
        ctx.connect.originate = true;
        ctx.connect.connectFlags = connect_flags;
    }
};

TEST(V34Phase2Start, ADigitalFarEndIsAlwaysAnsweredAndOnlyTheAllowedSymbolRatesAreOffered) {
    StartBench pcm(Modulation::v92, connect_flag::v92);
    Ph2Config(pcm.ctx);
    EXPECT_TRUE(pcm.ph2.pcm_phase2());
    EXPECT_FALSE(pcm.ph2.calling);
    EXPECT_EQ(std::pair(pcm.ctx.connect.originate, pcm.ph2.result->originate), (std::pair<bool, i16>(false, 0)));

    StartBench v34(Modulation::v34);
    v34.ph2.straps.symbol_rates = 0x3E;  // all but 2400, which cannot be refused
    Ph2Config(v34.ctx);
    EXPECT_TRUE(v34.ph2.calling);
    EXPECT_FALSE(v34.ph2.pcm);
    EXPECT_EQ(offered(v34.ph2.local), "11111110");
}

// A configure command before the connect, as the controller sends it for S119, carries a power reduction of 7 dB in
// its option word; the connect starts that word afresh, so neither end asks the other for less power.
TEST(V34Phase2Start, TheConnectClearsThePowerReductionThatAnEarlierConfigureAskedFor) {
    test::V34Pair pair;
    for (test::PumpEnd* end : pair.ends())
        end->pump.command(DpCommandId::v34_configure, {0xFF, 0x21, 0x7F, 0x75, 0x3F, 0x01, 0x07, 0x00});
    ASSERT_TRUE(pair.connect());
    const auto reduction = [](const PowerReduction& power) { return power.minimum + power.additional; };
    EXPECT_EQ(reduction(test::v34_of(pair.b).ph2.info1c.power), 0) << "received from the caller";
    EXPECT_EQ(reduction(test::v34_of(pair.a).ph2.info1a.power), 0) << "received from the answerer";
    EXPECT_EQ(test::v34_of(pair.a).ph2.straps.options, Ph2Straps::asymmetric);
}

TEST(V34Phase2Start, RetrainsOfADigitalCallFallBackToV34AfterThree) {
    StartBench bench(Modulation::v90, connect_flag::v92 | connect_flag::pcm_upstream);
    Ph2Config(bench.ctx);
    for (int retrain = 1; retrain <= 4; ++retrain) {
        Ph2Retrain(bench.ctx, RetrainType::full);
        const bool falls_back = retrain == 4;
        EXPECT_EQ(bench.ph2.retrain_type, falls_back ? RetrainType::fall_back : RetrainType::full) << retrain;
        EXPECT_TRUE(bench.ph2.pcm) << retrain;
        EXPECT_EQ(bench.ph2.pcm_phase2(), !falls_back) << retrain;
        EXPECT_EQ(bool(bench.ctx.connect.connectFlags & connect_flag::pcm_upstream), !falls_back) << retrain;
        EXPECT_TRUE(bench.ph2.retraining && bench.ph2.result->retrain);
        EXPECT_EQ(bench.pair.a.pump.status(), PumpStatus::retraining);
    }

    // Retrains that leave PCM for good, or for this phase 2.
    for (const RetrainType type : {RetrainType::v34, RetrainType::call_phase3, RetrainType::answer_phase4}) {
        Ph2Control(bench.ctx, Ph2ControlOp::reset_pcm_retrains);
        Ph2Retrain(bench.ctx, type);
        EXPECT_FALSE(bench.ph2.pcm) << raw(type);
        EXPECT_EQ(bench.ph2.retrain_type, type == RetrainType::v34 ? RetrainType::full : type);
    }

    Ph2Retrain(bench.ctx, RetrainType::hold);
    EXPECT_EQ(bench.pair.a.pump.status(), PumpStatus::on_hold);
    EXPECT_FALSE(bench.ph2.calling);
}

// Runs phase 2 on silence, a sample at a time, and tells at which sample this end first sends something.
int first_sound(Ph2State& ph2) {
    for (int sample = 0; sample < 1000; ++sample) {
        dpsk_Receiver(ph2.rx, 0);
        SeqRun(ph2, ph2.seq);
        Ph2Transmitter(ph2.tx);
        if (ph2.tx.mode != Ph2TxMode::silence) return sample;
    }
    return -1;
}

TEST(V34Phase2Start, TheAnsweringModemsInfo0ComesASampleLaterOverItsGuardTone) {
    for (const bool calling : {true, false}) {
        StartBench bench(Modulation::v34);
        bench.ctx.connect.originate = calling;
        Ph2Config(bench.ctx);
        EXPECT_EQ(first_sound(bench.ph2), calling ? 432 : 433);
        EXPECT_EQ(bench.ph2.tx.mode, Ph2TxMode::frame);
        EXPECT_EQ(bench.ph2.tx.guard_amplitude > 0, !calling);
    }
}

TEST(V34Phase2Start, ARetrainOnADeadLineGivesUpAfterFiveSeconds) {
    StartBench bench(Modulation::v34);
    bench.pair.a.pump.set_hook(true);
    Ph2Config(bench.ctx);
    Ph2Retrain(bench.ctx, RetrainType::full);
    bench.pair.wait(5_s);
    EXPECT_EQ(bench.pair.a.pump.status(), PumpStatus::retraining);
    bench.pair.wait(1_s);
    EXPECT_EQ(bench.pair.a.pump.status(), PumpStatus::disconnected);
    EXPECT_EQ(bench.ctx.blockPump, Ph2DataPump);
}

// Phase 2 at a row of its own tables, hearing what a test makes up.
struct ExchangeBench : StartBench {
    explicit ExchangeBench(bool calling, Modulation modulation = Modulation::v34) : StartBench(modulation) {
        ctx.connect.originate = calling;
        Ph2Config(ctx);
        ph2.remote = offering_everything();
    }

    void go_to(std::span<const Ph2Row> table, std::string_view row) {
        for (int i = 0; i < std::ssize(table); ++i)
            if (table[i].name == row) return SeqCtrl(ph2.seq, SEQ_GOTO_NOW, table, i);
        FAIL() << row;
    }

    // One sample in which the receiver reports `event`.
    void hear(DpskEvent event, const ChannelBitBuffer& frame = {}) {
        ph2.rx.event = event;
        ph2.rx.frame = frame;
        SeqRun(ph2, ph2.seq);
        Ph2Transmitter(ph2.tx);
    }
    void hear_info0(bool acknowledge) {
        Info0Frame info = offering_everything();
        info.acknowledge = acknowledge;
        hear(DpskEvent::frame, received(PackInfo0(info), info_length::info0));
    }

    // What the receiver hands over of a frame: the bits after its sync, to the end of its CRC.
    static ChannelBitBuffer received(const ChannelBitBuffer& frame, int length) {
        ChannelBitBuffer bits;
        for (int i = 0; i < length; ++i) bits.put(frame.peek(info_preamble_bits + i, 1), 1);
        return bits;
    }
};

TEST(V34Phase2Exchange, Info0IsRepeatedUntilEachEndHasHadTheOthers) {
    // The answering modem hears the far tone without an INFO0: only a tone longer than V.8's makes it repeat its own.
    ExchangeBench answer(false);
    answer.go_to(sequence_of(answer.ph2, Ph2Sequence::start), "Wait_Info0c");
    answer.ph2.rx.tone_samples = 959;
    answer.hear(DpskEvent::tone);
    EXPECT_EQ(answer.ph2.exchange, Info0Exchange::waiting);
    answer.ph2.rx.tone_samples = 960;
    answer.hear(DpskEvent::tone);
    EXPECT_EQ(answer.ph2.exchange, Info0Exchange::repeating);
    EXPECT_EQ(answer.ph2.tx.mode, Ph2TxMode::repeat_frame);

    // An INFO0 that does not acknowledge ours keeps the repetition going; one that does ends it with a whole frame.
    answer.hear_info0(false);
    EXPECT_TRUE(answer.ph2.local.acknowledge);
    EXPECT_EQ(answer.ph2.exchange, Info0Exchange::repeating);
    answer.hear_info0(true);
    EXPECT_EQ(answer.ph2.exchange, Info0Exchange::ending);
    EXPECT_EQ(answer.ph2.tx.mode, Ph2TxMode::end_repeating);
    answer.hear(DpskEvent::tone);
    EXPECT_EQ(answer.ph2.exchange, Info0Exchange::received);
    answer.hear(DpskEvent::tone);
    EXPECT_EQ(answer.ph2.seq.count, 2000 - 1) << "the tone runs on to the reversal";

    // The calling modem has had an INFO0, but the far end starts another without our acknowledgement: it repeats.
    ExchangeBench call(true);
    call.go_to(sequence_of(call.ph2, Ph2Sequence::start), "Wait_Info0a");
    call.hear_info0(false);
    EXPECT_EQ(call.ph2.exchange, Info0Exchange::received);
    call.hear(DpskEvent::sync);
    EXPECT_EQ(call.ph2.exchange, Info0Exchange::repeating);
    call.hear(DpskEvent::tone);
    EXPECT_EQ(call.ph2.exchange, Info0Exchange::ending) << "the far tone says that ours arrived";
    call.hear(DpskEvent::tone);
    call.hear(DpskEvent::reversal);
    call.hear(DpskEvent::none);
    EXPECT_TRUE(call.ph2.seq.runs(sequence_of(call.ph2, Ph2Sequence::main)));
}

TEST(V34Phase2Exchange, AnMhFrameInPlaceOfInfo0LeadsToHold) {
    for (const bool calling : {true, false}) {
        ExchangeBench bench(calling, calling ? Modulation::v34 : Modulation::v92);
        bench.go_to(sequence_of(bench.ph2, Ph2Sequence::start), "Init_Info0_Recv");
        bench.hear(DpskEvent::none);
        // V.92's hold is asked for while its digital far end's INFO0 is awaited.
        EXPECT_EQ(bench.ph2.rx.lengths[1], info_length::mh);
        bench.go_to(sequence_of(bench.ph2, Ph2Sequence::start), calling ? "Wait_Info0a" : "Wait_Info0c");
        if (calling) bench.hear_info0(false);
        bench.hear(DpskEvent::frame, ExchangeBench::received(PackMH(5), info_length::mh));
        EXPECT_EQ(bench.ph2.hold.report.value, 5);
        bench.hear(DpskEvent::none);
        EXPECT_TRUE(bench.ph2.seq.runs(sequence_of(bench.ph2, Ph2Sequence::hold_granted))) << calling;
    }
}

TEST(V34Phase2Exchange, AMissingInfo1IsAskedForOnceAndThenPhase2StartsOver) {
    for (const bool calling : {true, false}) {
        ExchangeBench bench(calling);
        bench.go_to(sequence_of(bench.ph2, Ph2Sequence::info1_again), calling ? "Wait_Info1a" : "Wait_Info1c");
        bench.ph2.timer = 0;
        bench.hear(DpskEvent::none);
        EXPECT_TRUE(bench.ph2.recovering);
        bench.hear(DpskEvent::none);
        EXPECT_TRUE(bench.ph2.seq.runs(sequence_of(bench.ph2, Ph2Sequence::info1_again))) << calling;
        EXPECT_GT(bench.ph2.timer, 0);

        bench.go_to(sequence_of(bench.ph2, Ph2Sequence::info1_again), calling ? "Wait_Info1a" : "Wait_Info1c");
        bench.hear(DpskEvent::tone);
        bench.hear(DpskEvent::none);
        EXPECT_TRUE(bench.ph2.seq.runs(sequence_of(bench.ph2, Ph2Sequence::retrain))) << calling;
        EXPECT_EQ(bench.ph2.retrain_type, RetrainType::full);
        EXPECT_FALSE(bench.ph2.recovering);
    }
}

TEST(V34Phase2Analysis, ASilentLineEndsTheAnalysisAtOnceWithNothingMeasured) {
    StartBench bench(Modulation::v34);
    ChAnState& analyser = bench.ph2.analyser;
    ChAn_Init(analyser, bench.ctx.workMem.phase2);
    int samples = 1;
    while (!ChAn_ChirpAnaliser(analyser, 3, 3) && samples < 5000) ++samples;
    EXPECT_EQ(samples, 160);
    EXPECT_EQ(std::pair(analyser.agc.shift, analyser.agc.gain), (std::pair<i16, i16>(1, 0x4000)));
    EXPECT_EQ(std::pair(ChAn_GetTimingOffset(analyser), ChAn_GetFrequencyOffset(analyser)), (std::pair(0, 0)));
    EXPECT_FALSE(analyser.has_signal);
}

// Whatever its level, L1 leaves the gain stage at an rms of about 9900 (an energy of 3000 << 16 in 128 samples).
TEST(V34Phase2Analysis, TheGainBringsAProbeOfAnyLevelToTheSameEnergy) {
    StartBench bench(Modulation::v34);
    ChAnState& analyser = bench.ph2.analyser;
    for (const double amplitude : {300.0, 2000.0, 9000.0, 30000.0}) {
        ChAn_Init(analyser, bench.ctx.workMem.phase2);
        const auto sample = [&](int n) { return static_cast<i16>(std::lround(amplitude * std::sin(0.3 * n))); };
        int n = 0;
        while (analyser.stage != ChAnState::Stage::l1) ChAn_ChirpAnaliser(analyser, sample(n++), 0);
        const AgcSetting agc = analyser.agc;
        EXPECT_GE(agc.gain, 0x2FFF) << amplitude;
        double energy = 0;
        for (int i = 0; i < 128; ++i)
            energy += std::pow(std::ldexp(sample(n + i) * (agc.gain / 32768.0), agc.shift), 2);
        EXPECT_NEAR(std::sqrt(energy / 128), 9915, 9915 * 0.03) << amplitude;
    }
}

}  // namespace
