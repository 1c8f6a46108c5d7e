// Measures the line and its converters with sine waves, and checks that their faster forms change no sample.
#include "rig/line/line.h"
#include "rig/line/fir.h"
#include "rig/line/shaping.h"
#include "rig/line/station.h"

#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using namespace rig;
using Samples = std::vector<std::int16_t>;

constexpr double two_pi = 2 * std::numbers::pi;
constexpr LineSettings wire{.loss_db = 0,
                            .noise_dbm = -200,
                            .delay_ms = 0,
                            .band = {},
                            .near_echo_db = no_echo,
                            .far_echo_db = no_echo,
                            .clock_ppm = 0,
                            .jitter = {},
                            .harmonics = {},
                            .clicks = {}};

double db(double ratio) { return 20 * std::log10(ratio); }

// A card that sends a sine of -10 dBm, or tones of that level together, or nothing, and records what it hears.
struct End {
    End(Jack& jack, SampleRate rate, double tone_hz) : End(jack, rate, std::vector{tone_hz}) {}
    End(Jack& jack, SampleRate rate, std::vector<double> tones_hz)
        : converter(jack, rate), hz(std::move(tones_hz)), phase(hz.size()) {
        play();
    }

    void play() {
        const double peak = card_0dbm * std::sqrt(0.2 / static_cast<double>(hz.size()));
        for (auto& sample : block) {
            double sum = 0;
            for (std::size_t i = 0; i < hz.size(); ++i) {
                sum += std::sin(phase[i]);
                phase[i] += two_pi * hz[i] / converter.rate().hz();
            }
            sample = static_cast<std::int16_t>(std::lrint(peak * sum));
        }
        converter.play(block);
    }

    void serve() {
        converter.capture(block);
        heard.insert(heard.end(), block.begin(), block.end());
        play();
    }

    Converter converter;
    std::vector<double> hz, phase;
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
        Line line({.noise_dbm = -200, .far_echo_db = no_echo, .clicks = {}});
        End a(line.a, rate, 200), b(line.b, rate, 0);
        run(a, b, 320);
        const Measured echo = measure(a, 200);
        EXPECT_NEAR(echo.dbm, -30, 0.05);
        EXPECT_NEAR(echo.delay_ms * rate.hz() / 1000, 28, 0.01);
        EXPECT_LT(echo.rest_dbm, -94);
    }
}

