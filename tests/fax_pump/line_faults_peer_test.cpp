// Clicks in the alternation of spandsp's bursts, which open without a tone: the gain settles on the alternation
// itself.
#include "tests/fax_pump/clicks.h"
#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;

// At 1200 baud a click only 10 dB above the signal's rms spreads over a few symbols, none of them twice as loud as
// the gain's target; yet it spoils the lines, and V.27ter's alternation is over in 42 ms. A long, low click at the
// end of V.29's alternation is never loud enough to be taken for a click, and must not take the gain that the
// training is frozen with down with it.
TEST(FaxLineFaultsWithPeer, AFaintClickInTheAlternationLosesNoBurst) {
    const struct {
        const FaxMode& mode;
        std::initializer_list<double> ms;  // into the alternation
        Click click;
        double db;  // the click's peak over a sine of the signal's power
    } clicks[] = {
        {fax_modes[0], {27}, {}, 7},
        {fax_modes[0], {27, 28}, long_click, 11},
        {fax_modes[2], {50}, {.hz = 600, .rise = 2 * samples_per_ms}, 9},
    };
    for (const auto& [mode, offsets, click, db] : clicks)
        for (u64 seed = 1; seed <= 3; ++seed) {
            PumpBench bench(default_line, seed);
            PumpEnd ours{bench, bench.line.a, "ours"};
            ours.recording = true;
            const std::string bytes = random_bytes(mode.bps / 8, seed);
            listen_for_burst(ours, mode);
            FaxModemPeer(bench, bench.line.b, mode).send_burst(bytes);
            ASSERT_EQ(bit_errors(bytes, ours.take_received()), 0u) << mode << ", seed " << seed;

            for (const double ms : offsets) {
                SCOPED_TRACE(testing::Message() << mode << ", seed " << seed << ", " << ms << " ms, " << db << " dB");
                std::vector<i16> heard = ours.heard;
                add_click(heard, alternation_start(heard) + static_cast<std::size_t>(ms * samples_per_ms), db, click);
                EXPECT_EQ(bit_errors(bytes, replayed(ours, mode, heard)), 0u);
            }
        }
}

}  // namespace
