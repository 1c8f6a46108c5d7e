// The sequencer, the shared memory and the commands.
#include <random>

#include "tests/pump/signals.h"

namespace {

using namespace test;
using namespace k41;
using namespace k41::pump;
using Bytes = rig::BarePump::Bytes;
using enum DpCommandId;

// ---- The sequencer.

struct Walker {
    // Every handler run adds one letter to the path, so the path shows both the order of the rows
    // and how often each ran.
    BasicSeqState<Walker> seq;
    std::string path;
    std::function<void(Walker&)> at_first_run;
};

template <char Name>
void visit(Walker& walker) {
    walker.path += Name;
    // The hook is cleared before it is called, so it acts once, from inside the first handler that
    // runs.
    if (walker.at_first_run) std::exchange(walker.at_first_run, nullptr)(walker);
}

// Row b has a count of zero and is passed over, and row d stays until a handler moves the sequence
// on.
constexpr BasicSeqEntry<Walker> rows[] = {SEQ_ROW(visit<'a'>, 2), SEQ_ROW(visit<'b'>, 0), SEQ_ROW(visit<'c'>, 3),
                                          SEQ_ROW(visit<'d'>, until_moved), SEQ_ROW(visit<'e'>, 1)};

std::string walk(std::function<void(Walker&)> at_first_run) {
    Walker walker{{}, "", std::move(at_first_run)};
    SeqCtrl(walker.seq, SEQ_GOTO_NOW, rows);
    for (int run = 0; run < 7; ++run) SeqRun(walker, walker.seq);
    return walker.path;
}

TEST(Sequencer, RunsEachRowItsCountWhereverAHandlerSendsIt) {
    EXPECT_EQ(walk(nullptr), "aacccdd");
    // Going at once charges the current run to the new row, so c runs only twice more. Going at
    // the next run, as below, gives c its full three.
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_GOTO_NOW, rows, 2); }), "accdddd");
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_GOTO_NEXT_RUN, rows, 2); }), "acccddd");
    // Entering row 0 again restarts its count, so a runs twice more after the run that asked for
    // it.
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_ENTER_NEXT_RUN, 0); }), "aaacccd");
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_END_ENTRY); }), "acccddd");
    // The new count includes the run that sets it: four a's in all, not five.
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_SET_COUNT, 4); }), "aaaaccc");
    EXPECT_EQ(walk([](Walker& w) { SeqCtrl(w.seq, SEQ_ENTER_NEXT_RUN, 4); }), "aeeeeee") << "it stops at the last row";
}

// ---- The shared memory.

TEST(CommRam, NeverOverwritesWhatTheControllerHasNotTaken) {
    // The callback is a plain function pointer and cannot capture, so the counter is static and
    // has to be reset by hand.
    static int interrupts;
    interrupts = 0;
    CommRam cram;
    LY2InitializeCRAM(
        cram, [](CommRam*) { ++interrupts; }, nullptr);
    const Bytes first(40, 1), second(40, 2);

    EXPECT_TRUE(LY2SetMailboxPacket(cram, DpReplyId::DP_ACK, first));
    EXPECT_EQ(cram[CommRamRegister::rx_data], 0) << "the payload is cut to the mailbox";
    EXPECT_TRUE(LY2SetDataPacket(cram, RxWindowStatus::data, first));
    EXPECT_TRUE(LY2SetVocoderPacket(cram, 1, first));
    EXPECT_EQ(cram[CommRamRegister::rx_length], data_window_capacity);

    // The whole memory is compared, so a refused packet may not alter even a length or a status.
    const auto before = cram.registers;
    EXPECT_FALSE(LY2SetMailboxPacket(cram, DpReplyId::DP_MODE, second));
    EXPECT_FALSE(LY2SetDataPacket(cram, RxWindowStatus::abort, second));
    EXPECT_FALSE(LY2SetVocoderPacket(cram, 2, second));
    EXPECT_EQ(cram.registers, before);

    interrupt_host(cram);
    // The three accepted packets account for the count; the refused ones and this masked call add
    // nothing.
    EXPECT_EQ(interrupts, 3) << "the doorbell is masked";
    cram[CommRamRegister::interrupt_enable] = host_interrupt_enable;
    interrupt_host(cram);
    EXPECT_EQ(interrupts, 4);
}

// ---- Commands.

class PumpCommands : public testing::Test, public SignalBench {
protected:
    // A command without an answer is expected as id 0 with an empty payload, as for the memory
    // writes below.
    void expect(DpCommandId id, const Bytes& payload, u8 reply_id, const Bytes& reply) {
        const auto answer = pump.command(id, payload);
        EXPECT_EQ(raw(answer.id), reply_id) << "to command " << +raw(id);
        EXPECT_EQ(answer.payload, reply) << "to command " << +raw(id);
    }

    rig::BarePump& pump = modem.pump;
};

