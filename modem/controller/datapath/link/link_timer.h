// The timers of the error-control protocols, which tick every 100 ms, and the rates that their values depend on.
#pragma once

#include <algorithm>

#include "modem/common/duration.h"

namespace k41::controller {

inline constexpr Duration link_tick = 100_ms;

// Never early: the first tick may come at once, so it does not count.
class LinkTimer {
public:
    constexpr void start(Duration time) { ticks_left_ = static_cast<i32>(time / link_tick) + 1; }
    constexpr void stop() { ticks_left_ = stopped; }
    constexpr bool running() const { return ticks_left_ > 0; }
    constexpr bool expired() const { return ticks_left_ == 0; }

    constexpr void tick() {
        if (running()) --ticks_left_;
    }

    // True once for each expiry.
    constexpr bool take_expiry() {
        if (!expired()) return false;
        stop();
        return true;
    }

private:
    static constexpr i32 stopped = -1;
    i32 ticks_left_ = stopped;
};

struct LinkRates {
    u32 transmit = 0;  // bit/s
    u32 receive = 0;

    // The mean of a column over the two directions. Rows are in order of `up_to`, and the last takes every rate.
    template <class Row, std::size_t rows>
    constexpr int mean(const Row (&table)[rows], u16 Row::*column) const {
        const auto at = [&](u32 rate) {
            return std::find_if(table, table + rows - 1, [&](const Row& row) { return rate <= row.up_to; })->*column;
        };
        return (at(transmit) + at(receive)) / 2;
    }
};

}  // namespace k41::controller