// A tone far below the band, so that its phase tells the delays apart; the band and the dose would hide it.
TEST(Line, TheDefaultHasItsLossNoiseDelayAndFarEcho) {
    Line line({.band = {}, .near_echo_db = no_echo, .clock_ppm = 0, .jitter = {}, .harmonics = {}, .clicks = {}});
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
    Line line({.noise_dbm = -200,
               .band = {},
               .near_echo_db = no_echo,
               .clock_ppm = 0,
               .far_echo_offset_hz = 3,
               .jitter = {},
               .harmonics = {},
               .clicks = {}});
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

// A tone of `hz` from one end, measured at `measured_hz` at the other.
// At the far end, or as the echo at the sender.
Measured heard_through(const LineSettings& settings, double hz, double measured_hz, int rate_hz = 8000,
                       bool echo = false) {
    Line line(settings);
    End a(line.a, sample_rate(rate_hz), hz), b(line.b, sample_rate(rate_hz), 0);
    run(a, b, 320);
    return measure(echo ? a : b, measured_hz);
}

TEST(Line, TheDefaultIsFlatFrom150To3750Hz) {
    LineSettings settings = default_line;
    settings.far_echo_db = settings.near_echo_db = no_echo;
    settings.clicks = {};
    const double middle_dbm = heard_through(settings, 1000, 1000, 9600).dbm;
    EXPECT_NEAR(middle_dbm, -22, 0.3);
    for (const double edge_hz : {150.0, 3750.0})
        EXPECT_NEAR(heard_through(settings, edge_hz, edge_hz, 9600).dbm, middle_dbm - 3, 0.2) << edge_hz << " Hz";
    for (const double hz : {300.0, 600.0, 2000.0, 3000.0, 3400.0})
        EXPECT_NEAR(heard_through(settings, hz, hz, 9600).dbm, middle_dbm, 0.5) << hz << " Hz";
}

// From the phases of two tones 20 Hz apart.
double group_delay_ms(const LineSettings& settings, double hz, bool echo = false) {
    const auto lag = [&](double tone_hz) {
        return two_pi * tone_hz * heard_through(settings, tone_hz, tone_hz, 8000, echo).delay_ms / 1000;
    };
    constexpr double apart_hz = 20;
    return 1000 * std::fmod(lag(hz + apart_hz / 2) - lag(hz - apart_hz / 2) + two_pi, two_pi) / (two_pi * apart_hz);
}

// A line too short for the jitter's filters, or for the band's, is lengthened; its far echo must come back after the
// round trip of the lengthened line, or a modem's far-echo canceller waits for it in the wrong place.
TEST(Line, TheFarEchoTakesTwiceTheFarSignalsDelay) {
    LineSettings jittered = wire, distorted = wire;
    jittered.delay_ms = 3;
    jittered.jitter = {.phase_degrees = 0.01, .phase_hz = 60};
    distorted.delay_ms = 1;
    distorted.band.delay_distortion_ms = 1.2;
    for (LineSettings settings : {jittered, distorted}) {
        settings.far_echo_db = 16;
        constexpr double card_ms = 3.5;
        const double far_ms = group_delay_ms(settings, 1700) - card_ms;
        EXPECT_GT(far_ms, settings.delay_ms + 0.5);
        EXPECT_NEAR(group_delay_ms(settings, 1700, true) - card_ms, 2 * far_ms, 0.05)
            << settings.delay_ms << " ms asked for";
    }
}

TEST(Line, DelayDistortionIsQuadraticAbout1700Hz) {
    for (const double distortion_ms : {0.4, 1.75, 3.0}) {
        LineSettings settings = wire;
        settings.band.delay_distortion_ms = distortion_ms;
        const double centre_ms = group_delay_ms(settings, 1700);
        for (const double hz : {400.0, 800.0, 1200.0, 2200.0, 2600.0, 3200.0}) {
            const double wanted = wanted_delay_ms(settings.band, hz);
            EXPECT_NEAR(group_delay_ms(settings, hz) - centre_ms, wanted, 0.02 + 0.02 * wanted)
                << distortion_ms << " ms at " << hz << " Hz";
            EXPECT_NEAR(heard_through(settings, hz, hz).dbm, -10, 0.1) << distortion_ms << " ms at " << hz << " Hz";
        }
    }
}

TEST(Line, AttenuationDistortionIsASlopeInDbAnOctave) {
    for (const double slope_db : {0.5, 3.0, 8.0, -2.0}) {
        LineSettings settings = wire;
        settings.band.slope_db_per_octave = slope_db;
        settings.loss_db = 10;  // so that the gain below 1000 Hz does not clip
        const double tolerance_db = 0.05 + 0.02 * std::abs(slope_db);
        EXPECT_NEAR(heard_through(settings, 1000, 1000).dbm, -20, tolerance_db);
        for (const double hz : {300.0, 500.0, 2000.0, 3000.0, 3600.0})
            EXPECT_NEAR(heard_through(settings, hz, hz, 9600).dbm, -20 - slope_db * std::log2(hz / 1000), tolerance_db)
                << slope_db << " dB at " << hz << " Hz";
    }
}

// The power, in dBm, that the last two seconds heard hold between two frequencies, from a Hann-windowed transform.
double band_dbm(const End& end, double low_hz, double high_hz) {
    const double rate = end.converter.rate().hz();
    const std::size_t count = 2 * static_cast<std::size_t>(rate), first = end.heard.size() - count;
    double window_power = 0, power = 0;
    std::vector<double> windowed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(two_pi * (i + 0.5) / count);
        windowed[i] = w * end.heard[first + i] / card_0dbm;
        window_power += w * w;
    }
    for (double hz = low_hz; hz <= high_hz; hz += rate / count) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < count; ++i) sum += windowed[i] * std::polar(1.0, -two_pi * hz * i / rate);
        power += 2 * std::norm(sum) / (count * window_power);
    }
    return 10 * std::log10(power);
}

