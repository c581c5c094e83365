#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace quillmar {

/// Where a service gets its timers, so that tests can drive minutes of polling
/// without waiting for them. The default runs on Qt timers of the calling thread.
class TimerSource {
public:
    /// A running repeating timer; destroying it stops the timer.
    class Handle {
    public:
        virtual ~Handle() = default;
    };

    virtual ~TimerSource() = default;
    /// Calls `tick` every `intervalMs` until the handle is destroyed.
    virtual std::unique_ptr<Handle> repeating(int intervalMs, std::function<void()> tick) = 0;
    /// Calls `fn` once after `delayMs`, unless `context` is gone by then.
    virtual void singleShot(int delayMs, QObject* context, std::function<void()> fn) = 0;

    /// Qt timers (coarse, as polling needs no precision).
    static TimerSource& qt();
};

}  // namespace quillmar
