#pragma once

#include <QElapsedTimer>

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

}  // namespace quillmar
