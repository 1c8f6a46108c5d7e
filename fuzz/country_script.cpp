// A country script, and then everything that reads the tables it has loaded: the viewer, ringing, and dialling.
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/resident_module.h"

using namespace test;

FUZZ(input) {
    Desk desk(default_line, 1, fuzz::fresh_module());
    desk.exchange.add_subscriber(102);
    const u8 use = input.byte();
    desk.a.send("AT+VCID=1\r");
    desk.a.result();
    desk.a.send("ATH99\r");
    desk.wait(200_ms);
    desk.a.send(std::string(input.text_until(0)) + "\r}#\r");
    desk.clock.run_until([&] { return desk.a.tty.unsent() == 0; }, 5_s);
    desk.wait(500_ms);

    desk.a.command("ATI" + std::to_string(201 + use / 4 % 10), 1_s);
    if (use % 4 == 0) {
        desk.exchange.place_call(102, 101);
        desk.wait(7_s);
    } else {
        desk.a.command(use % 4 == 1 ? "ATDT101" : use % 4 == 2 ? "ATDP1W1" : "ATZ", 7_s);
    }
    fuzz::expect_recovery(desk.a);
}
