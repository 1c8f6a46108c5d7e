// Many calls to the digital server, and long ones.
#include "tests/support/server_call.h"

namespace {

using namespace test;
using Modulation = rig::ServerStatus::Modulation;

// The parameter is the modulation that the call must end up in, not just the one it asks for.
class PcmSoak : public testing::TestWithParam<Modulation> {
protected:
    const char* setting() const { return GetParam() == Modulation::v92 ? "AT+PIG=0" : "AT+PIG=1"; }
};

TEST_P(PcmSoak, NineteenCallsInTwentyConnectAtTheFirstTry) {
    // Both start at the far end of the range, so the first good call sets them. With no good call
    // the summary reads 56000 to 0.
    int good = 0, lowest = 56000, highest = 0;
    for (int seed = 1; seed <= 100; ++seed) {
        rig::ServerOptions options{.trunk = {.law = seed % 2 ? rig::Law::mu : rig::Law::a}};
        // As 37 and 201 share no factor, the hundred seeds get a hundred different offsets within
        // -100 to 100: seed 1 gives -63 and seed 6 gives -79.
        options.loop.clock_ppm = seed * 37 % 201 - 100;
        options.loop.delay_ms += seed / 16.0;  // every sampling phase
        ServerCall call(options, setting(), seed);
        const rig::ServerStatus& status = call.status();
        if (call.connects() && call.echoes(random_bytes(5000, seed)) && status.modulation == GetParam() &&
            status.retrains == 0 && status.downstream_bps >= 48000)
            ++good, lowest = std::min(lowest, status.downstream_bps),
                    highest = std::max(highest, status.downstream_bps);
        else
            std::printf("seed %d: %s, %d retrains\n", seed, call.result.c_str(), status.retrains);
    }
    std::printf("%d of 100, at %d to %d bit/s\n", good, lowest, highest);
    EXPECT_GE(good, 95);
}

TEST_P(PcmSoak, TenMinutesOfData) {
    ServerCall call({}, setting());
    ASSERT_TRUE(call.connects());
    // The round number seeds the data, so no block repeats the last. The time is checked only
    // between rounds, so the last one may end after 600 s.
    for (u64 round = 1; call.now() < 600_s; ++round) ASSERT_TRUE(call.echoes(random_bytes(50000, round)));
    const rig::ServerStatus& status = call.status();
    std::printf("%d down, %d up, %d renegotiations, %u bad frames upstream\n", status.downstream_bps,
                status.upstream_bps, status.renegotiations, status.bad_frames);
    // Renegotiations are printed but tolerated; a single retrain fails the test.
    EXPECT_EQ(status.retrains, 0);
}

INSTANTIATE_TEST_SUITE_P(, PcmSoak, testing::Values(Modulation::v90, Modulation::v92),
                         [](const auto& row) { return row.param == Modulation::v90 ? "V90" : "V92"; });

}  // namespace
