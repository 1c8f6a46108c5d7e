// V.90 calls to the digital server, from the tty.
#include <cstdio>
#include <cstdlib>

#include "tests/support/server_call.h"

namespace {

using namespace test;
using rig::Law;
using rig::ServerOptions;
using Phase = rig::ServerStatus::Phase;
using Modulation = rig::ServerStatus::Modulation;

// Sets the digital server's trunk, loop and options to a given network, places a whole call to it
// and compares what the modem says over AT commands with what the server's status holds. A test
// first asserts the connection, then usually has random bytes echoed; the ATI reports need command
// mode, so an escape comes before them. The values of Signature, taken from one such report, let
// the table of networks state what the modem should have learned, which need not be what the trunk
// was given.
struct Signature {
    bool a_law;
    double pad_db;
    unsigned slot_types;
};

// Leaves the modem in command mode.
Signature signature_of(ServerCall& call) {
    call.a.escape();
    const std::string report = call.a.command("ATI20");
    unsigned a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(
        std::sscanf(report.substr(report.find("PCM Signature")).c_str(), "PCM Signature: %x,%x,%x,%x", &a, &b, &c, &d),
        4);
    // The four hex bytes form one word, the first highest. Bit 29 is the A-law flag, bits 19 to 28
    // the pad's gain in 512ths, and bits 0 to 11 two bits for each of six slots, slot 0 lowest. A
    // gain of 256 gives 6.02 dB. If nothing is parsed the gain stays 0 and the pad comes out
    // infinite, which no row of the table accepts.
    const unsigned word = a << 24 | b << 16 | c << 8 | d;
    return {bool(word >> 29 & 1), -20 * std::log10((word >> 19 & 0x3FF) / 512.0), word & 0xFFF};
}

TEST(V90, KeepsToTheRatesAskedForAndReportsThem) {
    ServerCall call({}, "AT+MR=1;+MS=V90,1,0,28800,0,48000");
    ASSERT_TRUE(call.connects());
    EXPECT_EQ(call.result, "CONNECT 48000");
    EXPECT_NE(call.a.transcript.find("+MCR: V90"), std::string::npos);
    EXPECT_NE(call.a.transcript.find("+MRR: 28800"), std::string::npos);
    EXPECT_TRUE(call.echoes(random_bytes(20000)));
    EXPECT_EQ(call.status().retrains, 0);

    call.a.escape();
    EXPECT_NE(call.a.command("ATI20").find("Connected V90 TX=28800 RX=48000"), std::string::npos);
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_TRUE(call.reaches(Phase::idle));
}

// The server's loop sends the echo of the modem's hybrid back 20 dB down, and has no far echo.
TEST(V90, TheLinkReportGivesTheNearEchoLoss) {
    ServerCall call;
    ASSERT_TRUE(call.connects());
    call.a.escape();
    call.wait(12_s);  // for the next round of measurements
    const std::string report = call.a.command("ATI34");
    const auto loss = [&](const std::string& label) {
        const size_t at = report.find(label);
        // A missing label gives -1, which neither check accepts; otherwise this is the number
        // after the first colon past the label.
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + report.find(':', at) + 1);
    };
    EXPECT_NEAR(loss("Near echo loss"), 20, 1) << report;
    EXPECT_EQ(loss("Far echo loss"), 63) << report;
}

struct Network {
    const char* name;
    rig::TrunkSettings trunk;
    double clock_ppm;
    Signature signature;
    int least_rate;
};

class V90Network : public testing::TestWithParam<Network> {};

TEST_P(V90Network, IsLearnedReportedAndSurvived) {
    const Network& network = GetParam();
    ServerOptions options{.trunk = network.trunk};
    options.loop.clock_ppm = network.clock_ppm;
    ServerCall call(options);
    ASSERT_TRUE(call.connects());
    EXPECT_TRUE(call.echoes(random_bytes(10000)));
    EXPECT_EQ(call.status().modulation, Modulation::v90);
    EXPECT_EQ(call.status().retrains, 0);
    EXPECT_EQ(call.status().renegotiations, 0);
    EXPECT_GE(call.status().downstream_bps, network.least_rate);

    const Signature found = signature_of(call);
    EXPECT_EQ(found.a_law, network.signature.a_law);
    EXPECT_NEAR(found.pad_db, network.signature.pad_db, 0.25);
    EXPECT_EQ(found.slot_types, network.signature.slot_types);

    call.wait(12_s);  // for the next round of measurements
    const std::string report = call.a.command("ATI34");
    int tracked_ppm = 0;
    // The first number is skipped and the second read. Every row has a clock offset of at least 30
    // ppm either way, so the 0 left by a failed read cannot pass. The sign is reversed: 100 should
    // be reported as about -100.
    std::sscanf(&report.at(report.find("Timing offset")), "Timing offset, ppm : %*d %d", &tracked_ppm);
    EXPECT_NEAR(tracked_ppm, -network.clock_ppm, 2);
}

