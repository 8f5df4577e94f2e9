// ProcessorSeconds: user and system time of this process so far, all
// threads, for the benchmark tools that time a phase from inside.
#pragma once

#include <sys/resource.h>

inline double ProcessorSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
