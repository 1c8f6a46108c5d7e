// The command line, byte for byte: the prefix, echo, editing, the forms of a result, and terminals that misbehave.
#include "tests/support/call.h"
#include "tests/support/dialogue.h"

namespace {

using namespace test;

// Drops what the terminal had already received, then sends the keys as they are, with no carriage
// return added; the result is what comes back within half a second, echo included.
std::string type(Desk& desk, std::string_view keys) {
    desk.a.take_input();
    desk.a.send(keys);
    desk.wait(500_ms);
    return desk.a.take_input();
}

TEST(CommandLine, EchoesEditsAndAnswersExactly) {
    // The order matters, for one modem answers all of these and keeps its settings from line to
    // line: the S8=9 given up with 0x18 must leave 002 for the next query, and S3=33 makes '!' the
    // character that ends the line after it.
    const std::pair<std::string, std::string> exchanges[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at s7 ?\r\n", "at s7 ?\r\r\n090\r\n\r\nOK\r\n"},
        {"a/", "a/\r\n090\r\n\r\nOK\r\n"},
        {"xAAT\r", "xAAT\r\r\nOK\r\n"},
        {"aT\r", "aT\r"},
        {"\xC1\xD4\x8D", "\xC1\xD4\x8D\r\nOK\r\n"},  // with mark parity
        {"AT\bS8!\b?\r", "AT\bTS8!\b \b?\r\r\n002\r\n\r\nOK\r\n"},
        {"ATS8=9\x18", "ATS8=9\x18\r\nOK\r\n"},
        {"ATS8?\r", "ATS8?\r\r\n002\r\n\r\nOK\r\n"},
        {"AT\x18", "AT\x18\r\nOK\r\n"},  // given up before its first character: the last line stays for A/
        {"A/", "A/\r\n002\r\n\r\nOK\r\n"},
        {"ATS8?" + std::string(78, ' '), "ATS8?" + std::string(78, ' ') + "\r\nERROR\r\n"},  // one too many
        {"A/", "A/\r\n002\r\n\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"ATV0S8?\r", "002\r\n0\r"},
        {"AT!\r", "4\r"},
        {"ATV1S4=0\r", "\rOK\r"},
        {"ATS3=33S4=10\r", "!\nOK!\n"},
        {"ATS3=13Q1!", ""},
        {"ATS8?\r", "\r\n002\r\n"},
        {"ATQ0\r", "\r\nOK\r\n"},
    };
    Desk desk;
    desk.wait(1_s);
    for (const auto& [keys, reply] : exchanges) EXPECT_EQ(type(desk, keys), reply) << printable(keys);
}

TEST(CommandLine, StopsAtTheFirstCommandThatFails) {
    Desk desk;
    // S8=3 has already taken effect when X9 is refused, and S9=1 is not reached, hence 003 and 006
    // in the next answer.
    expect_dialogue(desk.a, {{"ATS8=3X9S9=1", "ERROR"},
                             {"ATS8?S9?", "003\n006\nOK"},
                             {"AT+DR=1+ER=1", "ERROR"},
                             {"AT+DR?;+ER?;S8?", "+DR: 001\n+ER: 000\n003\nOK"},
                             {"ATH0;", "ERROR"},
                             {"ATS8=1,S8?", "001\nOK"}});
}

TEST(CommandLine, LongLinesAndRubbishChangeNothing) {
    Desk desk;
    const std::string settings = desk.a.command("AT&V");
    // Eighty characters after AT still pass; S8? with 78 spaces, 81 in all, gave ERROR in the
    // first test.
    EXPECT_EQ(desk.a.command("AT" + std::string(80, ' ')), "OK");
    EXPECT_TRUE(desk.a.command("ATS8=7" + std::string(3000, ' ')).ends_with("ERROR"));

    std::string rubbish = random_bytes(20000);
    // Parity is masked off first, so no T in either case and no slash is left to complete AT or
    // A/, whatever bit 7 holds.
    std::erase_if(rubbish, [](char c) { return std::string_view("Tt/").find(c & 0x7F) != std::string_view::npos; });
    desk.a.send(rubbish + "\r");
    desk.wait(20_s);
    EXPECT_EQ(desk.a.command("AT&V"), settings);
}

TEST(CommandLine, LongAnswersSurviveASlowTerminalAndADeadOneHoldsNothingUp) {
    Desk desk;
    constexpr std::size_t image_text = 4000 * 3;
    desk.a.command("AT");
    desk.a.stall(true);
    desk.a.send("AT+PTEST=2\r");
    desk.wait(1500_ms);
    desk.a.stall(false);
    EXPECT_EQ(desk.a.result(), "OK");
    EXPECT_EQ(desk.a.transcript.size(),
              std::string_view("AT+PTEST=2\r\r\nFRDSPImage\r\n----------\r\n\r\n\r\nOK\r\n").size() + image_text);

    desk.a.stall(true);
    // Nobody reads the two long answers, yet the S8=9 behind them must still be carried out, as
    // the query after the stall shows.
    for (const char* line : {"AT+PTEST=2\r", "AT+PTEST=2\r", "ATS8=9\r"}) {
        desk.a.send(line);
        desk.wait(5_s);
    }
    desk.a.stall(false);
    desk.wait(1_s);
    EXPECT_EQ(desk.a.command("ATS8?"), "009\nOK");
}

}  // namespace
