/*
 * Sets up a desk whose modem calls a simulated digital server, with the server's steps added to
 * the desk's trace. A test connects first and then checks echoed data or waits for a server phase.
 */
#include "tests/support/server_call.h"

namespace test {

ServerCall::ServerCall(const rig::ServerOptions& options, std::string_view setting, u64 seed)
    : Desk(default_line, seed), server(exchange, rig::server_number, options) {
    server.options.trace = [this](std::string_view step) { trace.add("server: " + std::string(step)); };
    if (!setting.empty()) {
        EXPECT_EQ(a.command(setting), "OK");
    }
}

testing::AssertionResult ServerCall::connects() {
    const Duration start = now();
    a.send("ATDT300\r");
    result = a.result();
    // Set for a failed call too, where it is the time until the failure was reported.
    time_to_connect = now() - start;
    return result.starts_with("CONNECT") ? testing::AssertionSuccess()
                                         : testing::AssertionFailure() << '"' << result << '"';
}

testing::AssertionResult ServerCall::echoes(const std::string& bytes) {
    a.send(bytes);
    return receives(a, bytes);
}

testing::AssertionResult ServerCall::reaches(rig::ServerStatus::Phase phase, Duration limit) {
    // The phase is looked at every 10 ms, so one that comes and goes between two looks is missed.
    for (const Duration end = now() + limit; status().phase != phase; wait(10_ms))
        if (now() >= end)
            return testing::AssertionFailure() << "the server is in phase " << static_cast<int>(status().phase);
    return testing::AssertionSuccess();
}

}  // namespace test
