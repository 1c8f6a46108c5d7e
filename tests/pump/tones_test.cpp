// The tones that the pump sends, and those that it must tell apart.
#include "modem/datapump/lowspeed/tones/v8bis_tones.h"
#include "modem/datapump/shell/context.h"
#include "tests/pump/signals.h"

namespace {

using namespace test;
using namespace k41;
using namespace k41::pump;
using Bytes = rig::BarePump::Bytes;

// Reads the pump's recorded output in two ways: as the level at one frequency, for accuracy, and
// as a string of blocks, for cadence.
struct Transmitter : SignalBench {
    explicit Transmitter(int dbm = -10) {
        // The table is indexed by the level negated, so -10 reads entry 10; levels must not be
        // above 0.
        const u16 rms = tx_level_amplitudes.at(-dbm);

        modem.pump.set_hook(true);
        modem.pump.command(DpCommandId::set_tx_level, {low_byte(rms), high_byte(rms), 0, 0});
        // SignalBench's constructor has already let 20 ms pass, so the times given to dbm count
        // from here, just before the test's first command.
        modem.recording = true;
    }

    double dbm(double hz, Duration from, Duration to) const { return dbm_at(between(modem.written, from, to), hz); }

    // One character for each block: whether anything was sent.
    std::string activity() const {
        std::string blocks;
        // subspan takes a full block each time, so the recording must hold whole blocks.
        for (std::size_t at = 0; at < modem.written.size(); at += legacy_block) {
            blocks +=
                std::ranges::any_of(std::span(modem.written).subspan(at, legacy_block), std::identity{}) ? '#' : '.';
        }
        return blocks;
    }
};

TEST(ToneGenerator, RepeatsTheFaxCallingToneAtTheSetLevel) {
    for (const int level : {-2, -10, -15}) {
        Transmitter bench(level);
        bench.modem.pump.command(DpCommandId::connect, {0, 0, start_bit::originate | start_bit::fax, 0});
        bench.wait(4100_ms);
        // At 10 ms a block, the first burst ends at 510 ms, the silence at 3510 ms and the second
        // burst at 4020 ms. Both level windows below therefore lie inside a burst.
        EXPECT_TRUE(
            bench.activity().starts_with(std::string(51, '#') + std::string(300, '.') + std::string(51, '#') + '.'));
        EXPECT_NEAR(bench.dbm(1100, 0_ms, 500_ms), level, 0.1);
        EXPECT_NEAR(bench.dbm(1100, 3520_ms, 4_s), level, 0.1);
    }
}

TEST(ToneGenerator, SendsAnsamAsV8Asks) {
    Transmitter bench;
    bench.modem.connect({Modulation::v34, RateCode::bps33600, StartupKind::v8}, false);
    bench.wait(1_s);
    const double carrier = bench.dbm(2100, 20_ms, 450_ms);
    EXPECT_NEAR(carrier, -12, 0.1);
    // Modulating by a depth of 0.2 at 15 Hz puts 0.1 of the carrier, 20 dB down, at each side. The
    // 430 ms window spreads a line by less than 5 Hz, so the carrier does not leak into the
    // sidebands, and it ends before the first phase reversal.
    for (const double sideband : {2085, 2115}) EXPECT_NEAR(bench.dbm(sideband, 20_ms, 450_ms), carrier - 20.3, 0.7);

    // 2100 Hz makes whole cycles in every block, so the blocks' phases compare.
    const auto phase = [&](Duration at) { return component(between(bench.modem.written, at, at + 10_ms), 2100); };
    for (const Duration at : {450_ms, 900_ms}) {
        // The quotient's real part is positive when two phases lie within 90 degrees. The block at
        // 450 ms agrees with the one at 20 ms and the block at 460 ms opposes it, so the phase
        // turns over between them, and again 450 ms later.
        EXPECT_GT((phase(at) / phase(at - 430_ms)).real(), 0);
        EXPECT_LT((phase(at + 10_ms) / phase(at)).real(), 0);
    }
}

TEST(Dialler, TimesADigitAndHoldsAToneEvenAfterPulseDialling) {
    Transmitter bench;
    rig::BarePump& pump = bench.modem.pump;
    pump.command(DpCommandId::set_dtmf_levels, {104, 75});
    pump.command(DpCommandId::config_dial, {95, 94, 0, 0, 0, 0});
    pump.command(DpCommandId::dial_digit, {14, 0});
    bench.wait(300_ms);
    EXPECT_TRUE(bench.activity().starts_with(".##########..........."));
    EXPECT_NEAR(bench.dbm(941, 10_ms, 110_ms), -10, 0.1);
    EXPECT_NEAR(bench.dbm(1209, 10_ms, 110_ms), -8, 0.1);

    // Clearing restarts the clock: the 1 s and 1900 ms below count from here, not from the digit.
    bench.modem.written.clear();
    pump.command(DpCommandId::config_dial, {60, 40, 1, 0, 0, 0});
    pump.command(DpCommandId::send_tone, {0x00, 0x20, 0, 0, 0x04, 0});
    bench.wait(2_s);
    EXPECT_TRUE(bench.line.a.off_hook());
    // A payload of zeros ends the tone, which would otherwise be held; the 20 ms that follow are
    // the two silent blocks expected at the end.
    pump.command(DpCommandId::send_tone, Bytes(6));
    bench.wait(20_ms);
    EXPECT_NEAR(bench.dbm(1200, 1_s, 1900_ms), -10, 0.1);
    EXPECT_TRUE(bench.activity().ends_with("#.."));
}

TEST(AnswerTone, AnsamIsNeverMistakenForAnsNorAnsForAnsam) {
    for (const int dbm : {-10, -20, -30, -40}) {
        // Bit 0 of the variant turns on the modulation and bit 1 the reversals. Only the
        // modulation may change the verdict.
        for (const int variant : {0, 1, 2, 3}) {
            const bool modulated = variant & 1, reversed = variant & 2;
            SCOPED_TRACE(testing::Message() << dbm << " dBm, modulated " << modulated << ", reversed " << reversed);
            SignalBench bench(dbm + 100 * variant);
            bench.modem.connect({Modulation::v34, RateCode::bps33600, StartupKind::v8_automode}, true);
            bench.wait(300_ms);
            const auto tone = [=](double t) {
                const int sign = reversed && static_cast<int>(t / 0.45) % 2 ? -1 : 1;
                // The remainder keeps the sign of dbm, so the four levels also try 2099, 2098,
                // 2100 and 2099 Hz.
                return sign * sine(2100 + dbm % 3, t) * (1 + 0.2 * modulated * sine(15, t));
            };
            bench.play(tone, dbm, 2200_ms);
            EXPECT_EQ(bench.modem.pump.call_progress(),
                      modulated ? CallProgressCode::send_cm : CallProgressCode::answer_tone);
        }
    }
}

TEST(AnswerTone, TooFaintAOneEndsTheCall) {
    SignalBench bench;
    bench.modem.connect({Modulation::v34, RateCode::bps33600, StartupKind::v8_automode}, true);
    bench.play({2100}, -54, 3_s);
    EXPECT_EQ(bench.modem.pump.status(), PumpStatus::idle);
}

TEST(AnswerTone, AFaxCallerWaitsForItsEndOrForV21) {
    for (const double hz : {2100, 1650}) {
        SignalBench bench;
        bench.modem.pump.set_hook(true);
        bench.modem.pump.command(DpCommandId::connect, {0, 0, start_bit::originate | start_bit::fax, 0});
        bench.wait(4_s);
        bench.play({hz}, -30, 1_s);
        // play returns as the tone stops, before the pump can have noticed its end: 2100 Hz is
        // still being waited out, while 1650 Hz has connected already.
        EXPECT_EQ(bench.modem.pump.status(), hz == 2100 ? PumpStatus::fax_handshaking : PumpStatus::fax_connected);
        bench.wait(150_ms);
        EXPECT_EQ(bench.modem.pump.status(), PumpStatus::fax_connected);
    }
}

TEST(V8bisTones, AreReportedWhenTheyEndIfTheirLengthFits) {
    for (const double dbm : {-15, -30}) {
        SCOPED_TRACE(dbm);
        SignalBench bench;
        bench.modem.pump.set_hook(true);
        bench.modem.pump.command(DpCommandId::connect, {0, 0, start_bit::v8bis, 0});
        const auto reports = [&] {
            bench.wait(400_ms);
            return bench.take_reports(DpReplyId::DP_TONE_DETECTION_RESULTS);
        };
        // The code's lowest bit picks the opening pair, so the pairs alternate: 0x82 follows 1375
        // and 2002 Hz, reported as 0x80, and 0x83 follows 1529 and 2225 Hz, reported as 0x81.
        for (u8 code = 0x82; const double hz : {650, 1150, 400, 1900, 980, 1650}) {
            const bool responding = code & 1;
            responding ? bench.play({1529, 2225}, dbm, 400_ms) : bench.play({1375, 2002}, dbm, 400_ms);
            // play gives each tone of a pair the full level, so a single tone needs 3 dB more to
            // match the pair's power.
            bench.play({hz}, dbm + 3, 100_ms);
            EXPECT_EQ(reports(), (std::vector<Bytes>{{static_cast<u8>(0x80 + responding)}, {code++}})) << hz;
        }
        // The same pair was reported after 400 ms; at 600 ms it is too long and must leave no
        // report.
        bench.play({1375, 2002}, dbm, 600_ms);
        EXPECT_TRUE(reports().empty());
    }
}

// A peak's centre is the power-weighted mean of its three bins, rounded down. Bins 3-5 at 340, 650 and 10 put it at
// 550.5 Hz: 550 lies 100 Hz from 650, outside the row, so the 650 Hz segment ends there and is reported.
TEST(V8bisTones, APeaksCentreIsRoundedDown) {
    SignalBench bench;
    V8bisToneState& state = bench.modem.ctx().v8bisTones;
    state = {};
    constexpr int scale = 1500;  // a silent block leaves two thirds: 340, 650 and 10 thousand
    // The mean bin is (3 * 340 + 4 * 650 + 5 * 10) / 1000 = 3.67, which at 150 Hz a bin is 550.5
    // Hz.
    state.power[3] = 340 * scale, state.power[4] = 650 * scale, state.power[5] = 10 * scale;
    state.tone = V8bisTone::hz650;
    state.duration_ms = 100;
    // Empties the list, so that what is read after the silent block can only come from it.
    bench.take_reports(DpReplyId::DP_TONE_DETECTION_RESULTS);
    V8bisToneDetect(bench.modem.ctx(), std::array<i32, legacy_block>{});
    EXPECT_EQ(bench.take_reports(DpReplyId::DP_TONE_DETECTION_RESULTS), (std::vector<Bytes>{{0x82}}));
    EXPECT_EQ(state.tone, std::nullopt);
}

std::string keys_in(std::vector<std::pair<double, double>> tones, Duration length) {
    DtmfReceiver receiver;
    DTMF_Init(receiver);
    std::string keys;
    // The inner loop advances n, so the time runs on across blocks. The 200 ms of silence after
    // the tones leave room for a key that is reported late.
    for (int n = 0; n < samples(length + 200_ms);) {
        std::array<i16, legacy_block> block{};
        for (i16& sample : block) {
            // Each tone is added straight into 16 bits with no saturation, so the peaks must sum
            // to less than 32767: -20 and -11 dBm make about 3590 + 10118.
            for (const auto& [hz, dbm] : tones)
                sample += n < samples(length) ? peak_of(dbm) * sine(hz, n / pump_rate) : 0;
            ++n;
        }
        if (const char key = DTMF_DetDigit(receiver, DTMF_Decode(receiver, block))) keys += key;
    }
    return keys;
}

TEST(DtmfReceiver, TakesCleanKeysAndNothingElse) {
    std::string keys;
    for (const double low : {697, 770, 852, 941}) {
        for (const double high : {1209, 1336, 1477, 1633}) keys += keys_in({{low, -22}, {high, -20}}, 100_ms);
    }
    // The last row reads E, 0, F, D: E and F stand for the star and hash keys.
    EXPECT_EQ(keys, "123A456B789CE0FD");
    // A high tone 7 dB above the low one passes, and a key held for 1 s counts once. The next two
    // lines show that 9 dB is too much, and that the low tone may not lead even by 7 dB.
    EXPECT_EQ(keys_in({{770, -20}, {1336, -13}}, 1_s), "5");
    EXPECT_EQ(keys_in({{770, -20}, {1336, -11}}, 100_ms), "") << "twist";
    EXPECT_EQ(keys_in({{770, -13}, {1336, -20}}, 100_ms), "") << "reverse twist";
    EXPECT_EQ(keys_in({{770, -20}, {1336, -20}}, 50_ms), "") << "too short";
    // 1540 Hz is twice 770 Hz: speech has such harmonics, a keypad's tones do not.
    EXPECT_EQ(keys_in({{770, -20}, {1336, -20}, {1540, -24}}, 100_ms), "") << "a harmonic";
    EXPECT_EQ(keys_in({{770, -20}, {852, -22}, {1336, -20}}, 100_ms), "") << "two rows";
    // At the centres of their bins the powers are measured exactly: a second row 12.12 dB down is still a second tone.
    const auto bin_hz = [](int k) { return k * pump_rate / 236; };
    // Bins 19, 21 and 33 lie near 772.9, 854.2 and 1342.4 Hz, close to the nominal 770, 852 and
    // 1336 Hz. The pair alone gives a key, so the refusal below is due to the added row.
    EXPECT_EQ(keys_in({{bin_hz(19), -20}, {bin_hz(33), -20}}, 200_ms), "5");
    EXPECT_EQ(keys_in({{bin_hz(19), -20}, {bin_hz(21), -32.12}, {bin_hz(33), -20}}, 200_ms), "")
        << "a faint second row";
}

}  // namespace