// The four-tone measure: the ratios of the signal to the products in the second-order bands (their mean) and the
// third-order band.
TEST(Line, DistortionIsAsFarDownAsAskedByTheFourToneMeasure) {
    for (const auto& [second_db, third_db] : {std::pair{25.0, 30.0}, {40.0, 40.0}, {55.0, 50.0}}) {
        LineSettings settings = wire;
        settings.harmonics = {.second_db = second_db, .third_db = third_db};
        Line line(settings);
        End a(line.a, sample_rate(8000), {857, 863, 1372, 1388}), b(line.b, sample_rate(8000), 0);
        run(a, b, 2400);
        const double signal_dbm = band_dbm(b, 800, 1450);
        EXPECT_NEAR(signal_dbm, -10, 1.5);  // the cube adds to the tones themselves, and the ratios count that
        const double second_dbm =
            10 *
            std::log10((std::pow(10, band_dbm(b, 503, 537) / 10) + std::pow(10, band_dbm(b, 2225, 2259) / 10)) / 2);
        EXPECT_NEAR(signal_dbm - second_dbm, second_db, 0.3);
        EXPECT_NEAR(signal_dbm - band_dbm(b, 1877, 1923), third_db, 0.3);
    }
}

// Small jitter of either kind puts sidebands at the jitter's frequency each side of a tone: for a phase swing of b
// radians at the peak, each is b / 2 of the tone; for a level swing of m of the mean, m / 2.
TEST(Line, JitterMakesSidebandsOfItsSizeAndFrequency) {
    struct Case {
        Jitter jitter;
        double offset_hz, sideband_db;
    };
    const Case cases[] = {
        {{.phase_degrees = 10, .phase_hz = 60}, 60, db(10.0 / 2 * std::numbers::pi / 180 / 2)},
        {{.phase_degrees = 3, .phase_hz = 150}, 150, db(3.0 / 2 * std::numbers::pi / 180 / 2)},
        {{.amplitude_percent = 10, .amplitude_hz = 100}, 100, db(0.05 / 2)},
    };
    for (const Case& row : cases) {
        LineSettings settings = wire;
        settings.jitter = row.jitter;
        settings.delay_ms = 10;
        const double tone_dbm = heard_through(settings, 1000, 1000).dbm;
        EXPECT_NEAR(tone_dbm, -10, 0.05);
        for (const double side : {-1.0, 1.0})
            EXPECT_NEAR(heard_through(settings, 1000, 1000 + side * row.offset_hz).dbm - tone_dbm, row.sideband_db, 0.2)
                << row.offset_hz << " Hz, side " << side;
    }
}

// Each click is counted where it crosses half its peak after at least 5 ms of quiet. The card samples at the line's
// rate, so that the peaks are not missed between samples.
std::vector<std::pair<std::size_t, int>> clicks_heard(std::uint64_t seed, Clicks clicks, double seconds) {
    LineSettings settings = wire;
    settings.clicks = clicks;
    Line line(settings, seed);
    End a(line.a, sample_rate(16000), 0), b(line.b, sample_rate(16000), 0);
    run(a, b, 1000 * seconds);
    const double peak = std::numbers::sqrt2 * card_0dbm * std::pow(10, clicks.dbm / 20);
    std::vector<std::pair<std::size_t, int>> found;  // where, and the largest sample
    std::size_t quiet_since = 0;
    for (std::size_t i = 0; i < b.heard.size(); ++i) {
        const int size = std::abs(b.heard[i]);
        if (size < peak / 2) continue;
        if (i - quiet_since > 80 || found.empty())
            found.emplace_back(i, size);
        else
            found.back().second = std::max(found.back().second, size);
        quiet_since = i;
    }
    return found;
}

