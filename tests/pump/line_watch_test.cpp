// What the pump reports of the line while no modulation runs.
#include "modem/datapump/lowspeed/line/filter_bank.h"
#include "tests/pump/signals.h"

namespace {

using namespace test;
using namespace k41;
using namespace k41::pump;
using Bytes = rig::BarePump::Bytes;

class LineWatch : public testing::Test, public SignalBench {
protected:
    // Only the off_hook type takes the line off hook; the others, the line check included, start
    // on hook. The options are sent before the command that starts the watch.
    void watch(CallProgressType type, u8 options = 0) {
        pump.set_hook(type == CallProgressType::off_hook);
        wait(20_ms);
        pump.command(DpCommandId::init_cw_parameter, {options, 0});
        pump.command(DpCommandId::init_call_progress, {raw(type), 1});
    }

    // Taking the reports also removes them, so each call returns just what came since the last
    // one.
    std::vector<Bytes> events() { return take_reports(DpReplyId::DP_CALL_PROGRESS_NOTIFICATION); }

    // The bench is a base class and is built before this member, so the reference may bind to its
    // modem.
    rig::BarePump& pump = modem.pump;
};

// The time stamp counts milliseconds in 16 bits; twelve rings take it past its wrap.
TEST_F(LineWatch, TimesEveryRingAndCountsItsCycles) {
    line.settings.band = {};  // ringing is a voltage on the loop, not a signal in the voice band
    watch(CallProgressType::on_hook);
    wait(1_s);
    std::optional<int> last_start;
    // Each ring takes six seconds, two of ringing and four of silence, so twelve last 72 seconds
    // against the 65.5 that sixteen bits can count.
    for (int ring = 0; ring < 12; ++ring) {
        play({25}, -3.5, 2_s);
        wait(4_s);
        const auto edges = events();
        ASSERT_EQ(edges.size(), 2u);
        // Adding the wrap before the remainder keeps the difference from going negative: from 500
        // ms before the wrap to 1500 ms after it comes out as 2000.
        const auto since = [](int from, int to) { return (to - from + ring_time_wrap_ms) % ring_time_wrap_ms; };
        // Both events carry their time in bytes 2 and 3, low byte first. The end event adds the
        // cycle count in bytes 4 and 5, which is 50 for two seconds at 25 Hz.
        const int start = load_le16(&edges[0][2]), end = load_le16(&edges[1][2]);
        EXPECT_NEAR(since(start, end), 2000, 30);
        EXPECT_NEAR(load_le16(&edges[1][4]), 50, 1);
        // The first ring has no predecessor, so it is compared with itself and must give 0.
        EXPECT_NEAR(since(last_start.value_or(start), start), last_start ? 6000 : 0, 11);
        last_start = start;
    }
    play({25}, -7, 1_s);
    EXPECT_TRUE(events().empty()) << "too weak";
}

TEST(Polarity, IsALongStayAtOneRail) {
    for (const i16 rail : {30000, -30000}) {
        // The limit lies between these lengths: 384 samples at the rail are still ignored, and one
        // more is reported. The eleven zeros added below bring the signal off the rail again.
        for (const int length : {384, 385}) {
            std::vector<i16> samples(length, rail);
            samples.resize(length + 11);
            PolarityCheckState state;
            EXPECT_EQ(VoltagePolarityCheck(state, samples), length > 384);
        }
    }
}

TEST_F(LineWatch, NoticesAnotherTelephoneAndAFaxCallingTone) {
    watch(CallProgressType::on_hook, line_watch::line_in_use);
    // Three silent seconds must report nothing, so the event that follows can only come from the
    // tone.
    wait(3_s);
    EXPECT_TRUE(events().empty());
    play({700}, -25, 100_ms);
    EXPECT_EQ(events().at(0).at(0), raw(LineEventKind::line_in_use));

    play({1100}, -30, 160_ms);
    wait(100_ms);
    EXPECT_EQ(take_reports(DpReplyId::DP_TONE_DETECTION_RESULTS), std::vector<Bytes>{{'N'}});
}

TEST_F(LineWatch, ReportsALineWithoutCurrent) {
    pump.loop_current = 3;
    watch(CallProgressType::off_hook);
    // The watch has already spent 20 ms off hook, so the two looks fall at about 500 and 540 ms,
    // on either side of the moment when the report is made.
    wait(480_ms);
    EXPECT_NE(pump.call_progress(), CallProgressCode::no_loop_current);
    wait(40_ms);
    EXPECT_EQ(pump.call_progress(), CallProgressCode::no_loop_current);
}

TEST_F(LineWatch, ChecksTheLineBeforeSeizingIt) {
    AFEConfigBlock& config = pump.ctx().afeConfig;
    for (const bool enough_current : {false, true}) {
        watch(CallProgressType::line_check);
        // The bool adds 0 or 1. A threshold equal to the on-hook current passes the check, and a
        // threshold one higher fails it.
        config.line_in_use_current = loop_current_on_hook + !enough_current;
        wait(80_ms);
        EXPECT_EQ(pump.call_progress(), enough_current ? CallProgressCode::on_hook : CallProgressCode::no_loop_current);
    }

    // A front end that cannot read the current on hook listens instead.
    watch(CallProgressType::line_check);
    config.options[0] = 0;
    wait(2_s);
    EXPECT_NE(pump.call_progress(), CallProgressCode::line_in_use);
    play({700}, -25, 100_ms);
    EXPECT_EQ(pump.call_progress(), CallProgressCode::line_in_use);
}

TEST_F(LineWatch, VoiceThatWasConfiguredOnHookStartsWithTheHook) {
    watch(CallProgressType::on_hook);
    pump.command(DpCommandId::voice_task_config, {0, 0, 0});
    wait(50_ms);
    EXPECT_NE(pump.status(), PumpStatus::voice);
    // No second voice command is sent; the hook alone has to start the task that was configured
    // earlier.
    pump.set_hook(true);
    wait(50_ms);
    EXPECT_EQ(pump.status(), PumpStatus::voice);
}

TEST_F(LineWatch, FindsTheDialToneOnEachChannel) {
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const u8 bit = 1 << channel;
        // The fifteen words are two filter sections of five coefficients and five more values. The
        // channel's reporting bit sits in the high byte of its word, so channel 2 gets 0x0400.
        const CallProgressToneParams params = {
            {{{3276, -964, 3276, -14022, 28678}, {16384, -32750, 16384, -15359, 31496}}},
            255,
            32512,
            wrap16(bit << 8),
            220,
            170};
        // A write carries two address bytes and at most fourteen data bytes, so the fifteen words
        // go out as seven, seven and one.
        for (const u32 word : {0, 7, 14}) {
            const u32 address = tone_params_address[channel] + word;
            Bytes payload = {low_byte(address), high_byte(address)};
            std::ranges::copy(bytes_of(params).subspan(2 * word, word == 14 ? 2 : 14), std::back_inserter(payload));
            pump.command(DpCommandId::dram_write_bank1, payload);
        }
        watch(CallProgressType::off_hook);

        // The bit is read when the playing ends, so a false result after a true one also shows
        // that the channel lets go of the earlier tone.
        const auto heard = [&](std::initializer_list<double> tones, double dbm) {
            play(tones, dbm, 500_ms);
            return (pump.cram()[CommRamRegister::tone_bits] & bit) != 0;
        };
        EXPECT_TRUE(heard({350, 440}, -13));
        EXPECT_FALSE(heard({2100}, -13));
        EXPECT_TRUE(heard({480, 620}, -40));
        EXPECT_FALSE(heard({}, 0));
    }
}

