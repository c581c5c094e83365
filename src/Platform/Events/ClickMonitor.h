#pragma once

#include <QPoint>
#include <QString>
#include <functional>

namespace quillmar::Platform {

/// Observes mouse button presses anywhere on the desktop without taking them, for
/// features that end a session when the user clicks elsewhere. Main thread.
class ClickMonitor {
public:
    /// Called with the pointer's global position (Qt's coordinates) at the press.
    using Handler = std::function<void(QPoint globalPosition)>;
    virtual ~ClickMonitor() = default;
    virtual bool isAvailable() const = 0;
    /// Why presses cannot be observed, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Reports every press from now on to `handler`, replacing an earlier one.
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

/// The simulated desktop: tests press a button with `click`.
class SimClickMonitor : public ClickMonitor {
public:
    bool isAvailable() const override { return true; }
    void start(Handler handler) override { m_handler = std::move(handler); }
    void stop() override { m_handler = nullptr; }
    bool isRunning() const override { return bool(m_handler); }
    void click(QPoint globalPosition) {
        if (auto handler = m_handler) handler(globalPosition);
    }

private:
    Handler m_handler;
};

/// Where presses elsewhere cannot be seen (no X display, a Wayland session).
class UnavailableClickMonitor : public ClickMonitor {
public:
    explicit UnavailableClickMonitor(QString reason) : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    void start(Handler) override {}
    void stop() override {}
    bool isRunning() const override { return false; }

private:
    QString m_reason;
};

}  // namespace quillmar::Platform
