// V.34 on the named test channels, data in both directions at the rate each end holds.
#include "rig/line/channels.h"
#include "tests/support/bit_errors.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace test;

// After the rates have settled, 20 s of data each way, bit-synchronous. A burst of wrong bits is one error event of
// the decoder; the clicks of each channel make some (toll: 2 a minute), and harmonics make many more where the rate
// is too high for the power that reaches the far end: on a line with harmonic distortion the errors come from the
// signal's peaks, which less power distorts less.
TEST(V34Channels, EachChannelHoldsARateWithOnlyAFewErrorEvents) {
    struct Case {
        const char* channel;
        bool measured_power_drop;
        int lowest_bps;
        std::size_t most_bursts;  // in each direction
    };
    const Case cases[] = {
        {"local", false, 33600, 1},
        {"local", true, 33600, 1},
        {"toll", true, 24000, 3},
        {"long-loop", true, 24000, 3},
    };
    constexpr int data_s = 20;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.channel + std::string(row.measured_power_drop ? ", power drop as measured" : ""));
        V34Pair pair(rig::test_channel(row.channel)->settings);
        if (row.measured_power_drop) pair.reduce_power_as_probed();
        ASSERT_TRUE(pair.connect());
        pair.wait(10_s);
        for (PumpEnd* end : pair.ends()) end->set_framing(UrtMode::bit_sync);
        pair.wait(100_ms);
        std::array<std::string, 2> sent;
        std::array<int, 2> rates;
        for (int i = 0; i < 2; ++i) {
            PumpEnd& end = *pair.ends()[i];
            end.take_received();
            rates[i] = receive_rate(end);
            EXPECT_GE(rates[i], row.lowest_bps);
            sent[i] = random_bytes(static_cast<std::size_t>((data_s - 1) * rates[i] / 8), static_cast<u64>(i));
            pair.ends()[1 - i]->send(sent[i]);
        }
        ASSERT_TRUE(pair.holds_for(data_s * 1_s));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(receive_rate(*pair.ends()[i]), rates[i]);
            EXPECT_LE(error_bursts(sent[i], pair.ends()[i]->take_received()), row.most_bursts) << "end " << i;
        }
    }
}

}  // namespace
