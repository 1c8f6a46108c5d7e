// What V.92 adds: the PCM upstream, quick connect, modem-on-hold and call waiting.
#include "tests/support/server_call.h"

namespace {

using namespace test;
using Phase = rig::ServerStatus::Phase;
using Modulation = rig::ServerStatus::Modulation;

// Calls a server whose options say which V.92 features it has, and reads the outcome from the
// modem's answers and the server's status. +PIG=0 asks for the PCM upstream; the hold and
// call-waiting tests leave it out, and two of them check that the call is V.90. The quick-connect
// tests restart the modem before each call, so its stored items are what carries over from one
// call to the next. A test that escapes to command mode and returns with ATO must take the echoed
// escape out of the input before it compares an echo.
TEST(V92, ReportsTheUpstreamRateOfCpd) {
    ServerCall call({.highest_upstream_rate = 24000}, "AT+MR=1;+PIG=0");
    ASSERT_TRUE(call.connects());
    EXPECT_NE(call.a.transcript.find("+MCR: V92"), std::string::npos);
    EXPECT_NE(call.a.transcript.find("+MRR: 24000"), std::string::npos);
    EXPECT_TRUE(call.echoes(random_bytes(10000)));
}

TEST(V92, StaysLockedToTheNetworksClock) {
    rig::ServerOptions options{
        .trunk = {.law = rig::Law::a, .reversed_pair = true}, .sixteen_points = true, .trellis_states = 64};
    options.loop.clock_ppm = -100;
    ServerCall call(options, "AT+PIG=0");
    ASSERT_TRUE(call.connects());
    const auto bad_frames = call.status().bad_frames;
    // At 8000 symbols a second, 100 ppm is 0.8 of a symbol each second. These 800000 bits take
    // more than 16 s even at 48000 bit/s, so a clock left unlocked would slip some 13 symbols.
    EXPECT_TRUE(call.echoes(random_bytes(100000)));
    EXPECT_EQ(call.status().modulation, Modulation::v92);
    EXPECT_EQ(call.status().retrains + call.status().renegotiations, 0);
    EXPECT_EQ(call.status().bad_frames, bad_frames);
}

// The server decodes the upstream's trellis code with a search of its own. An encoder off the code would leave it
// correcting symbols that the slicer alone has right, and the frames that they carry would be lost.
class V92Trellis : public testing::TestWithParam<int> {};

TEST_P(V92Trellis, CarriesTheUpstreamOverTheDefaultLoop) {
    ServerCall call({.trellis_states = GetParam()}, "AT+PIG=0");
    ASSERT_TRUE(call.connects());
    ASSERT_EQ(call.status().modulation, Modulation::v92);
    // Frames may go bad while the call starts, so only those after this point count.
    const auto bad_frames = call.status().bad_frames;
    EXPECT_TRUE(call.echoes(random_bytes(20000)));
    EXPECT_EQ(call.status().bad_frames, bad_frames);
    EXPECT_EQ(call.status().retrains + call.status().renegotiations, 0);
    EXPECT_LT(call.status().trellis_corrections, 10);
}

INSTANTIATE_TEST_SUITE_P(, V92Trellis, testing::Values(16, 32, 64));

TEST(V92, WaitsOutASilenceThatTheServerAsksFor) {
    ServerCall call({.asks_for_silence = true}, "AT+PIG=0");
    ASSERT_TRUE(call.connects());
    call.wait(1_s);
    call.server.renegotiate();
    // This wait has to come first: the call is already in the data phase, so the next wait alone
    // could end at once.
    ASSERT_TRUE(call.reaches(Phase::renegotiating));
    ASSERT_TRUE(call.reaches(Phase::data));
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
    EXPECT_EQ(call.status().silences, 1);
    EXPECT_EQ(call.status().retrains, 0);
}

TEST(V92, IsV90ToAnOlderServer) {
    ServerCall call({.v92 = false, .quick_connect = false}, "AT+PIG=0");
    ASSERT_TRUE(call.connects());
    EXPECT_EQ(call.status().modulation, Modulation::v90);
}

TEST(V92, LeavesASteepLineToV90AndItsFixedEqualiser) {
    rig::ServerOptions options;
    options.loop.band.high_edge_hz = 3000;
    ServerCall call(options, "AT+PIG=0");
    ASSERT_TRUE(call.connects());
    EXPECT_TRUE(call.echoes(random_bytes(10000)));
    EXPECT_EQ(call.status().modulation, Modulation::v90);
    // V.90 has to be chosen as the call connects, not reached by a retrain out of V.92.
    EXPECT_EQ(call.status().retrains, 0);
}

class QuickConnect : public testing::Test {
protected:
    // Makes a call after a restart, so that only what was stored can help it.
    void call_once(std::string_view settings = "AT+PQC=0") {
        call.a.restart();
        ASSERT_EQ(call.a.command(settings), "OK");
        // A failed ASSERT here ends only this helper; the test that called it goes on.
        ASSERT_TRUE(call.connects());
        EXPECT_TRUE(call.echoes(random_bytes(10000)));
        EXPECT_NE(call.status().modulation, Modulation::v34);
        call.a.escape();
        call.a.command("ATH");
        call.wait(2_s);
    }

