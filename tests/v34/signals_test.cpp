// V.34's frames and signals against the Recommendation's own descriptions, and the echo cancellers against known
// echoes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "modem/datapump/shell/pump.h"

namespace {

using namespace k41;
using namespace k41::pump;
using Complex = std::complex<double>;
using std::numbers::pi;

std::string text_of(const ChannelBitBuffer& bits, int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += bits.peek(i, 1) ? '1' : '0';
    return text;
}

// Figure 14 of V.34: a shift register that takes x^16 + x^12 + x^5 + 1, preset to ones and sent from cell 0.
std::string crc_of(const std::string& bits) {
    std::string cells(16, '1');
    for (const char bit : bits) {
        const bool feedback = cells[0] != bit;
        cells = cells.substr(1) + '0';
        for (const int cell : {3, 10, 15}) cells[cell] ^= feedback;
    }
    return cells;
}

ChannelBitBuffer after_sync(ChannelBitBuffer frame) {
    frame.take(info_preamble_bits);
    return frame;
}

TEST(V34Frames, Info0IsLaidOutAsTable14) {
    Info0Frame info{};
    info.allows_2743 = info.allows_3429 = info.allows_3200_high = info.points_1664 = info.acknowledge = true;
    info.rate_difference = 1;
    const ChannelBitBuffer frame = PackInfo0(info);
    const std::string fields =
        "101"
        "0001"
        "00"
        "100"
        "0"
        "1"
        "00"
        "1";
    EXPECT_EQ(text_of(frame, 0, frame.size()),
              "1111"
              "01110010" +
                  fields + crc_of(fields) + "1111");
}

TEST(V34Frames, MpIsLaidOutAsTables20And21) {
    MpFrame mp = {.has_precoder = false,
                  .maxRateIndexAnswer = 14,
                  .maxRateIndexCall = 3,
                  .aux_channel = false,
                  .trellis = MpTrellis::states_64,
                  .nonlinear = true,
                  .expanded = false,
                  .acknowledge = true,
                  .rate_mask = 0x3FFE,
                  .asymmetric = true,
                  .precoder = {},
                  .extension = 0};
    const std::string first =
                          "00"
                          "0111"
                          "1100"
                          "0"
                          "01"
                          "1"
                          "0"
                          "1",
                      second =
                          "011111111111110"
                          "1",
                      third(16, '0');
    ChannelBitBuffer image = FillBuffer_MP01(mp);
    EXPECT_EQ(text_of(image, 0, image.size()), std::string(17, '1') + "0" + first + "0" + second + "0" + third + "0" +
                                                   crc_of(first + second + third) + "000");
    EXPECT_EQ(parse_mp(image, {}), mp);

    mp.has_precoder = true;
    mp.precoder = {{{-1, 2}, {300, -400}, {32767, -32768}}};
    image = FillBuffer_MP01(mp);
    EXPECT_EQ(image.size(), 188);
    EXPECT_EQ(parse_mp(image, {}), mp);

    ChannelBitBuffer damaged;
    for (int i = 0; i < image.size(); ++i) damaged.put(image.peek(i, 1) ^ (i == 100), 1);
    EXPECT_FALSE(parse_mp(damaged, {}));
}

TEST(V34Frames, FieldsThatWouldIndexBeyondATableAreRefusedDespiteAGoodCrc) {
    const auto info1a = [](u8 preemphasis, u8 symbol_rate) {
        Info1aFrame info{};
        info.result.preemphasis = preemphasis;
        info.symbol_rate_call_to_answer = info.symbol_rate_answer_to_call = symbol_rate;
        return std::pair(unpack_info1a(after_sync(pack_info1a(info))).has_value(),
                         unpack_infoh(after_sync(pack_infoh(info))).has_value());
    };
    EXPECT_EQ(info1a(10, 5), std::pair(true, true));
    EXPECT_EQ(info1a(11, 5), std::pair(false, false));
    EXPECT_EQ(info1a(0, 6), std::pair(false, false));

    Info1cFrame info1c{};
    EXPECT_TRUE(unpack_info1c(after_sync(pack_info1c(info1c)), false));
    info1c.rates[baud_3000].preemphasis = 15;
    EXPECT_FALSE(unpack_info1c(after_sync(pack_info1c(info1c)), false));

    MpFrame mp{};
    mp.trellis = MpTrellis::reserved;
    EXPECT_FALSE(parse_mp(FillBuffer_MP01(mp), {}));
}

TEST(V34Frames, AnMccFrameSurvivesOneBadCopyButNotTwo) {
    const MccFrame frame = {MccType::rate_update, 9, 12};
    const u64 bits = V34MCCTxExpandFrame(frame);
    EXPECT_EQ(vote_mcc_frame(bits ^ 0x3FFF), frame);
    EXPECT_FALSE(vote_mcc_frame(bits ^ 1 << 6 ^ u64{1} << 48));
}

TEST(V34Signals, TheProbeAndPpBeginWithTheirKnownValues) {
    Ph2TxState tx;
    tx_InitTransmitter(tx, false);
    tx_StartL1(tx);
    for (const int sample : {0, 10880, 28045, 20352, -6312, 14658, 7401, -19176})
        EXPECT_NEAR(Ph2Transmitter(tx), sample * 28750 / 32768, 12);
    int peak = 0;
    for (int n = 8; n < 64; ++n) peak = std::max(peak, std::abs(Ph2Transmitter(tx)));
    EXPECT_NEAR(peak, 31996 * 28750 / 32768, 12);

    int n = 0;
    for (const int twelfths : {0, 0, 0, 0, 4, 5, 6, 7, 0, 2, 4, 6, 0, 3, 6, 9, 4, 8, 0, 4, 0, 5, 10, 3}) {
        const PackedCplx16 symbol = pp_symbol(n++);
        EXPECT_LT(std::abs(Complex(symbol.re, symbol.im) - std::polar(10880.0, twelfths * pi / 6)), 2) << n;
    }
}

// DPSK at 600 bit/s keeps within 450 Hz of its carrier: what lies beyond is the shaping pulse's tail.
TEST(V34Signals, DpskKeepsCloseToItsCarrier) {
    Ph2TxState tx;
    tx_InitTransmitter(tx, false);
    std::mt19937 random(7);
    ChannelBitBuffer frame;
    while (frame.put(random() & 1, 1)) {
    }
    tx_StartInfo(tx, frame);
    std::vector<double> samples;
    for (int n = 0; n < ChannelBitBuffer::capacity * dpsk_symbol_samples; ++n) samples.push_back(Ph2Transmitter(tx));
    samples.erase(samples.begin(), samples.begin() + 8 * dpsk_symbol_samples);

    double near = 0, far = 0;
    for (int hz = 0; hz < phase2_sample_rate / 2; hz += 10) {
        Complex sum;
        for (int n = 0; n < std::ssize(samples); ++n) {
            const double hann = 1 - std::cos(2 * pi * n / std::ssize(samples));
            sum += hann * samples[n] * std::polar(1.0, -2 * pi * hz * n / phase2_sample_rate);
        }
        (std::abs(hz - tone_b_hz) <= 450 ? near : far) += std::norm(sum);
    }
    EXPECT_LT(10 * std::log10(far / near), -31);  // the designed pulse gives -31.2 dB
}

// Three rows of the DPSK pulse are given, tap by tap: the first, middle and last sample of a symbol period. Two
// reversals in a row differ from none in one symbol alone, so the difference of the two signals is that symbol's pulse
// on the carrier.
TEST(V34Signals, DpskSendsTheGivenRowsOfItsPulse) {
    constexpr int reversed = 40;                 // the frame's bit, and so its symbol
    constexpr double modulator_gain = 11.0 / 8;  // between the pulse and the line
    constexpr struct {
        int sample;
        std::array<int, 8> taps;  // tap 0 weighs the newest symbol
    } given[] = {{0, {0, 24, 132, -748, 9412, -936, 109, 23}},
                 {8, {8, -26, -445, 4916, 3896, -284, -19, 5}},
                 {15, {26, 112, -960, 9420, -729, 128, 21, 0}}};
    const auto send = [](bool reversals) {
        Ph2TxState tx;
        tx_InitTransmitter(tx, false);
        ChannelBitBuffer frame;
        for (int bit = 0; frame.put(reversals && (bit == reversed || bit == reversed + 1), 1); ++bit) {
        }
        tx_StartInfo(tx, frame);
        std::vector<std::pair<int, double>> sent;  // each sample, with its carrier
        for (int n = 0; n < (reversed + 10) * dpsk_symbol_samples; ++n) {
            const int sample = Ph2Transmitter(tx);
            sent.emplace_back(sample, std::cos(2 * pi * tx.carrier_phase / 65536));
        }
        return std::pair{sent, tx.amplitude};
    };
    const auto [plain, amplitude] = send(false);
    const auto with_symbol = send(true).first;
    for (const auto& [sample, taps] : given)
        for (int tap = 0; tap < std::ssize(taps); ++tap) {
            const int n = (reversed + tap) * dpsk_symbol_samples + sample;
            const double carrier = plain[n].second;
            const double expected = modulator_gain * carrier * -2 * amplitude * taps[tap] / 32768;
            EXPECT_NEAR(with_symbol[n].first - plain[n].first, expected, 4 + std::abs(expected) / 100)
                << "sample " << sample << ", tap " << tap;
        }
}

// Every filter has the power of the first, whose taps are fixed, and its own tilt across the band.
TEST(V34Signals, PreemphasisHasItsSlopeAtTheFirstFiltersPower) {
    const auto power_at = [](int filter, double symbol_rates) {
        Complex sum;
        for (int k = 0; k < preemphasis_taps; ++k)
            sum += Complex(PREMP_COEF[filter][k].re, PREMP_COEF[filter][k].im) *
                   std::polar(1 / 32768.0, -2 * pi * symbol_rates * k / 3);
        return std::norm(sum);
    };
    const auto band_power = [&](int filter) {
        double mean = 0;
        for (int i = 0; i < 100; ++i) mean += power_at(filter, i / 100.0 - 0.495) / 100;
        return mean;
    };
    EXPECT_NEAR(band_power(1), 0.986, 0.001);
    for (int filter = 1; filter < preemphasis_filters; ++filter) {
        EXPECT_NEAR(band_power(filter), band_power(1), 0.005) << filter;
        EXPECT_NEAR(10 * std::log10(power_at(filter, 0.5) / power_at(filter, -0.5)),
                    filter <= 5 ? 2 * filter : 1.25 * (filter - 5), 0.1)
            << filter;
    }
}

// A transmitter whose samples come back twice, as a hybrid and the far end of a line would return them.
struct EchoBench {
    std::unique_ptr<L1Context> ctx = std::make_unique<L1Context>();
    V34TxRecord& tx = ctx->v34.tx;
    V34RxRecord& rx = ctx->v34.rx;
    std::vector<i16> sent;
    int round_trip;

