// The automode caller against an independent V.22bis answerer.
#include "tests/support/v22_peer.h"

namespace {

using namespace test;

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

}  // namespace
