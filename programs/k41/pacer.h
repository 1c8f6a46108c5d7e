// Paces the rig's clock to real time. Time lost to a stall is not made up in a rush, so on a machine too busy for the
// modems their clock falls behind, and the programs on the ttys, which time out in real time, see a slow line. The
// pacer counts what is lost and says so once it comes to `noticeable_lag`.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds longest_catch_up{50};
    static constexpr std::chrono::milliseconds noticeable_lag{250};

    // `step` is the line time of one step, `speed` the multiple of real time.
    Pacer(std::chrono::duration<double> step, double speed, Clock::time_point start)
        : period_(std::chrono::duration_cast<Clock::duration>(step / speed)), due_(start) {}

    // When the next step is due, seen at `now`.
    Clock::time_point next(Clock::time_point now) {
        due_ += period_;
        if (const Clock::time_point earliest = now - longest_catch_up; due_ < earliest) {
            unreported_ += earliest - due_;
            behind_ += earliest - due_;
            due_ = earliest;
        }
        return due_;
    }

    // A line for the log once the clock has lost `noticeable_lag` since the last one.
    std::optional<std::string> report() {
        if (unreported_ < noticeable_lag) return std::nullopt;
        unreported_ = {};
        char text[120];
        std::snprintf(text, sizeof text, "k41: the modems' clock is %.1f s behind real time: the machine is too busy",
                      std::chrono::duration<double>(behind_).count());
        return text;
    }

private:
    Clock::duration period_;
    Clock::time_point due_;
    Clock::duration unreported_{}, behind_{};
};
