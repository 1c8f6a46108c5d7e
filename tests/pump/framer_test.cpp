// The bit framer, against bit strings written out by hand or made the slow way.
#include <gtest/gtest.h>

#include <deque>

#include "modem/common/crc.h"
#include "modem/datapump/shell/framer.h"
#include "tests/support/call.h"
#include "tests/support/serial_bits.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace std::string_literals;
using Register = CommRamRegister;
using test::bits_of;

const std::string flag = "01111110";

// With its check sequence, by long division, and stuffed.
std::string hdlc_bits(std::string_view frame) {
    // The remainder is kept highest power first and starts as sixteen ones. A data bit that
    // differs from the front bit subtracts the polynomial, whose powers 12, 5 and 0 fall on
    // positions 3, 10 and 15.
    std::string bits = bits_of(frame), remainder(16, '1');
    for (const char bit : bits) {
        const bool divides = bit != remainder[0];
        remainder = remainder.substr(1) + '0';
        for (const int power : {12, 5, 0}) remainder[15 - power] ^= divides;
    }
    for (const char bit : remainder) bits += bit ^ 1;
    // The check sequence is already appended here, so its runs are stuffed too. A step of six
    // passes the five ones and the new zero, which restarts the count: 111111 becomes 1111101.
    for (std::size_t at = 0; (at = bits.find("11111", at)) != std::string::npos; at += 6) bits.insert(at + 5, "0");
    return bits;
}

class Framer : public testing::Test {
protected:
    void start(UrtMode mode) {
        UrtTxInit(urt, cram, mode);
        UrtRxInit(urt, cram, mode);
    }

    void offer(std::string_view bytes, TxWindowStatus status = TxWindowStatus::data) {
        std::ranges::copy(bytes, &cram[Register::tx_data]);
        cram[Register::tx_length] = static_cast<u8>(bytes.size());
        cram[Register::tx_status] = raw(status);
    }

    // Draws whole words, lowest bit first. Bits past count are cut from the result but have
    // already left the framer.
    std::string sent(std::size_t count, int at_a_time = 1) {
        std::string bits;
        while (bits.size() < count) {
            const u16 word = UrtTxData(urt, at_a_time);
            // A sixteen-bit word may hold any value as data, so the end marker is recognised only
            // in narrower requests.
            if (at_a_time < 16 && word == end_of_transmission) return bits + '.';
            for (int i = 0; i < at_a_time; ++i) bits += word >> i & 1 ? '1' : '0';
        }
        return bits.substr(0, count);
    }

    // A status shows as its number in angle brackets.
    std::string received(std::string_view bits, int at_a_time = 1) {
        // All bits go in before the first window is taken, so a long input has to wait inside the
        // framer. The last group may be short, and its real size is passed on.
        for (std::size_t at = 0; at < bits.size(); at += at_a_time) {
            const std::string_view group = bits.substr(at, at_a_time);
            u32 word = 0;
            for (std::size_t i = 0; i < group.size(); ++i) word |= u32{group[i] == '1'} << i;
            UrtRxData(urt, static_cast<int>(group.size()), word);
        }
        std::string text;
        while (PutRxDataToL2(urt), !LY2SetIsReady(cram)) {
            text.append(reinterpret_cast<char*>(&cram[Register::rx_data]), std::exchange(cram[Register::rx_length], 0));
            if (const int status = std::exchange(cram[Register::rx_status], 0))
                text += '<' + std::to_string(status) + '>';
        }
        return text;
    }

    bool wants_data() const { return cram[Register::modem_status] & status_bit::tx_empty; }

    CommRam cram;
    UrtState urt;
};

TEST_F(Framer, SendsStartStopCharactersAndMarksBetween) {
    start(UrtMode::async);
    EXPECT_EQ(sent(4), "1111");
    EXPECT_TRUE(wants_data());
    offer("A\xFF");
    EXPECT_EQ(sent(10, 5), "0100000101");
    EXPECT_FALSE(wants_data());
    EXPECT_EQ(sent(12, 6), "011111111111");
    offer("", TxWindowStatus::line_break);
    EXPECT_EQ(sent(24), std::string(23, '0') + '1');

    start(UrtMode::v8);
    offer("\xFF\xE0");
    // 0xFF goes out as ten ones, without the zero of a start bit, while 0xE0 is framed as usual:
    // 0, then 00000111, then 1.
    EXPECT_EQ(sent(30), "11111111110000001111.");
}

TEST_F(Framer, ReceivesCharactersWithDeletedStopBitsAndBreaks) {
    start(UrtMode::async);
    // The B has only nine bits, a start bit and 01000010; its stop bit is missing and the start
    // bit of C follows at once.
    EXPECT_EQ(received("111"
                       "0100000101"
                       "001000010"
                       "0110000101"
                       "11"),
              "ABC");
    EXPECT_EQ(received("0000000001"
                       "0000000001"),
              "\0\0"s);
    // Forty zeros give one null character and two statuses, not a row of nulls, and the A after
    // the marks is read normally.
    EXPECT_EQ(received(std::string(40, '0') + "11"
                                              "0100000101"),
              "\0<4><5>A"s);
}

