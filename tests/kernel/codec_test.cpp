// The codec driver and the front end on the card model: samples from one pump's place to the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "modem/afe/afe.h"
#include "modem/afe/card.h"
#include "rig/card/card.h"
#include "rig/line/line.h"
#include "tests/support/bit_errors.h"

namespace {

using namespace k41;
using Code = AFEIoctlCode;
using test::rms;

// A machine in which the test takes the pump's place.
struct End {
    // Bring-up has a fixed order: aInit reports how much DMA memory is needed, Res hands over the
    // registers and two buffers of that size, and AFEopen ties the context to the driver. The
    // interrupt is requested after that, because its handler uses both. The scope is held since
    // the platform calls name no machine themselves.
    End(rig::Clock& clock, rig::Jack& jack, AFEControl audio = nullptr) : machine(clock), card(machine, jack) {
        const rig::Machine::Scope scope(machine);
        u32 size = 0;
        const AFEControl no_audio = [](AFECard&, Code, std::span<u8>) { return AFEStatus::ok; };
        EXPECT_TRUE(aInit(
            ops, object, [](bool, std::span<u8>) { return 0; }, audio ? audio : no_audio, {0x0001, 0xE159, 0x00030359},
            size));
        // 0x4500 is 17664, which is 32 periods of 138 samples of 4 bytes.
        EXPECT_EQ(size, 0x4500u) << "bytes: 32 periods of the largest block, a 32-bit word a sample";
        ops.Res(object, {platform::map_registers(card.config.regions[1].start, 256),
                         platform::allocate_dma(card.config, size), platform::allocate_dma(card.config, size)});
        AFEopen(afe, &ops);
        // The cookie is this object's address, which interrupt() casts back, so an End must stay
        // where it was built.
        platform::request_irq(card.config.irq, interrupt, "test", reinterpret_cast<std::uintptr_t>(this));
        AFEsetPowerMode(afe, AFEPowerMode::full);
        AFEoffHook(afe);
    }

    // The pump runs inside the interrupt: Int tells whether the card raised it, Dpc does the
    // driver's work, and then one pass is made for each block pending. With pump_is_late set the
    // blocks stay pending, and the first interrupt after it is cleared takes them all in one go.
    static platform::IrqResult interrupt(int, std::uintptr_t cookie) {
        End& end = *reinterpret_cast<End*>(cookie);
        if (!end.ops.Int(end.object)) return platform::IrqResult::not_mine;
        end.ops.Dpc(end.object);
        while (!end.pump_is_late && AFEioctl(end.afe, Code::block_pending) == AFEStatus::block_pending) end.pass();
        return platform::IrqResult::handled;
    }

    // One turn of the pump: a block is read into heard, then the same buffer is filled with the
    // tone and written. The change of rate comes first because the buffer takes its length from
    // the sampling then in force.
    void pass() {
        if (next_sampling) AFEsetSamplingRate(afe, *std::exchange(next_sampling, std::nullopt));
        std::vector<i16> block(afe.sampling.block);
        AFEcycleInit(afe);
        // Rounded up, so that the reads number no more than read_pieces: 64 samples in three
        // pieces are read as 22, 22 and 20.
        const std::size_t piece = (block.size() + read_pieces - 1) / read_pieces;
        for (std::size_t at = 0; at < block.size(); at += piece) {
            AFEread_16s(afe, std::span(block).subspan(at, std::min(piece, block.size() - at)));
        }
        heard.insert(heard.end(), block.begin(), block.end());
        // The size of sent is the index of the sample about to be made, so click_at counts from
        // the last time sent was cleared. The phase runs on from block to block and through a
        // click or a change of rate, which keeps the tone free of jumps that worst_departure would
        // take for slips.
        for (i16& sample : block) {
            sample = static_cast<i16>(std::ssize(sent) == click_at ? 30000 : peak * std::sin(phase));
            sent.push_back(sample);
            phase += 2 * std::numbers::pi * tone_hz / rig::sample_rate(afe.sampling.rate).hz();
        }
        AFEwrite_16s(afe, block);
        AFEFlushCasheBuf(afe);
    }

