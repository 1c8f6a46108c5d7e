// One modem and the digital server.
//
//     ServerCall call({.trunk = {.pad_db = 3}});
//     ASSERT_TRUE(call.connects());
//     EXPECT_TRUE(call.echoes(random_bytes(2000)));
#pragma once

#include "rig/server/server.h"
#include "tests/support/call.h"

namespace test {

class ServerCall : public Desk {
public:
    // The modem gets `setting`, unless it is empty, and must accept it.
    explicit ServerCall(const rig::ServerOptions& options = {}, std::string_view setting = "", u64 seed = 1);

    // Dials and waits for CONNECT.
    testing::AssertionResult connects();
    testing::AssertionResult echoes(const std::string& bytes);
    // Until the server is in this phase.
    testing::AssertionResult reaches(rig::ServerStatus::Phase phase, Duration limit = 30_s);

    const rig::ServerStatus& status() const { return server.status(); }

    rig::DigitalServer server;
    std::string result;
    Duration time_to_connect;
};

}  // namespace test