TEST_F(Framer, SendsHdlcFramesInAnyPortions) {
    for (int portion = 1; portion <= 16; ++portion) {
        // The sixteen leading ones and the flag's own pattern in 0x7E need four stuffed zeros
        // before the random bytes begin.
        const std::string frame = "\xFF\xFF\x7E" + test::random_bytes(29, portion);
        const std::string expected = flag + hdlc_bits(frame) + flag + flag;
        start(UrtMode::hdlc);
        offer(frame, TxWindowStatus::end_of_frame);
        EXPECT_EQ(sent(expected.size(), portion), expected) << portion << " bits at a time";
    }
}

TEST_F(Framer, AbortsAFrameAndStartsTheNextAfresh) {
    start(UrtMode::hdlc);
    offer("A", TxWindowStatus::abort);
    // An aborted frame gets no check sequence: eight unstuffed ones follow the A, a run that
    // stuffed data cannot contain.
    EXPECT_EQ(sent(32), flag + bits_of("A\xFF") + flag);
    offer("B", TxWindowStatus::end_of_frame);
    // The flag after the abort already opens this frame. A check register left over from the A
    // would change the last sixteen bits.
    EXPECT_EQ(sent(hdlc_bits("B").size()), hdlc_bits("B"));
}

TEST_F(Framer, OpensAFrameOutOfMarkIdleAndWrapsV8bisMessages) {
    start(UrtMode::hdlc);
    UrtSetV70Chars(urt, 0, 0, 0xFF);
    EXPECT_EQ(sent(8), "11111111");
    offer("A", TxWindowStatus::frame_separator);
    // A frame separator closes the frame without a check sequence, and the line then returns to
    // marks instead of flags.
    EXPECT_EQ(sent(32), flag + bits_of("A") + flag + "11111111");

    start(UrtMode::v8bis);
    offer("\x14", TxWindowStatus::end_of_frame);
    EXPECT_EQ(sent(200), flag + flag + flag + flag + flag + hdlc_bits("\x14") + flag + flag + '.');
}

// The frame check's table: the rows of the one-bit and the sixteen-bit byte.
TEST(FrameCheck, HasItsTablesRows) {
    EXPECT_EQ(FrameCrc::add_byte(0, 0x01), 0x1189);
    EXPECT_EQ(FrameCrc::add_byte(0, 0x10), 0x1081);
    EXPECT_EQ(FrameCrc::of(std::span<const u8>(reinterpret_cast<const u8*>("123456789"), 9)) ^ 0xFFFF, 0x906E);
}

TEST_F(Framer, JudgesReceivedFramesInAnyPortions) {
    const std::string good = hdlc_bits("123456789");
    std::string bad = good;
    // The flip turns the first character from 0x31 into 0x33, a 3, and makes no run of five ones,
    // so the stuffing stays valid and only the check fails.
    bad[1] ^= 1;
    for (const int portion : {1, 3, 7, 8, 13, 16}) {
        SCOPED_TRACE(std::to_string(portion) + " bits at a time");
        start(UrtMode::hdlc);
        EXPECT_EQ(received("1101" + flag + "1111110" + good + flag, portion), "123456789\x6E\x90<1>")
            << "flags may share a zero";
        EXPECT_EQ(received(bad + flag + bad + flag, portion), "323456789\x6E\x90<2>323456789\x6E\x90<2>");
        EXPECT_EQ(urt.badFrameCount, 2u);
        // The two bad frames came one after the other, so they count as a single run.
        EXPECT_EQ(urt.badRunCount, 1u);
        // The good frame yields nothing because no flag stands between the ten ones and its first
        // bit.
        EXPECT_EQ(received(bits_of("A") + "1111111111" + good + flag, portion), "A<3>");
        const std::string long_frame = test::random_bytes(40, portion) + "\xFF\x7E\x1F";
        EXPECT_EQ(received(flag + hdlc_bits(long_frame) + flag, portion).substr(0, long_frame.size()), long_frame);

        start(UrtMode::fax_hdlc);
        EXPECT_EQ(received(flag + good + flag, portion), "") << "one flag is no preamble";
        // The flag that closed the previous string and the one that opens this string stand back
        // to back, which is preamble enough.
        EXPECT_EQ(received(flag + good + flag, portion), "123456789\x6E\x90<1>");
    }
}

TEST_F(Framer, KeepsWhatItHasWhenTheControllerIsSlow) {
    const std::string bytes = test::random_bytes(200);
    start(UrtMode::bit_sync);
    // What survives is the oldest part, one full window and one full FIFO; later bytes are
    // dropped.
    EXPECT_EQ(received(bits_of(bytes)), bytes.substr(0, data_window_capacity + UrtFifo::capacity));

    start(UrtMode::fax_test);
    // Nineteen ones are no multiple of eight, so the receiver must find the byte boundary from the
    // bits themselves.
    EXPECT_EQ(received("1111111111111111111" + bits_of("!test")), "!test");
}

TEST_F(Framer, TakesNoBytesFromAStatusOnlyWindow) {
    start(UrtMode::bit_sync);
    offer("stale", TxWindowStatus::end_of_data);
    // The five stale bytes stay in the window, and only the length says that they must not be
    // sent.
    cram[Register::tx_length] = status_only_length;
    EXPECT_EQ(sent(16), std::string(16, '1'));
}

}  // namespace
