// Paces the rig's clock to real time. Time lost to a stall is not made up in a rush, so on a machine too busy for the
// modems their clock falls behind, and the programs on the ttys, which time out in real time, see a slow line. The
// pacer counts what is lost, by its cause, and says so once a cause comes to `noticeable_lag`.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds longest_catch_up{50};
    static constexpr std::chrono::milliseconds noticeable_lag{250};
    // A busy machine loses time over many steps; one step that takes this long, with k41 neither stopped nor
    // waiting, is more likely a suspended system or a jump of the clock that the pacer reads.
    static constexpr std::chrono::seconds clock_jump{2};

    // `step` is the line time of one step, `speed` the multiple of real time.
    Pacer(std::chrono::duration<double> step, double speed, Clock::time_point start)
        : period_(std::chrono::duration_cast<Clock::duration>(step / speed)), due_(start), last_(start) {}

    // When the next step is due, seen at `now`. In the step just made the clock stood `held` waiting for a process
    // that owed it an answer, and `stopped` says that k41 was stopped and continued since the step before.
    Clock::time_point next(Clock::time_point now, Clock::duration held = {}, bool stopped = false) {
        const Clock::duration gap = now - std::exchange(last_, now);
        due_ += period_;
        if (const Clock::time_point earliest = now - longest_catch_up; due_ < earliest) {
            Clock::duration lost = earliest - due_;
            behind_ += lost;
            due_ = earliest;
            const Clock::duration waited = std::min(lost, held);
            unreported_[waiting] += waited;
            lost -= waited;
            if (stopped) {
                unreported_[paused] += lost;
            } else if (gap - held >= clock_jump) {
                unreported_[jumped] += lost;
                jump_ = gap - held;
            } else {
                unreported_[busy] += lost;
            }
        }
        return due_;
    }

    // A line for the log once one cause has lost `noticeable_lag` since its last line; one cause a call.
    std::optional<std::string> report() {
        for (int cause = 0; cause < causes; ++cause) {
            if (unreported_[cause] < noticeable_lag) continue;
            unreported_[cause] = {};
            char text[200];
            const double behind = std::chrono::duration<double>(behind_).count();
            const double jump = std::chrono::duration<double>(jump_).count();
            std::snprintf(text, sizeof text, words[cause], behind, jump);
            return text;
        }
        return std::nullopt;
    }

private:
    enum Cause { busy, waiting, paused, jumped, causes };
    static constexpr std::array<const char*, causes> words = {
        "k41: the modems' clock is %.1f s behind real time: the machine is too busy",
        "k41: the modems' clock is %.1f s behind real time: it stood waiting for a persistence process or an "
        "outside-line client that was slow to answer",
        "k41: the modems' clock is %.1f s behind real time: k41 was stopped",
        "k41: the modems' clock is %.1f s behind real time: %.1f s passed in one step, as when the system is "
        "suspended or its monotonic clock jumps",
    };

    Clock::duration period_;
    Clock::time_point due_, last_;
    std::array<Clock::duration, causes> unreported_{};
    Clock::duration behind_{}, jump_{};
};