TEST(Line, ClicksComeAtTheirRateAndLevelAtSeededMoments) {
    const Clicks clicks{.per_minute = 60, .dbm = -20};
    const auto heard = clicks_heard(1, clicks, 60);
    EXPECT_GT(heard.size(), 40u);
    EXPECT_LT(heard.size(), 80u);
    for (const auto& [where, size] : heard)
        EXPECT_NEAR(db(size / (std::numbers::sqrt2 * card_0dbm)), clicks.dbm, 1) << "at sample " << where;
    EXPECT_NE(clicks_heard(2, clicks, 10), clicks_heard(1, clicks, 10));
    EXPECT_TRUE(clicks_heard(1, {}, 10).empty());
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

std::vector<std::uint32_t> bits(const std::vector<float>& samples) {
    std::vector<std::uint32_t> all;
    for (const float sample : samples) all.push_back(std::bit_cast<std::uint32_t>(sample));
    return all;
}

std::vector<LaneWidth> widths_that_run() {
    if (widest_lanes() == LaneWidth::eight) return {LaneWidth::four, LaneWidth::eight};
    return {LaneWidth::four};
}

// The filters' sums in every lane width that the processor runs are the plain loop's, to the bit.
TEST(Line, FilterSumsInEveryLaneWidthAreThePlainLoops) {
    RandomBits random(7);
    const auto uniform = [&] { return static_cast<float>(2 * random.uniform() - 1); };
    for (const std::size_t outputs : {0, 1, 3, 7, 8, 13, 64, 71, 200}) {
        std::vector<FirTerm> terms(1 + random.next() % 150);
        for (FirTerm& term : terms) term = {static_cast<int>(random.next() % 300), uniform()};
        std::vector<float> input(outputs + 300 + fir_overreach);
        for (float& sample : input) sample = uniform();
        std::vector<float> plain(outputs);
        for (std::size_t i = 0; i < outputs; ++i)
            for (const FirTerm& term : terms) plain[i] += term.gain * input[i + term.offset];
        for (const LaneWidth lanes : widths_that_run()) {
            std::vector<float> sums(outputs);
            fir_sums(terms, input.data(), sums, lanes);
            EXPECT_EQ(bits(sums), bits(plain)) << outputs << " outputs, " << (lanes == LaneWidth::eight ? 8 : 4);
        }
    }
}

// A network that carries nothing: a jack's tracks hold what its converter played and what a test wrote there.
struct Bench final : Network {
    Bench() : Network(wire) {}
    void carry(LineIndex, int) override {}
};

// The converters' pulse as its design reads, `x` line samples from its middle: a sinc cut off at half the codec's
// rate, or at 5.5 kHz where that is lower, under a Kaiser window (beta 6.8) 28 codec samples long.
double pulse(SampleRate rate, double x) {
    const double length = 2.0 * Converter::delay_samples * rate.ticks / ticks_per_line_sample;
    if (std::abs(x) >= length / 2) return 0;
    const double cutoff = std::min(rate.hz() / 2, 5500.0) / line_rate, beta = 6.8;
    const double angle = two_pi * cutoff * x, edge = 2 * x / length;
    const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - edge * edge)) / std::cyl_bessel_i(0.0, beta);
    return 2 * cutoff * (angle == 0 ? 1 : std::sin(angle) / angle) * window;
}

// What a jack hears at each line sample, for a converter to capture: the same whenever it is asked for.
float heard_at(LineIndex n) {
    std::uint64_t x = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15u;
    x = (x ^ x >> 31) * 0xBF58476D1CE4E5B9u;
    return static_cast<float>(0.8 * static_cast<double>(x >> 11) / 0x1p53 - 0.4);
}

