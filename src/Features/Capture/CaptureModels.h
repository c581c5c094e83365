#pragma once

#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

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

/// How a still image is stored.
enum class ImageFormat { png, jpeg, heic, tiff };

constexpr std::array<ImageFormat, 4> allImageFormats = {ImageFormat::png, ImageFormat::jpeg,
                                                        ImageFormat::heic, ImageFormat::tiff};
/// The formats offered for screenshots ("tiff" stays a valid stored value).
constexpr std::array<ImageFormat, 3> screenshotFormats = {ImageFormat::png, ImageFormat::jpeg,
                                                          ImageFormat::heic};
QString rawValue(ImageFormat format);
std::optional<ImageFormat> imageFormatFromRaw(const QString& raw);
/// "PNG", "JPEG", "HEIC", "TIFF".
QString title(ImageFormat format);
/// "png", "jpg", "heic", "tiff".
QString fileExtension(ImageFormat format);
/// Whether an encoder applies a compression quality.
bool isLossy(ImageFormat format);

/// Where floating thumbnails stack.
enum class ScreenCorner { bottomRight, bottomLeft, topRight, topLeft };

constexpr std::array<ScreenCorner, 4> allScreenCorners = {ScreenCorner::bottomRight, ScreenCorner::bottomLeft,
                                                          ScreenCorner::topRight, ScreenCorner::topLeft};
QString rawValue(ScreenCorner corner);
std::optional<ScreenCorner> screenCornerFromRaw(const QString& raw);
/// "Bottom right", "Bottom left", "Top right", "Top left".
QString title(ScreenCorner corner);
bool isRight(ScreenCorner corner);
bool isTop(ScreenCorner corner);

/// One on-screen window as the window system lists it.
struct ScreenWindow {
    quint32 id = 0;  ///< the window system's window number
    QRectF frame;    ///< global points, origin at the top left of the primary display, y down
    qint32 pid = 0;  ///< the owning process
    QString appName;
    QString title;

    bool operator==(const ScreenWindow&) const = default;
};

/// The eight handles of a selection rectangle, in hit-test order. The names
/// speak of coordinates, not of screen directions.
enum class ResizeHandle { minXminY, midXminY, maxXminY, maxXmidY, maxXmaxY, midXmaxY, minXmaxY, minXmidY };

constexpr std::array<ResizeHandle, 8> allResizeHandles = {
    ResizeHandle::minXminY, ResizeHandle::midXminY, ResizeHandle::maxXminY, ResizeHandle::maxXmidY,
    ResizeHandle::maxXmaxY, ResizeHandle::midXmaxY, ResizeHandle::minXmaxY, ResizeHandle::minXmidY};

namespace ResizeHandles {
/// The point of `rect` that `handle` sits on.
QPointF point(ResizeHandle handle, const QRectF& rect);
/// The first handle (in case order) whose point lies within `radius` of `point`
/// on both axes, bounds included; nothing when none does.
std::optional<ResizeHandle> hit(const QPointF& point, const QRectF& rect, double radius);
/// `rect` after its `handle` is dragged to `point`; dragged past the opposite
/// edge, it flips.
QRectF drag(ResizeHandle handle, const QRectF& rect, const QPointF& point);
}  // namespace ResizeHandles

namespace ScreenGeometry {
/// `rect` slid, and shrunk where needed, so that it lies inside `bounds`.
QRectF keep(const QRectF& rect, const QRectF& bounds);
/// A rectangle in a screen's own bottom-left point coordinates as whole pixels
/// from the top left of that screen's image. Edges are rounded (not origin and
/// size), so rectangles sharing an edge in points share it in pixels.
QRect pixelRect(const QRectF& local, double screenHeight, double scale);
}  // namespace ScreenGeometry

namespace WindowFilter {
/// The list (front to back) without the untitled frames that another process
/// lays evenly around the titled window next to it.
std::vector<ScreenWindow> removingDecorations(const std::vector<ScreenWindow>& windows);
}  // namespace WindowFilter

}  // namespace quillmar
