#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>

#include <optional>

namespace quillmar::Platform {

/// Converts between Qt's global coordinates (origin top left, y down) and the
/// coordinates feature logic works in (origin bottom left of the primary screen,
/// y up, so the top of a frame is its larger y). The flip is its own inverse.
inline QRectF flipped(const QRectF& rect) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? primary->geometry().height() : 0.0;
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

/// The part of the screen under the pointer that panels and docks leave free, in Qt's global
/// coordinates: where a window of ours is placed. (The window server's screens count the X
/// server's pixels, which are not Qt's on a screen drawn at a larger scale.)
inline QRect availableGeometryUnderPointer() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

/// The visible frame (feature coordinates, y up) of Qt's screen under `point` (feature
/// coordinates), else of the primary screen; none only when there is no screen.
inline std::optional<QRectF> visibleFrameAt(QPointF point) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (flipped(screen->geometry()).contains(point)) return flipped(screen->availableGeometry());
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return flipped(primary->availableGeometry());
    return std::nullopt;
}

/// The mouse pointer in feature coordinates (y up).
inline QPointF pointerLocation() { return flipped(QRectF(QCursor::pos(), QSizeF(0, 0))).topLeft(); }

}  // namespace quillmar::Platform
