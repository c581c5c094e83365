#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMarginsF>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct _XDisplay;
struct xcb_connection_t;

namespace quillmar::Platform {

/// The window server of an X11 desktop, through the window manager's conventions:
/// the managed windows in stacking order with their frames, process and title, the
/// focused window, moving and resizing through the window manager, maximising
/// through the window state, screens from RandR and the work area, and desktops as
/// Spaces. Window writes come from the drag mover's and the window actions' queues,
/// while the shared X11 connection belongs to the main thread: this facility keeps a
/// private connection of its own, used under a lock, so that any thread may call it.
class HostWindowServer : public WindowServer, public std::enable_shared_from_this<HostWindowServer> {
public:
    /// Null without an X display.
    static std::shared_ptr<HostWindowServer> open();
    ~HostWindowServer() override;

    std::vector<WindowInfo> list(bool onScreenOnly) override;
    std::optional<WindowInfo> info(uint32_t id) override;
    uint32_t windowNumberAt(QPointF point, HitTest mode = HitTest::topmost) override;
    std::vector<ScreenInfo> screens() override;
    bool hasWindowNumbers() override { return true; }
    std::optional<std::vector<uint64_t>> spaces(uint32_t id) override;
    std::optional<VisibleSpaces> visibleSpaces() override;
    /// The window with its frame, from its own image where the server keeps one per
    /// window (the composite extension), else from the screen; none while unmapped.
    std::optional<QImage> captureWindow(uint32_t id, bool retina) override;
    bool activate(uint32_t id) override;
    bool focusWithoutRaising(uint32_t id) override;
    bool switchSpace(int delta) override;
    bool canSwitchSpaces() override;
    bool toggleShowDesktop() override;
    void leaveShowDesktop() override;
    std::optional<bool> isMapped(uint64_t nativeWindow) override;
    void beginBatch() override { ++m_batches; }
    void endBatch() override { --m_batches; }
    bool inBatch() const { return m_batches > 0; }
    bool showsTranslucentWindows() override;
    /// Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its close button does.
    bool close(uint32_t id);
    /// Whether the window is on the desktop shown now (or on every desktop).
    bool isOnCurrentDesktop(uint32_t id);

    /// The element of a running application: its managed windows.
    UIElementRef applicationElement(int64_t pid);
    /// The element of one managed window, with or without a process; null for a
    /// window the window manager does not manage (or one that is gone).
    UIElementRef windowElement(uint32_t id);

    // What the window elements ask; top-left origin, frames include the decoration.
    std::optional<QRectF> frame(uint32_t id);
    std::optional<int64_t> pid(uint32_t id);
    std::optional<QString> title(uint32_t id);
    bool hasState(uint32_t id, const char* state);
    QString subrole(uint32_t id);
    bool allows(uint32_t id, const char* action);
    bool hasFixedSize(uint32_t id);
    bool setPosition(uint32_t id, QPointF position);
    bool setSize(uint32_t id, QSizeF size);
    bool setMinimized(uint32_t id, bool minimized);
    uint32_t activeWindow();
    /// Managed windows, front to back.
    std::vector<uint32_t> stacking();

    /// What one pass over the managed windows read of one window.
    struct Snapshot {
        WindowInfo info;
        unsigned long desktop = 0xFFFFFFFFul;  ///< _NET_WM_DESKTOP; all desktops when absent
        std::vector<unsigned long> states;     ///< _NET_WM_STATE atoms
        QString subrole;
    };
    /// Every managed window, front to back, read in one batch of requests (one wait
    /// for the server instead of one per property); a pass less than `maxAgeMs` old
    /// is answered again.
    std::shared_ptr<const std::vector<Snapshot>> snapshot(int maxAgeMs = 0);
    /// While a batch is open, the window's record in a pass less than `maxAgeMs` old;
    /// none otherwise, or when the window was not in it.
    std::optional<Snapshot> recent(uint32_t id, int maxAgeMs);
    /// The atom for `name`, interned once.
    unsigned long atom(const char* name);
    /// The desktop shown now (_NET_CURRENT_DESKTOP); none without desktops.
    std::optional<unsigned long> currentDesktop();

private:
    explicit HostWindowServer(_XDisplay* display);
    std::optional<std::vector<unsigned long>> longs(unsigned long window, const char* property);
    /// The client area in root coordinates; the frame adds the window manager's decoration.
    std::optional<QRectF> clientLocked(unsigned long window);
    std::optional<QRectF> frameLocked(unsigned long window);
    QMarginsF extents(unsigned long window);
    std::vector<uint32_t> stackingLocked();
    std::vector<ScreenInfo> screensLocked();
    std::optional<WindowInfo> infoLocked(uint32_t id);
    bool hasStateLocked(unsigned long window, const char* state);
    void setMaximized(unsigned long window, bool on);
    /// Whether a press at `point` (inside the window's frame) goes to the window, or
    /// through a part that its input region leaves out.
    bool takesInputLocked(unsigned long window, QPointF point);
    /// Whether the window is one of this process's that hit tests may look through (see HitTest).
    bool isOwnFloatingLocked(unsigned long window);
    /// Waits until the server reports a change of `property` on `window` (selected with
    /// PropertyChangeMask); false once `deadline` passed first.
    bool waitForProperty(unsigned long window, unsigned long property, const QDeadlineTimer& deadline);
    void moveResize(unsigned long window, std::optional<QPointF> position, std::optional<QSizeF> size);
    void clientMessage(unsigned long window, const char* type, long l0, long l1, long l2, long l3, long l4);

    _XDisplay* m_display;
    unsigned long m_root;
    std::recursive_mutex m_lock;
    struct Request {
        QPointF position;
        bool maximized = false;
        QElapsedTimer clock;
    };
    std::map<uint32_t, Request> m_recent;
    std::map<std::string, unsigned long> m_atoms;
    std::atomic<int> m_batches{0};
    xcb_connection_t* m_xcb = nullptr;  // for batched reads
    std::shared_ptr<const std::vector<Snapshot>> m_snapshot;
    QElapsedTimer m_snapshotAge;
    unsigned long m_timeWindow = 0;  // unmapped, ours, for reading the server's time
    /// The server's time now, for requests that must count as the user's latest.
    unsigned long serverTimeLocked();
    QString subroleOf(const std::vector<unsigned long>& types);
    /// Where a window of these types and states sits: 0 ordinary, higher above.
    int layerOf(const std::vector<unsigned long>& types, const std::vector<unsigned long>& states);
    int m_composite = -1;  // -1 not asked yet, 0 missing, 1 windows redirected
};

}  // namespace quillmar::Platform
