// Finds the escape sequence in the host's data. Three escape characters between two guard times are an escape at once.
// Without the first guard time, or with more characters inside the second, they are left to the time-independent
// escape (TIES) to judge; so the two never answer the same sequence.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

class EscapeDetector {
public:
    enum class Finding : u8 { nothing, ties_after_this, ties_from_this };

    constexpr void configure(u8 escape_char, u8 guard_time_20ms) {
        esc_chr_ = escape_char;
        guard_ticks_ = 2 * guard_time_20ms;
    }

    constexpr void restart() { count_ = quiet_ticks_ = 0; }

    constexpr Finding receive(u8 byte) {
        const bool after_silence = guard_ticks_ > 0 && quiet_ticks_ >= guard_ticks_;
        const bool interrupts_guard = awaiting_trailing_guard();
        quiet_ticks_ = 0;

        if (byte != esc_chr_ || esc_chr_ > highest_escape_char) {
            count_ = 0;
        } else if (count_ == 0 || after_silence) {
            count_ = 1;
            lead_guard_ = after_silence;
        } else if (count_ <= sequence_length) {
            ++count_;
        }

        if (interrupts_guard) return Finding::ties_from_this;
        return count_ == sequence_length && !lead_guard_ ? Finding::ties_after_this : Finding::nothing;
    }

    // Every 10 ms in which the host has had nothing to say. True: that was an escape.
    constexpr bool tick() {
        if (quiet_ticks_ < guard_ticks_) ++quiet_ticks_;
        if (quiet_ticks_ < guard_ticks_ || !awaiting_trailing_guard()) return false;
        count_ = 0;
        return true;
    }

private:
    static constexpr int sequence_length = 3;
    static constexpr u8 highest_escape_char = 127;  // S2 above this turns escapes off

    constexpr bool awaiting_trailing_guard() const { return count_ == sequence_length && lead_guard_; }

    u8 esc_chr_ = '+';
    int guard_ticks_ = 0;
    int quiet_ticks_ = 0;
    int count_ = 0;
    bool lead_guard_ = false;
};

}  // namespace k41::controller
