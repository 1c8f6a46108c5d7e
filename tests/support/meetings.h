// Pairs of modems that are set differently, and the rate that they have in common.
#pragma once

#include "tests/support/call.h"

namespace test {

struct Meeting {
    const char* name;
    const char* one;    // the setting of one end
    const char* other;  // and of the other
    int caller_bps;     // as each end receives
    int answerer_bps = caller_bps;

    friend std::ostream& operator<<(std::ostream& out, const Meeting& meeting) { return out << meeting.name; }
};

inline constexpr Meeting meetings[] = {
    {"V8_V32bis", "AT", "AT+MS=V32B,0", 14400},
    {"V8_V32bis_automode", "AT", "AT+MS=V32B,1", 14400},
    {"V8_V32", "AT", "AT+MS=V32,0", 9600},
    {"V8_V22bis", "AT", "AT+MS=V22B,0", 2400},
    {"V8_V22", "AT", "AT+MS=V22,0", 1200},
    {"V8_V23", "AT", "AT+MS=V23C,0", 1200, 75},
    {"V8_V21", "AT", "AT+MS=V21,0", 300},
    {"V8_Bell103", "AT", "AT+MS=BELL103,0", 300},
    {"V32bis_automode", "AT+MS=V32B,1", "AT+MS=V32B,1", 14400},
    {"V32bis_V32", "AT+MS=V32B,1", "AT+MS=V32,0", 9600},
    {"V32bis_V22", "AT+MS=V32B,1", "AT+MS=V22,0", 1200},
    {"V32bis_V22bis", "AT+MS=V32B,1", "AT+MS=V22B,0", 2400},
    {"V32bis_V23", "AT+MS=V32B,1", "AT+MS=V23C,0", 1200, 75},
    {"V32bis_V21", "AT+MS=V32B,1", "AT+MS=V21,0", 300},
    {"V32bis_Bell212", "AT+MS=V32B,1", "AT+MS=BELL212,0", 1200},
    {"V32bis_Bell103", "AT+MS=V32B,1", "AT+MS=BELL103,0", 300},
};

// Makes the call, from `one` unless `swapped`, and sends data both ways.
inline testing::AssertionResult meet(const Meeting& meeting, bool swapped, const rig::LineSettings& line = default_line,
                                     u64 seed = 1) {
    Call call(line, "AT\\N0", seed);
    (swapped ? call.b : call.a).command(meeting.one);
    (swapped ? call.a : call.b).command(meeting.other);
    const std::string result = call.dial();
    if (result != "CONNECT " + std::to_string(meeting.caller_bps) ||
        call.answer != "CONNECT " + std::to_string(meeting.answerer_bps)) {
        return testing::AssertionFailure() << "the caller got " << result << " and the answerer " << call.answer;
    }
    return call.carries_both_ways(random_bytes(meeting.answerer_bps / 5, seed));
}

}  // namespace test
