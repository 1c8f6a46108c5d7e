// The V.34 transmitter from phase 3 on: the lengths of its training signals, its time-outs, its gains, and what the
// block pump makes of a change of rate that goes wrong.
#include <complex>
#include <memory>
#include <numbers>

#include "modem/datapump/v34/rx/handlers.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace test;
using Complex = std::complex<double>;
using std::numbers::pi;

// Every symbol that an end's transmitter hands to the modulator, from phase 3 until it starts B1.
struct SentSymbols {
    std::vector<PackedCplx16> symbols;
    int md_duration = 0;
    u32 blocks_seen = 0;

    void watch(PumpEnd& end) {
        end.watch("symbols", [this](L1Context& ctx) {
            const V34TxRecord& tx = ctx.v34.tx;
            const u32 written = tx.modulator.echo.written;
            if (ctx.blockPump != V34_DataPump || tx.sending_data || written == blocks_seen) return std::string();
            blocks_seen = written;
            md_duration = tx.md_duration;
            symbols.insert(symbols.end(), tx.symbols.begin(), tx.symbols.end());
            return std::string();
        });
    }
};

// S goes (a, a), (-a, a), ... and S-bar (-a, -a), (a, -a), ...: a constant imaginary part, and a real part of the
// same size that changes sign each symbol.
struct SignalRun {
    int start, length;
    bool bar;
};

bool goes_on(PackedCplx16 before, PackedCplx16 x) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };  // the encoder rounds a negation down
    return near(x.im, before.im) && near(x.re, -before.re) && near(std::abs(x.re), std::abs(x.im)) && x.re != 0;
}

std::vector<SignalRun> s_runs(const std::vector<PackedCplx16>& symbols) {
    constexpr int shortest = 12;  // TRN of four points would have to fall into the pattern by chance eleven times
    std::vector<SignalRun> runs;
    for (int i = 1; i < std::ssize(symbols);) {
        int end = i;
        while (end < std::ssize(symbols) && goes_on(symbols[end - 1], symbols[end])) ++end;
        if (end - i + 1 >= shortest) runs.push_back({i - 1, end - i + 1, symbols[i].im < 0});
        i = end + 1;
    }
    return runs;
}

int pp_length_from(const std::vector<PackedCplx16>& symbols, int start) {
    int n = 0;
    while (start + n < std::ssize(symbols) && symbols[start + n] == pp_symbol(n)) ++n;
    return n;
}

TEST(V34Transmitter, TrainingSignalsHaveTheirLengthsAtBothEnds) {
    for (const int symbol_rate : {baud_2400, baud_3429}) {
        V34Pair pair;
        pair.limit_symbol_rate(symbol_rate);
        SentSymbols caller, answerer;
        caller.watch(pair.a);
        answerer.watch(pair.b);
        ASSERT_TRUE(pair.connect());

        for (SentSymbols* end : {&caller, &answerer}) {
            SCOPED_TRACE(end == &caller ? "caller" : "answerer");
            const std::vector<SignalRun> runs = s_runs(end->symbols);
            // The answerer sends S and S-bar a third time, in answer to the caller's S in phase 4.
            ASSERT_EQ(runs.size(), end == &caller ? 4u : 6u);
            for (unsigned k = 0; k < runs.size(); k += 2) {
                EXPECT_EQ(std::tuple(runs[k].length, runs[k].bar), std::tuple(128, false)) << k;
                EXPECT_EQ(std::tuple(runs[k + 1].start, runs[k + 1].length, runs[k + 1].bar),
                          std::tuple(runs[k].start + 128, 16, true))
                    << k;
            }
            // MD, if any, lies between the first S-bar and the second S, and PP follows the second S-bar.
            EXPECT_GT(end->md_duration, 0);
            EXPECT_EQ(runs[2].start - (runs[1].start + 16), end->md_duration);
            EXPECT_EQ(pp_length_from(end->symbols, runs[3].start + 16), 6 * pp_period);
        }
        // The answerer's 70 ms of silence before S end with 37 ms of its own.
        EXPECT_EQ(s_runs(answerer.symbols)[0].start, (37_ms).at(SmblRate[symbol_rate]));
        for (int i = 0; i < s_runs(answerer.symbols)[0].start; ++i) EXPECT_EQ(answerer.symbols[i], PackedCplx16{});
    }
}

