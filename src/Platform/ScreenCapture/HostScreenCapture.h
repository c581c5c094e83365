#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QPointer>
#include <memory>

namespace quillmar::Platform {

class ColorSamplerOverlay;

class WindowServer;

/// The screens Qt knows, photographed through the window system (works on X11;
/// a session that refuses screen grabs fails every snapshot). Windows come from
/// the window server: its list, and each window's own pixels (XComposite keeps
/// them where the server has it, else the window's area of the screen).
class HostScreenCapture : public ScreenCapture {
public:
    /// `windows`: the host window server; none where windows cannot be listed.
    explicit HostScreenCapture(std::shared_ptr<WindowServer> windows = nullptr);
    ~HostScreenCapture() override;

    std::vector<CaptureDisplay> displays() override;
    std::optional<DisplaySnapshot> snapshot(quint32 displayID) override;
    ShareableContent content() override;
    CaptureImage captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                const std::optional<QRectF>& sourceRect, bool showsCursor) override;
    CaptureImage captureWindow(quint32 windowID) override;
    bool capturesCoveredWindows() const override;
    QString windowCaptureUnavailableReason() const override;
    /// On a Wayland desktop whose portal takes screenshots.
    bool asksDesktopForScreenshots() const override;
    void requestScreenshot(std::function<void(CaptureImage)> done) override;
    /// On a Wayland desktop whose portal casts the screen.
    bool recordsThroughDesktop() const override;
    bool desktopFailedLastRecording() const override;
    std::unique_ptr<CaptureStream> makeStream(const StreamFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::shared_ptr<StreamOutput> output,
                                              StreamError* error) override;

    void setWindowServer(std::shared_ptr<WindowServer> windows) { m_windows = std::move(windows); }

private:
    std::shared_ptr<WindowServer> m_windows;
};

/// The pointer's image and where it points, from the X server (XFixes); none
/// without an X display or the extension. `hotSpot` is the tip in root
/// coordinates; `origin` is where the image's top-left corner sits.
struct PointerImage {
    QImage image;
    QPoint origin;
};
std::optional<PointerImage> x11PointerImage();
/// Whether the X server keeps covered windows' pixels (XComposite 0.2 or later).
bool x11HasComposite();
/// Waits (at most `timeoutMs`) until none of these X windows is viewable.
void x11WaitUnmapped(const std::vector<quint32>& windows, int timeoutMs);
/// Handles this process's events for `ms`, so that what an unmapped window uncovered is
/// drawn again before the screen is read (without a compositor nothing keeps it).
void x11LetUncoveredRedraw(int ms);

/// Linux has no system colour sampler, so this one is our own: a full-screen
/// overlay per display over a still of it, with a magnifier around the pointer.
/// A click picks the pixel under the pointer; Escape or a right click cancels.
/// On a Wayland desktop the still is the one its portal takes (after its own dialog, where it has
/// one), and each overlay is a layer surface over the windows where the compositor has a layer shell.
class HostColorSampler : public ColorSampler {
public:
    explicit HostColorSampler(std::shared_ptr<ScreenCapture> capture);
    ~HostColorSampler() override;

    /// On a Wayland desktop whose portal takes no stills.
    QString unavailableReason() const override;
    void show(std::function<void(Outcome)> handler) override;

    /// The overlays of the open sampler (for tests and screenshots).
    std::vector<QWidget*> overlays() const;

private:
    /// Asks once this process's windows have settled (`waitedMs` so far), so that a closing
    /// panel is not in the picture.
    void askDesktopForStill(int waitedMs);
    void open(std::vector<std::pair<CaptureDisplay, std::optional<QImage>>> stills);
    void answerLater(Outcome outcome);
    void finish(Outcome outcome);
    /// Hides this process's windows that tint the screen (`setTintsScreen`) until `restoreTints`;
    /// the X11 numbers of those hidden.
    std::vector<quint32> liftTints();
    void restoreTints();

    std::shared_ptr<ScreenCapture> m_capture;
    std::function<void(Outcome)> m_handler;
    std::vector<QPointer<ColorSamplerOverlay>> m_overlays;
    /// Tints lifted while the sampler shows: they would darken both its still and its overlay.
    std::vector<QPointer<QWidget>> m_liftedTints;
    /// Whether the desktop's still was asked for and has not come yet.
    bool m_waitingForStill = false;
    /// Answers that come later check it: the sampler may be gone by then.
    std::shared_ptr<bool> m_alive;
};

}  // namespace quillmar::Platform
