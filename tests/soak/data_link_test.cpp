// Error-controlled calls on a line that keeps being hit, from many seeds. The hits come while data is moving:
// whether a training survives one is the modulation's affair.
#include <random>

#include "tests/support/call.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;

class DisturbedLink : public testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(DisturbedLink, LosesNothing) {
    const auto [modulation, protocol] = GetParam();
    for (u64 seed = 1; seed <= 10; ++seed) {
        Call call(default_line, std::string("AT+MS=") + modulation, seed, {.shaken = true}, {.shaken = true});
        for (Terminal* end : {&call.a, &call.b}) ASSERT_EQ(end->command(protocol), "OK");
        ASSERT_TRUE(call.dial().starts_with("CONNECT"));

        const std::string forth = mixed_data(100'000, 5000, seed), back = random_bytes(50'000, seed);
        call.a.send(forth);
        call.b.send(back);
        std::mt19937_64 random(seed);
        for (int hit = 0; hit < 12; ++hit) {
            call.wait(500_ms + static_cast<i64>(random() % 3000) * 1_ms);
            const std::size_t so_far = call.a.input.size();
            // Holds the hit back until another byte reaches a, so that it falls on moving data.
            // Once all of back has come no further byte is due, and the second condition keeps the
            // loop from waiting out the minute.
            call.clock.run_until([&] { return call.a.input.size() > so_far || so_far == back.size(); }, 60_s);
            const rig::Ticks length = rig::to_ticks(static_cast<i64>(1 + random() % 200) * 1_ms);
            // A stall outlasts its hit: it holds until a later draw of 2 lifts it, and that draw
            // goes on to a noise burst as well. Noise therefore comes on two draws of four.
            switch (random() % 4) {
            case 0: call.exchange.drop_out(length); break;
            case 1: call.b.stall(true); break;
            case 2: call.b.stall(false); [[fallthrough]];
            default: call.exchange.noise_burst(-25, length);
            }
        }
        // The last stall may still be in force, and b has to take in the whole of forth next.
        call.b.stall(false);
        ASSERT_TRUE(receives(call.b, forth, 60_s));
        ASSERT_TRUE(receives(call.a, back, 60_s));
    }
}

// Three modulations by three protocol settings make nine tests of ten calls each.
INSTANTIATE_TEST_SUITE_P(DataLink, DisturbedLink,
                         testing::Combine(testing::Values("V22B", "V32B", "V34"),
                                          testing::Values("AT", "AT+ESR=0;+DS44=0", "AT\\N2")));

}  // namespace
