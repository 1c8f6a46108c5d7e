// A real fax program at both ends, on the pseudo-terminals.
#include <gtest/gtest.h>

#include "tests/fax/tiff_peer.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;

constexpr std::size_t page_rows = 100;

// efax puts a heading above each page, and it reaches three rows into it.
Page below_heading(const Page& page) { return {page.end() - std::min(page.size(), page_rows - 3), page.end()}; }

struct Efax : testing::TestWithParam<const char*> {};

// The rig keeps to real time, because the program's own pauses do.
TEST_P(Efax, SendsAndReceivesTwoPages) {
    const std::vector<Page> document = {sample_page(page_rows, 1), sample_page(page_rows, 2)};
    LiveRig rig({"--speed", "1"});
    write_tiff(rig.scratch.path / "sent.tif", document);
    const std::string efax = std::string("efax -v ewinc -c 1,5,0,2,0,0,0,0 -o") + GetParam() + " -d ";

    Shell receiver = rig.background(efax + rig.tty(102) + " -l 102 -jS0=1 -w -r received");
    const ShellResult sent = rig.shell(efax + rig.tty(101) + " -l 101 -t 102 sent.tif");
    ASSERT_EQ(sent.status, 0) << sent.output << receiver.finish(20s).output;
    const ShellResult received = receiver.finish();
    ASSERT_EQ(received.status, 0) << received.output;

    for (std::size_t number = 1; number <= document.size(); ++number) {
        const std::vector<Page> pages = read_tiff(rig.scratch.path / ("received.00" + std::to_string(number)));
        ASSERT_EQ(pages.size(), 1u) << received.output;
        EXPECT_TRUE(below_heading(pages[0]) == below_heading(document[number - 1])) << received.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Class, Efax, testing::Values("1", "2", "0"),
                         [](const auto& info) { return *info.param == '0' ? "2_0" : info.param; });

}  // namespace
