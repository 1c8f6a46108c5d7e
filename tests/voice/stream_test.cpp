// Playing and recording from the tty.
#include "tests/voice/voice_call.h"

namespace {

using namespace test;
using k41::VoiceCodecType;

// The same two bytes close the stream in both directions: the host sends them after its last
// sample, and a recording ends with them before the final OK.
const std::string end_of_data = dle(k41::dle::etx);

struct Format {
    int method;
    VoiceCodecType codec;
    int bits;
    int rate;
    double least_snr_db;

    // For the setting 11025 the tones are made and measured at 11000 samples a second, while the
    // command still carries 11025.
    int true_rate() const { return rate == 11025 ? 11000 : rate; }
    // Sixteen-bit samples travel as two 8-bit units, which regrouped() then passes through
    // unchanged.
    int code_bits() const { return std::min(bits, 8); }
    std::string setting() const { return "AT+VSM=" + std::to_string(method) + "," + std::to_string(rate); }
};

constexpr Format mu_law{131, VoiceCodecType::ulaw, 8, 8000, 0};

// The host packs codes from the lowest bit up.
std::string regrouped(std::string_view units, int from_bits, int to_bits) {
    std::string out;
    u32 bits = 0;
    int count = 0;
    for (const u8 unit : units) {
        // Units must have nothing set above from_bits, or they would spill into the next one.
        // Packing the 4-bit codes 3 and 10 gives 3 | 10 << 4 = 0xA3. Going from 8 bits to 3, the
        // first byte gives two codes and leaves 2 bits for the next; bits still left at the end
        // are dropped.
        bits |= unit << count;
        for (count += from_bits; count >= to_bits; count -= to_bits, bits >>= to_bits)
            out += static_cast<char>(bits & ((1 << to_bits) - 1));
    }
    return out;
}

std::string encoded(const Audio& samples, const Format& format) {
    const k41::pump::VoiceCodec codec = k41::pump::vceCodecInit(format.codec);
    k41::pump::VoiceCodecState state;
    std::string codes(samples.size() * codec.bytes_per_sample, 0);
    codec.encode(state, samples, reinterpret_cast<u8*>(codes.data()));
    // Shielding comes last because packing can itself create a DLE: the 4-bit codes 0 and 1 make
    // 0x10.
    return shielded(regrouped(codes, format.code_bits(), 8));
}

Audio decoded(std::string_view data, const Format& format) {
    const k41::pump::VoiceCodec codec = k41::pump::vceCodecInit(format.codec);
    // A fresh state, as in encoded(), so the data must run from the start of a recording, with the
    // escapes already taken out by VoiceInput.
    k41::pump::VoiceCodecState state;
    const std::string codes = regrouped(data, 8, format.code_bits());
    Audio samples(codes.size() / codec.bytes_per_sample);
    codec.decode(state, reinterpret_cast<const u8*>(codes.data()), samples);
    return samples;
}

// Both tones make whole cycles in the 50 ms pieces of snr_db(), 26 and 53, so fitting one does not
// disturb the other. Their sum stays within 10000, well inside 16 bits.
constexpr double low_hz = 520, high_hz = 1060, tone_peak = 5000;

Audio two_tones(Duration time, int rate = 8000) { return chord({low_hz, high_hz}, tone_peak, time, rate); }

// Against everything but the two tones and an offset. It is fitted 50 ms at a time, since the two ends' clocks differ.
double snr_db(std::span<const i16> samples, int rate) {
    double signal = 0, noise = 0;
    // Samples after the last full piece are ignored. With less than one piece both sums stay zero,
    // the result is NaN and the callers' EXPECT_GT fails.
    for (const std::size_t length = rate / 20; samples.size() >= length; samples = samples.subspan(length)) {
        const auto piece = samples.first(length);
        const std::complex<double> low = component(piece, low_hz, rate), high = component(piece, high_hz, rate);
        // component() scales to a tone's peak, which at 0 Hz gives twice the mean, hence the half.
        const double offset = component(piece, 0, rate).real() / 2;
        for (std::size_t n = 0; n < length; ++n) {
            const double turn = 2 * std::numbers::pi * n / rate;
            const double fit = (low * std::polar(1.0, turn * low_hz) + high * std::polar(1.0, turn * high_hz)).real();
            signal += fit * fit;
            noise += std::pow(piece[n] - offset - fit, 2);
        }
    }
    return 10 * std::log10(signal / noise);
}

// The samples must reach as far as the end time, as subspan() does not check. From 200 to 900 ms
// at 8000 is 5600 samples starting at 1600.
std::span<const i16> stretch(const Audio& samples, Duration from, Duration to, int rate = 8000) {
    return std::span(samples).subspan(from.at(rate), (to - from).at(rate));
}

VoiceInput stop_recording(Terminal& terminal) {
    terminal.send(dle('!'));
    std::string bytes = terminal.receive(1 << 20, 500_ms);
    const std::string ending = end_of_data + "\r\nOK\r\n";
    // EXPECT lets the function go on, so min() here and below keeps a short answer from wrapping
    // the sizes below zero.
    EXPECT_TRUE(bytes.ends_with(ending)) << printable(
        bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 20)));
    // Left in, the closing code would count as an event and the OK as sound data.
    bytes.resize(bytes.size() - std::min(bytes.size(), ending.size()));
    return VoiceInput(bytes);
}

