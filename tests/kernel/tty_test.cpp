// The port as a program sees it.
#include "platform/errors.h"
#include "tests/support/call.h"

namespace {

using namespace test;
using platform::TtyRequest;
namespace line = platform::modem_line;
namespace flag = platform::control_flag;

TEST(Tty, TwoModemsKeepSeparateStateAndAReloadStartsFresh) {
    Call call;
    // The first part is the echo of the command with its carriage return; the result follows
    // between line breaks.
    EXPECT_EQ(call.a.reply_to("ATS8=7"), "ATS8=7\r\r\nOK\r\n");
    EXPECT_EQ(call.a.command("ATS8?"), "007\nOK");
    EXPECT_EQ(call.b.command("ATS8?"), "002\nOK");
    call.a.restart();
    EXPECT_EQ(call.a.command("ATS8?"), "002\nOK");
}

TEST(Tty, AWriteTakesWhatTheRingHolds) {
    Desk desk;
    // The write returns how much it took, 8192 of 10000, and the rest is left to the caller.
    EXPECT_EQ(desk.a.tty.write(std::string(10000, 'x')), 8192U);
    EXPECT_EQ(desk.a.tty.write_room(), 0U);
    desk.a.modem.machine.call([&] { desk.a.tty.drain(); });
    EXPECT_EQ(desk.a.tty.unsent(), 0U);
}

// What the kernel does with the port besides writing: a single character (the line discipline's echo and output
// processing) and a flush of output that the modem has not yet taken.
TEST(Tty, OneCharacterAtATimeAndAFlushOfWhatWasNotTaken) {
    Desk desk;
    rig::TtyCore& tty = desk.a.tty;
    // The driver's operations are called directly here, as the kernel would call them, and not
    // through the functions of `TtyCore`.
    const platform::TtyOperations& driver = *tty.driver()->operations;

    EXPECT_EQ(tty.write("ATS8=9\r"), 7U);
    // All 7 characters are still unsent because no time has passed since the write. The flush has
    // to come before the wait, in which the modem would take them.
    EXPECT_EQ(tty.unsent(), 7U);
    driver.flush_buffer(&tty.port());
    EXPECT_EQ(tty.unsent(), 0U);
    desk.wait(1_s);
    EXPECT_EQ(desk.a.input, "");

    for (const char key : std::string_view("ATS8=5\r")) driver.put_char(&tty.port(), key);
    EXPECT_TRUE(desk.a.wait_for("ATS8=5\r\r\nOK\r\n"));
    EXPECT_EQ(desk.a.command("ATS8?"), "005\nOK");
}

TEST(Tty, AStalledReaderThrottlesAndLosesNothing) {
    Desk desk;
    const std::string one_reply = desk.a.reply_to("AT&V");
    desk.a.stall(true);
    std::string expected;
    // Each AT&V adds one more reply to what is owed, including the command during which RTS falls.
    // The limit of 8000 ends the loop if RTS stays up, and the check after it then fails.
    for (; (desk.a.tty.modem_lines() & line::rts) && expected.size() < 8000; expected += one_reply) {
        desk.a.send("AT&V\r");
        desk.wait(1_s);
    }
    EXPECT_FALSE(desk.a.tty.modem_lines() & line::rts);
    desk.a.stall(false);
    EXPECT_TRUE(receives(desk.a, expected));
    EXPECT_TRUE(desk.a.tty.modem_lines() & line::rts);
    desk.wait(1_s);
    EXPECT_EQ(desk.a.input, "") << "an XON that nobody asked for would have been echoed";
}

TEST(Tty, ModemControl) {
    Desk desk;
    rig::TtyCore& tty = desk.a.tty;
    const auto driven = [&] { return tty.modem_lines() & (line::dtr | line::rts); };
    EXPECT_EQ(driven(), line::dtr | line::rts);
    tty.set_modem_lines(line::dtr, false);
    EXPECT_EQ(driven(), line::rts);
    u32 only_dtr = line::dtr;
    // Setting the lines replaces both: DTR comes up and RTS, which was up, goes down because it is
    // not in the mask.
    EXPECT_EQ(tty.ioctl(TtyRequest::set_lines, reinterpret_cast<std::uintptr_t>(&only_dtr)), 0);
    EXPECT_EQ(driven(), line::dtr);

    platform::Termios no_speed = tty.termios();
    // Clearing the speed bits leaves speed 0, which by the convention of terminals means hang up,
    // so both lines drop.
    no_speed.control_flags &= ~flag::speed;
    tty.set_termios(no_speed);
    EXPECT_EQ(driven(), 0U);

    EXPECT_EQ(tty.ioctl(TtyRequest::raise_lines, 0), platform::error::bad_address);
    EXPECT_EQ(tty.ioctl(TtyRequest::get_serial_info, 0), 0);
    EXPECT_EQ(tty.ioctl(TtyRequest{0x1234}, 0), platform::error::unknown_ioctl);
}

TEST(Tty, WaitingForALineEndsWithItsChangeOrASignal) {
    Call call;
    rig::Scheduler& scheduler = call.b.modem.machine.scheduler;
    // Both results start at 1, which neither wait is expected to return, so a changed value shows
    // that the wait is over.
    int ring_result = 1, carrier_result = 1;
    scheduler.spawn({"getty"}, [&] { ring_result = call.b.tty.ioctl(TtyRequest::wait_for_lines, line::ring); });
    const auto patient = scheduler.spawn(
        {"getty"}, [&] { carrier_result = call.b.tty.ioctl(TtyRequest::wait_for_lines, line::carrier); });
    call.a.send("ATDT102\r");
    EXPECT_TRUE(call.clock.run_until([&] { return ring_result == 0; }, 20_s));
    // The ring ended the other wait, but this task asked for the carrier and must sleep on through
    // it.
    EXPECT_FALSE(patient->finished);
    scheduler.signal(*patient);
    call.wait(1_ms);
    EXPECT_EQ(carrier_result, platform::error::restart);
}

TEST(Tty, TheCharacterFormatReachesTheUartAndComesBack) {
    Desk desk;
    rig::TtyCore& tty = desk.a.tty;
    // The first two flags stay the same throughout and are put back by hand below; what varies is
    // the speed and the character format.
    const u32 fixed = flag::receiver_on | flag::local_line, seven_bits = 0x20;
    for (const u32 format : {platform::speed_code(9600) | seven_bits | flag::parity | flag::odd_parity,
                             platform::speed_code(300) | seven_bits | flag::parity | flag::two_stop_bits,
                             platform::speed_code(57600) | flag::parity | flag::mark_space_parity,
                             platform::speed_code(115200) | flag::character_size}) {
        platform::Termios settings = tty.termios();
        settings.control_flags = fixed | format;
        tty.set_termios(settings);
        // The port's copy is stripped of speed and format, so the full value can only come back if
        // `set_ldisc` reads it from the UART.
        tty.port().termios.control_flags = fixed;
        tty.driver()->operations->set_ldisc(&tty.port());
        EXPECT_EQ(tty.termios().control_flags, fixed | format);
    }
}

TEST(Tty, ChangingTheFormatInMidCallLosesNothing) {
    Call call(default_line, "AT\\N0+MS=V22B,0");
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    const std::string bytes = random_bytes(1500);
    call.a.send(bytes);
    // At 2400 bit/s and ten bits a character, 1500 bytes take over 6 s, so after one second most
    // of them are still on their way when the speed changes.
    call.wait(1_s);
    platform::Termios settings = call.a.tty.termios();
    settings.control_flags = (settings.control_flags & ~flag::speed) | platform::speed_code(38400);
    call.a.tty.set_termios(settings);
    EXPECT_TRUE(receives(call.b, bytes));
}

TEST(Tty, TheSameSeedGivesTheSameSamples) {
    const auto heard = [](u64 seed) {
        std::vector<i16> samples;
        Call call(default_line, "AT+MS=V22B,0", seed, {.shaken = true}, {.shaken = true});
        call.b.modem.card.on_receive = [&](auto block) { samples.insert(samples.end(), block.begin(), block.end()); };
        EXPECT_EQ(call.dial(), "CONNECT 2400");
        // The samples are copied as they stand after dialling. `call` is destroyed after the
        // return value is made, and its callback may still add to `samples` until then.
        return std::vector(samples);
    };
    const auto first = heard(7);
    EXPECT_TRUE(first == heard(7));
    // A different seed must give different samples, or the equality above would prove nothing
    // about the seed.
    EXPECT_FALSE(first == heard(8));
}

}  // namespace
