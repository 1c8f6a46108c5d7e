/*
 * Stamps events with the rig's clock and holds the latest 250, which the destructor prints only if
 * the running test has recorded new results since the trace was made; in live mode each event goes
 * to stderr at once instead.
 */
#include "tests/support/trace.h"

#include <gtest/gtest.h>

namespace test {
namespace {

constexpr std::size_t lines_kept = 250;

int failures_so_far() {
    // Outside a running test there is no current test, and the count is 0.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return test ? test->result()->total_part_count() : 0;
}

}  // namespace

Trace::Trace(const rig::Clock& clock, u64 seed)
    : clock_(clock), seed_(seed), live_(std::getenv("K41_TRACE")), failures_at_start_(failures_so_far()) {}

Trace::~Trace() {
    if (live_ || failures_so_far() == failures_at_start_) return;
    std::printf("---- seed %llu\n", static_cast<unsigned long long>(seed_));
    for (const std::string& line : lines_) std::puts(line.c_str());
}

void Trace::add(const std::string& event) {
    char time[32];
    std::snprintf(time, sizeof time, "%9.3f  ", rig::to_seconds(clock_.now()));
    lines_.push_back(time + event);
    if (live_) std::fprintf(stderr, "%s\n", lines_.back().c_str());
    if (lines_.size() > lines_kept) lines_.pop_front();
}

std::string printable(std::string_view bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        char escape[8];
        // `byte` is unsigned, so 0x80 is written as \x80, without the leading Fs of a
        // sign-extended value.
        std::snprintf(escape, sizeof escape, byte >= ' ' && byte < 0x7F ? "%c" : "\\x%02X", byte);
        text += byte == '\r' ? "\\r" : byte == '\n' ? "\\n" : escape;
    }
    return text;
}

}  // namespace test
