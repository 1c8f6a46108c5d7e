// The module's small kernel services: resources taken without blocking, and debug text that is never printed.
#include <gtest/gtest.h>

#include <string>

#include "modem/services/locks.h"
#include "modem/services/persistence.h"
#include "modem/services/wrappers.h"
#include "rig/kernel/machine.h"

namespace {

using namespace k41;

class Services : public testing::Test {
protected:
    // The log and the debug text are gathered apart, so that a test can show that text reached one
    // and not the other.
    Services() {
        machine.on_log = [this](const std::string& text) { log += text; };
        machine.on_debug_text = [this](const char* text) { debug_text += text; };
    }

    rig::Clock clock;
    rig::Machine machine{clock};
    std::string log, debug_text;
};

TEST_F(Services, AnExclusiveHasOneHolderAndAnUnknownOneIsReported) {
    machine.call([] {
        for (const ExclusiveId id :
             {ExclusiveId::hex_dump_0, ExclusiveId::hex_dump_3, ExclusiveId::acu_transmit, ExclusiveId::rx_window,
              ExclusiveId::tx_window, ExclusiveId::command_mailbox, ExclusiveId::spare}) {
            // Taking an exclusive that is held returns false at once, even to the task that holds
            // it, and must not disturb the holder. The free and second take show that it can be
            // had again.
            EXPECT_TRUE(linux_QMTGetExclusive(id)) << raw(id);
            EXPECT_FALSE(linux_QMTGetExclusive(id)) << raw(id) << " is held already";
            linux_QMTFreeExclusive(id);
            EXPECT_TRUE(linux_QMTGetExclusive(id)) << raw(id) << " was freed";
            linux_QMTFreeExclusive(id);
        }
        // 7 and 12 name no exclusive. The take fails, and both calls put a line with the number in
        // the log, in the order made.
        EXPECT_FALSE(linux_QMTGetExclusive(ExclusiveId{7}));
        linux_QMTFreeExclusive(ExclusiveId{12});
    });
    EXPECT_EQ(log, "linux_QMTGetExclusive error 7\nlinux_QMTFreeExclusive error 12\n");
}

TEST_F(Services, DebugTextIsCutToItsBufferAndNeverLogged) {
    const std::string long_text(600, 'x');
    machine.call([&] { KdPrintf("%s and more", long_text.c_str()); });
    // 511 characters are kept of the 600, and " and more" is lost with the rest.
    EXPECT_EQ(debug_text, std::string(511, 'x'));
    EXPECT_EQ(log, "");
}

// The stored image is reached by position: a range that runs past its end is refused whole.
TEST(StoredImage, IsReadAndWrittenOnlyWithinItsBounds) {
    std::ranges::fill(NVData, 0x5A);
    std::array<u8, nv_image_size> whole{};
    EXPECT_EQ(modem_read_data(0, whole), NvResult::ok);
    EXPECT_EQ(whole, NVData);
    std::array<u8, 6> tail{};
    EXPECT_EQ(modem_read_data(280, tail), NvResult::out_of_range);
    EXPECT_EQ(tail, (std::array<u8, 6>{})) << "nothing of a refused read is copied";
    // Six bytes from 279 end at 285, the size of the image, and are read. From 280 they would end
    // at 286, one byte too far, although the first five lie inside.
    EXPECT_EQ(modem_read_data(279, tail), NvResult::ok);
    EXPECT_EQ(tail, (std::array<u8, 6>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    const std::array<u8, 6> written{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(modem_write_data(280, written), NvResult::out_of_range);
    // Position 280 is inside the image, so a write that stopped at the end instead of being
    // refused would have left a 1 here.
    EXPECT_EQ(NVData[280], 0x5A) << "nothing of a refused write is kept";
}

}  // namespace
