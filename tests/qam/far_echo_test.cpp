// The V.32 echo canceller against a far echo that a carrier system has shifted in frequency: trained on the echo alone,
// then frozen, as in data, while the echo keeps turning.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "modem/datapump/lowspeed/v32/echo_canceller.h"
#include "modem/datapump/lowspeed/v32/modulator.h"
#include "modem/datapump/lowspeed/v32/states.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::v32;
using std::numbers::pi;

constexpr i32 data_gain = 0x40000;  // what the calling modem's loop runs at in data
constexpr double silent = -300;     // the far modem's level over its echo when it sends nothing

struct Echoes {
    double offset_hz = 0;
    double far_end_over_echo_db = silent;
    double change_db = 0;  // of the echo's gain once training is over
    std::uint64_t seed = 1;
};

// Sends random four-point symbols, hears their far echo, and returns the echo's power over what the canceller leaves
// of it, in dB, over the last half of `data_s` seconds of data.
class FarEchoBench {
public:
    explicit FarEchoBench(const Echoes& echoes) : echoes_(echoes), random_(echoes.seed) {
        canceller_.InitEc(near_delay);
        canceller_.place_far_window(far_delay - near_delay);
        canceller_.output_on = true;
    }

    void train(int coarse_symbols, int fine_symbols) {
        canceller_.step = V32EchoCanceller::coarse;
        run(coarse_symbols, false);
        canceller_.step = V32EchoCanceller::fine;
        run(fine_symbols, false);
        canceller_.step = V32EchoCanceller::frozen;
    }

    double data_erle_db(i32 loop_gain, double data_s, V32EchoCanceller::Step step = V32EchoCanceller::frozen) {
        canceller_.far_loop.settle(loop_gain);
        canceller_.step = step;
        const int symbols = static_cast<int>(data_s * 2400);
        run(symbols / 2, true);
        echo_power_ = left_power_ = 0;
        run(symbols - symbols / 2, true);
        return 10 * std::log10(echo_power_ / left_power_);
    }

private:
    static constexpr int near_delay = 20, far_delay = 120;  // symbols: the far window spans ages 88 to 119
    static constexpr int hilbert_reach = 31;                // samples each side
    static constexpr int pulse_delay = 3 * 8;               // samples, to the middle of the shaping filter
    static constexpr int echo_delay = 3 * 104 - pulse_delay - hilbert_reach;
    static constexpr int line = 1024;
    static constexpr double echo_gain = 0.03;  // 30 dB down

    Iq random_point() { return training_point(static_cast<int>(random_() % 4)); }

    // The echo of what was sent `echo_delay` samples ago, shifted in frequency.
    double far_echo() {
        double quadrature = 0;
        for (int k = 1; k <= hilbert_reach; k += 2) {
            const double window =
                0.42 + 0.5 * std::cos(pi * k / (hilbert_reach + 1)) + 0.08 * std::cos(2 * pi * k / (hilbert_reach + 1));
            quadrature += 2 / (pi * k) * window * (sent_at(k) - sent_at(-k));
        }
        const double angle = 2 * pi * echoes_.offset_hz * samples_ / sample_rate;
        return echo_gain_ * (sent_at(0) * std::cos(angle) - quadrature * std::sin(angle));
    }
    double sent_at(int age) const { return sent_[(samples_ - echo_delay - age + line) % line]; }

    void run(int symbols, bool in_data) {
        echo_gain_ = echo_gain * (in_data ? std::pow(10, echoes_.change_db / 20) : 1);
        const double far_end_gain = in_data ? echo_gain * std::pow(10, echoes_.far_end_over_echo_db / 20) : 0;
        std::normal_distribution<double> noise(0, 2);
        for (int n = 0; n < symbols; ++n) {
            canceller_.EcBufferUpdate(own_.load(random_point()));
            far_end_.load(random_point());
            for (int phase = 0; phase < samples_per_symbol; ++phase) {
                sent_[samples_ % line] = own_.Subfilt(phase);
                const double echo = far_echo();
                const double other = far_end_gain * far_end_.Subfilt(phase);
                const double heard = echo + other + noise(random_);
                const i32 left = canceller_.EchoCancel(static_cast<i32>(std::lround(heard)), phase);
                const double echo_left = left - (heard - echo);
                echo_power_ += echo * echo;
                left_power_ += echo_left * echo_left;
                ++samples_;
            }
        }
    }

