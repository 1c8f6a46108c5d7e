// Load, probe, bring-up and unload, with everything going wrong that can.
#include "modem/common/identity.h"
#include "platform/errors.h"
#include "tests/support/build_folder.h"
#include "tests/support/call.h"

namespace {

using namespace test;

class Load : public testing::Test {
protected:
    // The kernel log is gathered in one string, which the tests search or compare whole.
    Load() {
        machine.on_log = [this](const std::string& text) { log += text; };
    }

    int load(bool sound = false) { return modem.load(build_folder() / "k41.so", sound); }
    bool logged(std::string_view text) const { return log.find(text) != log.npos; }

    // Runs after each test, also when the load failed or the port was never opened, so close and
    // unload must cope with having nothing to do. Whatever the driver failed to give back then
    // fails the test.
    void TearDown() override {
        modem.close();
        modem.unload();
        EXPECT_EQ(machine.leftovers(), "") << log;
    }

    rig::Rig rig;
    rig::Modem& modem = rig.add_modem();
    rig::Machine& machine = modem.machine;
    std::string log;
};

TEST_F(Load, RefusesTheFamilysOtherCards) {
    using namespace k41::identity;
    const struct {
        u16 vendor, device;
        const char* message;
    } cards[] = {
        {maker_vendor_id, rm_device_id, "driver won't install on Orvex K41RM card"},
        {0x1543, 0x3052, "<6>Orvex K41RM card found\n<3>This Orvex(R) K41 Modem driver won't install on Orvex K41RM"},
        {maker_vendor_id, tn_device_id, "driver won't install on Orvex K41TN card"},
        {0x1106, 0x3068, "driver won't install on AC97 modem card"},
    };
    // The one card is given each identity in turn. A refused load must clean up after itself at
    // once, since the next load starts on the same machine.
    for (const auto& card : cards) {
        log.clear();
        modem.card.config.vendor_id = card.vendor;
        modem.card.config.device_id = card.device;
        EXPECT_EQ(load(true), -1);
        EXPECT_TRUE(logged(card.message)) << log;
        EXPECT_EQ(machine.leftovers(), "");
    }
}

TEST_F(Load, PrefersItsOwnCardAndRegistersOnePort) {
    rig::PciFunction ac97({.vendor_id = 0x10B9,
                           .device_id = 0x5457,
                           .subsystem_vendor_id = 0,
                           .subsystem_device_id = 0,
                           .irq = 5,
                           .regions = {}});
    machine.pci.plug(ac97);
    ASSERT_EQ(load(), 0);
    // The second card is a local of this test and is gone before TearDown unloads the driver, so
    // it must be unplugged here.
    machine.pci.unplug(ac97);
    // The whole log is compared, so a word about the other card would fail the test.
    EXPECT_EQ(log, "<6>sound disabled\n<6>Orvex K41 card found\n");
    EXPECT_STREQ(machine.tty.driver()->driver_name, "raruzedize");
    EXPECT_EQ(machine.tty.driver()->initial_termios.control_flags, 0x1CB2U);
    EXPECT_TRUE(machine.proc.exists("kov"));
    EXPECT_FALSE(machine.proc.exists("afe"));
    EXPECT_FALSE(modem.card.running()) << "nothing touches the card before the first open";
}

TEST_F(Load, ACardThatDoesNotComeUpFailsTheOpenAndMayBeTriedAgain) {
    ASSERT_EQ(load(), 0);
    // The count after the load is the level to which each failed open must return.
    const std::size_t blocks = machine.heap.live_blocks();
    // Puts one bad setting in place, tries an open and restores the good value, so each case fails
    // for its own reason alone. An empty message means that the open fails without logging
    // anything.
    const auto fails_with = [&](auto& setting, auto bad, const char* message) {
        log.clear();
        const auto good = std::exchange(setting, bad);
        EXPECT_EQ(modem.open(), platform::error::bad_address);
        EXPECT_EQ(log, message);
        EXPECT_EQ(machine.heap.live_blocks(), blocks);
        setting = good;
    };
    fails_with(modem.card.can_be_enabled, false, "");
    fails_with(modem.card.codec_comes_up, false, "<3>Can't initialize modem h/w\n");
    fails_with(modem.card.config.subsystem_device_id, u16{9}, "<3>Can't initialize modem h/w\n");
    EXPECT_EQ(modem.open(), 0);
    EXPECT_TRUE(modem.card.running());
}

// From the load to the controller's first answer. Whichever fails, there is no crash, and no leak.
TEST_F(Load, SurvivesEachFailedAllocation) {
    int failed_loads = 0, failed_opens = 0;
    std::string all_messages;
    // Each round lets one more allocation succeed before the failure: round 0 fails the first,
    // round 1 the second. The loop ends when a full round finishes with the failure still pending,
    // which means that no allocation was left to fail.
    for (long successes = 0;; ++successes) {
        SCOPED_TRACE(successes);
        log.clear();
        machine.heap.fail_after(successes);
        if (load(true) != 0) {
            ++failed_loads;
        } else if (modem.open() != 0) {
            ++failed_opens;
        } else {
            // A failure that comes after the open must not stop the controller from answering.
            machine.tty.write("AT\r");
            rig.clock.run_for(2_s);
            EXPECT_TRUE(machine.tty.read().ends_with("OK\r\n"));
        }
        modem.close();
        modem.unload();
        ASSERT_EQ(machine.leftovers(), "");
        all_messages += log;
        if (machine.heap.failure_pending()) break;
    }
    // The last round leaves a failure armed, which must not strike later.
    machine.heap.never_fail();
    EXPECT_GE(failed_loads, 5);
    EXPECT_GE(failed_opens, 6);
    // logged() searches log, so the messages of all rounds are put there.
    log = all_messages;
    // In the third message fffffff4 is -12 in 32-bit hexadecimal, the same out-of-memory code that
    // the last one prints in decimal.
    for (const char* message :
         {"<3>K41: Failed to init\n", "<3>Can't allocate memory\n", "cant register tty,rc=fffffff4\n",
          "<3>Can't initialize modem h/w\n", "request_irq failed status -12, irq 11\n"}) {
        EXPECT_TRUE(logged(message)) << message;
    }
}

// The pauses put the close before the first pass, inside it, and inside a command that yields.
TEST_F(Load, AThousandOpensAndClosesAccumulateNothing) {
    ASSERT_EQ(load(true), 0);
    const std::size_t bytes = machine.heap.live_bytes();
    for (int round = 0; round < 1000; ++round) {
        ASSERT_EQ(modem.open(), 0);
        machine.tty.write(round % 3 ? "ATZ\r" : "AT&V\r");
        // The pause runs from 0 to 105 ms in steps of 7. As 3 and 16 share no factor, each pause
        // meets both commands within 48 rounds.
        rig.clock.run_for(round % 16 * 7_ms);
        modem.close();
        // Checked in each round, so a leak is caught at the round that makes it.
        ASSERT_EQ(machine.heap.live_bytes(), bytes) << round;
        ASSERT_EQ(machine.scheduler.leftovers(), "") << round;
    }
}

TEST_F(Load, AnOpenPortKeepsTheModuleAndOnlyTheLastCloseStopsTheCard) {
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(modem.open(), 0);
    // The second open makes the first close below leave one user, which is why the unload is
    // refused and the card keeps running.
    ASSERT_EQ(modem.open(), 0);
    modem.close();
    modem.unload();
    EXPECT_TRUE(logged("couldn't unload driver, port is in use\n"));
    EXPECT_TRUE(modem.card.running());

    // The line is raised without the card having asked for it, so the driver must disown the
    // interrupt, and the scheduler counts it as unhandled.
    machine.scheduler.raise_irq(modem.card.config.irq);
    EXPECT_EQ(machine.scheduler.unhandled_irqs, 1) << "another device on the shared line";
    modem.close();
    EXPECT_FALSE(modem.card.running());
}

}  // namespace
