// Processor time of the calling thread, for benchmarks that time the rig or a receiver on it.
#pragma once

#include <ctime>

// Unlike the time on the wall, it does not count the moments when a busy machine gives the processor to others.
inline double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
