// Whole modems on the rig, driven from their ttys.
//
//     Call call(default_line, "AT+MS=V32B");
//     EXPECT_EQ(call.dial(), "CONNECT 14400");
//     EXPECT_TRUE(call.carries_both_ways(random_bytes(2000)));
#pragma once

#include <gtest/gtest.h>

#include "tests/support/terminal.h"

namespace test {

using rig::default_line;

// The default line's loss, noise, delay and echoes without its band and its dose of distortion: for what these would
// hide, such as V.34's data on bare pumps, which the distortion makes err at the rate it holds.
inline constexpr rig::LineSettings undistorted_line{.band = {}, .jitter = {}, .harmonics = {}, .clicks = {}};

// A line's own impairments on the undistorted line: the default's band, unless it sets one, and dose left out.
inline rig::LineSettings undistorted(rig::LineSettings line) {
    if (line.band == default_line.band) line.band = {};
    line.jitter = {};
    line.harmonics = {};
    line.clicks = {};
    return line;
}

// One modem, number 101, with nobody to call unless the test adds a subscriber to the exchange.
class Desk : public rig::Rig {
public:
    explicit Desk(const rig::LineSettings& line = default_line, u64 seed = 1, const ModemOptions& options = {});
    ~Desk();

    void wait(Duration time) { clock.run_for(time); }
    Duration now() const { return rig::to_duration(clock.now()); }

    Trace trace;
    Terminal a;
};

// Two modems: `a` (101) calls and `b` (102) answers.
class Call : public Desk {
public:
    // Both get `setting`, unless it is empty, and must accept it.
    explicit Call(const rig::LineSettings& line = default_line, std::string_view setting = "", u64 seed = 1,
                  const ModemOptions& for_a = {}, const ModemOptions& for_b = {});

    // Dials, answers at the first ring, and waits for both results. Returns the caller's.
    std::string dial(std::string_view command = "ATDT102");

    // Sends `bytes` from `a` and their reverse from `b`, at once. Gives up when nothing has arrived for 30 s.
    testing::AssertionResult carries_both_ways(const std::string& bytes);

    // `a` escapes and hangs up, and `b` must lose its carrier.
    testing::AssertionResult hang_up();

    Terminal b;
    std::string answer;  // the answerer's result
};

// Waits as long as bytes keep coming, then takes as many as `expected` has and compares.
testing::AssertionResult receives(Terminal& terminal, const std::string& expected, Duration patience = 30_s);

// Never has three plus signs in a row.
std::string random_bytes(std::size_t count, u64 seed = 1);
std::string all_byte_values();

}  // namespace test
