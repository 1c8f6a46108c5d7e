// Half-duplex V.34. The test takes the fax layer's place, and turns the line round.
#include <algorithm>
#include <complex>
#include <numbers>

#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace test;

class HalfDuplexPair : public V34Pair {
public:
    using V34Pair::V34Pair;

    void start() {
        constexpr PumpSetting fax = {Modulation::v34_half_duplex, RateCode::bps33600, StartupKind::v8};
        a.connect(fax, true);
        b.connect(fax, false);
    }

    void turn(V34PumpState to) {
        for (PumpEnd* end : ends()) v34_of(*end).tx.state = to;
        wait(50_ms);
    }

    bool control_channel_comes_up() {
        const auto up = [](PumpEnd& end) {
            return end.ctx().blockPump == V34CCHDXData_Pump && v34_of(end).tx.sending_data &&
                   v34_of(end).tx.receiving_data;
        };
        return settled(wait_until([&] { return up(a) && up(b); }, 20_s));
    }

    bool primary_channel_comes_up() {
        return settled(wait_until([&] { return v34_of(b).tx.receiving_data; }, 2_s));
    }

private:
    bool settled(bool up) {
        for (PumpEnd* end : ends()) end->set_framing(UrtMode::async);
        wait(100_ms);
        return up;
    }
};

TEST(V34HalfDuplex, ControlDataGoesBothWaysBetweenPrimaryBursts) {
    const std::pair<rig::LineSettings, int> lines[] = {
        {default_line, 33600},
        {{.delay_ms = 100, .band = {300, 3600}, .clock_ppm = -100, .carrier_offset_hz = 2}, 33600},
        {line_with_snr(28), 24000},
        {{.delay_ms = 20, .carrier_offset_hz = 7}, 33600},
        {{.delay_ms = 300}, 33600},  // a round trip that L2's own time-out would not wait for
    };
    for (const auto& [line, rate] : lines) {
        HalfDuplexPair pair(line);
        pair.start();
        for (int page = 0; page < 4; ++page) {
            ASSERT_TRUE(pair.control_channel_comes_up()) << rate << ", page " << page;
            EXPECT_EQ(pair.b.pump.status(), PumpStatus::fax_connected);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(100, page)));

            pair.turn(V34PumpState::to_primary_channel);
            ASSERT_TRUE(pair.primary_channel_comes_up());
            EXPECT_EQ(v34_of(pair.b).rx.decoder.params.rate * 2400, rate);
            const std::string image = random_bytes(3000, page);
            for (PumpEnd* end : pair.ends()) end->set_framing(UrtMode::bit_sync);
            pair.b.take_received();
            pair.a.send(image);
            pair.wait(1500_ms);
            EXPECT_TRUE(arrived_but_for_bursts(image, pair.b.take_received())) << rate << ", page " << page;
            pair.turn(V34PumpState::to_control_channel);
        }
    }
}

// The turns fall at odd moments, so that the symbols' timing is another each time.
TEST(V34HalfDuplex, ShRestartsTheControlChannelUnlessTheRecipientWantsMp) {
    const rig::LineSettings lines[] = {
        default_line,
        {.delay_ms = 100.3, .band = {300, 3600}, .clock_ppm = -100, .carrier_offset_hz = 2},
        line_with_snr(24),
    };
    for (const auto& line : lines) {
        HalfDuplexPair pair(line);
        bool sent_mp = false;
        pair.a.watch("MP", [&](L1Context& ctx) {
            sent_mp |= std::string_view(ctx.v34.tx.seq.row_name()) == "Send_MP";
            return "";
        });
        pair.start();
        ASSERT_TRUE(pair.control_channel_comes_up());
        for (int page = 0; page < 8; ++page) {
            SCOPED_TRACE(testing::Message() << line.delay_ms << " ms, page " << page);
            pair.turn(V34PumpState::to_primary_channel);
            ASSERT_TRUE(pair.primary_channel_comes_up());
            for (int i = 0; i < page; ++i) pair.wait(10_ms);

            const bool wants_mp = page % 4 == 3;
            v34_of(pair.a).hdx.primary_done = true;
            v34_of(pair.b).hdx.primary_done = !wants_mp;
            sent_mp = false;
            pair.turn(V34PumpState::to_control_channel);
            ASSERT_TRUE(pair.control_channel_comes_up());
            EXPECT_EQ(sent_mp, wants_mp);
            EXPECT_TRUE(pair.carries_both_ways(random_bytes(100, page)));
        }
    }
}

