// Bytes typed at a modem that has no far end, in every service class.
#include "fuzz/support/resident_module.h"
#include "fuzz/support/typist.h"

using namespace test;

FUZZ(input) {
    constexpr const char* classes[] = {"0", "1", "2", "2.0", "8"};
    Desk desk(default_line, 1, fuzz::fresh_module());
    desk.a.command(std::string("AT+FCLASS=") + input.one_of(classes));
    fuzz::type(input, desk, 8_s);
    fuzz::expect_recovery(desk.a);
}