// Phases 3 and 4 set up again, as after a retrain, from a phase-2 result of our own making.
TEST(V34Transmitter, TheConfigurationFollowsThePhase2Result) {
    struct Case {
        bool calling;
        int symbol_rate, rtd, far_min_reduction, far_add_reduction;
        i16 gain;
        bool short_echo;
    };
    // A round trip of 940 samples at 9600 Hz is 335 symbols at 3429, and one of 941 is 336.
    const Case cases[] = {
        {true, baud_3429, 940, 0, 0, 10913, true},  {false, baud_3429, 941, 7, 7, 2177, false},
        {true, baud_2400, 10, 3, 0, 7726, true},    {false, baud_2400, 32, 0, 3, 7726, true},
        {true, baud_3000, 2000, 1, 1, 8669, false},
    };
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    L1Context& ctx = pair.a.ctx();
    V34Modem& v34 = ctx.v34;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.calling << " " << c.symbol_rate << " " << c.rtd);
        v34.ph2.calling = c.calling;
        Ph2Result& result = v34.ph2Result;
        result.rtd = wrap16(c.rtd);
        for (Ph2Direction* direction : {&result.from_call, &result.from_answer}) {
            direction->symbol_rate = wrap16(c.symbol_rate);
            direction->md_length = 4;
        }
        Ph2Direction& far = c.calling ? result.from_answer : result.from_call;
        far.min_power_reduction = wrap16(c.far_min_reduction);
        far.add_power_reduction = wrap16(c.far_add_reduction);
        V34_p3D_config(ctx);

        const int s = SmblRate[c.symbol_rate];
        EXPECT_EQ(ctx.afe->sampling.rate, v34_samples_per_symbol * s);
        EXPECT_EQ(ctx.afe->sampling.block, v34_block_samples);
        const int round_trip = std::max(c.rtd, 32) * s / phase2_sample_rate;
        EXPECT_EQ(v34.tx.timeout_base, round_trip + v34.tx.own_delay + 96);
        EXPECT_EQ(v34.rx.echo.bulk_delay, round_trip + v34.tx.own_delay);
        EXPECT_EQ(v34.tx.short_echo, c.short_echo);
        EXPECT_EQ(v34.tx.modulator.gain, c.gain);
        EXPECT_EQ(v34.tx.md_duration, s * 4 * 35 / 1000);
        EXPECT_EQ(std::tuple(v34.tx.mp.maxRateIndexCall, v34.tx.mp.maxRateIndexAnswer, v34.rx.supervisor.recommended),
                  std::tuple(14, 14, 14));
        EXPECT_EQ(ctx.blockPump, V34_DataPump);
    }
}

// One symbol comes out as the pulse, tap by tap at three samples a symbol, on the carrier; the echo cancellers are
// given it turned by the carrier's phase at its first sample.
TEST(V34Transmitter, ASymbolLeavesAsThePulseOnTheCarrier) {
    constexpr int at = 1;  // symbol; at 2400 symbols a second the low carrier turns by 80 degrees a sample
    const auto ctx = std::make_unique<L1Context>();
    ASSERT_TRUE(V34InitAlloc(ctx->workMem.v34));
    Ph3DTXClear(*ctx);
    V34TxModulator& modulator = ctx->v34.tx.modulator;
    InitTransmitter1(0, baud_2400, false, modulator);
    modulator.gain = 1 << 13;

    BlockSymbols symbols{};
    symbols[at] = {16384, 0};
    V34Block out;
    Transmitter1(symbols, modulator, out);
    for (int i = 0; i < v34_block_samples; ++i) {
        const int tap = i - v34_samples_per_symbol * at;
        const double pulse = tap >= 0 && tap < v34_pulse_taps ? BBFTAPS[tap] : 0;
        EXPECT_NEAR(out[i], pulse * std::cos(2 * pi * 2 * i / 9), 2) << i;
    }
    const Complex turned = std::polar(16384.0, 2 * pi * 2 * v34_samples_per_symbol * at / 9);
    const PackedCplx16 echo = modulator.echo.sent(at);
    EXPECT_LT(std::abs(Complex(echo.re, echo.im) - turned), 2);
    EXPECT_EQ(modulator.echo.sent(0), PackedCplx16{});
    V34Free(ctx->workMem.v34);
}

