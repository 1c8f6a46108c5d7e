// What a process that the clock waits for may cost in real time. The clock stands still while such a process owes it
// an answer, so a slow one would slow every modem. A wait of up to `free_wait` is not counted: at real speed a step
// of the clock leaves more than that to spare. Beyond it the process may owe `most` over any `window`; a wait is
// never let run past what is left, and once it is spent the process counts as failed.
#pragma once

#include <chrono>
#include <deque>
#include <utility>

namespace rig {

class WaitBudget {
public:
    using Clock = std::chrono::steady_clock;

    WaitBudget(Clock::duration free_wait, Clock::duration most, Clock::duration window)
        : free_wait_(free_wait), most_(most), window_(window) {}

    // How long the next wait may last: `longest`, or less when little of the budget is left.
    std::chrono::milliseconds limit(std::chrono::milliseconds longest, Clock::time_point now = Clock::now());

    // Takes note of a wait, and tells whether the budget is now spent.
    bool charge(Clock::duration wait, Clock::time_point now = Clock::now());

    bool spent(Clock::time_point now = Clock::now()) { return owed(now) >= most_; }

    // What all budgets have been charged since the last call: the time that the clock stood waiting for processes.
    static Clock::duration take_waited() { return std::exchange(waited_, {}); }

private:
    Clock::duration owed(Clock::time_point now);

    Clock::duration free_wait_, most_, window_;
    struct Debt {
        Clock::time_point at;
        Clock::duration amount;
    };
    std::deque<Debt> debts_;  // of the last window
    static inline Clock::duration waited_{};
};

}  // namespace rig
