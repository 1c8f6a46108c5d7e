// Two modems set differently must find what they have in common.
#include "tests/support/meetings.h"
#include "tests/support/v22_peer.h"

namespace {

using namespace test;

class Automode : public testing::TestWithParam<Meeting> {};

TEST_P(Automode, FindsTheCommonModulationBothWaysRound) {
    EXPECT_TRUE(meet(GetParam(), false));
    EXPECT_TRUE(meet(GetParam(), true));
}

INSTANTIATE_TEST_SUITE_P(, Automode, testing::ValuesIn(meetings), testing::PrintToStringParamName());

// The answerer's own tones come back stronger than the caller's.
TEST(AutomodeAnswerer, HearsAWeakCallerThroughItsOwnEcho) {
    EXPECT_TRUE(meet({"V8_V32bis", "AT", "AT+MS=V32B,0", 14400}, true, {.loss_db = 25}));
    EXPECT_TRUE(meet({"V8_Bell103", "AT", "AT+MS=BELL103,0", 300}, true, {.loss_db = 20, .near_echo_db = 10}));
}

// An answerer that sends unscrambled ones with no answer tone, or too short a one to be V.32's, has no V.32: after
// three seconds of them the caller takes V.22bis.
TEST(AutomodeCaller, TakesV22bisFromOnesWithoutALongAnswerTone) {
    for (const Duration answer_tone : {0_ms, 500_ms}) {
        SCOPED_TRACE(testing::Message() << answer_tone.milliseconds() << " ms of answer tone");
        PumpBench bench;
        PumpEnd ours(bench, bench.line.a, "ours");
        bool heard_ones = false;
        ours.watch("ones", [&](k41::pump::L1Context& ctx) {
            heard_ones |= std::string_view(ctx.l1Block.rxSeq.row_name()) == "Pn2330Call1";
            return "";
        });
        V22Peer peer(bench, 2400, false, answer_tone);
        ours.connect({Modulation::v32bis, RateCode::bps14400, StartupKind::automode}, true);
        expect_data_both_ways(bench, ours, peer, 1);
        EXPECT_TRUE(heard_ones);
        EXPECT_EQ(ours.modulation(), Modulation::v22bis);
        EXPECT_EQ(ours.rate(), RateCode::bps2400);
    }
}

TEST(BlockPass, AllocatesNothingFromDialToneToData) {
    Call call(default_line, "AT\\N0");
    ASSERT_EQ(call.b.command("AT+MS=V32B,1"), "OK");
    const long before = call.a.modem.machine.heap.allocations();
    ASSERT_EQ(call.dial(), "CONNECT 14400");
    EXPECT_TRUE(call.carries_both_ways(random_bytes(500)));
    EXPECT_EQ(call.a.modem.machine.heap.allocations(), before);
}

}  // namespace