// clang-format off
const Network networks[] = {
    {"MuLawFastClock",   {},                                                      100,  {false, 0, 0},      52000},
    {"ALawSlowClock",    {.law = Law::a, .reversed_pair = true},                  -100, {true,  0, 0},      52000},
    {"ALawPad",          {.law = Law::a, .pad_db = 3},                            30,   {true,  3, 0},      48000},
    // Above the lowest chords A-law's levels repeat every 6 dB, so this pad looks like none, and is decoded as such.
    {"ALawSixDbPad",     {.law = Law::a, .pad_db = 6},                            30,   {true,  0, 0},      48000},
    {"PadAndRobbedBits", {.pad_db = 6, .robbed_slots = 0b001001},                 30,   {false, 6, 0x041},  48000},
    {"HalfStepCodec",    {.pad_db = 3, .robbed_slots = 0b100, .half_step_decoder = true}, 30, {false, 3, 0x020}, 48000},
    {"AlternatingBit",   {.alternating_slots = 0b1000},                           30,   {false, 0, 0x0C0},  48000},
    {"EverySlotRobbed",  {.robbed_slots = 0b111111},                              30,   {false, 0, 0x555},  44000},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(, V90Network, testing::ValuesIn(networks), [](const auto& row) { return row.param.name; });

TEST(V90, CrossesALongLoopWithAnotherServersChoices) {
    ServerOptions options{.sixteen_points = true, .trellis_states = 64, .expanded_constellation = true};
    options.loop.loss_db = 3;
    options.loop.delay_ms = 60;
    options.loop.band.low_edge_hz = 100;
    options.loop.band.roll_off_hz = 1200;
    ServerCall call(options);
    ASSERT_TRUE(call.connects());
    EXPECT_TRUE(call.echoes(random_bytes(10000)));
    EXPECT_EQ(call.status().modulation, Modulation::v90);
    // Retrains and renegotiations are allowed on this line; only the modulation, the echo and this
    // floor on the rate are held.
    EXPECT_GE(call.status().downstream_bps, 44000);
}

TEST(V90, StepsUpAfterTheLineHasBeenCleanForAWhile) {
    ServerOptions options;
    options.loop.noise_dbm = -62;
    ServerCall call(options);
    ASSERT_TRUE(call.connects());
    const int first_rate = call.status().downstream_bps;
    call.server.options.loop.noise_dbm = -74;
    call.wait(200_s);
    // The noise dropped by 12 dB in mid-call, when the options were changed. A step up within the
    // first 200 s fails here, and one that takes longer than 230 s fails below.
    EXPECT_EQ(call.status().renegotiations, 0);
    call.wait(30_s);
    EXPECT_GT(call.status().downstream_bps, first_rate);
    EXPECT_TRUE(call.echoes(random_bytes(5000)));
}

TEST(V90, FallsBackToV34) {
    // Two ways to V.34: a server with no downstream rate to offer, and a line too noisy for V.90.
    ServerOptions no_common_rate{.downstream_rates = 0}, noisy;
    noisy.loop.noise_dbm = -45;
    for (const ServerOptions& options : {no_common_rate, noisy}) {
        ServerCall call(options, "AT+MR=1");
        ASSERT_TRUE(call.connects());
        EXPECT_NE(call.a.transcript.find("+MCR: V34"), std::string::npos);
        EXPECT_TRUE(call.echoes(random_bytes(3000)));
    }
}

// Whatever Jd says, the call is made by some modulation or given up, and the modem is fit for the next.
TEST(V90, SurvivesAHostileJd) {
    // The masks share no bit: the first has 22 to 27, 30 and 31, the second 0 to 20, the third 28
    // alone. Each case therefore spoils one group and leaves the others as the server set them.
    constexpr u32 reserved_and_look_ahead = 0xCFC0'0000, all_but_56000 = 0x1F'FFFF, jp_or_sixteen_points = 1 << 28;
    const std::tuple<const char*, u32, bool> cases[] = {{"AT+PIG=1", reserved_and_look_ahead, true},
                                                        {"AT+PIG=1", all_but_56000, true},
                                                        {"AT+PIG=0", jp_or_sixteen_points, false}};
    for (const auto& [setting, flips, must_connect] : cases) {
        SCOPED_TRACE(flips);
        ServerCall call({.jd_flips = flips}, setting);
        if (call.connects()) {
            EXPECT_TRUE(call.echoes(random_bytes(2000)));
            continue;
        }
        EXPECT_FALSE(must_connect);
        EXPECT_EQ(call.result, "NO CARRIER");
        // The same modem, not restarted, must reach the server once its Jd is no longer altered.
        call.server.options.jd_flips = 0;
        call.wait(3_s);
        EXPECT_TRUE(call.connects());
    }
}

// With nothing to repair them, these bytes show the line's own errors.
TEST(V90, WithoutErrorControlMovesToASaferRate) {
    ServerCall call({}, "AT\\N0");
    ASSERT_TRUE(call.connects());
    call.wait(8_s);
    EXPECT_EQ(call.status().renegotiations, 1);
    // Nothing has been sent, so a byte here would be an error of the line taken for data.
    EXPECT_EQ(call.a.take_input(), "");
    EXPECT_TRUE(call.echoes(random_bytes(20000)));
}

TEST(V90, TheServerAlsoTakesPlainV34Calls) {
    ServerCall call({.lapm = false}, "AT+MS=V34");
    ASSERT_TRUE(call.connects());
    call.wait(2_s);
    // What came before the echo is dropped unchecked, since no error control vouches for it.
    call.a.take_input();
    EXPECT_TRUE(call.echoes(random_bytes(2000)));
    EXPECT_FALSE(call.status().lapm);
}

}  // namespace