    // The argument goes to the driver by reference, so an answer written into it reaches the
    // caller; ask() relies on this.
    template <class T>
    AFEStatus control(Code code, T&& argument) {
        const rig::Machine::Scope scope(machine);
        return AFEioctl(afe, code, argument);
    }

    template <class T>
    T ask(Code code, T value = {}) {
        EXPECT_EQ(control(code, value), AFEStatus::ok);
        return value;
    }

    // The number carries no register space, and such a number reads the codec, as
    // ARegisterIsNamedByItsSpaceAndNumber checks.
    u8 codec_register(u32 number) { return static_cast<u8>(ask(Code::read_register, AFERegister{number, 0}).value); }

    static constexpr double tone_hz = 1000;

    // The machine is declared before the card, which is constructed on it.
    rig::Machine machine;
    rig::Card card;
    AFEDriverOps ops{};
    CardObject object;
    AFEContext afe;
    // Taken and cleared by the next pass, so a change is made from within the interrupt and
    // together with a block.
    std::optional<AFESampling> next_sampling;
    bool pump_is_late = false;
    int read_pieces = 1;  // the pump may read a block in parts
    double peak = 0, phase = 0;
    // At -1 it never equals the size of sent, so no click is played.
    long click_at = -1;
    std::vector<i16> sent, heard;
};

// What is left of a pure tone after the three-term recurrence that predicts it: a slipped sample stands out.
double worst_departure(const std::vector<i16>& samples, double rate) {
    // For a pure tone each sample is 2cos(w) times the last less the one before that. At 8000 Hz
    // the factor is 1.414, and 0, 7071, 10000 leaves 10000 - 1.414 * 7071 + 0, about nothing.
    const double twice_cosine = 2 * std::cos(2 * std::numbers::pi * End::tone_hz / rate);
    double worst = 0;
    for (std::size_t n = 2; n < samples.size(); ++n) {
        worst = std::max(worst, std::abs(samples[n] - twice_cosine * samples[n - 1] + samples[n - 2]));
    }
    return worst;
}

// Finds the highest positive sample, which suits the click of +30000; the first one wins a tie.
long loudest(const std::vector<i16>& samples) { return std::ranges::max_element(samples) - samples.begin(); }

class Codec : public testing::Test {
protected:
    // The wait lets earlier settings and samples work their way through before the records are
    // emptied. Clearing a.sent and a.heard together makes an index in one match the same block in
    // the other.
    void settle() {
        clock.run_for(200_ms);
        a.heard.clear();
        b.heard.clear();
        a.sent.clear();
    }

