// What a fuzzer is made of: its entry point, and a reader that cuts its input into values.
//
//     FUZZ(input) {
//         while (!input.empty()) receive_frame(input.bytes(input.byte()));
//     }
//
// A failed EXPECT counts as a crash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "modem/common/types.h"

namespace fuzz {

// Gives zeros once it has run out.
class Input {
public:
    explicit Input(std::span<const u8> data) : rest_(data) {}

    bool empty() const { return rest_.empty(); }
    u8 byte() { return empty() ? 0 : bytes(1)[0]; }

    u16 word() {
        const u8 low = byte();
        return static_cast<u16>(low | byte() << 8);
    }

    // At most `count`.
    std::span<const u8> bytes(std::size_t count) {
        const auto taken = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    // Up to the next `stop`, which is skipped.
    std::string_view text_until(u8 stop) {
        const auto taken = bytes(std::ranges::find(rest_, stop) - rest_.begin());
        byte();
        return {reinterpret_cast<const char*>(taken.data()), taken.size()};
    }

    const auto& one_of(const auto& choices) { return choices[byte() % std::size(choices)]; }

private:
    std::span<const u8> rest_;
};

}  // namespace fuzz

#define FUZZ(input)                                                           \
    static void fuzz_one(fuzz::Input& input);                                 \
    extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) { \
        GTEST_FLAG_SET(break_on_failure, true);                               \
        fuzz::Input reader({data, size});                                     \
        fuzz_one(reader);                                                     \
        return 0;                                                             \
    }                                                                         \
    static void fuzz_one(fuzz::Input& input)
