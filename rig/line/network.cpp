/*
 * Moves the network's clock forward in steps, waking attached equipment in order of time. Steps
 * also end where a burst or drop-out ends, since disturbances are judged once, at a step's start.
 */
#include "rig/line/network.h"

#include <algorithm>

namespace rig {
namespace {

// Timed events (cadences, bursts, hook timing) are looked at between steps.
constexpr Ticks longest_step = from_ms(5);

}  // namespace

void Jack::set_hook(bool off_hook, Ticks when) {
    network.advance_to(when);
    off_hook_ = off_hook;
    network.hook_set(*this);
}

void Network::advance_to(Ticks time) {
    while (now_ < time) {
        const auto first = std::ranges::min_element(attached_, {}, &Clocked::next_wake);
        Clocked* due = first != attached_.end() && (*first)->next_wake() <= time ? *first : nullptr;
        carry_to(due ? due->next_wake() : time);
        // `wake` must move its `next_wake` on: one left in the past would be picked again without
        // the clock advancing.
        if (due) due->wake();
    }
}

void Network::carry_to(Ticks time) {
    while (now_ < time) {
        Ticks until = std::min(time, now_ + longest_step);
        for (const Ticks edge : {burst_end_, drop_out_end_})
            if (edge > now_) until = std::min(until, edge);
        // Rounded up to take in every sample that starts before `until`: at 126 ticks a sample,
        // 127 gives 2, and a following step to 130 carries none.
        const LineIndex end = (until + ticks_per_line_sample - 1) / ticks_per_line_sample;
        carry(carried_, static_cast<int>(end - carried_));
        carried_ = end;
        now_ = until;
    }
}

void Network::noise_burst(double dbm, Ticks duration) {
    burst_dbm_ = dbm;
    burst_end_ = now_ + duration;
}

LineSettings Network::disturbed(LineSettings steady) const {
    if (now_ < burst_end_) steady.noise_dbm = std::max(steady.noise_dbm, burst_dbm_);
    if (now_ < drop_out_end_) steady.cut = true;
    return steady;
}

}  // namespace rig