    explicit EchoBench(int round_trip_symbols) : round_trip(round_trip_symbols) {
        EXPECT_TRUE(V34InitAlloc(ctx->workMem.v34));
        Ph3DTXClear(*ctx);
        Ph3DClear(*ctx);
        InitTransmitter1(3, baud_3429, false, tx.modulator);
        tx.modulator.gain = pd_table(9);
        tx.modulator.echo.delay = 89;
        rx.echo.bulk_delay = 89 + round_trip;
        V34EchoCancellerOpen(rx.echo);
    }
    ~EchoBench() { V34Free(ctx->workMem.v34); }

    // The echo's power over what the cancellers leave of it, in dB.
    double run_block() {
        const auto past = [&](int i, int lag) { return std::ssize(sent) + i < lag ? 0 : sent[sent.size() + i - lag]; };
        for (int i = 0; i < v34_block_samples; ++i)
            rx.samples[i] = wrap16(0.1 * past(i, 316) - 0.04 * past(i, 321) + 0.03 * past(i, 317 + 3 * round_trip));
        const int before = SignalLevel(rx.samples);
        record_echo(rx.echo_training, tx.modulator.echo, rx.samples);
        V34EchoCancellerRun(rx.echo, rx.samples);
        transmit_block(tx);
        sent.insert(sent.end(), tx.samples.begin(), tx.samples.end());
        return before - SignalLevel(rx.samples);
    }
};

TEST(V34Echo, EitherPresetAloneCancelsBothEchoes) {
    static constexpr V34TxRow rows[] = {SEQ_ROW(Init_MD, 1), SEQ_ROW(Send_MD, until_moved), SEQ_ROW(Init_TRN, 1),
                                        SEQ_ROW(Send_TRN, until_moved)};
    for (const int round_trip : {5, 70, 280, 336, 1000}) {
        EchoBench bench(round_trip);
        V34TxRecord& tx = bench.tx;
        tx.short_echo = round_trip < md_long_period;
        tx.md_duration = md_symbols(baud_3429, getMDLength(round_trip * 9600 / 3429, false));
        SeqCtrl(tx.seq, SEQ_GOTO_NOW, rows);
        do bench.run_block();
        while (!echo_is_recorded(tx.modulator.echo, tx.md_end));

        (tx.short_echo ? NFEchoTapsPreset1 : NFEchoTapsPreset0)(bench.rx.echo_training, bench.rx.echo, tx.md_end);
        for (int block = 0; block < 40; ++block) bench.run_block();
        EXPECT_GE(bench.run_block(), 20) << round_trip;
    }
}

// In data mode the cancellers' taps stand still, and their estimates are worked out beside the library's filters:
// what they take out must be what the filters themselves would, and when adaptation starts again it must go on from
// the symbols sent meanwhile.
TEST(V34Echo, StillTapsCancelAsTheFiltersDo) {
    std::mt19937 random(7);
    const auto part = [&] { return static_cast<i16>(random()); };
    EchoTaps taps;
    for (auto& phase : taps)
        for (Vek32sc& tap : phase) tap = {static_cast<i32>(random()), static_cast<i32>(random())};
    taps[0][0] = taps[2][47] = {INT32_MIN, INT32_MIN};  // high halves whose negatives do not fit 16 bits

    EchoBench adapting(70), still(70);  // the first adapts throughout, with no step until both have one
    for (EchoBench* bench : {&adapting, &still}) {
        bench->rx.echo.near->filters.set_taps(taps);
        bench->rx.echo.far.set_taps(taps);
        bench->rx.echo.adaptive = bench == &adapting;
    }
    for (int block = 0; block < 120; ++block) {
        if (block == 80) {
            still.rx.echo.adaptive = true;
            for (EchoBench* bench : {&adapting, &still}) set_echo_step(bench->rx.echo, 4000);
        }
        V34Block samples;
        for (i16& x : samples) x = part();
        std::array<PackedCplx16, v34_block_symbols> sent;
        for (PackedCplx16& symbol : sent) symbol = {part(), part()};
        for (EchoBench* bench : {&adapting, &still}) {
            bench->rx.samples = samples;
            V34EchoCancellerRun(bench->rx.echo, bench->rx.samples);
            for (const PackedCplx16 symbol : sent) CMNSetEchoBuferSampl(bench->tx.modulator.echo, symbol, {q15_one, 0});
        }
        ASSERT_EQ(adapting.rx.samples, still.rx.samples) << block;
    }
}

}  // namespace
