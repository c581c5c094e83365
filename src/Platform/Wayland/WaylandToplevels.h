#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace quillmar::Platform {

/// The windows of a Wayland desktop whose compositor lists them to other programs
/// (zwlr_foreign_toplevel_manager_v1, wlroots desktops): each window's app id, title and
/// states, and requests to bring one forward, minimise it or close it as its close button
/// would. The protocol names no process. Runs on a connection of its own, dispatched on the
/// thread that opened it.
class WaylandToplevels : public QObject {
    Q_OBJECT
public:
    /// One window as the compositor last described it.
    struct Toplevel {
        uint64_t id = 0;  ///< ours, counted from 1, never reused
        QString appId;
        QString title;
        bool activated = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        bool operator==(const Toplevel&) const = default;
    };

    /// Null without a Wayland display or without the protocol; `display` names another
    /// display than WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandToplevels> open(const QByteArray& display = {});
    ~WaylandToplevels() override;

    /// The windows, in the order the compositor announced them (each once its first
    /// description is complete).
    const std::vector<Toplevel>& toplevels() const { return m_toplevels; }

    /// Requests to the compositor, false when the window is gone (or the desktop is).
    virtual bool activate(uint64_t id);
    virtual bool setMinimized(uint64_t id, bool minimized);
    virtual bool close(uint64_t id);
    /// Whether the compositor still answers.
    virtual bool isConnected() const;

Q_SIGNALS:
    /// A window came, went or changed its title, app id or states.
    void changed();

public:
    struct State;

protected:
    /// A list without a compositor behind it, kept by a subclass.
    WaylandToplevels();
    /// Replaces the list and announces the change.
    void setToplevels(std::vector<Toplevel> toplevels);

private:
    explicit WaylandToplevels(std::unique_ptr<State> state);
    void dispatch();
    /// Copies the compositor's finished descriptions into the list; whether it changed.
    bool publish();

    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Toplevel> m_toplevels;
};

}  // namespace quillmar::Platform
