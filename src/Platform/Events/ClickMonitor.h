#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace quillmar::Platform {

/// Observes mouse button presses anywhere on the desktop without taking them, for
/// features that end a session when the user clicks elsewhere. Several features
/// watch at once (a launcher over another launcher, the switcher): each holds its
/// own listener, and stopping one never ends another's. Main thread.
class ClickMonitor {
public:
    /// Called with the pointer's global position (Qt's coordinates) at the press.
    using Handler = std::function<void(QPoint globalPosition)>;
    /// One subscriber's listener; 0 is none.
    using Listener = int;

    virtual ~ClickMonitor() = default;
    virtual bool isAvailable() const = 0;
    /// Why presses cannot be observed, in one sentence; empty while they can.
    virtual QString unavailableReason() const { return {}; }

    /// Reports every press from now on to `handler` until `stop` with the listener returned.
    Listener start(Handler handler) {
        if (!handler) return 0;
        // Presses made before now go to the listeners there were: the click that starts a
        // session, still on its way while another listener watches, would end it at once.
        if (!m_handlers.empty()) catchUp();
        const Listener id = ++m_lastListener;
        m_handlers.emplace(id, std::move(handler));
        if (m_handlers.size() == 1) watch(true);
        return id;
    }
    /// Ends one listener; the others go on. Unknown listeners (and 0) are ignored.
    void stop(Listener listener) {
        if (m_handlers.erase(listener) && m_handlers.empty()) watch(false);
    }
    /// Whether presses are being watched for anyone.
    bool isRunning() const { return isAvailable() && !m_handlers.empty(); }
    bool isListening(Listener listener) const { return m_handlers.contains(listener); }

protected:
    /// Starts or ends watching the desktop: on with the first listener, off after the last.
    virtual void watch(bool on) = 0;
    /// Reports now every press the desktop made before this call.
    virtual void catchUp() {}
    /// Hands a press to every listener; one may stop itself or another while being told.
    void report(QPoint globalPosition) {
        std::vector<Listener> ids;
        for (const auto& [id, handler] : m_handlers) ids.push_back(id);
        for (Listener id : ids)
            if (auto it = m_handlers.find(id); it != m_handlers.end()) {
                const Handler handler = it->second;
                handler(globalPosition);
            }
    }

private:
    std::map<Listener, Handler> m_handlers;
    Listener m_lastListener = 0;
};

/// The simulated desktop: tests press a button with `click`.
class SimClickMonitor : public ClickMonitor {
public:
    bool isAvailable() const override { return true; }
    void click(QPoint globalPosition) { report(globalPosition); }

protected:
    void watch(bool) override {}
};

/// Where presses elsewhere cannot be seen (no X display, a Wayland session).
class UnavailableClickMonitor : public ClickMonitor {
public:
    explicit UnavailableClickMonitor(QString reason) : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }

protected:
    void watch(bool) override {}

private:
    QString m_reason;
};

}  // namespace quillmar::Platform