// Each codec sample is a pulse on the line, centred 14 samples after its instant and scaled by the line samples
// between two codec samples, and each captured sample is the line under the pulse centred 14 samples before its
// instant; a sample's instant is the last period's end and the codec's steps, lengthened by its clock's error, after
// it. The pulse is worked out here as designed, and the converter tabulates it and interpolates between its rows, so
// the two agree only within that interpolation: at most a few parts in 10^4 of the line's rms, or a unit or two of
// the 16-bit samples, where the pulse is widest in frequency (16 kHz). A pulse lost, misplaced by a fiftieth of a line
// sample or weighed by the wrong row is off by tens of times as much or more. Every lane width that the processor
// runs is held to the design, and the widths to each other to the bit. Rates change at a period's edge, and some
// periods are silent.
TEST(Line, ConvertersInEveryLaneWidthPlayAndCaptureAsTheirPulseReads) {
    struct Case {
        double first_hz, then_hz, clock_ppm;
    };
    const Case cases[] = {{7200, 9600, 0}, {16000, 57600.0 / 7, 30}, {96000.0 / 7, 8000, -100}, {8400, 9000, 0}};
    for (const Case& row : cases) {
        std::vector<std::uint32_t> sent_by_width;
        Samples captured_by_width;
        for (const LaneWidth lanes : widths_that_run()) {
            SCOPED_TRACE(testing::Message() << row.first_hz << " then " << row.then_hz << " Hz, "
                                            << (lanes == LaneWidth::eight ? 8 : 4) << " lanes");
            Bench bench;
            Jack jack(bench);
            jack.clock_ppm = row.clock_ppm;
            Converter converter(jack, sample_rate(row.first_hz), card_0dbm, lanes);
            RandomBits random(3);
            struct Played {
                SampleRate rate;
                double instant, amplitude;
            };
            std::vector<Played> played;
            Samples captured;
            double period_end = 0, worst_capture = 0;
            LineIndex heard_until = -1000;
            for (int period = 0; period < 40; ++period) {
                if (period == 20) converter.set_rate(sample_rate(row.then_hz));
                const SampleRate rate = converter.rate();
                const double step = rate.ticks / (ticks_per_line_sample * (1 + row.clock_ppm * 1e-6));
                const double length = 2.0 * Converter::delay_samples * rate.ticks / ticks_per_line_sample;
                const float gain = period % 3 == 0 ? 0.5f : 1;
                Samples block(std::array{1, 7, 48, 96, 13}[period % 5]);
                for (auto& sample : block)
                    sample = period % 7 == 3 || random.next() % 5 == 0
                                 ? 0
                                 : static_cast<std::int16_t>(random.next() % 60'001 - 30'000);
                converter.play(block, gain);
                for (std::size_t i = 0; i < block.size(); ++i)
                    played.push_back(
                        {rate, period_end + step * static_cast<double>(i), gain * block[i] * step / card_0dbm});

                const auto until = static_cast<LineIndex>(period_end + step * static_cast<double>(block.size())) + 64;
                for (; heard_until < until; ++heard_until) jack.heard.at(heard_until, 1)[0] = heard_at(heard_until);
                converter.capture(block, gain);
                for (std::size_t i = 0; i < block.size(); ++i) {
                    const double instant = period_end + step * static_cast<double>(i);
                    double sum = 0;
                    for (auto n = static_cast<LineIndex>(std::floor(instant - length)); n <= instant; ++n)
                        sum += heard_at(n) * pulse(rate, static_cast<double>(n) - instant + length / 2);
                    const double wanted = std::clamp(gain * card_0dbm * sum, -32768.0, 32767.0);
                    worst_capture = std::max(worst_capture, std::abs(block[i] - wanted));
                }
                captured.insert(captured.end(), block.begin(), block.end());
                period_end += step * static_cast<double>(block.size());
            }
            EXPECT_LT(worst_capture, 4) << "units of the 16-bit samples apart";

            const auto end = static_cast<LineIndex>(period_end) + 64;
            std::vector<double> wanted(end);
            for (const Played& pulse_played : played) {
                const double length = 2.0 * Converter::delay_samples * pulse_played.rate.ticks / ticks_per_line_sample;
                for (auto n = static_cast<LineIndex>(pulse_played.instant);
                     n <= pulse_played.instant + length && n < end; ++n)
                    wanted[n] += pulse_played.amplitude *
                                 pulse(pulse_played.rate, static_cast<double>(n) - pulse_played.instant - length / 2);
            }
            const std::span<float> sent = jack.sent.at(0, end);
            double worst_play = 0, power = 0;
            for (LineIndex n = 0; n < end; ++n) {
                worst_play = std::max(worst_play, std::abs(sent[n] - wanted[n]));
                power += wanted[n] * wanted[n] / static_cast<double>(end);
            }
            EXPECT_LT(worst_play, 1e-3 * std::sqrt(power)) << "rms " << std::sqrt(power);

            if (sent_by_width.empty()) {
                sent_by_width = bits(std::vector<float>(sent.begin(), sent.end()));
                captured_by_width = captured;
            } else {
                EXPECT_EQ(bits(std::vector<float>(sent.begin(), sent.end())), sent_by_width);
                EXPECT_EQ(captured, captured_by_width);
            }
        }
    }
}

}  // namespace
