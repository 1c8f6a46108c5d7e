// Every wait is bounded. With a pump that takes no command and answers none, or a persistence process that takes each
// request and never answers it, each command line still ends in a result.
#include <array>

#include "modem/common/bytes.h"
#include "modem/controller/transport/pump_link.h"
#include "modem/services/persist_packet.h"
#include "platform/module.h"
#include "tests/support/call.h"

namespace {

using namespace test;

TEST(BoundedWaits, APumpThatNeverAnswers) {
    Desk desk(default_line, 1, {.linked = {{init_module, cleanup_module}}});
    ASSERT_EQ(desk.a.command("ATS7=10"), "OK");

    // The controller reaches the pump only through these registers: elsewhere, nothing reads what it writes.
    std::array<u8, 256> nowhere{};
    u8* const card = std::exchange(k41::pMappedComram, nowhere.data());
    for (const char* line : {"ATDT101", "ATH1", "ATH0", "ATA", "ATI3", "AT&T1", "AT+VCID=1", "AT#UD", "ATZ"}) {
        EXPECT_NE(desk.a.command(line, 150_s), "") << line;
        EXPECT_EQ(desk.a.command("AT", 30_s), "OK") << "after " << line;
    }
    EXPECT_NE(desk.a.command("ATI20", 30_s).find("DSP NR:"), std::string::npos) << "the command that was not taken";

    k41::pMappedComram = card;
    EXPECT_EQ(desk.a.command("ATZ", 30_s), "OK");
    EXPECT_EQ(desk.a.command("ATDT101", 30_s), "BUSY");
}

TEST(BoundedWaits, APersistenceProcessThatNeverAnswers) {
    Desk desk(default_line, 1, {.registry = false});
    rig::Machine& machine = desk.a.modem.machine;
    desk.a.close();
    desk.a.modem.unload();
    desk.a.load();
    int requests = 0;
    machine.scheduler.spawn({"kovregistry", machine.owner}, [&] {
        rig::ProcFs::File file(machine.proc, "kov");
        for (k41::PersistPacket packet; file.read(k41::bytes_of(packet)) > 0;) ++requests;
    });
    desk.a.open();
    // What would be stored is an error; the rest goes on with the settings that the modem has.
    for (const auto& [line, result] :
         {std::pair{"ATS25=9&W", "ERROR"}, {"AT+GCI=B4", "ERROR"}, {"ATZ", "OK"}, {"AT&F", "OK"}})
        EXPECT_EQ(desk.a.command(line, 60_s), result) << line;
    EXPECT_EQ(desk.a.command("AT"), "OK");
    EXPECT_GT(requests, 0);
}

}  // namespace