// With deep buffering the caller's receiver ends J by a timer, before S-bar has come: the caller still trains the far
// receiver with its TRN of phase 4, which lasts at least 512 symbols.
TEST(V34Transmitter, ACallerThatCutsJShortStillSendsItsTrn) {
    V34Pair pair;
    for (PumpEnd* end : pair.ends()) end->ctx().profile.audio |= PumpProfile::dynamic_buffering;
    int trn_blocks = 0;
    pair.a.watch("phase-4 TRN", [&](L1Context& ctx) {
        trn_blocks += std::string_view(ctx.v34.tx.seq.row_name()) == "send_phase4_trn";
        return std::string();
    });
    ASSERT_TRUE(pair.connect());
    EXPECT_GE(trn_blocks, 512 / v34_block_symbols);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

// Phase 3 ends for the caller with the answerer's S-bar of phase 4: its time-out for J' must not cut phase 4 short.
TEST(V34Transmitter, TheCallersPhaseTimerStopsWithThePhase4SBar) {
    V34Pair pair;
    int longest_timer = -1;
    pair.a.watch("phase timer in phase 4", [&](L1Context& ctx) {
        if (std::string_view(ctx.v34.rx.seq.row_name()) == "ReceiveFirstFDXTRN")
            longest_timer = std::max(longest_timer, ctx.v34.tx.phase_timer);
        return std::string();
    });
    ASSERT_TRUE(pair.connect());
    EXPECT_EQ(longest_timer, 0);
}

// A time-out is so many seconds of symbols and so many times the time that the far end may take to answer, in blocks.
TEST(V34Transmitter, EachTimeOutCountsItsSecondsAndRoundTrips) {
    struct Case {
        void (*arm)(V34TxRecord&);
        int tenths_of_a_second, round_trips;
        RetrainType on_expiry;
    };
    constexpr RetrainType unchanged = RetrainType::fall_back;
    const Case cases[] = {
        {InitCMTimerS, 32, 2, RetrainType::v34},
        {InitCMTimerJ, 8, 1, RetrainType::call_phase4},
        {InitCMTimerNonJ, 28, 2, RetrainType::v34},
        {InitAMTimerJ, 8, 1, RetrainType::answer_phase3},
        {InitAMTimerPh3, 30, 2, RetrainType::answer_phase3},
        {InitAMTimerS, 2, 1, RetrainType::answer_phase4},
        {InitAMTimerData, 28, 3, RetrainType::v34},
        {InitRRTimer, 28, 3, unchanged},
    };
    const auto tx = std::make_unique<V34TxRecord>();
    for (const auto& [symbol_rate, base] : {std::pair(baud_2400, 200), {baud_3429, 301}}) {
        for (const Case& c : cases) {
            tx->params.symbol_rate = symbol_rate;
            tx->timeout_base = base;
            tx->retrain_type = unchanged;
            c.arm(*tx);
            const int symbols = SmblRate[symbol_rate] * c.tenths_of_a_second / 10 + c.round_trips * base;
            EXPECT_EQ(tx->phase_timer, symbols / v34_block_symbols) << c.tenths_of_a_second << " " << symbol_rate;
            EXPECT_EQ(tx->retrain_type, c.on_expiry);
        }
    }
}

// Training that times out goes back to phase 2 without the symbol rate that failed, unless that was the last one.
TEST(V34Transmitter, ATimedOutTrainingGivesUpItsSymbolRate) {
    for (const auto& [offered, then] : {std::pair(baud_3429, baud_2400), {baud_2400, baud_2400}}) {
        V34Pair pair;
        pair.limit_symbol_rate(offered);
        pair.a.connect(v34_setting, true);
        pair.b.connect(v34_setting, false);
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.ctx().blockPump == V34_DataPump; }, 10_s));
        EXPECT_EQ(v34_of(pair.a).tx.params.symbol_rate, offered);
        pair.line.settings.cut = true;
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.pump.status() == PumpStatus::retraining; }, 10_s));
        pair.line.settings.cut = false;
        ASSERT_TRUE(pair.wait_until([&] { return pair.a.connected() && pair.b.connected(); }, 30_s)) << offered;
        EXPECT_EQ(v34_of(pair.a).tx.params.symbol_rate, then) << offered;
    }
}

TEST(V34Transmitter, PowerDropsInStepsOfOneDecibel) {
    for (const auto& [db, gain] : {std::pair{0, 30757}, {1, 27413}, {2, 24431}, {9, 10913}, {39, 345}})
        EXPECT_EQ(pd_table(db), gain) << db;
    EXPECT_EQ(pd_table(23), 2177);
    EXPECT_NEAR(pd_table(40), 307, 1);
    for (int db = 1; db <= 40; ++db) EXPECT_NEAR(20 * std::log10(1.0 * pd_table(db - 1) / pd_table(db)), 1, 0.02);
    EXPECT_EQ(pd_table(41), pd_table(40));  // beyond the table, the nearest entry
}

