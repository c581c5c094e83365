#pragma once

#include "Platform/Events/Events.h"

#include <QImage>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quillmar::Platform {

/// One window as the window server lists it. Rectangles are global, with the origin
/// at the top left of the primary display and y downwards.
struct WindowInfo {
    uint32_t id = 0;
    /// The process the window names; 0 for a window that names none (on X11, one
    /// without _NET_WM_PID: real and managed, its process unknown).
    int32_t pid = 0;
    /// The class of program the window says it belongs to (WM_CLASS on X11); what tells
    /// the program of a window without a process. Empty when it names none.
    QString windowClass;
    /// The window's own area: what the application draws, without the frame a
    /// window manager puts around it.
    QRectF bounds;
    /// The frame around `bounds` (title bar and borders); zero where the window
    /// draws its own.
    QMarginsF frameExtents;
    int layer = 0;  ///< 0 for ordinary windows; panels, docks and menus sit higher
    double alpha = 1.0;
    std::optional<QString> title;
    bool isOnScreen = false;
    /// The outer frame, decoration included: what moving and resizing place.
    QRectF frame() const { return bounds.marginsAdded(frameExtents); }
    bool operator==(const WindowInfo&) const = default;
};

/// One screen: its full frame and the part that windows may use (without panels
/// and docks). Both with the origin at the bottom left of the primary screen, y up.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    bool operator==(const ScreenInfo&) const = default;
};

/// Which windows a hit test stops at.
enum class HitTest {
    /// The topmost window that takes the pointer there.
    topmost,
    /// As `topmost`, looking through this process's own windows that float over the
    /// others without holding the keyboard: fully transparent ones, and strips and pills
    /// under 80 points a side that take no keyboard. Like every window, ours let the
    /// pointer through where their shape leaves it out (a band around an outline). One
    /// that is focused or takes the keyboard, or a larger one, stops the search.
    throughOwnFloating,
};

/// The current Space of every display, and the full-screen Spaces.
struct VisibleSpaces {
    std::set<uint64_t> current;
    std::set<uint64_t> fullscreen;
};

/// The window server: the window list in stacking order, the screens, Spaces,
/// single-window images and raising a window. Window elements themselves (reading
/// and writing their frames) come through the accessibility facility's
/// application elements. Safe to call from any thread.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    /// The windows, front to back; desktop elements are never listed.
    virtual std::vector<WindowInfo> list(bool onScreenOnly) = 0;
    /// One window; nullopt when it is gone.
    virtual std::optional<WindowInfo> info(uint32_t id) = 0;
    /// The number of the topmost window at a point (top-left origin) that takes the
    /// pointer there (parts a window's input region leaves out let it through); 0 for none.
    virtual uint32_t windowNumberAt(QPointF point, HitTest mode = HitTest::topmost) = 0;
    /// The screens, the primary first.
    virtual std::vector<ScreenInfo> screens() = 0;
    /// Whether window elements can tell their window-server number.
    virtual bool hasWindowNumbers() = 0;
    /// The Spaces a window is on; nullopt where Spaces cannot be read.
    virtual std::optional<std::vector<uint64_t>> spaces(uint32_t id) = 0;
    virtual std::optional<VisibleSpaces> visibleSpaces() = 0;
    /// The image of one window; nullopt where it cannot be had.
    virtual std::optional<QImage> captureWindow(uint32_t id, bool retina) = 0;
    /// Raises and focuses a window; false when the window server refused.
    virtual bool activate(uint32_t id) = 0;
    /// Asks a window to close as its close button would (its program may ask to save first);
    /// false where the window server cannot.
    virtual bool close(uint32_t id) {
        (void)id;
        return false;
    }
    /// Gives a window the keyboard without changing where it stands among the others;
    /// false where the window server cannot.
    virtual bool focusWithoutRaising(uint32_t id) {
        (void)id;
        return false;
    }
    /// Switches to the Space `delta` places to the right (negative: left); false where
    /// there is none or Spaces cannot be switched.
    virtual bool switchSpace(int delta) {
        (void)delta;
        return false;
    }
    /// Whether Spaces can be switched here at all, so that a `switchSpace` that
    /// answered false only found no Space on that side.
    virtual bool canSwitchSpaces() { return false; }
    /// Shows the desktop (or the windows again, when it is shown); false where the
    /// window server cannot.
    virtual bool toggleShowDesktop() { return false; }
    /// Brings the windows back where the desktop is shown, as a window that comes up needs
    /// (a window manager keeps a new window hidden then); nothing otherwise.
    virtual void leaveShowDesktop() {}
    /// Between these, a catalogue reads many windows at once: their elements may be
    /// answered from one pass over all windows instead of a request each. Nested calls
    /// count; any thread.
    virtual void beginBatch() {}
    virtual void endBatch() {}
    /// Whether windows with transparent parts show what lies under them (a
    /// compositing manager runs). Without one, their transparent parts are undefined.
    virtual bool showsTranslucentWindows() { return true; }
    /// Whether the window server still shows one of this process's own windows
    /// (by its native id): true until it has carried out the request to hide it.
    /// Nullopt when it cannot tell.
    virtual std::optional<bool> isMapped(uint64_t nativeWindow) {
        (void)nativeWindow;
        return std::nullopt;
    }
};

/// Pointer events for window dragging where the shared event tap cannot see other
/// programs' input. Button presses made with one of the registered modifier chords
/// go to the handler first, which may keep them (null answer) or let them through;
/// a kept press brings the drags and the release that follow to the handler too.
/// With `observe`, plain left-button presses, drags and releases are reported as
/// well; those cannot be changed or kept.
class DragInput {
public:
    /// The answer is the event to pass on, or null to keep it.
    using Handler = std::function<EventRef(uint32_t type, const EventRef& event)>;
    virtual ~DragInput() = default;
    virtual bool isAvailable() = 0;
    /// `chords` are EventFlags combinations whose left and right presses are caught.
    virtual void configure(std::vector<uint64_t> chords, bool observe, Handler handler) = 0;
    /// Gives a kept press (and, with `release`, its release) back to the application.
    virtual void replay(const EventRef& press, const EventRef& release) = 0;
};

/// Where pointer events reach window dragging through the shared tap instead.
class NoDragInput : public DragInput {
public:
    bool isAvailable() override { return false; }
    void configure(std::vector<uint64_t>, bool, Handler) override {}
    void replay(const EventRef&, const EventRef&) override {}
};

}  // namespace quillmar::Platform
