// Caller ID at the tty, in each country's form, from an independent sender.
#include "tests/support/far_end_peer.h"
#include "tests/support/pump_pair.h"

namespace {

using namespace test;
using Fields = std::vector<std::pair<int, std::string>>;

// The message as a codec hears it at the end of the default line.
std::vector<i16> record(int standard, const Fields& fields) {
    // The sender has a bench of its own, so the recording holds nothing of the exchange or of the
    // modem under test.
    PumpBench bench;
    PumpEnd listener(bench, bench.line.a, "listener");
    FarEnd sender(bench.line.b);
    listener.recording = true;
    // Recording is already on, so these 300 ms of quiet line come ahead of the message in the
    // result.
    bench.wait(300_ms);
    sender.send_caller_id(standard, fields);
    bench.wait(2_s);
    return listener.heard;
}

TEST(CallerIdPeer, IsShownInEachCountrysForm) {
    // The first pair of each message gives its type and has no text. The single-message form has
    // no field types, hence the zeros, and packs month, day, hour and minute into one string:
    // 12310830 is shown as 1231 and 0830.
    const Fields single = {{CLASS_SDMF_CALLERID, ""}, {0, "12310830"}, {0, "5551234567"}};
    const Fields multiple = {{CLIP_MDMF_CALLERID, ""}, {CLIP_CALLER_NUMBER, "555"}, {CLIP_CALLER_NAME, "ADA"}};
    const Fields ntt = {{JCLIP_MDMF_CALLERID, ""}, {JCLIP_CALLER_NUMBER, "0355"}};
    const Fields digits = {{CLIP_DTMF_C_TERMINATED, ""}, {CLIP_DTMF_C_CALLER_NUMBER, "5551234"}};
    enum Alert { ring, reversal };
    const struct {
        const char* country;
        Alert alert;
        int standard;
        const Fields& fields;
        const char* shown;
    } cases[] = {
        {"AT+GCI=B5", ring, ADSI_STANDARD_CLASS, single, "DATE = 1231\r\nTIME = 0830\r\nNMBR = 5551234567\r\n"},
        {"AT+GCI=B4", reversal, ADSI_STANDARD_CLIP, multiple, "NMBR = 555\r\nNAME = ADA\r\n"},
        {"AT+GCI=00", ring, ADSI_STANDARD_JCLIP, ntt, "NMBR = 0355\r\n"},
        {"AT+GCI=7B", reversal, ADSI_STANDARD_CLIP_DTMF, digits, "NMBR = 5551234\r\n"},
        {"AT+GCI=FE", ring, ADSI_STANDARD_CLIP_DTMF, digits, "NMBR = 5551234\r\n"},
        {"AT+GCI=FE", ring, ADSI_STANDARD_CLIP, multiple, "NMBR = 555\r\nNAME = ADA\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.country << ", standard " << row.standard);
        // Declared before the desk, so that it outlives the card's callback, which reads it by
        // reference.
        const std::vector<i16> signal = record(row.standard, row.fields);
        Desk desk;
        // The exchange must not send a caller ID of its own, or the recording would not be the
        // only one heard.
        desk.exchange.sends_caller_id = false;
        desk.exchange.add_subscriber(202);
        ASSERT_EQ(desk.a.command(row.country), "OK");
        ASSERT_EQ(desk.a.command("AT+VCID=1"), "OK");
        desk.wait(1_s);
        row.alert == ring ? desk.exchange.place_call(202, desk.a.number)
                          : desk.exchange.reverse_polarity(desk.a.number);
        // A ring has to pass before the message is played; after a reversal there is none to wait
        // for.
        desk.wait(row.alert == ring ? 2300_ms : 200_ms);

        // `at` lives on between blocks, so the recording runs on from one to the next; once it is
        // used up, the line's own samples pass unchanged.
        desk.a.modem.card.on_receive = [&, at = std::size_t{0}](std::span<i16> heard) mutable {
            for (i16& sample : heard) sample = at < signal.size() ? signal[at++] : sample;
        };
        EXPECT_TRUE(desk.a.wait_for(row.shown, 5_s));
    }
}

}  // namespace
