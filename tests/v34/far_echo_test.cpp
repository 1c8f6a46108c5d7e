// A far echo that comes back at another frequency, which the simulated line cannot make.
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace test;

// By how many dB the canceller has lowered the echo after five seconds.
double cancellation(V34EchoCanceller& canceller, double offset_hz, bool tracking) {
    constexpr int blocks = 540, measured = 20, lag = 20, amplitude = 7700;
    constexpr double turn = 2 * std::numbers::pi, sample_rate = 10287, carrier_step = turn * 4 / 21;
    V34EchoCancellerOpen(canceller);
    set_echo_step(canceller, 8000);
    canceller.adaptive = true;
    if (tracking) FecoPLLOn(canceller);

    CMNNearEchoCancellerState& near = *canceller.near;
    std::mt19937 random(1);
    const auto level = [&] { return random() % 2 ? amplitude : -amplitude; };
    double before = 0, after = 1;
    for (int block = 0, n = 0; block < blocks; ++block) {
        V34Block samples;
        for (int i = 0; i < v34_block_samples; ++i, ++n) {
            const PackedCplx16 sent = near.sent(near.now + i / 3 - canceller.bulk_delay - lag);
            const auto path = std::polar(0.05, carrier_step * (i % 3) + turn * offset_hz * n / sample_rate);
            samples[i] = static_cast<i16>((std::complex<double>(sent.re, sent.im) * path).real());
        }
        const auto add_energy = [&](double& sum) {
            for (const i16 x : samples) sum += block >= blocks - measured ? x * x : 0;
        };
        add_energy(before);
        V34EchoCancellerRun(canceller, samples);
        add_energy(after);
        for (int i = 0; i < v34_block_symbols; ++i) CMNSetEchoBuferSampl(near, cplx16(level(), level()), {q15_one, 0});
    }
    return 10 * std::log10(before / after);
}

TEST(V34FarEcho, TheLoopFollowsAFrequencyOffsetThatTheTapsCannot) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    V34EchoCanceller& canceller = v34_of(pair.a).rx.echo;
    for (const double hz : {-0.3, 0.1, 1.0}) {
        const double without = cancellation(canceller, hz, false), with = cancellation(canceller, hz, true);
        EXPECT_GT(with, without + 6) << hz;
    }
}

// Past the ring (a block further back, as the receiver runs a block behind the transmitter) the symbols of the echo are
// gone: it must be left in, not met with symbols sent since.
TEST(V34FarEcho, AnEchoFromBeyondTheRingIsLeftAlone) {
    V34Pair pair;
    V34EchoCanceller& canceller = v34_of(pair.a).rx.echo;
    CMNNearEchoCancellerState& near = *canceller.near;
    for (const auto& [bulk_delay, reached] :
         {std::pair(v34_echo_ring_symbols, true), {v34_echo_ring_symbols + v34_block_symbols, false}}) {
        V34EchoCancellerOpen(canceller);
        canceller.bulk_delay = bulk_delay;
        EchoTaps taps{};
        for (auto& phase : taps) phase[0] = {1 << 28, 0};  // as a preset might leave them
        canceller.far.set_taps(taps);
        std::mt19937 random(1);
        double output = 0;
        for (int block = 0; block < 2 * v34_echo_ring_symbols / v34_block_symbols; ++block) {
            for (int i = 0; i < v34_block_symbols; ++i)
                CMNSetEchoBuferSampl(near, cplx16(random() % 2 ? 7700 : -7700, 0), {q15_one, 0});
            V34Block samples{};
            V34EchoCancellerRun(canceller, samples);
            for (const i16 x : samples) output += x * x;
        }
        EXPECT_EQ(output > 0, reached) << bulk_delay;
    }
}

// The cancellers' taps tell the echoes' losses, whatever the level this end sends at.
TEST(V34FarEcho, TheReportedEchoLossesAreTheLines) {
    struct Case {
        const char* name;
        rig::LineSettings line;
        int power_drop_db;  // of the transmitter
        i16 near_db, far_db;
    };
    const Case cases[] = {
        {"default", {}, 0, 20, 40},
        {"poor hybrids", {.near_echo_db = 6, .far_echo_db = 6}, 0, 6, 30},
        {"a short line", {.loss_db = 6}, 0, 20, 28},
        {"sending 6 dB lower", {}, 6, 20, 40},
    };
    for (const auto& [name, line, power_drop_db, near_db, far_db] : cases) {
        V34Pair pair(line);
        pair.a.watch("transmit level", [drop = power_drop_db](L1Context& ctx) {
            if (drop != 0) ctx.v34.tx.modulator.gain = pd_table(9 + drop);
            return "";
        });
        ASSERT_TRUE(pair.connect()) << name;
        const V34LineQuality& quality = v34_of(pair.a).rx.quality;
        EXPECT_NEAR(quality.near_echo_loss, near_db, 1) << name;
        EXPECT_NEAR(quality.far_echo_loss, far_db, 1) << name;
    }
}

}  // namespace
