// The commands on the pseudo-terminal, typed by the test and by a real dialler program.
#include <gtest/gtest.h>

#include "tests/at/extended_commands.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;

// chat talks on its standard input and output.
std::string chat(const std::string& tty, const std::string& script) {
    // The shell opens the terminal for reading and writing as standard input, and >&0 makes
    // standard output the same terminal. Either ABORT string ends the script early with a failing
    // status.
    return "PATH=$PATH:/usr/sbin chat -s -S -v -t 100 ABORT ERROR ABORT 'NO CARRIER' " + script + " <>" + tty + " >&0";
}

TEST(PseudoTerminal, QueriesAndRangesHaveTheirExactText) {
    LiveRig rig;
    const Port port(rig.tty(101));
    check_queries_and_ranges([&](const std::string& line) { return port.command(line); });
}

TEST(Chat, RunsAnInitScriptWhoseSettingsOutliveTheProgram) {
    LiveRig rig;
    const ShellResult init = rig.shell(
        chat(rig.tty(101), "'' ATZ OK 'AT&F E1 V1 X4 &C1 &D2 S9=9' OK 'AT+GCI=B4;+MS=V34;&W' OK 'AT&Z1=555' OK"));
    ASSERT_EQ(init.status, 0) << init.output;
    EXPECT_EQ(rig.stop(), 0);
    rig.start();

    const Port port(rig.tty(101));
    // The reply begins with the echo of the command, as E1 was stored too.
    EXPECT_EQ(port.command("ATS9?I12"), "ATS9?I12\r\r\n009\r\n\r\nGBR 44\r\n\r\nOK\r\n");
    // &Z1 was set after &W, so this number has to be kept without it.
    EXPECT_NE(port.command("AT&V").find("&Z1 =555\r\n"), std::string::npos);
}

TEST(Chat, DialsAndLogsIn) {
    LiveRig rig;
    const Port host(rig.tty(102));
    // The host answers by itself, and the modulation set here is why both ends wait for 2400.
    host.command("ATS0=1+MS=V22B");
    // It runs in the background because the test itself plays the host. '\c' sends nothing, not
    // even a return, so chat goes on to wait for the prompt.
    Shell caller = rig.background(chat(rig.tty(101), "'' AT OK ATDT102 'CONNECT 2400' '\\c' ogin: guest Welcome"));
    host.expect("CONNECT 2400\r\n");
    host.send("login: ");
    host.expect("guest\r");
    host.send("Welcome\r\n");
    const ShellResult result = caller.finish();
    EXPECT_EQ(result.status, 0) << result.output;
}

}  // namespace
