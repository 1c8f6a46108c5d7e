// What can happen in the middle of a PCM call, under V.90 and under V.92. No byte may be lost to any of it.
#include "tests/support/server_call.h"

namespace {

using namespace test;
using Phase = rig::ServerStatus::Phase;
using Modulation = rig::ServerStatus::Modulation;

class PcmCall : public testing::TestWithParam<Modulation> {
protected:
    void connect(const std::string& more_settings = "") {
        ASSERT_EQ(call.a.command((GetParam() == Modulation::v92 ? "AT+PIG=0" : "AT+PIG=1") + more_settings), "OK");
        ASSERT_TRUE(call.connects());
        ASSERT_TRUE(call.echoes(random_bytes(1000)));
    }

    void expect_echo_through(const std::function<void()>& event) {
        const std::string bytes = random_bytes(20000, 7);
        call.a.send(bytes);
        call.wait(300_ms);
        event();
        EXPECT_TRUE(receives(call.a, bytes));
        EXPECT_EQ(call.status().modulation, GetParam());
    }

    void go_online_with(std::string_view command) {
        ASSERT_EQ(call.a.escape(), "OK");
        ASSERT_TRUE(call.a.command(command, 40_s).starts_with("CONNECT"));
        ASSERT_TRUE(call.a.wait_for("+++AT\r", 30_s));  // the escape went down the line too
    }

    ServerCall call;
};

TEST_P(PcmCall, RenegotiatesFromEitherEnd) {
    connect();
    expect_echo_through([&] { call.server.renegotiate(); });
    go_online_with("ATO3");
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
    EXPECT_EQ(call.status().renegotiations, 2);
    EXPECT_EQ(call.status().retrains, 0);
}

// Rd is a fixed pattern of peaks. A receiver that went on learning from it left its equaliser's error twice what it
// had been, and soon stepped the rate down.
TEST_P(PcmCall, KeepsItsRateThroughRenegotiationsOfItsOwn) {
    connect();
    const int first_rate = call.status().downstream_bps;
    for (int turn = 1; turn <= 3; ++turn) {
        go_online_with("ATO3");
        EXPECT_TRUE(call.echoes(random_bytes(20000, turn)));
        EXPECT_EQ(call.status().renegotiations, turn);
    }
    EXPECT_EQ(call.status().downstream_bps, first_rate);
    EXPECT_EQ(call.status().silences, 0);
}

TEST_P(PcmCall, RetrainsFromEitherEnd) {
    connect();
    expect_echo_through([&] { call.server.retrain(); });
    go_online_with("ATO1");
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
    EXPECT_EQ(call.status().retrains, 2);
}

TEST_P(PcmCall, StepsDownThroughASilenceWhenTheLineGetsNoisy) {
    connect();
    const int first_rate = call.status().downstream_bps;
    expect_echo_through([&] { call.server.options.loop.noise_dbm = GetParam() == Modulation::v90 ? -66 : -64; });
    EXPECT_LT(call.status().downstream_bps, first_rate);
    EXPECT_GE(call.status().silences, 1);
    EXPECT_EQ(call.status().retrains, 0);
}

TEST_P(PcmCall, ComesBackAfterADropOutAndEndsAfterACut) {
    connect();
    expect_echo_through([&] { call.exchange.drop_out(rig::from_ms(500)); });
    call.server.options.loop.cut = true;
    EXPECT_EQ(call.a.result(), "NO CARRIER");
}

TEST_P(PcmCall, ClearsDownWithACpForRateZero) {
    connect(";\\N0");
    call.a.escape();
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_TRUE(call.status().cleared_down);
}

// Under error control its disconnect tells the far end; the modulation is not cleared down as well.
TEST_P(PcmCall, UnderErrorControlHangsUpByTheLinksDisconnect) {
    connect();
    call.a.escape();
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_TRUE(call.reaches(Phase::idle));
    EXPECT_FALSE(call.status().cleared_down);
}

INSTANTIATE_TEST_SUITE_P(, PcmCall, testing::Values(Modulation::v90, Modulation::v92),
                         [](const auto& row) { return row.param == Modulation::v90 ? "V90" : "V92"; });

}  // namespace
