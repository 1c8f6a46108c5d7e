// The fax receivers' training, over many lines and instants, from our own transmitters and from the peer's.
#include <random>

#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;

// From a quiet line down to 4 dB above what the mode needs.
rig::LineSettings some_line(const FaxMode& mode, std::mt19937_64& random) {
    const auto between = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    // V.17 at 14400 needs 8 + 14400 / 800 = 26 dB; another mode at 4800 needs 11 + 8 + 2 = 21 dB.
    const double least_snr_db =
        (mode.is_v17() ? 8 : 11) + mode.bps / (mode.is_v17() ? 800.0 : 600.0) + (mode.bps == 4800 ? 2 : 0);
    rig::LineSettings line{.loss_db = between(0, 30),
                           .delay_ms = between(10, 30),
                           .clock_ppm = between(-100, 100),
                           .carrier_offset_hz = between(-7, 7)};
    // Set after the rest because it depends on the loss drawn: with 20 dB of loss and a ratio of
    // 30 dB, the noise is at -10 - 20 - 30 = -60 dBm.
    line.noise_dbm = -10 - line.loss_db - between(least_snr_db, 50);
    if (random() % 2) {
        line.band = {.low_edge_hz = 300, .high_edge_hz = 3400, .roll_off_hz = 3000};
        line.noise_dbm -= 3;
    }
    return line;
}

class HundredsOfBursts : public testing::TestWithParam<FaxMode> {};

TEST_P(HundredsOfBursts, AtLeast99InAHundredArriveIntact) {
    constexpr int lines = 200, bursts_a_line = 2;
    const FaxMode& mode = GetParam();
    int bad = 0;
    for (u64 seed = 1; seed <= lines; ++seed) {
        std::mt19937_64 random(seed);
        PumpBench bench(some_line(mode, random), seed);
        PumpEnd receiver(bench, bench.line.a, "receiver");
        std::optional<PumpEnd> ours;
        std::optional<FaxModemPeer> peer;
        // Odd seeds use our transmitter and even seeds the peer's, a hundred lines each.
        if (seed % 2)
            ours.emplace(bench, bench.line.b, "sender");
        else
            peer.emplace(bench, bench.line.b, mode);

        for (int burst = 0; burst < bursts_a_line; ++burst) {
            // Short training builds on what the receiver learnt from a full one, so the first
            // burst on a line is never brief.
            const bool brief = mode.is_v17() && burst > 0;
            const FaxMode now = brief ? mode.with_short_training() : mode;
            // One second of data: 1800 bytes at 14400.
            const std::string bytes = random_bytes(mode.bps / 8, seed + burst);
            // Shifts the delay by up to 0.99 ms, so the second burst does not arrive with the
            // timing of the first.
            bench.line.settings.delay_ms += static_cast<double>(random() % 100) / 100;
            // The receiver is listening before the sender starts, by a random 0 to 290 ms.
            listen_for_burst(receiver, now);
            bench.wait(10_ms * static_cast<i64>(random() % 30));
            if (ours)
                send_burst(bench, *ours, now, bytes);
            else
                peer->send_burst(bytes, brief, random() % 2);

            if (const std::size_t errors = bit_errors(bytes, receiver.take_received())) {
                ++bad;
                std::cout << "seed " << seed << ", burst " << burst << ": " << errors << " wrong bits\n";
            }
        }
    }
    // 200 lines of two bursts allow 400 / 100 = 4 bad ones, each counted once however many bits
    // are wrong.
    EXPECT_LE(bad, lines * bursts_a_line / 100);
}

INSTANTIATE_TEST_SUITE_P(, HundredsOfBursts, testing::ValuesIn(fax_modes), testing::PrintToStringParamName());

}  // namespace