// Here the noise alone swings above the control channel's least energy for symbols on end, and either end may lose
// the first MP that it hears; the primary channel can still carry 2400 bit/s or more.
TEST(V34HalfDuplex, ControlChannelComesUpThroughNoiseAboveItsThreshold) {
    for (const double snr : {10, 12, 14}) {
        for (u64 seed = 1; seed <= 12; ++seed) {
            HalfDuplexPair pair(line_with_snr(snr), seed);
            pair.start();
            EXPECT_TRUE(pair.control_channel_comes_up()) << snr << " dB, seed " << seed;
            EXPECT_GE(v34_of(pair.b).tx.mp.maxRateIndexAnswer, MinBitRate[baud_3429]);
        }
    }
}

// The share of the samples' power that lies in a tone of `hz`.
double share_at(std::span<const i16> samples, double hz) {
    std::complex<double> sum;
    double total = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * std::numbers::pi * hz * n / control_sample_rate);
        total += samples[n] * samples[n];
    }
    return 2 * std::norm(sum) / samples.size() / total;
}

// The answering modem's control channel carries a guard tone of 1800 Hz, but its silence stays silent.
TEST(V34HalfDuplex, AnsweringModemAddsTheGuardToneOnlyWhileItSends) {
    HalfDuplexPair pair;
    std::size_t starts[2] = {};
    for (int i = 0; i < 2; ++i) {
        PumpEnd& end = *pair.ends()[i];
        end.recording = true;
        end.watch("start", [&end, &start = starts[i]](L1Context& ctx) {
            if (ctx.blockPump == V34CCHDXData_Pump && start == 0) start = end.written.size();
            return "";
        });
    }
    pair.start();
    ASSERT_TRUE(pair.control_channel_comes_up());
    const std::span<const i16> answerer(pair.b.written), caller(pair.a.written);
    EXPECT_TRUE(std::ranges::all_of(answerer.subspan(starts[1], v34_block_samples), [](i16 x) { return x == 0; }));
    const std::size_t second = control_sample_rate;
    EXPECT_GT(share_at(answerer.last(second), 1800), 0.1);
    EXPECT_LT(share_at(caller.last(second), 1800), 0.01);
}

// The source's silence from its last symbol of TRN to its first of PPh, as its symbols show it block by block.
class SilenceAfterTrn {
public:
    explicit SilenceAfterTrn(PumpEnd& source) {
        source.watch("silence", [this](L1Context& ctx) {
            count(ctx);
            return "";
        });
    }

    double seconds() const { return seconds_; }

private:
    void count(const L1Context& ctx) {
        const bool primary = pump_ == V34_DataPump, control = pump_ == V34CCHDXData_Pump;
        pump_ = ctx.blockPump;
        if (over_ || !(primary || control)) return;
        const int symbols = primary ? v34_block_symbols : control_block_symbols;
        const double period = 1.0 / (primary ? SmblRate[ctx.v34.tx.params.symbol_rate] : control_symbol_rate);
        for (int n = 0; n < symbols && !over_; ++n) {
            const bool silent = ctx.v34.tx.symbols[n] == PackedCplx16{};
            if (!silent && primary) seconds_ = 0;
            over_ = !silent && control;
            if (silent) seconds_ += period;
        }
    }

    PumpFunction pump_ = nullptr;
    bool over_ = false;
    double seconds_ = 0;
};

// 45 symbols of the control channel, wherever the end of TRN falls in its block. The test lengthens TRN a little to
// move its end.
TEST(V34HalfDuplex, SourcePausesTheSameTimeAfterTrnWhereverItEnds) {
    for (const int longer : {0, 9, 17, 30}) {
        HalfDuplexPair pair;
        SilenceAfterTrn silence(pair.a);
        bool lengthened = false;
        pair.a.watch("TRN", [&](L1Context& ctx) {
            if (ctx.blockPump == V34_DataPump && !std::exchange(lengthened, true)) ctx.v34.tx.md_duration += longer;
            return "";
        });
        pair.start();
        ASSERT_TRUE(pair.control_channel_comes_up()) << longer;
        EXPECT_NEAR(silence.seconds(), 0.075, 0.001) << longer;
    }
}

}  // namespace
