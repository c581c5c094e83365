#pragma once

#include "Platform/WindowServer/WindowServer.h"

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <memory>
#include <optional>

struct _XDisplay;
union _XEvent;

namespace quillmar::Platform {
namespace X11 {
class Connection;
}

/// Pointer events for window dragging on X11. An X client cannot filter other
/// programs' input, but it can do what window managers do: grab the buttons on the
/// root window for the configured modifier chords (a grabbed press comes to us
/// first, and we replay it to the application when we do not want it), and watch
/// the raw pointer events of every other drag without taking them. Main thread.
class HostDragInput : public QObject, public DragInput {
    Q_OBJECT
public:
    /// Null without an X display or without the input extension.
    static std::shared_ptr<HostDragInput> open();
    ~HostDragInput() override;

    bool isAvailable() override { return true; }
    void configure(std::vector<uint64_t> chords, bool observe, Handler handler) override;
    void replay(const EventRef& press, const EventRef& release) override;

private:
    HostDragInput(std::shared_ptr<X11::Connection> connection, int xiOpcode);
    void handle(const _XEvent& event);
    void grab(bool on);
    EventRef makeEvent(uint32_t type, double x, double y, unsigned int state, int button);
    double mainHeight() const;

    std::shared_ptr<X11::Connection> m_connection;
    _XDisplay* m_display;
    unsigned long m_root;
    int m_handlerId = 0;
    int m_xiOpcode;
    unsigned int m_numLock = 0;
    std::vector<uint64_t> m_chords;
    bool m_observe = false;
    Handler m_handler;
    // While a grabbed press is kept, its drags and release come through the grab.
    bool m_grabActive = false;
    int m_grabButton = 0;
    // A watched left drag (not grabbed). Moves of a warped pointer (input synthesis
    // tools, remote desktops) bring no raw motion, so the pointer is also polled.
    bool m_leftDown = false;
    QPoint m_lastPointer;
    QTimer* m_poll = nullptr;
    void pollPointer();

    // The window manager moves a dragged window when it has handled the pointer's
    // motion, a moment after we see it. A drag step is passed on once the window
    // manager has answered a request sent after that motion, so the window's
    // geometry read then already follows the pointer.
    struct DragStep {
        QPoint pointer;
        unsigned int state = 0;
    };
    void dragStep(QPoint pointer, unsigned int state);
    void deliver(const DragStep& step);
    void requestSync();
    void synced();
    void flushDragSteps();
    unsigned long m_syncWindow = 0;
    bool m_wmAnswers = false;
    int m_syncMisses = 0;
    std::optional<DragStep> m_syncing;  // sent, waiting for the window manager
    std::optional<DragStep> m_waiting;  // came meanwhile, sent after the answer
    QTimer* m_syncTimeout = nullptr;
};

}  // namespace quillmar::Platform
