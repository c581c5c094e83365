#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <map>
#include <memory>

class QWidget;
struct wl_display;
struct wl_event_queue;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

namespace quillmar::Platform {

/// Keeps a Wayland desktop from going idle through its compositor's idle-inhibit protocol
/// (zwp_idle_inhibit_manager_v1). The protocol ties an inhibitor to a surface and honours it
/// while that surface shows, so while held every visible window of ours carries one, and a
/// window shown meanwhile gets one too. So that the hold outlasts them all (the item may sit in
/// a tray, with nothing of ours on the screen), a layer surface of a single clear pixel shows
/// while it is held and carries one too.
class WaylandIdleInhibit : public QObject {
public:
    /// On the Wayland platform with a compositor that offers the protocol; null elsewhere.
    static std::unique_ptr<WaylandIdleInhibit> open();
    ~WaylandIdleInhibit() override;

    /// Starts (or counts another) hold; false when no surface of ours shows nor can be shown
    /// to carry an inhibitor, so that nothing would be inhibited now.
    bool hold();
    void release();
    /// How many surfaces (Qt's windows and our layer surfaces) carry an inhibitor now.
    int inhibitedSurfaces() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WaylandIdleInhibit(wl_display* display, wl_event_queue* queue, zwp_idle_inhibit_manager_v1* manager);
    void inhibit(QWindow* window);
    void uninhibit(QWindow* window);
    void clear();
    /// Shows the clear pixel that carries an inhibitor while held.
    void showAnchor();

    wl_display* m_display;
    wl_event_queue* m_queue;
    zwp_idle_inhibit_manager_v1* m_manager;
    int m_holds = 0;
    std::map<QWindow*, zwp_idle_inhibitor_v1*> m_inhibitors;
    std::unique_ptr<QWidget> m_anchor;
};

}  // namespace quillmar::Platform
