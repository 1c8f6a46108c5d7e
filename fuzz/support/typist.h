// Plays an input at a tty: text, with an escape byte before each of the other things that can happen to a modem.
#pragma once

#include "fuzz/support/fuzzer.h"
#include "tests/support/call.h"

namespace fuzz {

// Stops after `budget` of line time.
inline void type(Input& input, test::Desk& desk, k41::Duration budget) {
    using namespace k41::literals;
    constexpr u8 escape = 0xFF;
    test::Terminal& terminal = desk.a;
    for (const k41::Duration end = desk.now() + budget; !input.empty() && desk.now() < end;) {
        terminal.send(input.text_until(escape));
        desk.wait(60_ms);
        switch (input.byte()) {
        case escape: terminal.send("\xFF"); break;
        case 'w': desk.wait(300_ms); break;
        case 'W': desk.wait(3_s); break;
        case 'd': terminal.set_dtr(false); break;
        case 'D': terminal.set_dtr(true); break;
        case 's': terminal.stall(true); break;
        case 'S': terminal.stall(false); break;
        case 'c': desk.exchange.settings.cut = true; break;
        case 'C': desk.exchange.settings.cut = false; break;
        case 'b': terminal.send(test::random_bytes(3000)); break;
        case 'o':
            terminal.close();
            terminal.open();
            break;
        default: break;
        }
    }
}

}  // namespace fuzz
