// Processor time of the calling thread, for tests that compare how a
// routine's time grows: other programs on a busy machine do not count.
#pragma once

#include <ctime>

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
