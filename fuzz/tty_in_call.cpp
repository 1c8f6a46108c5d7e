// Bytes typed in the middle of a call: data, V.80, fax in each class, and voice.
#include "fuzz/support/resident_module.h"
#include "fuzz/support/typist.h"

using namespace test;

FUZZ(input) {
    constexpr const char* settings[] = {
        "AT+MS=V22B,0", "AT\\N0+MS=V22B,0",   "AT\\N2+MS=V22B,0",     "AT\\N6+MS=V22B,0",
        "AT+FCLASS=1",  "AT+FCLASS=2;+FCR=1", "AT+FCLASS=2.0;+FCR=1", "AT+FCLASS=8",
    };
    Call call(default_line, input.one_of(settings), 1, fuzz::fresh_module(0), fuzz::fresh_module(1));
    // Lets the modem that is typed at, `a`, be either the caller or the answerer.
    const bool calls = input.byte() & 1;
    Terminal& caller = calls ? call.a : call.b;
    Terminal& answerer = calls ? call.b : call.a;
    caller.send("ATDT" + std::to_string(answerer.number) + "\r");
    // ATA must not be typed before the exchange rings, as there would be no call to answer.
    call.clock.run_until([&] { return call.exchange.state(answerer.number) == rig::CallState::ringing; }, 10_s);
    answerer.send("ATA\r");
    call.a.result(15_s);
    // From here on only `a` is typed at, whether or not the call came up, and only `a` has to
    // recover.
    fuzz::type(input, call, 10_s);
    fuzz::expect_recovery(call.a);
}