    // The largest stored item is taken for the profile. It is returned by reference, so that a
    // test can damage it in place. A call must have stored something first: an empty store has no
    // largest item.
    std::vector<u8>& stored_profile() {
        return std::ranges::max_element(call.a.stored.items, {}, [](const auto& item) { return item.second.size(); })
            ->second;
    }

    ServerCall call{{.trunk = {.pad_db = 3, .robbed_slots = 0b000010}}};
};

TEST_F(QuickConnect, SavesTheLongTraining) {
    for (const char* settings : {"AT+PQC=0", "AT+PQC=0;+PIG=0"}) {
        // Otherwise the second setting would start with the profile that the first one stored, and
        // its first call would not be the long one.
        call.a.stored.items.clear();
        call.server.options.trunk.robbed_slots = settings == std::string("AT+PQC=0") ? 0b000010 : 0;
        call_once(settings);
        EXPECT_FALSE(call.status().quick_connect);
        const Duration first_time = call.time_to_connect;
        const int first_rate = call.status().downstream_bps;

        // Slot 1 becomes slot 4, as 0b000010 << 3 is 0b010000. The second setting has no robbed
        // slot, and 0 stays 0.
        call.server.options.trunk.robbed_slots <<= 3;  // as it will, from call to call
        call_once(settings);
        EXPECT_TRUE(call.status().quick_connect && call.status().skipped_dil) << settings;
        EXPECT_EQ(call.status().retrains, 0);
        EXPECT_LT(call.time_to_connect, first_time - 8_s);
        // Two steps of 8000/6 bit/s may be lost: after 48000, a rate of 45333 still passes.
        EXPECT_GE(call.status().downstream_bps, first_rate - 2667);
    }
}

// Slots that now lose their low bit match no stored table: the call trains them, and the next call knows them.
TEST_F(QuickConnect, LearnsNewRobbedBitSlotsForTheNextCall) {
    call.server.options.trunk.robbed_slots = 0;
    call_once();
    call.server.options.trunk.robbed_slots = 0b000101;
    call_once();
    EXPECT_TRUE(call.status().quick_connect);
    // The profile still gives a quick connect, but the changed slots have to be trained again.
    EXPECT_FALSE(call.status().skipped_dil);
    call_once();
    EXPECT_TRUE(call.status().quick_connect && call.status().skipped_dil);
}

TEST_F(QuickConnect, StillConnectsOnAnotherLine) {
    call_once();
    call.server.options.trunk = {};
    call.server.options.loop.band.roll_off_hz = 2000;
    call_once();
    EXPECT_FALSE(call.status().skipped_dil);
}

TEST_F(QuickConnect, StillConnectsWithADamagedProfile) {
    call_once();
    const std::vector<u8> sound = stored_profile();
    // The phase-2 result, which is checked; the equaliser's taps, which cannot be.
    for (const auto& [first, count] : {std::pair{6, 100}, {400, 400}}) {
        // The sound copy goes back first, so that the two kinds of damage are tried apart. The
        // profile must have at least 800 bytes, as the second range covers 400 to 799.
        stored_profile() = sound;
        std::ranges::copy(random_bytes(count), stored_profile().begin() + first);
        call_once();
    }
}

TEST(ModemOnHold, TheCallerGoesAwayAndComesBack) {
    ServerCall call({}, "AT+PMH=0");
    ASSERT_TRUE(call.connects());
    call.a.escape();
    call.a.send("AT+PMHR\r");
    ASSERT_TRUE(call.a.wait_for("+PMHR: 5 "));
    call.wait(10_s);
    EXPECT_EQ(call.status().phase, Phase::on_hold);

    call.a.take_input();
    EXPECT_TRUE(call.a.command("ATO", 60_s).starts_with("CONNECT"));
    EXPECT_TRUE(call.a.wait_for("+++AT\r"));  // the escape went down the line too
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
    EXPECT_EQ(call.status().modulation, Modulation::v90);
}

TEST(ModemOnHold, ARefusalEndsInAReconnection) {
    ServerCall call({.hold_time_code = 0}, "AT+PMH=0");
    ASSERT_TRUE(call.connects());
    call.a.escape();
    call.a.send("AT+PMHR\r");
    // The number follows the server's hold_time_code: 0 is a refusal, where the default gave 5 in
    // the test above.
    ASSERT_TRUE(call.a.wait_for("+PMHR: 0 "));
    EXPECT_TRUE(call.reaches(Phase::data, 60_s));
}

TEST(ModemOnHold, AMessageThatTheHostSetsIsSent) {
    // 0x99 asks for a clear-down, which the server agrees to; 0 sends nothing.
    for (const char* message : {"99", "0"}) {
        ServerCall call({}, "AT+PMH=0");
        ASSERT_TRUE(call.connects());
        EXPECT_EQ(call.a.escape(), "OK");
        EXPECT_EQ(call.a.command(std::string("AT!M=") + message), "OK");
        if (message == std::string_view("0")) {
            // An empty result means that the modem reported nothing for 10 s. It is still in
            // command mode, so ATO is needed to go on.
            EXPECT_EQ(call.a.result(10_s), "");
            EXPECT_TRUE(call.a.command("ATO").starts_with("CONNECT"));
            EXPECT_TRUE(call.a.wait_for("+++AT\r"));  // the server echoed the escape
            EXPECT_TRUE(call.echoes(random_bytes(500)));
        } else {
            EXPECT_EQ(call.a.result(10_s), "NO CARRIER");
        }
    }
}

TEST(ModemOnHold, TheServerGoesAwayAndComesBack) {
    ServerCall call({}, "AT+PMH=0;+PMHT=3");
    ASSERT_TRUE(call.connects());
    call.server.request_hold();
    call.wait(8_s);
    EXPECT_EQ(call.status().hold_answer, 0xCA);

    call.server.end_hold();
    ASSERT_TRUE(call.reaches(Phase::data));
    call.wait(1_s);
    call.a.take_input();
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
}

TEST(CallWaiting, ShowsTheCallerAndResumes) {
    ServerCall call({}, "AT+PCW=0;+VCID=1");
    ASSERT_TRUE(call.connects());
    call.wait(1_s);
    call.a.escape();
    call.exchange.announce_waiting_call(call.a.number, {.number = "5551234"});
    EXPECT_TRUE(call.a.wait_for("RING"));
    EXPECT_TRUE(call.a.wait_for("5551234"));

    call.wait(2_s);
    ASSERT_TRUE(call.reaches(Phase::data));
    // The modem is still in command mode from the escape before the announcement, so anything left
    // of the caller's details is dropped before ATO.
    call.a.take_input();
    EXPECT_TRUE(call.a.command("ATO").starts_with("CONNECT"));
    EXPECT_TRUE(call.a.wait_for("+++AT\r"));
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
    EXPECT_EQ(call.status().modulation, Modulation::v90);
}

TEST(CallWaiting, HangsUpIfAskedTo) {
    ServerCall call({}, "AT+PCW=1");
    ASSERT_TRUE(call.connects());
    call.wait(1_s);
    call.exchange.announce_waiting_call(call.a.number, {.number = "5551234"});
    // There is no escape here: the modem is online when the waiting call is announced, and must
    // end the call by itself.
    EXPECT_EQ(call.a.result(10_s), "NO CARRIER");
}

}  // namespace