    Echoes echoes_;
    std::mt19937_64 random_;
    V32EchoCanceller canceller_;
    V32Modulator own_, far_end_;
    std::array<double, line> sent_{};
    long samples_ = 0;
    double echo_gain_ = echo_gain;
    double echo_power_ = 0, left_power_ = 0;
};

// The figures are the far echo's power over what is left of it, in dB, without the loop and with it.
TEST(V32FarEcho, TheLoopFollowsAnEchoThatTurnsAndLeavesAStillOneAlone) {
    const struct {
        const char* name;
        Echoes echoes;
        double most_without, least_with;
    } cases[] = {
        {"still, far modem silent", {}, 99, 28},
        // As on the default line. A loop that believed each sample would walk the taps' phase away here.
        {"still, far modem 28 dB over its echo", {.far_end_over_echo_db = 28}, 99, 28},
        {"0.05 Hz, far modem silent", {.offset_hz = 0.05}, 0, 18},
        {"0.2 Hz, far modem silent", {.offset_hz = 0.2}, 0, 8},
        {"-0.05 Hz, far modem 6 dB over its echo", {.offset_hz = -0.05, .far_end_over_echo_db = 6}, 0, 6},
    };
    for (const auto& [name, echoes, most_without, least_with] : cases) {
        double erle_db[2];
        for (const bool loop : {false, true}) {
            FarEchoBench bench(echoes);
            bench.train(2000, 6000);
            erle_db[loop] = bench.data_erle_db(loop ? data_gain : 0, 10);
        }
        EXPECT_LT(erle_db[false], most_without) << name;
        EXPECT_GT(erle_db[true], least_with) << name << ", without the loop " << erle_db[false];
    }
}

// The least step, against the far modem's signal: the taps creep towards an echo that has changed since training, with
// a time constant of some twenty minutes of data, and the far modem's signal, louder than the echo, averages out.
// Frozen taps do not move at all. The figures are as above, frozen and at the least step, after two minutes.
TEST(V32FarEcho, TheLeastStepCreepsTowardsAChangedEcho) {
    const struct {
        const char* name;
        Echoes echoes;
        double least_gain_db;
    } cases[] = {
        {"still, far modem 8 dB over its echo", {.far_end_over_echo_db = 8}, -0.2},
        {"grown by 1 dB, far modem silent", {.change_db = 1}, 0.3},
        {"grown by 1 dB, far modem 8 dB over its echo", {.far_end_over_echo_db = 8, .change_db = 1}, 0.3},
    };
    for (const auto& [name, echoes, least_gain_db] : cases) {
        double erle_db[2];
        for (const bool learning : {false, true}) {
            FarEchoBench bench(echoes);
            bench.train(2000, 6000);
            erle_db[learning] =
                bench.data_erle_db(0, 120, learning ? V32EchoCanceller::least : V32EchoCanceller::frozen);
        }
        EXPECT_GT(erle_db[true] - erle_db[false], least_gain_db)
            << name << ": frozen " << erle_db[false] << ", least " << erle_db[true];
    }
}

// The calling modem's TRN: the canceller takes its finer step 2081 symbols after its far section first estimates an
// echo, however long that takes. Nothing is heard before `echo_from`, a symbol of TRN's four-point part; after it the
// line returns what is sent, a little late.
TEST(V32FarEcho, TheCallerTakesTheFinerStepCountedFromTheFirstFarEcho) {
    constexpr int fine_after = 2081, trn_symbols = 8164;
    for (const int echo_from : {0, 1000, 4000}) {
        auto ctx = std::make_unique<k41::pump::L1Context>();
        V32Modem& modem = ctx->v32;
        modem.role = V32Role::calling;
        modem.echo.InitEc(20);
        modem.echo.place_far_window(80);
        modem.tx.enter(TxState::trn_two_point, 1);
        DelayLine<i16, 3 * 90> line;
        int fine_from = -1;
        for (int symbol = 0; symbol < trn_symbols - 10; ++symbol) {
            for (int phase = 0; phase < samples_per_symbol; ++phase) {
                line.push(sat16(tx(*ctx)));
                modem.echo.EchoCancel(symbol > echo_from ? line[3 * 90 - 1] / 8 : 0, phase);
            }
            if (fine_from < 0 && modem.echo.step == V32EchoCanceller::fine) fine_from = symbol;
        }
        // The far section needs a few symbols of echo, more when its window has yet to fill, before it estimates one.
        EXPECT_GE(fine_from, echo_from + fine_after) << echo_from;
        EXPECT_LT(fine_from, echo_from + fine_after + 100) << echo_from;
    }
}

}  // namespace
