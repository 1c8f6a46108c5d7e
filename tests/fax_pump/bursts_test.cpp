// Bursts of V.27ter, V.29 and V.17 from one bare pump to another.
#include "tests/support/bit_errors.h"
#include "tests/support/fax_bursts.h"
#include "tests/support/serial_bits.h"

namespace {

using namespace test;
using k41::raw;

constexpr struct {
    const char* name;
    rig::LineSettings settings;
} lines[] = {
    {"-15 dBm, 7 Hz up, fast clock", {.loss_db = 5, .delay_ms = 10.03, .clock_ppm = 100, .carrier_offset_hz = 7}},
    {"-40 dBm, 7 Hz down, slow clock",
     {.loss_db = 30, .noise_dbm = -72, .delay_ms = 20.2, .clock_ppm = -100, .carrier_offset_hz = -7}},
    {"a long loop", {.delay_ms = 10.31, .band = {.low_edge_hz = 300, .high_edge_hz = 3400, .roll_off_hz = 2000}}},
    {"noise as loud as a carrier", {.loss_db = 3, .noise_dbm = -44, .delay_ms = 0.11}},
};

std::size_t errors_in_burst(PumpPair& pair, const FaxMode& mode, const std::string& bytes) {
    listen_for_burst(pair.b, mode);
    pair.wait(75_ms);
    send_burst(pair, pair.a, mode, bytes);
    EXPECT_FALSE(pair.b.pump.carrier());
    return bit_errors(bytes, pair.b.take_received());
}

class FaxBursts : public testing::TestWithParam<FaxMode> {};

TEST_P(FaxBursts, ArriveIntact) {
    const FaxMode& mode = GetParam();
    for (const auto& [name, settings] : lines) {
        SCOPED_TRACE(name);
        PumpPair pair(settings);
        EXPECT_EQ(errors_in_burst(pair, mode, random_bytes(mode.bps / 4)), 0u);

        // Each short training meets the stored equaliser at another instant of the symbol.
        for (u64 page = 2; mode.is_v17() && page < 5; ++page) {
            pair.line.settings.delay_ms += 0.13;
            EXPECT_EQ(errors_in_burst(pair, mode.with_short_training(), random_bytes(mode.bps / 8, page)), 0u) << page;
        }
    }
}

TEST_P(FaxBursts, AreSentAtTheLevelThatWasSet) {
    PumpPair pair;
    pair.a.recording = true;
    send_burst(pair, pair.a, GetParam(), random_bytes(GetParam().bps / 4));
    EXPECT_NEAR(level_dbm(std::span{pair.a.written}.last(14400).first(9600)), -10, 1);
}

TEST_P(FaxBursts, V21FlagsAreReportedAndNotTrainedOn) {
    PumpPair pair;
    listen_for_burst(pair.b, GetParam());
    pair.a.pump.set_hook(true);
    pair.a.pump.command(DpCommandId::fax_configure, {raw(FaxModulation::v21) << 4 | raw(RateCode::bps300), 0});
    pair.wait(3_s);
    EXPECT_TRUE(pair.b.ctx().faxParams.v21Heard);
    EXPECT_FALSE(pair.b.ctx().fax.rx.burst.equalising);
}

INSTANTIATE_TEST_SUITE_P(, FaxBursts, testing::ValuesIn(fax_modes), testing::PrintToStringParamName());

TEST(FaxBurst, BrokenOffInTrainingLeavesTheReceiverReadyForTheNext) {
    const FaxMode& mode = fax_modes[8];
    PumpPair pair;
    listen_for_burst(pair.b, mode);
    start_burst(pair.a, mode);
    pair.wait(800_ms);
    pair.a.pump.command(DpCommandId::fax_rts_off);
    pair.wait(200_ms);
    EXPECT_EQ(std::ranges::count(pair.b.pump.reports, DpReplyId::DP_FAX_CD, &rig::BarePump::Packet::id), 1);

    const std::string bytes = random_bytes(500);
    send_burst(pair, pair.a, mode, bytes);
    EXPECT_EQ(bit_errors(bytes, pair.b.take_received()), 0u);
}

// RTS may drop in the block after the one whose last symbol opened the data, before the data row has run: the data
// end at once all the same, and the transmitter waits for RTS again. V.29's data open on a block's last symbol, and
// the V.21 transmitter's data follow the block in which it saw RTS.
TEST(FaxBurst, RtsDroppedBeforeTheDataRowHasRunEndsTheTransmission) {
    const auto& v29 = fax_modes[2];
    PumpPair pair;
    start_burst(pair.a, v29);
    ASSERT_TRUE(pair.wait_until([&] { return pair.a.ctx().txEnding; }, 2_s));
    pair.a.pump.command(DpCommandId::fax_rts_off);
    pair.wait(300_ms);
    EXPECT_STREQ(pair.a.ctx().fax.faxTx.row_name(), "WaitForRTS");

    pair.a.pump.command(DpCommandId::fax_configure, {raw(FaxModulation::v21) << 4 | raw(RateCode::bps300), 0});
    ASSERT_TRUE(pair.wait_until([&] { return pair.a.ctx().txEnding; }, 1_s));
    pair.a.pump.command(DpCommandId::fax_rts_off);
    pair.wait(300_ms);
    EXPECT_STREQ(pair.a.ctx().l1Block.txSeq.row_name(), "FskWaitForRts");
}

// In silence the equaliser's line is kept clear, so that a burst begins on an empty line; a signal fills it.
TEST(FaxBurst, SilenceLeavesTheEqualisersLineEmpty) {
    const FaxMode& mode = fax_modes[4];
    PumpPair pair;
    const auto line_is_empty = [&] {
        const auto& line = pair.b.ctx().fax.rx.line;
        for (int k = 0; k < k41::pump::fax::equaliser_length; ++k)
            if (line[k] != k41::pump::Iq{}) return false;
        return true;
    };
    listen_for_burst(pair.b, mode);
    pair.wait(300_ms);
    EXPECT_TRUE(line_is_empty());
    start_burst(pair.a, mode);
    pair.wait(300_ms);
    EXPECT_FALSE(line_is_empty());
}

// A burst may be page data as well as a training check, so the first at a new rate keeps its stray ones as a later
// one does; judging the check is left to whoever reads it.
TEST(FaxBurst, TheFirstAtANewRateKeepsItsStrayOnesAsALaterOneDoes) {
    const FaxMode& mode = fax_modes[4];
    std::string check(600, '\0');
    check[300] = 0x11;
    PumpPair pair;
    for (const char* burst : {"first", "second"}) {
        listen_for_burst(pair.b, mode);
        send_burst(pair, pair.a, mode, check);
        EXPECT_NE(bits_of(pair.b.take_received()).find(bits_of(check.substr(290, 20))), std::string::npos) << burst;
    }
}

}  // namespace
