// Benchmark helper: the processor time used so far, user and system together, of the calling
// thread (RUSAGE_THREAD) or of the whole process (RUSAGE_SELF).
#pragma once

#include <sys/resource.h>

inline double CpuSeconds(int Who) {
    rusage usage{};
    getrusage(Who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
