// Measures the line and its converters with sine waves.
#include "rig/line/line.h"
#include "rig/line/station.h"

#include <gtest/gtest.h>
#include <complex>
#include <numbers>

namespace {

using namespace rig;
using Samples = std::vector<std::int16_t>;

constexpr double two_pi = 2 * std::numbers::pi;
constexpr LineSettings wire{
    .loss_db = 0, .noise_dbm = -200, .delay_ms = 0, .near_echo_db = no_echo, .far_echo_db = no_echo, .clock_ppm = 0};

double db(double ratio) { return 20 * std::log10(ratio); }

// A card that sends a sine of -10 dBm, or nothing, and records what it hears.
struct End {
    End(Jack& jack, SampleRate rate, double tone_hz) : converter(jack, rate), hz(tone_hz) { play(); }

    void play() {
        for (auto& sample : block) {
            sample = static_cast<std::int16_t>(std::lrint(card_0dbm * std::sqrt(0.2) * std::sin(phase)));
            phase += two_pi * hz / converter.rate().hz();
        }
        converter.play(block);
    }

    void serve() {
        converter.capture(block);
        heard.insert(heard.end(), block.begin(), block.end());
        play();
    }

    Converter converter;
    double hz, phase = 0;
    Samples block = Samples(48), heard;
};

void run(End& a, End& b, double until_ms) {
    while (std::min(a.converter.period_end(), b.converter.period_end()) < from_ms(until_ms))
        (a.converter.period_end() <= b.converter.period_end() ? a : b).serve();
}

struct Measured {
    double dbm, rest_dbm, delay_ms;
};

// Fits a sine to the last 2000 samples heard.
Measured measure(const End& end, double hz) {
    const double step = two_pi * hz / end.converter.rate().hz();
    const std::size_t count = 2000, first = end.heard.size() - count;
    std::complex<double> sum;
    for (std::size_t i = 0; i < count; ++i)
        sum += end.heard[first + i] * (1 - std::cos(two_pi * i / count)) * std::polar(2.0 / count, -step * (first + i));
    double rest = 0;
    for (std::size_t i = first; i < first + count; ++i)
        rest += std::pow(end.heard[i] - (sum * std::polar(1.0, step * i)).real(), 2) / count;
    const double lag = std::fmod(1.5 * std::numbers::pi - std::arg(sum), two_pi);
    return {db(std::abs(sum) / std::numbers::sqrt2 / card_0dbm), db(std::sqrt(rest) / card_0dbm),
            1000 * lag / (two_pi * hz)};
}

TEST(Line, EveryPairOfRatesIsFlatAndClean) {
    for (const SampleRate from : codec_rates) {
        for (const SampleRate to : codec_rates) {
            for (const double hz : {150.0, std::min(3750.0, 0.42 * std::min(from.hz(), to.hz()))}) {
                Line line(wire);
                line.a.clock_ppm = line.settings.clock_ppm = 100;
                End a(line.a, from, hz), b(line.b, to, 0);
                run(a, b, 320);
                const Measured tone = measure(b, hz * 1.0001);
                EXPECT_NEAR(tone.dbm, -10, 0.05) << from.hz() << " to " << to.hz() << " at " << hz;
                EXPECT_LT(tone.rest_dbm, -75) << from.hz() << " to " << to.hz() << " at " << hz;
            }
        }
    }
}

TEST(Line, NearEchoComesAfter28SamplesAtEveryRate) {
    for (const SampleRate rate : codec_rates) {
        Line line({.noise_dbm = -200, .far_echo_db = no_echo});
        End a(line.a, rate, 200), b(line.b, rate, 0);
        run(a, b, 320);
        const Measured echo = measure(a, 200);
        EXPECT_NEAR(echo.dbm, -30, 0.05);
        EXPECT_NEAR(echo.delay_ms * rate.hz() / 1000, 28, 0.01);
        EXPECT_LT(echo.rest_dbm, -94);
    }
}

TEST(Line, TheDefaultHasItsLossNoiseDelayAndFarEcho) {
    Line line({.near_echo_db = no_echo, .clock_ppm = 0});
    End a(line.a, sample_rate(8000), 40), b(line.b, sample_rate(8000), 0);
    run(a, b, 400);
    const Measured far = measure(b, 40), echo = measure(a, 40);
    EXPECT_NEAR(far.dbm, -22, 0.05);
    EXPECT_NEAR(far.rest_dbm, -68, 0.5);
    EXPECT_NEAR(far.delay_ms, 10 + 3.5, 0.02);
    EXPECT_NEAR(echo.dbm, -50, 0.2);
    EXPECT_NEAR(echo.delay_ms, 20 + 3.5, 0.1);
}

TEST(Line, TheFarEchoComesBackShiftedByItsOwnOffset) {
    Line line({.noise_dbm = -200, .near_echo_db = no_echo, .clock_ppm = 0, .far_echo_offset_hz = 3});
    End a(line.a, sample_rate(8000), 1000), b(line.b, sample_rate(8000), 0);
    run(a, b, 400);
    const Measured echo = measure(a, 1003);
    EXPECT_NEAR(echo.dbm, -50, 0.2);
    EXPECT_LT(echo.rest_dbm, -95);
    EXPECT_NEAR(measure(b, 1000).dbm, -22, 0.05);  // the far end hears the signal itself unshifted
}

TEST(Line, ImpairmentsAndRatesChangeInMidCall) {
    Line line(wire);
    End a(line.a, sample_rate(8000), 3000), b(line.b, sample_rate(9600), 0);
    double time = 0;
    const auto next = [&](double hz = 3000) {
        run(a, b, time += 300);
        return measure(b, hz);
    };

    next();
    a.converter.set_rate(sample_rate(10286));
    b.converter.set_rate(sample_rate(8229));
    EXPECT_LT(next().rest_dbm, -75);

    line.settings.carrier_offset_hz = 7;
    EXPECT_LT(next(3007).rest_dbm, -70);
    line.settings.carrier_offset_hz = 0;

    for (const BandShape band : {BandShape{.low_edge_hz = 3000}, {.high_edge_hz = 3000}, {.roll_off_hz = 3000}}) {
        line.settings.band = band;
        EXPECT_NEAR(next().dbm, -13, 0.05);
    }
    line.noise_burst(-30, from_ms(300));
    EXPECT_NEAR(next().rest_dbm, -30, 0.6);
    line.drop_out(from_ms(300));
    EXPECT_LT(next().dbm, -90);
    EXPECT_NEAR(next().dbm, -13, 0.05);
}

TEST(Line, TheSeedDecidesTheSamples) {
    const auto heard = [](std::uint64_t seed, Ticks step) {
        Line line(default_line, seed);
        Samples all;
        Station station(line.b, [&](auto block, auto) { all.insert(all.end(), block.begin(), block.end()); });
        while (line.now() < from_ms(6000)) line.advance_to(line.now() + step);
        return all;
    };
    EXPECT_EQ(heard(5, from_ms(1)), heard(5, from_ms(3000)));
    EXPECT_NE(heard(5, from_ms(1)), heard(6, from_ms(1)));
}

}  // namespace
