// The shared arithmetic and the designed filters, against floating point.
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/dsp/bit_fields.h"
#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/dsp/resampler.h"
#include "modem/datapump/lowspeed/fsk/modes.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/lowspeed/tones/resonator.h"
#include "tests/pump/signals.h"

namespace {

using namespace test;
using namespace k41;
using namespace k41::pump;

// A filter's gain for a steady tone, in dB.
double gain_db(double hz, const std::function<i32(i32)>& filter) {
    constexpr double dbm = -15;
    std::vector<i32> output;
    for (int n = 0; n < 7200; ++n) output.push_back(filter(std::lround(peak_of(dbm) * sine(hz, n / pump_rate))));
    return dbm_at(std::span(output).last(2400), hz) - dbm;
}

TEST(PumpArithmetic, AgreesWithFloatingPoint) {
    for (int x = 1; x < 65536; x += 7) {
        const CosSin point = cossin(static_cast<u16>(x));
        ASSERT_LT(
            std::abs(std::complex<double>(point.cos, point.sin) - std::polar(32767.0, x * std::numbers::pi / 32768)),
            43);
        ASSERT_NEAR(sqrt_16u(static_cast<u16>(x)), 128 * std::sqrt(x), 1);
        ASSERT_NEAR(ten_log10(static_cast<u32>(x) * x), 5120 * std::log10(x), 1.5);
    }
    // Between two points of its table the tangent step takes pi as 102940 in Q15: at 106 steps that gives 331, where
    // the nearest pi would give 332.
    EXPECT_EQ(cossin(106).sin, 331);
    EXPECT_EQ(SignalLevel(std::vector<i16>(96, 0)), -87);
    EXPECT_EQ(SignalLevel(std::vector<i16>(96, -32767)), 3);
    EXPECT_NEAR(SignalLevel(std::vector<i16>(48, 232)), -40, 1);

    std::array<i16, 2> samples = {10000, -32768};
    TxRxGainTuning(samples, 30);
    EXPECT_EQ(samples, (std::array<i16, 2>{14125, -32768}));
}

// Their outputs leave through the library's scaling: -1.5 goes to -2, the even one of the two nearest.
TEST(PumpFilters, TheHumFilterAndDcBlockerRoundTiesToEven) {
    std::array<i16, 1> x{0};
    HumFilterState hum{8192, 0};  // y = -3 x 8192, in Q14
    v90HumFilter(hum, x);
    EXPECT_EQ(x[0], -2);
    DcBlockerState dc{24576, 4};
    x = {0};
    v90DCblocker(dc, x);
    EXPECT_EQ(x[0], -2);
}

// The gain trim's table, tenths of a dB: round(10^(trim/200)) below 0 in Q15, above it in Q14 (at +1: 16573.7).
// Samples of -32768 and -16384 read its entries back exactly.
TEST(PumpArithmetic, TheGainTrimScalesByItsTable) {
    const std::tuple<int, i16, i16> cases[] = {
        {-30, -32768, -23198}, {-1, -32768, -32393}, {1, -16384, -16574},
        {30, -16384, -23143},  {31, -32768, -32768}, {-31, -32768, -32768},
    };
    for (const auto& [trim, sample, expected] : cases) {
        std::array<i16, 1> samples = {sample};
        TxRxGainTuning(samples, trim);
        EXPECT_EQ(samples[0], expected) << "trim " << trim;
    }
}

// The steps are truncated, as the tones' and the FSK carriers' tables give them.
TEST(PumpArithmetic, PhaseStepsAreTruncated) {
    const std::pair<int, int> steps[] = {{1080, 7372},  {1750, 11946}, {2125, 14506}, {100, 682},   {420, 2867},
                                         {1700, 11605}, {400, 2730},   {1100, 7509},  {1300, 8874}, {980, 6690}};
    for (const auto& [hz, step] : steps) EXPECT_EQ(phase_step(hz), step) << hz << " Hz";
}

// b1 = -2 cos(w), a1 = -r b1, a2 = -r^2 in Q15, with r = 0.9 (0.8 at 475 Hz), each rounded: the table's values
// may lie one unit away, where they were cut rather than rounded.
TEST(PumpFilters, TheToneNotchesHaveTheirTablesCoefficients) {
    const std::tuple<const char*, NotchCoefs, i32, i32, i32> rows[] = {
        {"475", p1notch_475, -62392, 49913, -20971},
        {"600", p1notch_600, -60545, 54491, -26541},
        {"1100", p1notch_1100, -49271, 44344, -26541},
        {"1270", p1notch_1270, -44169, 39752, -26541},
        {"1300", p1notch_1300, -43210, 38889, -26541},
        {"1650", p1notch_1650, -30893, 27803, -26541},
        {"1800", p1notch_1800, -25079, 22571, -26541},
        {"2100", p1notch_2100, -12785, 11507, -26541},
        {"2225", p1notch_2225, -7490, 6741, -26541},  // 0.9 x 7490 = 6741
        {"2250", p1notch_USB1, -6423, 5781, -26541},
        {"2850", p1notch_2850, 19024, -17121, -26541},
        {"3000", p1notch_3000, 25079, -22571, -26541},
        {"600 at 7200", p1notch_600_7200, -56754, 51079, -26541},
        {"1300 at 7200", p1notch_1300_7200, -27696, 24926, -26541},
        {"1650 at 7200", p1notch_1650_7200, -8554, 7699, -26541},
        {"1800 at 7200", p1notch_1800_7200, 0, 0, -26541},
        {"2100 at 7200", p1notch_2100_7200, 16961, -15265, -26541},
        {"2225 at 7200", p1notch_2225_7200, 23752, -21377, -26541},
        {"2250 at 7200", p1notch_USB1_7200, 25078, -22571, -26541},
        {"2850 at 7200", p1notch_2850_7200, 51992, -46792, -26541},
    };
    for (const auto& [name, notch, b1, a1, a2] : rows) {
        EXPECT_EQ(std::pair(notch.b0, notch.b2), std::pair(32767, 32767)) << name;
        EXPECT_NEAR(notch.b1, b1, 1) << name;
        EXPECT_NEAR(notch.a1, a1, 1) << name;
        EXPECT_EQ(notch.a2, a2) << name;
    }
}

TEST(PumpArithmetic, BitFieldsStraddleWords) {
    u32 words[2] = {0, ~0u};
    EXPECT_EQ(writeBitField(words, 30, 5, 0b01001), 35);
    EXPECT_EQ(words[0], 0x4000'0000u);
    EXPECT_EQ(words[1], 0xFFFF'FFFAu);
    EXPECT_EQ(getBitsFromBuff_u32(words, 29, 7), 0b1010010u);
    EXPECT_EQ(getBitsFromBuff_u32(words, 32, 32), words[1]);
}

TEST(PumpFilters, HaveTheirDesignedResponses) {
    ToneDetectors tones{};
    load_band_pass_detectors(tones);
    P1FrontEnd front{};
    load_band_stops(front);
    const auto through = [](BiquadPairFilter filter) {
        return [filter](i32 x) mutable { return BqFilter(filter, x); };
    };

    for (const auto& [hz, record] : {std::pair{600, tones.TD_600_struct},
                                     {1650, tones.TD_1650_struct},
                                     {2100, tones.TD_ANS_struct},
                                     {3000, tones.TD_3000_struct}}) {
        EXPECT_NEAR(gain_db(hz, through(record.filter)), -7, 1) << hz;
        EXPECT_NEAR(gain_db(hz + 20, through(record.filter)), -22, 1.5) << hz;
        EXPECT_LT(gain_db(hz - 150, through(record.filter)), -40) << hz;
    }
    for (const auto& [hz, band] :
         {std::pair{1100, StopBand::hz1100}, {1300, StopBand::hz1300}, {2100, StopBand::hz2100}}) {
        EXPECT_LT(gain_db(hz, through(front.no_tone[raw(band)])), -65) << hz;
        EXPECT_NEAR(gain_db(3200, through(front.no_tone[raw(band)])), -9.5, 1.5) << hz;
    }

    const auto hum_filter = [state = HumFilterState{}](i32 x) mutable { return HumFil(state, x); };
    EXPECT_NEAR(gain_db(1800, hum_filter), -5, 0.5);
    EXPECT_LT(gain_db(50, hum_filter), -30);

    // Each FSK receiver against the nearer tone of its own transmitter.
    const auto rejection = [](const FskTaps& taps, double wanted, double own, double rate) {
        return 20 * std::log10(design::gain_at(taps, wanted, rate) / design::gain_at(taps, own, rate));
    };
    EXPECT_GT(rejection(FSK_RX_300_coef, 100, 570, 4800), 50);
    EXPECT_GT(rejection(FSK_TX_1200_coef, 400, 1250, 9600), 50);
    EXPECT_GT(rejection(FSK_RX_75_dns_coef, 30, 880, 9600), 40);
}

TEST(PumpFilters, IirSectionsMultiplyTheirResponses) {
    // (1 + z^-1)^2 / 8 over 1 - z^-1 / 2 + z^-2 / 4, twice.
    constexpr IirCoefs section = {4096, 4096, 4096, -8192, 8192}, sections[] = {section, section};
    for (const double hz : {300, 1500, 2400}) {
        const auto z = std::polar(1.0, -2 * std::numbers::pi * hz / pump_rate);
        const double one = std::abs((1.0 + z) * (1.0 + z) / 8.0 / (1.0 - z / 2.0 + z * z / 4.0));
        std::array<BiquadState, 2> states;
        EXPECT_NEAR(gain_db(hz, [&](i32 x) { return Iir(states, sections, x); }), 40 * std::log10(one), 0.1) << hz;
    }
}

TEST(ToneDetectors, AResonatorAndAFollowerFlagOnlyTheirOwnTone) {
    // Poles of radius 0.95 at 2400 Hz, where the gain is 1; the follower's bit has hysteresis.
    Resonator resonator{.c0 = 0, .c1 = static_cast<i32>(-0.9025 * (1 << 30)), .gain = q15(0.0975), .gain_shift = 15};
    LevelFollower follower{.smoothing = 6, .on = 2000, .off = 1000, .bit = 4};
    u16 flags = 1;
    const auto flags_after = [&](double hz, double peak) {
        for (int n = 0; n < 960; ++n)
            LpFilter(follower, wrap16(tone_pre_fil(resonator, std::lround(peak * sine(hz, n / pump_rate)))), flags);
        return flags;
    };
    EXPECT_EQ(flags_after(2400, 3000), 1);
    EXPECT_EQ(flags_after(2400, 5000), 5);
    EXPECT_EQ(flags_after(2400, 3000), 5);
    EXPECT_EQ(flags_after(1200, 5000), 1);
}

TEST(ToneDetectors, TheBandDetectorCountsOnlyWithinItsBand) {
    for (const auto& [hz, inside] : {std::pair{350, true}, {620, true}, {1300, false}}) {
        BandDetector detector;
        BdInit(detector, p1notch_300, p1notch_475, p1notch_650, 5, 3);
        std::vector<i32> block;
        for (int n = 0; n < 960; ++n) block.push_back(std::lround(8000 * sine(hz, n / pump_rate)));
        EXPECT_EQ(BandDetect(detector, block) > 800, inside) << hz;
    }
}

TEST(Resampler, KeepsAToneAndLeavesNoImage) {
    using enum RatePair;
    const std::pair<RatePair, double> cases[] = {
        {from_48000_to_8000, 48000},
        {from_8000_to_48000, 8000},
        {from_4800_to_8000, 4800},
        {from_4800_to_9600, 4800},
        {from_7200_to_8000, 7200},
        {from_7200_to_9600, 7200},
        {from_7200_to_8000_short, 7200},
        {from_8000_to_4800, 8000},
        {from_8000_to_7200, 8000},
        {from_8000_to_9600, 8000},
        {from_9600_to_8000, 9600},
        {from_11025_to_8000, 11025},
        {from_11025_to_9600, 11025},
        {from_8000_to_11025, 8000},
        {from_9600_to_11025, 9600},
        {by_10_9, 9600},
        {by_7_9, 9600},
        {RatePair{1234}, 9600},
    };
    constexpr double hz = 1700, dbm = -6;
    for (const auto& [pair, rate] : cases) {
        SCOPED_TRACE(raw(pair));
        ResamplerState state;
        ASSERT_TRUE(ResamplerQAWAllocInit(state.firMemory));
        std::vector<double> output;
        for (int block = 0, n = 0, phase = 0; block < 30; ++block) {
            ownResampleInit(state, pair);  // which must not disturb it
            std::array<i16, 480> in, out;
            for (int i = 0; i < state.inLength; ++i) in[i] = wrap16(peak_of(dbm) * sine(hz, n++ / rate));
            ASSERT_EQ(ownResample(state, in.data(), out.data(), phase), VekStatusCode::ok);
            if (block > 0) output.insert(output.end(), out.begin(), out.begin() + state.length);
        }
        ResamplerQAWFree(state.firMemory);

        const double out_rate = rate * state.up / state.down;
        EXPECT_NEAR(dbm_at(output, hz, out_rate), dbm, 0.2);
        const std::complex<double> tone = component(output, hz, out_rate);
        double worst = 0;
        for (std::size_t n = 0; n < output.size(); ++n) {
            worst = std::max(
                worst, std::abs(output[n] - (tone * std::polar(1.0, 2 * std::numbers::pi * hz * n / out_rate)).real()));
        }
        EXPECT_LT(worst, peak_of(dbm - 40));
    }
}

}  // namespace