class EveryMethod : public testing::TestWithParam<Format> {};

TEST_P(EveryMethod, RecordsWhatTheOtherModemPlaysAtEveryRate) {
    Call call(default_line, "AT+FCLASS=8");
    ASSERT_EQ(call.a.command("ATDT102"), "OK");
    ASSERT_TRUE(call.b.wait_for(dle('R')));
    ASSERT_EQ(call.b.command("AT+VLS=1"), "OK");
    call.wait(300_ms);

    for (const int rate : {4800, 7200, 8000, 9600, 11025}) {
        Format format = GetParam();
        format.rate = rate;
        SCOPED_TRACE(format.setting());
        for (Terminal* terminal : {&call.a, &call.b}) ASSERT_EQ(terminal->command(format.setting()), "OK");
        // The recording opens before the playing, so the start of the tones is not lost.
        ASSERT_EQ(call.b.command("AT+VRX"), "CONNECT");
        ASSERT_EQ(call.a.command("AT+VTX"), "CONNECT");
        call.a.send(encoded(two_tones(1_s, format.true_rate()), format) + end_of_data);
        EXPECT_EQ(call.a.result(2_s), "OK");

        const VoiceInput recording = stop_recording(call.b);
        EXPECT_EQ(recording.events, "");
        const Audio samples = decoded(recording.data, format);
        // Longer than the second that was played, which also keeps the stretch below in range.
        ASSERT_GT(samples.size(), format.true_rate());
        // The tones start later than the recording, so they still sound at 1 s; skipping 300 ms
        // leaves out the wait before them.
        const auto middle = stretch(samples, 300_ms, 1_s, format.true_rate());
        EXPECT_GT(snr_db(middle, format.true_rate()), format.least_snr_db);
        const double peak = std::abs(component(middle.first(800), high_hz, format.true_rate()));
        // The level may fall only by the line's loss, whatever the codec and rate. A loss of 6 dB,
        // for example, would leave about 2500 of the 5000.
        EXPECT_NEAR(20 * std::log10(peak / tone_peak), -default_line.loss_db, 1.5);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, EveryMethod, testing::Values(
    Format{  0, VoiceCodecType::linear8,   8, 0, 20},
    Format{128, VoiceCodecType::linear8,   8, 0, 20},
    Format{  1, VoiceCodecType::linear16, 16, 0, 30},
    Format{129, VoiceCodecType::linear16, 16, 0, 30},
    Format{  2, VoiceCodecType::adpcm4,    4, 0, 16},
    Format{132, VoiceCodecType::adpcm4,    4, 0, 16},
    Format{141, VoiceCodecType::adpcm3,    3, 0,  9},
    Format{140, VoiceCodecType::cl1,       8, 0, 28},
    Format{130, VoiceCodecType::alaw,      8, 0, 28},
    Format{131, VoiceCodecType::ulaw,      8, 0, 28}),
    [](const auto& info) { return std::to_string(info.param.method); });
// clang-format on

class Stream : public testing::Test, public VoiceDesk {
protected:
    Stream() { EXPECT_EQ(a.command(mu_law.setting()), "OK"); }

    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    void expect_to_play() {
        ASSERT_EQ(a.command("AT+VTX"), "CONNECT");
        // Emptied just before sending, so that 200 to 900 ms of what is heard lies within the
        // second of tones.
        phone.heard.clear();
        a.send(encoded(two_tones(1_s), mu_law) + end_of_data);
        ASSERT_EQ(a.result(2_s), "OK");
        EXPECT_GT(snr_db(stretch(phone.heard, 200_ms, 900_ms), 8000), 28);
    }
};

TEST_F(Stream, AStalledWriterIsToldOnceAndCanGoOn) {
    ASSERT_EQ(a.command("AT+VTX"), "CONNECT");
    a.send(encoded(two_tones(1_s), mu_law));
    // One second of sound leaves the player dry for about three of these four, yet a single report
    // is expected.
    wait(4_s);
    EXPECT_EQ(a.take_input(), dle('u'));

    phone.heard.clear();
    // No new AT+VTX: the stall has not ended the data state.
    a.send(encoded(two_tones(1_s), mu_law) + end_of_data);
    EXPECT_EQ(a.result(2_s), "OK");
    EXPECT_GT(snr_db(stretch(phone.heard, 200_ms, 900_ms), 8000), 28);
}

TEST_F(Stream, AStalledReaderIsToldOnceAndSamplesStayWhole) {
    // Two bytes a sample: losing an odd number of them in the overflow would swap the halves of
    // all later samples and ruin the ratio below.
    constexpr Format linear{129, VoiceCodecType::linear16, 16, 8000, 0};
    ASSERT_EQ(a.command(linear.setting()), "OK");
    ASSERT_EQ(a.command("AT+VEM=0FE01060"), "OK");  // all but dial tone, in whose band the lower tone lies
    ASSERT_EQ(a.command("AT+VRX"), "CONNECT");
    phone.say(two_tones(6_s));
    a.stall(true);
    wait(3_s);
    a.stall(false);
    wait(2_s);
    const VoiceInput recording = stop_recording(a);
    EXPECT_EQ(recording.events, "o");
    const Audio samples = decoded(recording.data, linear);
    // The waits add up to 5 s of the 6 s of tones, so the last second recorded is still tone,
    // taken after the stall.
    EXPECT_GT(snr_db(std::span(samples).last(8000), 8000), 30);
    EXPECT_EQ(a.command("AT"), "OK");
}

TEST_F(Stream, UnknownCodesAreSkippedAndTheShortFormOfTwoDlesIsData) {
    ASSERT_EQ(a.command("AT+VSM=128"), "OK");
    ASSERT_EQ(a.command("AT+VTX"), "CONNECT");

    // A square wave of 1000 Hz, whose low half is the byte DLE.
    const std::string period = dle(k41::dle::sub) + dle('z') + shielded("\x10\x10\xF0\xF0") + dle('\xFF') + "\xF0\xF0";
    phone.heard.clear();
    // Without the unknown codes a period is eight bytes, four of 0x10 and four of 0xF0 (16 and
    // -16), or 1 ms at 8000. A code wrongly kept or dropped would change that length and move the
    // tone away from 1000 Hz.
    for (int i = 0; i < 1000; ++i) a.send(period);
    a.send(end_of_data);
    ASSERT_EQ(a.result(2_s), "OK");
    EXPECT_GT(std::abs(component(stretch(phone.heard, 200_ms, 900_ms), 1000, 8000)), 5000);
}

TEST_F(Stream, AnyPlainByteEndsARecording) {
    ASSERT_EQ(a.command("AT+VRX"), "CONNECT");
    wait(300_ms);
    a.send("x");
    EXPECT_TRUE(a.wait_for(end_of_data + "\r\nOK\r\n", 1_s));
}

TEST_F(Stream, InactivityHangsUpOnlyWhilePlaying) {
    ASSERT_EQ(a.command("AT+VIT=1"), "OK");
    expect_to_play();
    // Three times the limit set by AT+VIT, but no longer playing.
    wait(3_s);
    EXPECT_TRUE(off_hook());

    ASSERT_EQ(a.command("AT+VTX"), "CONNECT");
    // Nothing has been sent, so this OK comes from the inactivity limit and not from an end of
    // data.
    EXPECT_EQ(a.result(2_s), "OK");
    wait(300_ms);
    EXPECT_FALSE(off_hook());
    EXPECT_EQ(a.command("AT+FCLASS?"), "0\nOK");
}

// DLE NUL keeps an idle player alive; DLE ? tells the room in the line's ring; DLE CAN empties it.
TEST_F(Stream, TheHostKeepsThePlayerAliveAsksForRoomAndCancels) {
    const std::string keep_alive = dle('\0'), room = dle('?'), cancel = dle('\x18');
    const auto report = [](const std::string& free) { return dle('X') + "ASTB=" + free + dle('.'); };
    ASSERT_EQ(a.command("AT+VIT=1"), "OK");
    ASSERT_EQ(a.command("AT+VTX"), "CONNECT");
    // Three seconds in all, with gaps of half the limit.
    for (int i = 0; i < 6; ++i) {
        a.send(keep_alive);
        wait(500_ms);
    }
    EXPECT_EQ(a.take_input(), dle('u'));  // the ring ran dry, but nobody hung up
    EXPECT_TRUE(off_hook());

    a.send(encoded(two_tones(1_s), mu_law) + room + cancel + room);
    wait(1500_ms);
    // The first when the ring has just taken what it can, the second after the cancel: empty, and so short again.
    const std::string reports = a.take_input(), after_cancel = report("1024") + dle('u');
    // An empty report is 9 bytes, and its first 7 are what stands before the number.
    ASSERT_TRUE(reports.starts_with(report("").substr(0, 7)) && reports.ends_with(after_cancel)) << printable(reports);
    const std::string first = reports.substr(0, reports.size() - after_cancel.size());
    // Rebuilding the report from its digits shows that nothing else came before the cancel.
    EXPECT_EQ(first, report(first.substr(7, first.size() - 9)));
    EXPECT_LT(std::stoi(first.substr(7)), 2 * 80);  // within a block or two of full
    // The cancel empties the ring but does not end playing.
    a.send(end_of_data);
    EXPECT_EQ(a.result(2_s), "OK");
    EXPECT_EQ(a.command("AT+FCLASS?"), "8\nOK");
}

TEST_F(Stream, PlaysAfterAFlashAndFromTheSpeakerphone) {
    ASSERT_EQ(a.command("AT+VTS=!"), "OK");
    wait(500_ms);
    expect_to_play();
    ASSERT_EQ(a.command("AT+VLS=7"), "OK");
    wait(500_ms);
    expect_to_play();
}

TEST_F(Stream, AFarEndThatHangsUpIsHeardAsBusyTone) {
    ASSERT_EQ(a.command("AT+VRX"), "CONNECT");
    wait(500_ms);
    exchange.hang_up(202);
    // Decodes everything received so far on each try, and leaves it in the input.
    EXPECT_TRUE(clock.run_until([&] { return VoiceInput(a.input).events.ends_with('b'); }, 20_s));
    stop_recording(a);
    EXPECT_EQ(a.command("ATH"), "OK");
    EXPECT_FALSE(off_hook());
}

TEST_F(Stream, DroppingDtrEndsTheCallInEitherDirection) {
    for (const char* start : {"AT+VTX", "AT+VRX"}) {
        SCOPED_TRACE(start);
        // Set up anew on each pass, since the drop of DTR has ended the call.
        ASSERT_EQ(a.command("AT+FCLASS=8"), "OK");
        ASSERT_EQ(a.command("AT+VLS=1"), "OK");
        ASSERT_EQ(a.command(start), "CONNECT");
        wait(300_ms);
        a.set_dtr(false);
        wait(2_s);
        EXPECT_FALSE(off_hook());
        a.set_dtr(true);
        wait(100_ms);
        EXPECT_EQ(a.command("AT"), "OK");
    }
}

}  // namespace
