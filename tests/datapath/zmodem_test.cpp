// Real programs on the two pseudo-terminals.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/live_rig.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;

TEST(Zmodem, SzAndRzMoveAFile) {
    LiveRig rig;
    std::ofstream(rig.scratch.path / "sent.bin", std::ios::binary) << mixed_data(60'000, 10'000);

    const Port caller(rig.tty(101)), answerer(rig.tty(102));
    caller.command("AT+MS=V32B");
    answerer.command("ATS0=1+MS=V32B");
    caller.send("ATDT102\r");
    caller.expect("CONNECT 14400\r\n");
    answerer.expect("CONNECT 14400\r\n");

    const auto on = [&](int number) { return " < " + rig.tty(number) + " > " + rig.tty(number); };
    // Nothing waits for rz: on a pseudo-terminal, sz's last flush may discard the "over and out" that rz lingers for.
    const Shell receiver = rig.background("mkdir in && cd in && exec rz -q" + on(102));
    EXPECT_EQ(rig.shell("sz -q sent.bin" + on(101)).status, 0);
    EXPECT_EQ(rig.shell("cmp sent.bin in/sent.bin").status, 0);
}

}  // namespace