// The supervisor arms after 400 quiet blocks; then more than 1000 good symbols ask for a step up, and more than 100
// bad ones at any time for a step down. A step up goes no higher than this end asked for before it last measured the
// line, nor than the far end will send.
TEST(V34Transmitter, TheRateSupervisorKeepsToTheSymbolRatesLimits) {
    struct Case {
        int symbol_rate, rate;
        u16 mask;
        bool bad;
        RateVerdict verdict;
        int then;
        int previous_local_max = v34_top_rate, far_limit = v34_top_rate;
    };
    const u16 without_11 = v34_all_rates & ~(1 << 10);
    const Case cases[] = {
        {baud_3429, 14, v34_all_rates, false, RateVerdict::keep, 14},
        {baud_2400, 9, v34_all_rates, false, RateVerdict::keep, 9},
        {baud_2400, 8, v34_all_rates, false, RateVerdict::raise, 9},
        {baud_3200, 10, without_11, false, RateVerdict::keep, 10},
        {baud_3200, 12, without_11, true, RateVerdict::lower, 10},
        {baud_3000, 2, v34_all_rates, true, RateVerdict::keep, 2},
        {baud_2400, 2, v34_all_rates, true, RateVerdict::lower, 1},
        {baud_3429, 4, v34_all_rates, false, RateVerdict::raise, 5, 5},
        {baud_3429, 5, v34_all_rates, false, RateVerdict::keep, 5, 5},
        {baud_3429, 5, v34_all_rates, false, RateVerdict::keep, 5, 14, 5},
        {baud_3429, 5, v34_all_rates, true, RateVerdict::lower, 4, 5, 5},
    };
    for (const Case& c : cases) {
        RateSupervisor supervisor{};
        supervisor.symbol_rate = c.symbol_rate;
        supervisor.recommended = c.rate;
        supervisor.previous_local_max = c.previous_local_max;
        supervisor.far_limit = c.far_limit;
        supervisor.rate_mask = c.mask;
        V34RenegOpen(supervisor);
        for (int block = 0; block < 400; ++block) ASSERT_EQ(V34RenegRun(supervisor, v34_top_rate), RateVerdict::keep);
        (c.bad ? supervisor.bad_symbols : supervisor.good_symbols) = c.bad ? 101 : 1001;
        EXPECT_EQ(V34RenegRun(supervisor, v34_top_rate), c.verdict) << c.symbol_rate << " " << c.rate;
        EXPECT_EQ(supervisor.recommended, c.then) << c.symbol_rate << " " << c.rate;
    }
    static_assert(CMNSetBitRate(14, 14, v34_all_rates, v34_all_rates) == 14);
}

// At the lowest rate a bad spell lowers nothing, and the bad symbols go on counting: the line must then be good for
// as long again before the supervisor asks for more.
TEST(V34Transmitter, ALongBadSpellAtTheLowestRateIsWorkedOffBeforeTheRateRises) {
    constexpr int symbols_per_block = 32;
    for (const int bad_spell : {3000, 30000}) {
        RateSupervisor supervisor{};
        supervisor.symbol_rate = baud_2400;
        supervisor.recommended = MinBitRate[baud_2400];
        supervisor.previous_local_max = supervisor.far_limit = v34_top_rate;
        supervisor.rate_mask = v34_all_rates;
        V34RenegOpen(supervisor);
        for (int block = 0; block < 400; ++block) V34RenegRun(supervisor, v34_top_rate);

        const auto run_blocks_until_verdict = [&](u32 mse, int most_symbols) {
            for (int symbol = 1; symbol <= most_symbols; ++symbol) {
                note_symbol_error(supervisor, mse);
                if (symbol % symbols_per_block == 0 && V34RenegRun(supervisor, v34_top_rate) != RateVerdict::keep)
                    return symbol;
            }
            return 0;
        };
        ASSERT_EQ(run_blocks_until_verdict(v34_bad_mse + 1, bad_spell), 0) << bad_spell;
        ASSERT_EQ(supervisor.bad_symbols, bad_spell);
        const int good_until_raise = run_blocks_until_verdict(v34_good_mse - 1, 2 * bad_spell);
        EXPECT_GE(good_until_raise, bad_spell - 100) << bad_spell;
        EXPECT_LE(good_until_raise, bad_spell - 100 + symbols_per_block) << bad_spell;
        EXPECT_EQ(supervisor.recommended, MinBitRate[baud_2400] + 1) << bad_spell;
    }
    static_assert(CMNSetBitRate(14, 14, 0, 0) == 0 && CMNSetBitRate(0, 14, v34_all_rates, v34_all_rates) == 0);
    static_assert(CMNSetBitRate(12, 14, 0x0F0F, v34_all_rates) == 12 && CMNSetBitRate(14, 11, 0x0F0F, 0x00FF) == 4);
}

