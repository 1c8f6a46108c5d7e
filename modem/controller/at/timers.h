// The ACU's clocks. The timer interrupt only counts ticks; the pass turns them into the count-downs below, all of
// which stop at 0.
#pragma once

#include <initializer_list>

#include "modem/common/types.h"

namespace k41::controller {

// In 10 ms ticks.
inline u16 timer1 = 0;  // the current step of whichever state runs
inline u16 timer2 = 0;  // since the last ring; in a test, its duration
inline u16 timer3 = 0;  // blinks the ready indicator in a test
inline u16 ATO_WatchdogTimer = 0;
inline u16 on_hk_status_timer = 0;
inline u16 cts_timer = 0;
inline u16 caller_id_timer = 0;
inline u16 time_between_reversals = 0;
inline u16 time_between_ringbursts = 0;

// In seconds.
inline u16 MOHTimer = 0;
inline u16 dtr_timer1sec = 0;  // DTR and RTS are ignored on line while it runs

inline void count_down(std::initializer_list<u16*> timers) {
    for (u16* timer : timers)
        if (*timer != 0) --*timer;
}

void acu_timer();          // timer context, every 10 ms
void process_acu_timer();  // pass context: applies the ticks counted since the last call
void init_acu_timers();

// One round of a wait inside the pass: the tty is served, time passes, and the timers run.
void process_wait();

}  // namespace k41::controller
