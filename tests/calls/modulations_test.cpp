// Calls from tty to tty in every modulation up to V.32bis, without error control, so that every wrong bit shows.
#include "tests/support/modulations.h"

#include "tests/support/call.h"

namespace {

using namespace test;

// The 0 after the carrier turns automode off, so a call cannot connect in some other modulation
// and pass.
constexpr std::string_view v32bis = "AT\\N0+MS=V32B,0";

class EveryModulation : public testing::TestWithParam<ModulationCase> {};

TEST_P(EveryModulation, CarriesAllByteValuesOverEveryLine) {
    const ModulationCase& modulation = GetParam();
    for (const LineCase& line : lines) {
        // Not every modulation is required to work on every line; the pairs that are not are
        // passed over.
        if (!must_work(modulation, line)) continue;
        SCOPED_TRACE(line.name);
        Call call(line.settings, modulation.setting());
        // Each end is held to its own rate, since the two directions of a modulation may differ in
        // speed.
        ASSERT_EQ(call.dial(), connect_at(modulation.caller_bps));
        EXPECT_EQ(call.answer, connect_at(modulation.answerer_bps));
        // The random part grows with the speed: at 14400 bps it is 14400 / 8 = 1800 bytes.
        EXPECT_TRUE(call.carries_both_ways(all_byte_values() + random_bytes(modulation.answerer_bps / 8)));
        EXPECT_TRUE(call.hang_up());
    }
}

// The printed form of a case becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(, EveryModulation, testing::ValuesIn(modulations), testing::PrintToStringParamName());

// Garbage that a disturbance left at the ttys is thrown away.
testing::AssertionResult carries_data_again(Call& call, Duration after) {
    call.wait(after);
    call.a.take_input();
    call.b.take_input();
    return call.carries_both_ways(random_bytes(500));
}

TEST(Retrain, AskedForAtEitherTtyLeavesTheCallUp) {
    for (const std::string_view setting : {v32bis, std::string_view("AT\\N0+MS=V22B,0")}) {
        Call call(default_line, setting);
        ASSERT_TRUE(call.dial().starts_with("CONNECT"));
        // Each end asks in turn within the same call, so the second retrain starts from what the
        // first one left.
        for (Terminal* end : {&call.a, &call.b}) {
            ASSERT_EQ(end->escape(), "OK");
            end->send("ATO1\r");
            EXPECT_TRUE(end->result().starts_with("CONNECT"));
            EXPECT_TRUE(carries_data_again(call, 15_s));
        }
        // Looks again more than a minute later, in case the call only seemed to have recovered.
        EXPECT_TRUE(carries_data_again(call, 70_s));
    }
}

TEST(V32bis, FallsBackAsTheNoiseRises) {
    Call call(default_line, v32bis);
    ASSERT_EQ(call.dial(), "CONNECT 14400");
    // The noise only rises, within one call, so each rate must be reached by falling back from the
    // one before.
    for (const auto& [noise_dbm, bps] : {std::pair{-45.3, 12000}, {-42.0, 9600}, {-38.5, 7200}}) {
        call.exchange.settings.noise_dbm = noise_dbm;
        EXPECT_TRUE(carries_data_again(call, 25_s)) << noise_dbm;

        const Duration start = call.now();
        EXPECT_TRUE(call.carries_both_ways(random_bytes(3000)));
        // A byte takes ten bits on the line with its start and stop bits: 3000 bytes in 3.125 s
        // make 9600 bps. The 6 % leaves room for delays at both ends, yet keeps neighbouring rates
        // apart.
        EXPECT_NEAR(3000 * 10 / (call.now() - start).seconds(), bps, bps * 0.06);
    }
}

TEST(V32bis, RetrainsByItselfAfterABurstOfNoise) {
    Call call(default_line, v32bis);
    ASSERT_EQ(call.dial(), "CONNECT 14400");
    call.exchange.settings.noise_dbm = -15;
    call.wait(1_s);
    call.exchange.settings.noise_dbm = default_line.noise_dbm;
    // Nothing is typed between the burst and this check, so the modems must recover unasked.
    EXPECT_TRUE(carries_data_again(call, 20_s));
}

TEST(CutLine, EndsInNoCarrierAndTheNextCallWorks) {
    for (const char* carrier : {"V21", "V22B", "V32", "V32B"}) {
        SCOPED_TRACE(carrier);
        Call call(default_line, std::string("AT\\N0+MS=") + carrier + ",0");
        const std::string connect = call.dial();
        ASSERT_TRUE(connect.starts_with("CONNECT"));
        call.exchange.settings.cut = true;
        EXPECT_TRUE(call.a.wait_for("NO CARRIER\r\n"));
        EXPECT_TRUE(call.b.wait_for("NO CARRIER\r\n"));

        call.exchange.settings.cut = false;
        // Both ends need time to hang up before the number is dialled again.
        call.wait(3_s);
        // The second call must reach the same rate as the first, not merely connect.
        ASSERT_EQ(call.dial(), connect);
        EXPECT_TRUE(call.carries_both_ways(random_bytes(100)));
    }
}

TEST(V32bis, LocalLoopBackReturnsWhatIsTyped) {
    Desk desk;
    ASSERT_EQ(desk.a.command("AT+MS=V32B"), "OK");
    desk.a.send("AT&T1\r");
    // There is no second modem here, so the data that follows can only be this modem's own.
    ASSERT_EQ(desk.a.result(), "CONNECT 14400");
    desk.a.send("the quick brown fox");
    EXPECT_TRUE(receives(desk.a, "the quick brown fox"));
}

}  // namespace