// The far end has stopped listening to the auxiliary channel: the request is never answered, and the rate is
// changed the long way.
TEST(V34Transmitter, AnUnansweredMccRequestEndsInARenegotiation) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect(with_auxiliary_channel(mcc_option::enabled)));
    v34_of(pair.b).rx.decoder.params.extension = 0;

    renegotiate(pair.a, 10, true);
    pair.wait(100_ms);
    EXPECT_GT(v34_of(pair.a).tx.mcc.answer_timeout, 0);
    EXPECT_TRUE(pair.a.connected() && pair.b.connected());
    ASSERT_TRUE(pair.wait_until([&] { return pair.a.pump.status() == PumpStatus::renegotiating; }, 4_s));
    ASSERT_TRUE(pair.reconnects());
    EXPECT_EQ(receive_rate(pair.a), 24000);
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(2000)));
}

// The far end's answer may wait behind this end's own update: the time allowed for it stands still meanwhile.
TEST(V34Transmitter, TheTimeForAnAnswerStandsStillWhileAnUpdateGoesOut) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect(with_auxiliary_channel(mcc_option::enabled)));
    MccTransmitter& mcc = v34_of(pair.a).tx.mcc;
    mcc.answer_timeout = 2;  // blocks, as if a request of ours were open
    mcc.queued = MccFrame{MccType::rate_update, 14, 14};
    ASSERT_TRUE(pair.wait_until([&] { return mcc.frames_to_change > 0; }, 1_s));
    ASSERT_TRUE(pair.wait_until([&] { return mcc.frames_to_change == 0; }, 1_s));
    EXPECT_EQ(mcc.answer_timeout, 2);
    EXPECT_TRUE(pair.a.connected() && pair.b.connected());
    // Then it runs out, and the rate is changed the long way.
    EXPECT_TRUE(pair.wait_until([&] { return pair.a.pump.status() == PumpStatus::renegotiating; }, 100_ms));
}

// Requests that cross: while a frame of ours goes out, the far end's request to lower our receive rate gets no request
// back (ours is its answer), and one that we can answer with an update gets it once ours has gone.
TEST(V34Transmitter, ARequestThatCrossesOursIsAnsweredOnlyByAnUpdate) {
    for (const bool lower : {true, false}) {
        V34Pair pair;
        ASSERT_TRUE(pair.connect(with_auxiliary_channel(mcc_option::enabled)));
        V34RxRecord& rx = v34_of(pair.a).rx;
        MccTransmitter& mcc = v34_of(pair.a).tx.mcc;
        const int rate = rx.decoder.params.rate;
        mcc.queued = MccFrame{MccType::rate_request, 12, 12};
        ASSERT_TRUE(pair.wait_until([&] { return !mcc.queued; }, 1_s));
        ASSERT_TRUE(mcc_frame_going_out(mcc));

        MccFrame request = {MccType::rate_request, 0, 0};
        request.rate_to(true) = static_cast<u8>(lower ? rate - 2 : rate);
        request.rate_to(false) = 10;
        V34MCCRxAnalizeFrame(rx, V34MCCTxExpandFrame(request));
        EXPECT_EQ(mcc.queued.has_value(), !lower) << lower;
        if (!lower) {
            EXPECT_EQ(mcc.queued->type, MccType::rate_update);
            ASSERT_TRUE(pair.wait_until([&] { return !mcc.queued; }, 1_s));
            EXPECT_GT(mcc.frames_to_change, 0);
        }
    }
}

// A loop-back has no phase 2 to return to, so a retrain that the receiver asks for becomes a renegotiation.
TEST(V34Transmitter, ALoopBackRenegotiatesInPlaceOfARetrain) {
    V34Pair pair;
    pair.a.pump.set_hook(true);
    pair.a.pump.command(DpCommandId::analog_loopback,
                        {raw(RateCode::bps33600), raw(Modulation::v34), start_bit::originate, 0, 0, 0});
    const auto looping = [&] { return pair.a.pump.status() == PumpStatus::analog_loopback; };
    ASSERT_TRUE(pair.wait_until(looping, 5_s));

    request_retrain(v34_of(pair.a).rx, RetrainType::v34);
    ASSERT_TRUE(pair.wait_until([&] { return pair.a.pump.status() == PumpStatus::renegotiating; }, 100_ms));
    EXPECT_EQ(pair.a.ctx().blockPump, V34_DataPump);
    ASSERT_TRUE(pair.wait_until(looping, 5_s));
    pair.wait(200_ms);
    pair.a.set_framing(UrtMode::async);
    pair.a.take_received();
    const std::string bytes = random_bytes(300);
    pair.a.send(bytes);
    pair.wait(2_s);
    EXPECT_EQ(pair.a.take_received(), bytes);
}

}  // namespace