// A channel taken out of the bank stops reporting but keeps what it last heard; its thresholds move by powers of two.
TEST(ToneFilterBank, ChannelsCanBeRemovedAndTheirThresholdsMoved) {
    const CallProgressToneParams params = {
        {{{3276, -964, 3276, -14022, 28678}, {16384, -32750, 16384, -15359, 31496}}}, 255, 32512, 0x0100, 220, 170};
    CallProgressFilterBank bank;
    CallProgressFilt_Init(bank);
    ASSERT_TRUE(CallProgressFilt_AddTone(bank, 0, params));
    // Feeds 4000 samples, half a second at 8000 a second, and returns the mask after the last one.
    // The bank keeps its state between calls.
    const auto mask_after = [&](double peak) {
        u8 mask = 0;
        for (int n = 0; n < 4000; ++n)
            mask = CallProgressFilt_Detector(bank, static_cast<i16>(std::lround(peak * sine(440, n / 8000.0))));
        return mask;
    };
    EXPECT_EQ(mask_after(4000), 1);
    EXPECT_TRUE(CallProgressFilt_GetToneState(bank, 0));

    // The gain control holds the tone near 18900: 220 becomes 28160 and 170 becomes 21760.
    CallProgressFilt_ChangeThresholds(bank, 0, 7);
    EXPECT_EQ(bank.channels[0].params.on_threshold, 220 << 7);
    // Both moved thresholds lie above the level at which the gain control holds the tone, so the
    // channel turns off although the input is unchanged.
    EXPECT_EQ(mask_after(4000), 0);
    CallProgressFilt_ChangeThresholds(bank, 0, -7);
    EXPECT_EQ(bank.channels[0].params.off_threshold, 170);
    EXPECT_EQ(mask_after(4000), 1);

    ASSERT_TRUE(CallProgressFilt_RemoveTone(bank, 0));
    EXPECT_TRUE(CallProgressFilt_GetToneState(bank, 0));
    EXPECT_EQ(mask_after(4000), 0);
    EXPECT_TRUE(CallProgressFilt_GetToneState(bank, 0)) << "nothing measures a removed channel";

    // These are the nearest indices outside the bank, one below the first channel and one past the
    // last.
    for (const int beyond : {-1, CallProgressFilterBank::size}) {
        EXPECT_FALSE(CallProgressFilt_AddTone(bank, beyond, params));
        EXPECT_FALSE(CallProgressFilt_RemoveTone(bank, beyond));
        EXPECT_FALSE(CallProgressFilt_GetToneState(bank, beyond));
    }
}

