#pragma once

#include "Platform/DragWatch/DragWatch.h"

#include <QObject>

#include <memory>
#include <optional>

class QTimer;
union _XEvent;

namespace quillmar::Platform {
namespace X11 {
class Connection;
}

/// Drags on an X11 desktop. A drag source takes the XdndSelection when its drag
/// begins (the fixes extension tells every owner change: the change count) and
/// names its content types in XdndTypeList on its window, or answers a TARGETS
/// conversion of the selection. Mouse events come from the input extension's raw
/// events, which reach every client that asks, also while a drag source holds the
/// pointer grabbed. Pointers moved by warping (some input tools do that) bring no
/// raw motion, so while the left button is down and someone follows drags the
/// pointer is also polled. It keeps a connection of its own. Main thread.
class HostDragWatch : public QObject, public DragWatch {
    Q_OBJECT
public:
    /// Null without an X display, the fixes extension or version 2.1 of the
    /// input extension.
    static std::shared_ptr<HostDragWatch> open();
    ~HostDragWatch() override;

    bool isAvailable() const override { return true; }
    int addMonitor(Kinds kinds, Handler handler) override;
    void removeMonitor(int id) override;
    int changeCount() override;
    QStringList types() override;
    bool isLeftButtonDown() override;
    QPoint pointer() override;

private:
    HostDragWatch(std::shared_ptr<X11::Connection> connection, int xiOpcode, int fixesEventBase);
    void select();
    void handle(const _XEvent& event);
    void motion();
    /// The pointer and whether the left button is down, in one round trip.
    std::optional<std::pair<QPoint, bool>> query();
    QStringList convertTargets();

    std::shared_ptr<X11::Connection> m_connection;
    int m_xiOpcode;
    int m_fixesEventBase;
    int m_handlerId = 0;
    unsigned long m_window = 0;  ///< ours, unmapped: receives selection conversions
    DragWatchMonitors m_monitors;
    Kinds m_selected;
    int m_changeCount = 0;
    bool m_leftDown = false;
    bool m_motionQueued = false;
    QPoint m_lastPointer;
    QTimer* m_poll = nullptr;
    // The types of one drag are read once.
    int m_typesCount = -1;
    QStringList m_types;
};

}  // namespace quillmar::Platform
