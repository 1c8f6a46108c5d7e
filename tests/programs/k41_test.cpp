// The programs, as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <numbers>
#include <thread>

#include "modem/common/bytes.h"
#include "rig/registry/folder_store.h"
#include "tests/support/build_folder.h"
#include "tests/support/call.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;
namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != text.npos; }

TEST(K41, RefusesBadOptionsAndAFolderInUseWithOneLine) {
    LiveRig rig;
    const std::string k41 = build_folder() / "k41";
    for (const char* options : {"--bogus", "--modems 0", "--speed fast", "--noise", "--noise=-45x", "--sound=1",
                                "--dir rig", "--dir /dev/null/x"}) {
        const ShellResult result = rig.shell(k41 + " " + options);
        EXPECT_EQ(result.status, 2) << options;
        EXPECT_EQ(std::ranges::count(result.output, '\n'), 1) << result.output;
    }
    const ShellResult homeless = rig.shell("env -u HOME " + k41);
    EXPECT_EQ(homeless.status, 2);
    EXPECT_TRUE(contains(homeless.output, "--dir")) << homeless.output;
    for (const char* help : {"--help", "-h"}) {
        const ShellResult result = rig.shell(k41 + " " + help);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(contains(result.output, "--modems N") && contains(result.output, "(1 to 99, default 2)"))
            << result.output;
    }
    EXPECT_EQ(fs::status(rig.dir / "101").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("AT"), "OK")) << "the first one has not been disturbed";
}

TEST(K41, SettingsOutliveTheProgramAndTheLastCloseForgetsTheRest) {
    LiveRig rig;
    Port(rig.tty(101)).command("ATS25=9&WS25=7");
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("ATS25?"), "009"));
    {
        const Port holder(rig.tty(101));
        Port(rig.tty(101)).command("ATS25=6");
        EXPECT_TRUE(contains(holder.command("ATS25?"), "006"));
    }
    EXPECT_EQ(rig.stop(), 0);
    EXPECT_FALSE(fs::is_symlink(rig.tty(101)));
    rig.start();
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("ATS25?"), "009"));
    EXPECT_TRUE(contains(Port(rig.tty(102)).command("ATS25?"), "005"));
}

TEST(K41, RunsOnWhenItsPersistenceProcessIsKilled) {
    LiveRig rig;
    {
        const Port port(rig.tty(101));
        port.command("ATS25=9&W");
        const std::string registry = std::string("kovregistry") + '\0' + (rig.dir / "101").string() + '\0';
        int killed = 0;
        for (const auto& process : fs::directory_iterator("/proc")) {
            std::string command_line;
            std::getline(std::ifstream(process.path() / "cmdline"), command_line);
            if (command_line.ends_with(registry)) killed += kill(std::stoi(process.path().filename()), SIGKILL) == 0;
        }
        ASSERT_EQ(killed, 1);
        std::ofstream(rig.dir / "101/profiles.new") << "half of a write";
        port.send("ATS25=4&W\r");
        port.expect("\r\n");
        port.expect("\r\n");
        port.command("AT");
    }
    rig.stop();
    rig.start();
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("ATS25?"), "009"));
}

TEST(K41, ACallCarriesEveryByteBetweenThePseudoTerminalsAndACloseEndsIt) {
    LiveRig rig({"--speed=40"});
    std::optional<Port> caller(rig.tty(101));
    const Port answerer(rig.tty(102));
    answerer.command("ATS0=1");
    caller->send("ATDT102\r");
    for (const Port* end : {&std::as_const(*caller), &answerer}) end->expect("CONNECT 33600\r\n");

    // More than all the rings hold, so the writer is held up until the reader begins.
    const std::string bytes = all_byte_values() + random_bytes(60'000);
    std::jthread writer([&] { caller->send(bytes); });
    std::string received(bytes.size(), 0);
    EXPECT_TRUE(answerer.descriptor.read_all({reinterpret_cast<u8*>(received.data()), received.size()}, 200s));
    EXPECT_TRUE(received == bytes);
    writer.join();
    caller.reset();
    answerer.expect("NO CARRIER");
}

TEST(K41, TheMonitorSocketDeliversBlocks) {
    LiveRig rig({"--speed", "10", "--sound"});
    const Port tty(rig.tty(101));
    tty.command("ATH1");
    const rig::Descriptor monitor = rig::connect_to(rig.dir / "101/afe");
    std::array<i16, 99> block{};
    int blocks = 0;
    for (; blocks < 500 && std::ranges::max(block) < 5000; ++blocks) {
        ASSERT_TRUE(monitor.read_all(k41::bytes_of(block), 30s));
        ASSERT_EQ(block[2], 192);
    }
    EXPECT_LT(blocks, 500) << "no dial tone";
}

// Sends silence until a block is loud, and returns its share of energy at 2100 Hz.
double first_loud_block_at_2100_hz(const Port& line) {
    std::array<i16, 80> block{}, silence{};
    for (int loud = 0; loud<5; loud = std::ranges::max(block)> 500 ? loud + 1 : 0) {
        if (!line.descriptor.read_all(k41::bytes_of(block), 30s)) return 0;
        line.descriptor.write_all(k41::bytes_of(silence), 30s);
    }
    double re = 0, im = 0, energy = 0;
    for (int n = 0; const double sample : block) {
        re += sample * std::cos(2 * std::numbers::pi * 2100 * n / 8000);
        im += sample * std::sin(2 * std::numbers::pi * 2100 * n++ / 8000);
        energy += sample * sample;
    }
    return (re * re + im * im) / (40 * energy);
}

TEST(K41, TheOutsideLineCallsAndIsCalled) {
    LiveRig rig({"--speed", "20"});
    const Port tty(rig.tty(101));
    const auto request = [&](std::string_view text) {
        Port line(rig::connect_to(rig.dir / "outside"));
        line.send(text);
        return line;
    };
    for (const char* text : {"CALL 999\n", "CALL 200\n", "rubbish\n"})
        EXPECT_EQ(request(text).expect("\n"), "BUSY\n") << text;

    tty.command("AT+MS=V32B,0");
    {
        const Port line = request("WAIT\n");
        tty.send("ATDT200;\r");
        EXPECT_EQ(line.expect("\n"), "UP\n");
        std::jthread hang_up([&] {
            tty.expect("OK\r\n");
            tty.command("ATH");
        });
        std::array<u8, 160> block{};
        while (line.descriptor.read_all(block, 60s)) line.descriptor.write_all(std::array<u8, 160>{}, 60s);
        EXPECT_TRUE(line.descriptor.hung_up());
    }
    tty.command("ATS0=1");
    const Port line = request("CALL 101\n");
    EXPECT_EQ(line.expect("\n"), "UP\n");
    EXPECT_GT(first_loud_block_at_2100_hz(line), 0.9) << "the answer tone";
}

TEST(Registry, ADamagedFileCountsAsAbsentAndIsKept) {
    const ScratchFolder folder;
    rig::FolderStore store(folder.path);
    const std::vector<u8> old_value{1, 2, 3}, new_value{4, 5};
    EXPECT_FALSE(store.load("item"));
    ASSERT_TRUE(store.store("item", old_value));
    EXPECT_EQ(store.load("item"), old_value);

    std::fstream(folder.path / "item") << 'x';
    EXPECT_FALSE(store.load("item"));
    ASSERT_TRUE(store.store("item", new_value));
    EXPECT_EQ(store.load("item"), new_value);
    EXPECT_EQ(fs::file_size(folder.path / "item.damaged"), 5U);
    EXPECT_FALSE(rig::FolderStore(folder.path / "missing").store("item", new_value));
}

}  // namespace