TEST(ToneCadence, MatchesOnlyItsOwnRhythm) {
    // Plays up to twelve periods and stops at the first match. Block 5 of each pulse is silent, so
    // a rhythm is recognised only if a one-block gap does not split the pulse.
    const auto matches = [](CadenceSpec spec, int on, int off) {
        PulseCadenceState state;
        for (int block = 0; block < 12 * (on + off); ++block) {
            const int position = block % (on + off);
            PulseDetect(state, position < on && position != 5);  // with a drop-out
            if (Cadence(state, spec)) return true;
        }
        return false;
    };
    EXPECT_TRUE(matches(SLOW_BUSY_struct, 50, 50));
    EXPECT_TRUE(matches(FAST_BUSY_struct, 25, 25));
    EXPECT_TRUE(matches(RING_BACK_struct, 200, 400));
    // The same detector must also refuse the other busy rhythm for all twelve periods, 600 blocks
    // here and 1200 in the next check.
    EXPECT_FALSE(matches(SLOW_BUSY_struct, 25, 25));
    EXPECT_FALSE(matches(FAST_BUSY_struct, 50, 50));
}

TEST(VoiceTone, ItsEndStopsARecording) {
    SignalBench bench;
    rig::BarePump& pump = bench.modem.pump;
    pump.set_hook(true);
    pump.command(DpCommandId::init_call_progress, {raw(CallProgressType::voice), 0});
    pump.command(DpCommandId::voice_task_config,
                 {raw(VoiceRate::hz8000), raw(VoiceCodecType::ulaw), raw(VoiceDirection::record)});
    pump.command(DpCommandId::send_tone, {0x00, 0x20, 0, 0, 0x04, 0});
    bench.wait(100_ms);
    // Taking the recording also empties it, so the check after the tone's end sees only bytes that
    // arrived later.
    EXPECT_FALSE(bench.modem.take_received().empty());

    pump.command(DpCommandId::send_tone, {0, 0, 0, 0, 0, 0});
    bench.wait(100_ms);
    EXPECT_TRUE(bench.modem.take_received().empty());
}

}  // namespace
