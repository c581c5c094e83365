#pragma once

#include "Platform/Events/Events.h"

#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace quillmar {

/// A named thread with its own event loop that hosts event taps; other threads post
/// work onto it. Owned and driven from one thread (the main thread in every use).
/// Destruction stops a running thread.
class TapThread {
public:
    explicit TapThread(QString name);
    ~TapThread();
    TapThread(const TapThread&) = delete;
    TapThread& operator=(const TapThread&) = delete;

    const QString& name() const { return m_name; }
    bool isRunning() const { return m_thread != nullptr; }
    /// The running thread, or null.
    QThread* thread() const;

    /// Starts the thread when it is not running; returns once its loop accepts work.
    void start();
    /// Runs `work` on the thread. With `wait`, blocks until it has run (called on the
    /// thread itself it runs at once rather than waiting forever). Dropped when the
    /// thread is not running.
    void perform(bool wait, std::function<void()> work);
    /// Stops the loop and joins the thread; a later `start()` makes a new one.
    void stop();

private:
    class Loop;
    QString m_name;
    std::unique_ptr<Loop> m_thread;
};

/// A one-shot timer on the thread that created it, re-armed by moving its single
/// timer; each `schedule` gives at most one call of the handler.
class RunLoopAlarm {
public:
    explicit RunLoopAlarm(std::function<void()> handler);
    ~RunLoopAlarm();
    RunLoopAlarm(const RunLoopAlarm&) = delete;
    RunLoopAlarm& operator=(const RunLoopAlarm&) = delete;

    /// Fires after `seconds` (a negative delay counts as 0), replacing any pending fire.
    void schedule(double seconds);
    void cancel();
    bool isArmed() const;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_handler;
};

/// One created event tap: its port (hooked to the run loop of the thread that
/// installed it) and the mask it was created with. Installing and removing run on the
/// tap thread.
struct InstalledTap {
    std::shared_ptr<Platform::TapPort> port;
    uint64_t mask = 0;

    /// Creates, hooks up and enables a tap; null when the system refuses it.
    static std::unique_ptr<InstalledTap> install(Platform::Events& events, Platform::TapLocation location,
                                                 Platform::TapPlacement placement,
                                                 Platform::TapOptions options, uint64_t mask,
                                                 Platform::TapCallback callback);
    /// Takes the tap out of service.
    void remove();
};

}  // namespace quillmar