TEST_F(PumpCommands, AreAcknowledgedAnsweredOrSentBack) {
    expect(guard_tone, {1, 2, 3}, 0xC0, {0x62});
    expect(DpCommandId{0x42}, {}, 0xC0, {0x42});
    expect(set_rate_word, {0x3E, 0}, 0x64, {0x3E, 0});
    expect(get_version, {}, 0xCB, {2, 0, 60, 0, 80, 0, 0, 0, 6, 0});

    expect(pram_write, {0x01, 0x01, 0, 0, 0xCD, 0xAB}, 0, {});
    expect(pram_read, {0x01, 0x01}, 0x14, {0xCD, 0xAB});
    expect(dram_write_bank1, {0x0F, 0x02, 0x34, 0x12, 0xFF, 0xFF}, 0, {});
    // The address 0x020F is sent low byte first. The write stored two words, and the read returns
    // the first.
    expect(dram_read_bank1, {0x0F, 0x02}, 0x15, {0x34, 0x12});
    expect(dram_read, {0x0F, 0x02}, 0x0A, {0x0F, 0x02});
}

TEST_F(PumpCommands, SetTheTransmitLevelByItsAmplitude) {
    const auto level_after = [&](u16 amplitude) {
        pump.command(set_tx_level, {low_byte(amplitude), high_byte(amplitude), 0, 0});
        return static_cast<i16>(load_le16(pump.command(pram_read, {0x87, 0x16}).payload.data()));
    };
    // The level is in decibels below the top amplitude 25399: 4027 is 0.1585 of it, which is -16
    // dB. One step past the top gives -9 and is not clamped to 0.
    EXPECT_EQ(level_after(25399), 0);
    EXPECT_EQ(level_after(4027), -16);
    EXPECT_EQ(level_after(25400), -9);
}

TEST_F(PumpCommands, SurviveAnyPayload) {
    // The fixed seed makes every run send the same commands, so a failure can be repeated.
    std::mt19937 random(1);
    pump.set_hook(true);
    for (int round = 0; round < 4000; ++round) {
        Bytes payload(random() % 17);
        // Half of the bytes keep only three random bits, 0 to 7, so that small field values come
        // up often.
        for (u8& byte : payload) byte = static_cast<u8>(random() >> (random() % 2 ? 0 : 29));
        // Three rounds in four draw ids from 0x60 to 0xA4, and the fourth draws from 0x09 to 0x0E.
        // Time advances only in that fourth round, so commands also arrive back to back.
        const auto id = static_cast<DpCommandId>(round % 4 ? 0x60 + random() % 0x45 : 0x09 + random() % 6);
        if (id == dial_digit && modem.ctx().dial.pulse) continue;  // pulses need a kernel
        pump.command(id, payload);
        if (round % 4 == 0) wait(10_ms);
    }
    expect(init, {0, 0}, 0xC0, {0x60});
    EXPECT_EQ(pump.status(), PumpStatus::idle);
}

TEST_F(PumpCommands, FullStartUpLeavesNothingOfTheLastCall) {
    pump.command(analog_loopback, {raw(RateCode::bps300), raw(Modulation::v21), 0, 0});
    AFEioctl(*modem.ctx().afe, AFEIoctlCode::set_rx_gain, i16{6});
    pump.cram()[CommRamRegister::signal_quality] = quality_bits(SignalQuality::unusable);
    wait(1_s);
    // Without a carrier here, the check that init drops it would prove nothing.
    ASSERT_TRUE(pump.carrier());

    pump.command(init, {0, 0});
    EXPECT_FALSE(pump.carrier());
    EXPECT_EQ(modem.ctx().afe->test_mode, AFETestMode::none);
    EXPECT_EQ(AFEgetRxGain(*modem.ctx().afe), 0);
    EXPECT_EQ(quality_of(pump.cram()[CommRamRegister::signal_quality]), SignalQuality::good);
    EXPECT_EQ(pump.command(pram_read, {0x00, 0x15}).payload.at(offsetof(ConnectParams, modulation)),
              raw(Modulation::v21));
}

TEST_F(PumpCommands, TooMuchLoopCurrentHoldsTheLineOnHookForTenSeconds) {
    modem.ctx().profile.line = PumpProfile::over_current_trip;
    pump.loop_current = 130;
    pump.set_hook(true);
    wait(250_ms);
    EXPECT_TRUE(line.a.off_hook());
    wait(100_ms);
    EXPECT_EQ(pump.call_progress(), CallProgressCode::over_current);

    // The current is normal again, yet the line must stay on hook until the ten seconds are over.
    // The pump then goes off hook by itself, without another hook command.
    pump.loop_current = 30;
    wait(9800_ms);
    EXPECT_FALSE(line.a.off_hook());
    wait(200_ms);
    EXPECT_TRUE(line.a.off_hook());
}

}  // namespace
