#pragma once

#include "Features/Capture/CaptureModels.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace quillmar {

/// The one place where capture code asks the window system for pictures.
/// Main thread only (the X11 connection is the GUI thread's).
class CaptureEngine {
public:
    /// A captured picture and its pixels per point.
    struct Snapshot {
        QImage image;
        double scale = 1;
    };

    /// Targets that disappear between choosing and capturing.
    enum class Failure { noPermission, displayGone, windowGone };

    /// A snapshot, or why there is none (the facility's error and message).
    struct Result {
        std::optional<Snapshot> snapshot;
        Platform::CaptureErrorCode error = Platform::CaptureErrorCode::failed;
        QString message;

        explicit operator bool() const { return snapshot.has_value(); }
    };

    /// The displays and the on-screen windows (this process's included).
    static Platform::ShareableContent content();
    /// This process's windows of `content` whose numbers are in `CaptureChrome`.
    static std::vector<Platform::CaptureWindowInfo> chromeWindows(const Platform::ShareableContent& content);
    /// A display, or `sourceRect` of it (points from the display's top-left
    /// corner), leaving the windows `excluding` out. The pixel size is
    /// max(1, round(points × scale)) on each side.
    static Result snapshot(quint32 displayID, const std::vector<quint32>& excluding,
                           const std::optional<QRectF>& sourceRect, bool showsCursor);
    /// One window alone, without a shadow and without the pointer.
    static Result capture(quint32 windowID);
    /// The ordinary on-screen windows of other processes, front to back,
    /// without decorations (layer 0, at least 40 × 40 points, alpha ≥ 0.05).
    static std::vector<ScreenWindow> windows();
    /// Filters a window list as `windows()` does (for tests and other facilities).
    static std::vector<ScreenWindow> ordinaryWindows(const std::vector<Platform::CaptureWindowInfo>& list);
    /// The display whose identifier is `displayID`.
    static std::optional<Platform::CaptureDisplay> screen(quint32 displayID);
    /// The display that shows most of `rect` (global points, top-left origin);
    /// ties go to the earlier display, no overlap to the first; none without displays.
    static std::optional<quint32> displayID(const QRectF& rect);
    static std::optional<quint32> displayID(const QRectF& rect,
                                            const std::vector<Platform::CaptureDisplay>& displays);

    /// The pixel length of `points` at `scale`: rounded half away from zero, at least 1.
    static int pixelLength(double points, double scale);
    /// A short sentence for a failure.
    static QString describe(Failure failure);
};

/// This process's own overlay windows (selector panels, thumbnails, pins,
/// recents, recording controls, the scrolling frame) that no capture may show.
/// Main thread only.
namespace CaptureChrome {
std::set<quint32>& windowNumbers();
/// Registers a shown window (its native window number); removed again when it
/// is destroyed or by `remove`.
void add(QWidget* window);
void remove(QWidget* window);
/// A new window for the capture chrome: frameless, above other windows, never
/// taking the keyboard, translucent, shown without activating; with
/// `transparentForInput`, clicks go through it.
QWidget* makeWindow(bool transparentForInput);
/// Where one of our windows rests for good at the top of a screen (the island), in screen
/// coordinates: the recording's controls stand clear of it. An empty `area` forgets it.
void setKeptClear(QWidget* window, const QRect& area);
/// What of the kept-clear areas of shown windows lies in `rect`, as one rectangle.
QRect keptClear(const QRect& rect);
}  // namespace CaptureChrome

}  // namespace quillmar
