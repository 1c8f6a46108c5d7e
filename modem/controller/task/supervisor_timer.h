// A count-down in 10 ms ticks that remembers having run out until it is stopped or started again.
#pragma once

#include "modem/common/duration.h"

namespace k41::controller {

class SupervisorTimer {
public:
    void start(Duration time) { count_ = static_cast<u16>(ticks(time) + 1); }
    void load(u16 count) { count_ = count; }  // as it stands: it runs out after count - 1 ticks
    void stop() { count_ = 0; }
    bool expired() const { return count_ == 1; }

    // Starts the timer if it is stopped, and tells whether it has run out.
    bool has_lasted(Duration time) {
        if (count_ == 0) start(time);
        return expired();
    }

    void tick() {
        if (count_ > 1) --count_;
    }

private:
    u16 count_ = 0;
};

// For the plain count-downs, which stop at 0.
inline void count_down(u16& timer) {
    if (timer != 0) --timer;
}

}  // namespace k41::controller
