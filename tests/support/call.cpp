/*
 * Sets up one or two modems on a simulated exchange and drives them through their terminals:
 * dialling, answering, exchanging data and hanging up. Waiting runs the rig's clock, and a seed
 * fixes the random parts. What went wrong comes back as a result string or an assertion result for
 * the test to judge.
 */
#include "tests/support/call.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace test {

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

Desk::Desk(const rig::LineSettings& line, u64 seed, const ModemOptions& options)
    : Rig(line, seed), trace(clock, seed), a(*this, trace, options, seed) {}

// This body runs before the members and the rig are destroyed, so the trace can still take the
// transcript.
Desk::~Desk() { trace.add("the exchange saw:\n" + exchange.transcript()); }

Call::Call(const rig::LineSettings& line, std::string_view setting, u64 seed, const ModemOptions& for_a,
           const ModemOptions& for_b)
    : Desk(line, seed, for_a), b(*this, trace, for_b, seed) {
    // Each seed also gets its own phase between the exchange's cadences and the modems' blocks.
    wait(Duration{static_cast<i64>(std::mt19937_64(seed)() % 50'000)});
    if (setting.empty()) return;
    for (Terminal* end : {&a, &b}) {
        const std::string reply = end->command(setting);
        EXPECT_TRUE(reply.ends_with("OK")) << setting << " got " << reply;
    }
}

std::string Call::dial(std::string_view command) {
    // Clears what an earlier call left, so that its RING is not taken for this one's.
    a.take_input();
    b.take_input();
    answer.clear();
    a.send(std::string(command) + '\r');
    // Without a ring there is nothing to answer: `answer` stays empty and the caller's own result
    // tells why.
    if (!b.wait_for("RING\r\n", 30_s)) return a.result();
    b.send("ATA\r");
    std::string result = a.result();
    answer = b.result();
    return result;
}

AssertionResult Call::carries_both_ways(const std::string& bytes) {
    // Reversing gives the two directions different data, and still leaves no three plus signs in a
    // row if `bytes` had none.
    const std::string reversed(bytes.rbegin(), bytes.rend());
    a.send(bytes);
    b.send(reversed);
    // Both directions are read to the end even if the first fails, and that first failure is the
    // one reported.
    const AssertionResult forth = receives(b, bytes);
    const AssertionResult back = receives(a, reversed);
    return forth ? back : forth;
}

AssertionResult Call::hang_up() {
    if (const std::string result = a.escape(); result != "OK") return AssertionFailure() << "the escape got " << result;
    if (const std::string result = a.command("ATH"); result != "OK") return AssertionFailure() << "ATH got " << result;
    if (!b.wait_for("NO CARRIER\r\n", 90_s)) return AssertionFailure() << "the answerer kept its carrier";
    return AssertionSuccess();
}

AssertionResult receives(Terminal& terminal, const std::string& expected, Duration patience) {
    rig::Clock& clock = terminal.modem.machine.clock;
    while (terminal.input.size() < expected.size()) {
        const std::size_t before = terminal.input.size();
        // The patience starts afresh whenever something arrives, so it limits a silence and not
        // the whole transfer.
        if (!clock.run_until([&] { return terminal.input.size() > before; }, patience)) break;
    }
    const std::string got = terminal.receive(expected.size(), {});
    if (got == expected) return AssertionSuccess();
    // If `got` is merely cut short, this is its length: "ab" for "abcd" gives 2.
    const std::size_t at = std::ranges::mismatch(got, expected).in1 - got.begin();
    return AssertionFailure() << terminal.number << " got " << got.size() << " of " << expected.size()
                              << " bytes; from byte " << at << " \"" << printable(got.substr(at, 16)) << "\" for \""
                              << printable(expected.substr(at, 16)) << '"';
}

std::string random_bytes(std::size_t count, u64 seed) {
    std::mt19937_64 random(seed);
    std::string bytes;
    while (bytes.size() < count) {
        bytes += static_cast<char>(random());
        // Three plus signs could act as the modem's escape sequence. Dropping the third makes the
        // loop draw another byte, so the length still comes out as `count`.
        if (bytes.ends_with("+++")) bytes.pop_back();
    }
    return bytes;
}

std::string all_byte_values() {
    std::string bytes(256, 0);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

}  // namespace test
