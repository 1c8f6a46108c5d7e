// V.92's loop-back mode, in which the pump sends B1u without end and receives nothing.
#include <cmath>
#include <numeric>

#include "tests/support/pump_pair.h"

namespace {

using namespace test;

// Starts the loop-back by command on an off-hook pump, gives it 200 ms to settle, then measures
// the mean power of one second of what it writes.
TEST(V92, TheLoopBackSignalHasTheLevelAskedFor) {
    constexpr double rms_at_0_dbm = 25400;
    for (const i16 level : {10, 20}) {
        PumpPair pair;
        pair.a.pump.set_hook(true);
        pair.a.ctx().connect.txLevel = level;
        pair.a.pump.command(DpCommandId::analog_loopback, {0, k41::raw(Modulation::v92), 0, 0});
        pair.wait(200_ms);
        EXPECT_EQ(pair.a.pump.status(), PumpStatus::analog_loopback);

        pair.a.recording = true;
        pair.wait(1_s);
        const std::vector<i16>& sent = pair.a.written;
        const double power = std::inner_product(sent.begin(), sent.end(), sent.begin(), 0.0) / std::ssize(sent);
        // txLevel counts dB below 0 dBm: at 10 the rms should be near 25400 / 10^0.5, about 8032.
        EXPECT_NEAR(20 * std::log10(std::sqrt(power) / rms_at_0_dbm), -level, 1);
    }
}

}  // namespace
