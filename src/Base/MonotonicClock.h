#pragma once

#include <QElapsedTimer>

#include <time.h>

namespace quillmar {

/// Seconds on a monotonic clock that starts with the process: for grace periods
/// and "ignore read-backs for a moment" windows, which must not follow changes
/// of the wall clock.
inline double processUptime() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(clock.nsecsElapsed()) / 1e9;
}

/// Seconds since the machine started, counting sleep: the time base of process
/// start times in /proc, so a launch can be placed against input seen earlier.
inline double systemUptime() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace quillmar
