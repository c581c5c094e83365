#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QRectF>
#include <QScreen>

namespace quillmar::Platform {

/// Converts between Qt's global coordinates (origin top left, y down) and the
/// coordinates feature logic works in (origin bottom left of the primary screen,
/// y up, so the top of a frame is its larger y). The flip is its own inverse.
inline QRectF flipped(const QRectF& rect) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double height = primary ? primary->geometry().height() : 0.0;
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

/// The mouse pointer in feature coordinates (y up).
inline QPointF pointerLocation() { return flipped(QRectF(QCursor::pos(), QSizeF(0, 0))).topLeft(); }

}  // namespace quillmar::Platform