    rig::Clock clock;
    rig::Line line;
    End a{clock, line.a}, b{clock, line.b};
};

constexpr u16 rates[] = {7200, 8000, 8229, 8400, 9000, 9600, 10286, 16000, 13714};

TEST_F(Codec, AToneArrivesWithTheLinesLossAndNoiseAtEveryRate) {
    for (const u16 rate : rates) {
        SCOPED_TRACE(rate);
        // A block lasts 1/150 s at each rate: 48 samples at 7200, 64 at 9600. The count of samples
        // below may therefore be out by one block.
        a.next_sampling = b.next_sampling = AFESampling{rate, static_cast<u16>(rate / 150)};
        a.peak = 10000;
        settle();
        clock.run_for(500_ms);
        EXPECT_NEAR(static_cast<double>(b.heard.size()), rate / 2.0, rate / 150.0);
        EXPECT_NEAR(20 * std::log10(rms(b.heard) / (a.peak / std::sqrt(2))), -line.settings.loss_db, 0.1);
        EXPECT_LT(worst_departure(b.heard, rig::sample_rate(rate).hz()), 150);

        // With the tone off, what b hears is the line's noise, and 25400 is the rms value that
        // counts as 0 dBm.
        a.peak = 0;
        settle();
        clock.run_for(500_ms);
        EXPECT_NEAR(20 * std::log10(rms(b.heard) / 25400), line.settings.noise_dbm, 1.5);
    }
}

TEST_F(Codec, AChangeOfRateAloneAppliesToTheBlockWrittenWithItAndLeavesNoGap) {
    a.peak = 10000;
    settle();
    std::vector<i16> played;
    std::vector<rig::SampleRate> played_at;
    // Installed after settle(), so played starts with the two blocks that were already queued when
    // a.sent was emptied.
    a.card.on_transmit = [&](auto block) {
        played.insert(played.end(), block.begin(), block.end());
        played_at.push_back(a.card.rate());
    };
    for (const u16 rate : rates) {
        // The next pass writes block number a.sent.size() / 96, and it is played behind the two
        // queued ones. For the first rate a.sent is empty, so block 1 must still go out at the old
        // rate and block 2 at the new one.
        const std::size_t block = a.sent.size() / 96 + 2;
        a.next_sampling = AFESampling{rate, 96};
        clock.run_for(100_ms);
        EXPECT_NE(played_at[block - 1], rig::sample_rate(rate));
        EXPECT_EQ(played_at[block], rig::sample_rate(rate));
    }
    EXPECT_TRUE(std::equal(played.begin() + 2 * 96, played.end(), a.sent.begin()));
    // Each block is timed at the rate it was played at. Nine rates of 100 ms make 0.9 s, so the
    // blocks fill the whole time only if no change left a pause.
    double seconds = 0;
    for (const rig::SampleRate rate : played_at) seconds += 96 / rate.hz();
    EXPECT_NEAR(seconds, 0.9, 0.01);
    EXPECT_NEAR(rms(b.heard), 7071 * rig::from_db(-line.settings.loss_db), 20);
}

TEST_F(Codec, AClickIsPlayedThreeBlocksLaterAndEchoesAfter28Samples) {
    for (const u8 delay : {2, 5}) {
        EXPECT_EQ(a.control(Code::tx_delay, delay), AFEStatus::ok);
        settle();
        a.click_at = 500;
        clock.run_for(300_ms);
        // With a delay of 2 the click written at 500 is heard back at 500 + 288 + 28 = 816; with 5
        // it is at 1104. The far end adds the line's delay at 9.6 samples a millisecond.
        const long played = a.click_at + (delay + 1) * 96 + 28;
        EXPECT_EQ(loudest(a.heard), played);
        EXPECT_NEAR(loudest(b.heard), played + line.settings.delay_ms * 9.6, 96.5)
            << "the ends' blocks are not in step";
        a.click_at = -1;
    }
    EXPECT_EQ(a.control(Code::tx_delay, u8{7}), AFEStatus::refused);
}

TEST_F(Codec, ALatePumpCatchesUpWithoutLosingWhatWasHeard) {
    a.peak = 10000;
    settle();
    // For 100 ms b's interrupts still run the driver but no pass. The 960 samples of that time
    // must then arrive along with the next 960, and in unbroken order, or the recurrence would
    // show the gap.
    b.pump_is_late = true;
    clock.run_for(100_ms);
    b.pump_is_late = false;
    clock.run_for(100_ms);
    EXPECT_NEAR(static_cast<double>(b.heard.size()), 1920, 96);
    EXPECT_LT(worst_departure(b.heard, 9600), 150);
}

TEST_F(Codec, TheTestLoopRunsAndTheCardOutlivesIt) {
    a.peak = 10000;
    a.control(Code::test_mode, AFETestMode::analog_loop);
    settle();
    clock.run_for(100_ms);
    // In the loop a hears its own tone without the line's loss, 10000 / sqrt(2) = 7071, while next
    // to nothing reaches b.
    EXPECT_NEAR(rms(a.heard), 7071, 50);
    EXPECT_LT(rms(b.heard), 20);

    a.control(Code::test_mode, AFETestMode::none);
    settle();
    clock.run_for(100_ms);
    // Blocks still arrive after the loop ends, but the line is left on hook.
    EXPECT_FALSE(a.heard.empty());
    EXPECT_FALSE(line.a.off_hook());
}

TEST_F(Codec, SettingsGoToTheNearestThatTheCodecHas) {
    // Gains up to 12 go in steps of 6: -5 becomes -6 and 11 becomes 12. A request of 20 lands on
    // the end value of 100, and one of the wrong sign becomes 0. Both gains share register 63, and
    // each row moves them alike, so its two hex digits are equal.
    const struct {
        i16 tx, rx, tx_kept, rx_kept;
        u8 gains;
    } cases[] = {{-1, 1, 0, 0, 0x00},
                 {-5, 6, -6, 6, 0x22},
                 {-13, 11, -12, 12, 0x44},
                 {-20, 20, -100, 100, 0x88},
                 {5, -5, 0, 0, 0x00}};
    for (const auto& row : cases) {
        a.control(Code::set_tx_gain, i16{row.tx});
        a.control(Code::set_rx_gain, i16{row.rx});
        EXPECT_EQ(a.codec_register(63), row.gains);
        EXPECT_EQ(a.ask<i16>(Code::get_tx_gain), row.tx_kept);
        EXPECT_EQ(a.ask<i16>(Code::get_rx_gain), row.rx_kept);
    }
    // A rate that the codec lacks falls back to 9600, not to the numerically closer 10286, and a
    // block of 8 is raised to 32.
    a.control(Code::set_sampling, AFESampling{11025, 8});
    settle();
    EXPECT_EQ(a.ask<AFESampling>(Code::get_sampling), (AFESampling{9600, 32}));
    EXPECT_EQ(a.control(Code::frame_balance, i16{}), AFEStatus::refused) << "an argument of the wrong size";
    EXPECT_EQ(a.control(Code::power_mode, AFEPowerMode{5}), AFEStatus::refused);

    // On this scale level 0 would be a peak of about 35890, more than an i16 holds; -96 comes to
    // about 0.57 and gives 0.
    EXPECT_EQ(AFEgetPeakLevel(a.afe, -6), 17989);
    EXPECT_EQ(AFEgetPeakLevel(a.afe, -96), 0);
    EXPECT_EQ(AFEgetStatus(a.afe), AFEStatus::bad_argument);
}

TEST_F(Codec, ARegisterIsNamedByItsSpaceAndNumber) {
    constexpr u32 codec = raw(RegisterSpace::codec), bridge = raw(RegisterSpace::bridge), unknown = 0x3000000;
    constexpr int window = 1;
    EXPECT_EQ(a.control(Code::write_register, AFERegister{codec | 0x5C, 0x1A5}), AFEStatus::ok);
    EXPECT_EQ(a.control(Code::write_register, AFERegister{unknown | 0x5C, 0x11}), AFEStatus::refused);
    EXPECT_EQ(a.control(Code::write_register, AFERegister{bridge | 0x5D, 0x22}), AFEStatus::refused);
    EXPECT_EQ(a.card.read(window, 0x5C), 0xA5) << "a byte register";
    EXPECT_EQ(a.card.read(window, 0x5D), 0);

    // The card model is read a byte at a time, lowest byte first, to make the word that the driver
    // should return for bridge register 8.
    const u32 ring_start = a.card.read(window, 8) | a.card.read(window, 9) << 8 | a.card.read(window, 10) << 16 |
                           a.card.read(window, 11) << 24;
    const struct {
        u32 named, value;
        AFEStatus status;
    } reads[] = {{codec | 0x5C, 0xA5, AFEStatus::ok},     {0x5C, 0xA5, AFEStatus::ok},
                 {bridge | 8, ring_start, AFEStatus::ok}, {bridge | 0x5C, 0, AFEStatus::refused},
                 {codec | 8, 0, AFEStatus::refused},      {unknown | 8, 0, AFEStatus::refused}};
    for (const auto& [named, value, status] : reads) {
        // The filler shows that a refused read sets the value to 0 and does not leave it alone.
        AFERegister reg{named, 0xDEAD};
        EXPECT_EQ(a.control(Code::read_register, reg), status) << std::hex << named;
        EXPECT_EQ(reg.value, value) << std::hex << named;
    }
    // Were the ring's address 0, the good bridge read above would look the same as a refused one.
    EXPECT_NE(ring_start, 0u);
}

TEST_F(Codec, AReadOfMoreThanABlockIsRefused) {
    // These calls go straight to the front end and not through control(), so the test must enter
    // the machine itself.
    const rig::Machine::Scope scope(a.machine);
    std::vector<i16> samples(a.afe.sampling.block + 1);
    AFEcycleInit(a.afe);
    EXPECT_EQ(AFEread_16s(a.afe, samples), 0);
    EXPECT_EQ(AFEgetStatus(a.afe), AFEStatus::bad_read_size);
}

TEST_F(Codec, ATelephoneInParallelShowsInTheLoopCurrent) {
    EXPECT_EQ(a.ask<i16>(Code::loop_current), 33);
    // The steady 3 s come first, so that the later drop from 33 to 19 is a fall from a settled
    // current.
    clock.run_for(3_s);
    EXPECT_EQ(a.ask<HandsetStatus>(Code::handset_status), HandsetStatus::unchanged);
    a.card.loop_current_reading = 6;
    EXPECT_EQ(a.ask<i16>(Code::loop_current), 19);
    clock.run_for(1_s);
    EXPECT_EQ(a.ask<HandsetStatus>(Code::handset_status), HandsetStatus::current_fell);
    a.card.loop_current_reading = 31;
    EXPECT_EQ(a.ask<i16>(Code::loop_current), loop_current_on_hook) << "an overload";
}

// What the front end sends to the loudspeaker: for each write, its length and whether it was silent.
std::vector<std::pair<std::size_t, bool>> speaker_writes;

// Given to aInit as the audio side. It records in a global, which outlives each round of the test
// and must be emptied there.
AFEStatus loudspeaker(AFECard&, Code code, std::span<u8> samples) {
    if (code == Code::write_stream) {
        speaker_writes.emplace_back(samples.size() / sizeof(i16),
                                    std::ranges::all_of(samples, [](u8 b) { return !b; }));
    }
    return AFEStatus::ok;
}

TEST(Loudspeaker, HearsEachBlockOnceAfterTheCalibrationHoweverThePumpReadsIt) {
    for (const int pieces : {1, 2, 3}) {
        SCOPED_TRACE(pieces);
        rig::Clock clock;
        rig::Line line;
        End a{clock, line.a, loudspeaker}, b{clock, line.b};
        a.read_pieces = pieces;
        b.peak = 10000;
        a.control(Code::speaker_level, u32{1});
        // Emptied once both ends are up, so that only the writes made while the clock runs are
        // counted. Only a has this loudspeaker; b gets the silent default.
        speaker_writes.clear();
        clock.run_for(1_s);

        const std::size_t passes = a.heard.size() / a.afe.sampling.block;
        // A second holds about 100 blocks of 10 ms; more than 90 are needed for the search below
        // to get past the silent ones.
        ASSERT_GT(passes, 90u);
        EXPECT_EQ(speaker_writes.size(), passes) << "one write for each block";
        EXPECT_TRUE(std::ranges::all_of(speaker_writes, [](auto write) { return write.first == 80; }))
            << "10 ms at 8000 Hz";
        const auto silent = std::ranges::find(speaker_writes, false, &std::pair<std::size_t, bool>::second);
        EXPECT_EQ(silent - speaker_writes.begin(), 83) << "five blocks more than the calibration's 78";
    }
}

TEST(Interpolator, FollowsARampAcrossBlockEdges) {
    LinearInterpolator state;
    ownLinearInterpolatorInit_16s(state, 9600, 8000);
    std::array<i16, 96> in{}, out{};
    int made = 0;
    // The ratio is 1.2, so output number k lies at input position 1.2k, and on this ramp that is
    // also its value: output 80, the first of the second block, should be near 96. A state lost at
    // a block edge would throw the values off from there on.
    for (int sample = 0; sample < 9600;) {
        for (i16& value : in) value = static_cast<i16>(sample++);
        for (const i16 value : std::span(out).first(ownLinearInterpolator_16s(state, in, out)))
            ASSERT_NEAR(value, made++ * 1.2, 1.2);
    }
    EXPECT_NEAR(made, 8000, 1);
}

}  // namespace
