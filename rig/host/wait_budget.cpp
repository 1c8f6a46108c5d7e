/*
 * Keeps a list of recent waits, each reduced by its free part, and derives from their sum how long
 * the next may last.
 */
#include "rig/host/wait_budget.h"

#include <algorithm>

namespace rig {

std::chrono::milliseconds WaitBudget::limit(std::chrono::milliseconds longest, Clock::time_point now) {
    // With 50 ms free and 1 s at most, a debt of 1.2 s still leaves 50 ms, never a negative wait.
    const auto left = std::max(Clock::duration{}, most_ - owed(now)) + free_wait_;
    // Rounded up, so that a remainder below 1 ms does not become no wait at all.
    return std::min(longest, std::chrono::ceil<std::chrono::milliseconds>(left));
}

bool WaitBudget::charge(Clock::duration wait, Clock::time_point now) {
    // The shared total counts the whole wait, its free part included.
    waited_ += wait;
    if (wait > free_wait_) debts_.push_back({now, wait - free_wait_});
    return spent(now);
}

WaitBudget::Clock::duration WaitBudget::owed(Clock::time_point now) {
    while (!debts_.empty() && debts_.front().at < now - window_) debts_.pop_front();
    Clock::duration sum{};
    for (const Debt& debt : debts_) sum += debt.amount;
    return sum;
}

}  // namespace rig
