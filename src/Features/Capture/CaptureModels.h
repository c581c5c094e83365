#pragma once

#include <QRectF>
#include <QString>

#include <array>
#include <optional>

namespace quillmar {

/// What the user is capturing; also the kind of a finished capture.
enum class CaptureMode { area, window, screen, scrolling, record, text, color };

constexpr std::array<CaptureMode, 7> allCaptureModes = {
    CaptureMode::area,   CaptureMode::window, CaptureMode::screen, CaptureMode::scrolling,
    CaptureMode::record, CaptureMode::text,   CaptureMode::color};
QString rawValue(CaptureMode mode);
std::optional<CaptureMode> captureModeFromRaw(const QString& raw);
/// In this mode the user drags out a rectangle.
bool dragsArea(CaptureMode mode);
/// In this mode the selector highlights the window under the pointer.
bool highlightsWindows(CaptureMode mode);

namespace ScreenGeometry {
/// A rectangle in a screen's own bottom-left point coordinates as whole pixels
/// from the top left of that screen's image. Edges are rounded (not origin and
/// size), so rectangles sharing an edge in points share it in pixels.
QRect pixelRect(const QRectF& local, double screenHeight, double scale);
}  // namespace ScreenGeometry

}  // namespace quillmar
