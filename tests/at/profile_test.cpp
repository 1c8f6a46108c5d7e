// Profiles, stored numbers and the country, across resets and restarts.
#include "tests/support/call.h"
#include "tests/support/dialogue.h"

namespace {

using namespace test;

TEST(Profile, TheFactorySettingsAreDisplayed) {
    const std::string letters = "E1 L2 M1 T Q0 V1 W0 X4 Y0 &C1 &D2 &G0 &J0 &K3 &P0 &S0 ";
    const std::string options = "%A013 %C1 %E1 \\A3 \\C0 \\G0 \\J0 \\T000 \\X0 -J1 \n";
    const std::string link = "+ES=003,000,002 +DS=003,000 \n";
    Desk desk;
    EXPECT_EQ(desk.a.command("AT&Z03=5x5,5"), "OK");
    EXPECT_EQ(desk.a.command("AT&V1"),
              "ACTIVE PROFILE:\n" + letters + "&Y0 \n" + options +
                  "S00:000 S01:000 S02:043 S03:013 S04:010 S05:008 S06:002 S07:090 S08:002 \n"
                  "S09:006 S10:014 S11:090 S12:050 S18:000 S25:005 S27:064 S32:032 S33:010 \n" +
                  link + "STORED PROFILE 1:\n" + letters + "\n" + options +
                  "S00:000 S02:043 S06:002 S07:090 S08:002 S09:006 S10:014 S11:090 S12:050 \n"
                  "S14:138 S18:000 S21:048 S22:118 S23:048 S25:005 S27:064 S30:000 S32:032 \n"
                  "S33:010 " +
                  link + "TELEPHONE NUMBERS:\n&Z0 =" + std::string(36, ' ') + "&Z1 =\n&Z2 =" + std::string(36, ' ') +
                  "&Z3 =55,5\nOK");
}

TEST(Profile, ZRecallsEitherProfileAndFactorySettingsLeaveThemAlone) {
    Desk desk;
    expect_dialogue(desk.a, {{"ATS7=33\\N2&K0W2&W0S7=44&W1"},
                             {"AT&FS7?+ES?", "090\n+ES: 003,000,002\nOK"},
                             {"ATZ1"},
                             {"ATS7?", "044\nOK"},
                             {"ATH1"},
                             {"ATZ"},
                             {"ATS7?+ES?;+IFC?;+MR?", "033\n+ES: 004,004,006\n+IFC: 000,000\n+MR: 001\nOK"}});
}

TEST(Profile, WhatIsStoredOutlivesARestart) {
    Desk desk;
    const std::string longest(30, '7');
    expect_dialogue(
        desk.a,
        {{"AT&Z1=" + longest}, {"AT&Z1=8" + longest, "ERROR"}, {"AT+GCI=B4"}, {"ATS91=13S9=9S0=3S2=127&W1&Y1S9=1"}});
    desk.a.restart();
    // The country has the last word on S0; a value at the end of its register's range is believed.
    expect_dialogue(desk.a, {{"ATS91?S9?S0?S2?I12", "013\n009\n000\n127\nGBR 44\nOK"}});
    EXPECT_NE(desk.a.command("AT&V").find("&Z1 =" + longest + "\n"), std::string::npos);
}

// The DTMF levels count tenths of a dB: the factory's 90 can be written back as it reads, and what is written stays.
TEST(Profile, ALevelReadBackCanBeWrittenBack) {
    Desk desk;
    expect_dialogue(desk.a, {{"ATS82?", "090\nOK"}, {"ATS82=90S82?", "090\nOK"}, {"ATS82=75"}});
    desk.a.restart();
    expect_dialogue(desk.a, {{"AT&F"}, {"ATZ"}, {"ATS82?", "075\nOK"}});
}

TEST(Profile, ADamagedImageGivesTheFactorySettings) {
    Desk desk;
    const std::string factory = desk.a.command("AT&V");
    for (const std::size_t damaged_byte : {0, 1, 40, 284}) {
        expect_dialogue(desk.a, {{"ATS9=9&W&Z1=555"}});
        desk.a.stored.items.at("profiles").at(damaged_byte) ^= 0x04;
        desk.a.restart();
        EXPECT_EQ(desk.a.command("AT&V"), factory) << damaged_byte;
    }
}

// A new image, made in place of a damaged one, starts with no timing offset, but the image keeps the one it had, and
// the next start that reads the image finds it again.
TEST(Profile, ANewImageKeepsTheStoredTimingOffset) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT&W"}});
    auto& image = desk.a.stored.items.at("profiles");
    constexpr std::size_t timing_offset = 130, checksum = 0;
    image.at(timing_offset) = 0x34;
    image.at(timing_offset + 1) = 0x12;
    image.at(checksum) -= 0x34 + 0x12;
    desk.a.restart();
    expect_dialogue(desk.a, {{"ATI99", "DSP PATCH VERS #0.00\nTIM OFFS = 1234\nOK"}});
    image.at(40) ^= 0x04;  // a profile byte, the checksum left as it was
    desk.a.restart();
    expect_dialogue(desk.a, {{"ATI99", "DSP PATCH VERS #0.00\nTIM OFFS = 0000\nOK"}, {"AT&W"}});
    desk.a.restart();
    expect_dialogue(desk.a, {{"ATI99", "DSP PATCH VERS #0.00\nTIM OFFS = 1234\nOK"}});
}

// No image keeps them: they last while the module is loaded, until a new image starts them afresh.
TEST(Profile, TheHoldSettingsStartAgainWithANewImage) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT&W"}});
    const auto set_and_reopen = [&] {
        expect_dialogue(desk.a, {{"AT+PCW=0;+PMH=0;+PMHT=3"}});
        desk.a.close();
        desk.a.open();
        return desk.a.command("AT+PCW?;+PMH?;+PMHT?");
    };
    EXPECT_EQ(set_and_reopen(), "+PCW: 0\n+PMH: 0\n+PMHT: 3 \nOK");
    desk.a.stored.items.at("profiles").at(1) ^= 0x04;
    EXPECT_EQ(set_and_reopen(), "+PCW: 2\n+PMH: 1\n+PMHT: 0 \nOK");
}

TEST(Profile, FactorySettingsDetectTheTerminalsRateAgain) {
    Desk desk;
    expect_dialogue(desk.a,
                    {{"AT+IPR=9600"}, {"AT+IPR?", "+IPR: 9600\nOK"}, {"AT&F"}, {"AT+IPR?", "+IPR: 115200\nOK"}});
}

TEST(Profile, AFailedWriteIsAnError) {
    Desk desk;
    desk.a.command("AT");
    desk.a.stored.fails_writes = true;
    expect_refused(desk.a, {"ATS9=9&W", "AT&Y1", "AT&Z=5", "ATS92=3", "AT+GCI=B4", "AT*DEBUGON*NP=1"});
    expect_dialogue(desk.a, {{"AT+GCI?", "+GCI: B5\nOK"}, {"AT*NP?", "Hook Flash Method: 0\nOK"}});
}

TEST(Profile, AStoredLeasedLineSettingLeavesCommandModeWorking) {
    Desk desk;
    expect_dialogue(desk.a, {{"ATS27=68&W"}});
    desk.a.restart();
    expect_dialogue(desk.a, {{"ATD102", "ERROR"}, {"ATA", "ERROR"}, {"AT&L0S27?", "064\nOK"}});
}

}  // namespace
