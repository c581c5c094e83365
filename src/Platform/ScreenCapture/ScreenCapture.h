#pragma once

#include "Platform/ScreenCapture/CaptureStream.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillmar::Platform {

/// One display as screen capture lists it.
struct CaptureDisplay {
    quint32 displayID = 0;
    QString name;
    QRect frame;       ///< global coordinates in points, top-left origin (as Qt places windows)
    double scale = 1;  ///< pixels per point
};

/// A still of one whole display at full pixel resolution, without the pointer.
struct DisplaySnapshot {
    QImage image;
    double scale = 1;  ///< pixels per point
};

/// One window as the window system lists it for capture, front to back.
struct CaptureWindowInfo {
    quint32 windowID = 0;  ///< the window system's number (an X11 client window)
    QRectF frame;          ///< global points, top-left origin; the client area without the frame
    qint32 pid = 0;        ///< 0 when the window names no process
    QString appName;       ///< empty when unknown
    QString title;         ///< empty when unknown
    int layer = 0;         ///< 0 for ordinary windows; docks, panels and desktops are above 0
    double alpha = 1;      ///< the window's opacity, 0...1
    bool ownedByThisProcess = false;
    /// One of this process's windows marked by `keepInRecordings`.
    bool keptInRecordings = false;
};

/// Marks `window`, one of this process's windows above ordinary ones, as standing where the
/// desktop's own bar would (the top strip): screen recordings show it as they show other
/// programs' windows, where they leave this process's panels out.
void keepInRecordings(QWidget* window);
/// Whether `window` was marked by `keepInRecordings`.
bool keptInRecordings(const QWidget* window);

/// Marks `window`, one of this process's windows, as one that only tints the screen (a dimming
/// cover; `false` unmarks it): the colour sampler lifts it while it shows, so that the colours
/// picked are those of the content beneath, not of our tint.
void setTintsScreen(QWidget* window, bool tints = true);
/// Whether `window` is marked by `setTintsScreen`.
bool tintsScreen(const QWidget* window);

/// What can be captured now: the displays and the on-screen windows.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindowInfo> windows;  ///< front to back
};

/// Why a capture did not come back.
enum class CaptureErrorCode {
    unavailable,       ///< this desktop cannot take such a picture (the message says why)
    permissionDenied,  ///< the user or the session refuses screen capture
    targetGone,        ///< the display or window is no longer there
    failed,            ///< the window system answered with an error
};

/// A picture or the reason there is none.
struct CaptureImage {
    QImage image;      ///< RGB32 or ARGB32 pixels in sRGB; null on failure
    double scale = 1;  ///< pixels per point
    CaptureErrorCode error = CaptureErrorCode::failed;
    QString message;  ///< a short sentence for the user when `image` is null

    bool ok() const { return !image.isNull(); }
    static CaptureImage failure(CaptureErrorCode code, QString message) {
        CaptureImage out;
        out.error = code;
        out.message = std::move(message);
        return out;
    }
};

/// One display's part (`frame`) of a desktop's still of every display (`requestScreenshot`), whose
/// pixels span the displays' common area `all` from its top-left corner; none where the still
/// does not cover it.
std::optional<QImage> partOfDesktopStill(const CaptureImage& still, const QRect& frame, const QRect& all);

/// Still images of the screen. Whether the user allows it is the privacy
/// facility's screen-capture gate; this facility only takes the pictures.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    /// The displays in the system's order, the primary first; empty when none can be listed.
    virtual std::vector<CaptureDisplay> displays() = 0;
    /// A still of the display; nullopt when it cannot be taken.
    virtual std::optional<DisplaySnapshot> snapshot(quint32 displayID) = 0;

    /// The displays and the ordinary on-screen windows, front to back.
    virtual ShareableContent content();
    /// A display, or `sourceRect` of it (points from the display's top-left
    /// corner), at full pixel resolution. `excluding` lists windows of this
    /// process that must not show; `showsCursor` draws the pointer in.
    virtual CaptureImage captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                        const std::optional<QRectF>& sourceRect, bool showsCursor);
    /// One window on its own: its own pixels where the window system keeps them
    /// off screen, else its area of the screen. Never the pointer.
    virtual CaptureImage captureWindow(quint32 windowID);
    /// Whether `captureWindow` gives a window's own pixels even where other
    /// windows cover it.
    virtual bool capturesCoveredWindows() const { return false; }
    /// Why no single window can be captured on this desktop; empty where `captureWindow` works.
    virtual QString windowCaptureUnavailableReason() const { return {}; }

    /// Whether the screen can be read only by asking the desktop for a still of all of it (a
    /// Wayland desktop's portal), through `requestScreenshot`; `captureDisplay` cannot read it.
    virtual bool asksDesktopForScreenshots() const { return false; }
    /// Asks the desktop for a still of every screen; `done` runs once, on the main thread, with
    /// the picture or why there is none (`CaptureErrorCode::permissionDenied` when the user
    /// dismissed the desktop's dialog).
    virtual void requestScreenshot(std::function<void(CaptureImage)> done);

    /// Whether recording goes through the desktop (a Wayland portal's screen cast): the desktop
    /// asks the user's leave in its own dialog and chooses the screen, and a single window cannot
    /// be recorded.
    virtual bool recordsThroughDesktop() const { return false; }
    /// Where recording goes through the desktop: whether its screen-cast service failed the last
    /// recording asked of it on this desktop, in this start or an earlier one, with none since.
    virtual bool desktopFailedLastRecording() const { return false; }

    /// A stream of frames (and sound) for recording; none with the reason in
    /// `error` when this desktop cannot record. Samples go to `output` from the
    /// start of the capture until its stop.
    virtual std::unique_ptr<CaptureStream> makeStream(const StreamFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      std::shared_ptr<StreamOutput> output,
                                                      StreamError* error);
};

/// The system colour sampler: a magnifier over the screen from which the user
/// clicks one pixel.
class ColorSampler {
public:
    virtual ~ColorSampler() = default;

    /// What came of one showing.
    struct Outcome {
        std::optional<QColor> color;  ///< the chosen colour in sRGB; none when there is no choice
        /// Why the sampler could not show (a short sentence for the user); empty when the user
        /// chose a colour or cancelled.
        QString failure;
    };

    /// Why the sampler cannot show on this desktop at all (one sentence); empty when it can.
    virtual QString unavailableReason() const { return {}; }
    /// Shows the sampler. `handler` is called once on the main thread with the
    /// outcome. A sampler that is already showing answers the earlier request
    /// with a cancel first.
    virtual void show(std::function<void(Outcome)> handler) = 0;
};

}  // namespace quillmar::Platform
