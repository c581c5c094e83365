#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct _XDisplay;
union _XEvent;

namespace quillmar::Platform::X11 {

/// Errors of an Xlib connection of our own (opened with XOpenDisplay, for a
/// thread that talks to the server itself) are recorded instead of ending the
/// process; `takeError` answers the last one (0 when none) and clears it.
void recordErrorsOf(_XDisplay* display);
void forgetErrorsOf(_XDisplay* display);
int takeError(_XDisplay* display);

/// An X resource identifier (window) and an interned atom, as the server numbers them.
using WindowId = unsigned long;
using Atom = unsigned long;

/// A window's ICCCM class hint: the instance name and the class name.
struct WindowClass {
    QString instance;
    QString className;
    bool operator==(const WindowClass&) const = default;
};

/// One private connection to the X server with what the window-manager protocols
/// need: interned atoms, reading window and root properties, client messages to the
/// root window, and notices of property changes. Main thread only.
///
/// Requests on windows that have gone (a client that quit a moment ago) never end the
/// process: they answer "absent" and the error is recorded instead.
class Connection : public QObject {
    Q_OBJECT
public:
    /// A connection to `displayName` (the session's display when empty); null
    /// when there is no X display to talk to.
    static std::shared_ptr<Connection> open(const QByteArray& displayName = {});
    ~Connection() override;

    _XDisplay* display() const { return m_display; }
    WindowId root() const { return m_root; }
    /// Sends queued requests to the server.
    void flush();
    /// Waits until the server handled every request sent so far.
    void sync();
    /// Handles now the events the server has sent so far, rather than in a later turn of
    /// the event loop (where something read on another connection may come first).
    void catchUp();

    // --- atoms ---

    /// The atom for `name`, interned once and cached.
    Atom atom(const char* name);
    /// The name of `atom`; empty when the server does not know it.
    QByteArray atomName(Atom atom);

    // --- properties of any window ---

    /// The 32-bit items of a property (CARDINAL, WINDOW, ATOM ...) of the given type
    /// (any type when 0); absent when the window or the property is missing.
    std::optional<std::vector<unsigned long>> longs(WindowId window, Atom property, Atom type = 0);
    /// The first item of a 32-bit property.
    std::optional<unsigned long> cardinal(WindowId window, Atom property);
    /// A window list property (WINDOW items); empty when absent.
    std::vector<WindowId> windows(WindowId window, Atom property);
    /// An atom list property (ATOM items); empty when absent.
    std::vector<Atom> atoms(WindowId window, Atom property);
    /// A text property: UTF8_STRING as UTF-8, STRING as Latin-1, COMPOUND_TEXT and
    /// other encodings converted by Xlib; absent when missing.
    std::optional<QString> text(WindowId window, Atom property);
    /// The text of an 8-bit property's bytes, decoded as its `type` says (see text()).
    static QString decodeText(_XDisplay* display, Atom type, QByteArray raw);
    /// The raw bytes of an 8-bit property and its type; absent when missing.
    std::optional<QByteArray> bytes(WindowId window, Atom property, Atom* type = nullptr);

    // --- window-manager conventions ---

    /// Whether the running window manager announces `atom` in _NET_SUPPORTED.
    bool supports(Atom atom);
    /// Managed client windows in the order they were mapped (_NET_CLIENT_LIST).
    std::vector<WindowId> clientList();
    /// Managed client windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<WindowId> clientListStacking();
    /// The focused client window (_NET_ACTIVE_WINDOW); 0 when none.
    WindowId activeWindow();
    /// The process that owns `window` as the client says (_NET_WM_PID).
    std::optional<int64_t> windowPid(WindowId window);
    /// The host the client runs on (WM_CLIENT_MACHINE); empty when not given.
    QString clientMachine(WindowId window);
    /// The title: _NET_WM_NAME, else WM_NAME.
    QString windowName(WindowId window);
    /// WM_CLASS; empty names when absent.
    WindowClass windowClass(WindowId window);
    /// The _NET_WM_ICON image closest to `size` pixels (the smallest one at least that
    /// big, else the largest); null when the window has none or it is malformed.
    QImage windowIcon(WindowId window, int size);
    /// The _NET_WM_STATE atoms.
    std::vector<Atom> windowState(WindowId window);
    bool hasState(WindowId window, const char* state);
    /// The _NET_WM_WINDOW_TYPE atoms.
    std::vector<Atom> windowType(WindowId window);
    /// Whether the window is minimised: _NET_WM_STATE_HIDDEN, or, where the window
    /// manager does not keep that state, ICCCM's IconicState on the desktop shown.
    bool isMinimized(WindowId window);
    /// The frame the window manager drew around `window` (_NET_FRAME_EXTENTS).
    QMargins frameExtents(WindowId window);
    /// The usable area of each desktop (_NET_WORKAREA), in root coordinates.
    std::vector<QRect> workAreas();
    /// The current desktop (_NET_CURRENT_DESKTOP).
    std::optional<unsigned long> currentDesktop();
    /// The desktop of `window` (_NET_WM_DESKTOP); 0xFFFFFFFF means every desktop.
    std::optional<unsigned long> windowDesktop(WindowId window);
    /// The window's inner rectangle in root coordinates; absent when it has gone.
    std::optional<QRect> geometry(WindowId window);
    /// Whether `window` still exists on the server.
    bool exists(WindowId window);
    /// The window that has the keyboard now (XGetInputFocus); 0 when none, 1 for the
    /// pointer root.
    WindowId inputFocus();
    /// Whether `window` is `ancestor` or lies inside it.
    bool isWithin(WindowId window, WindowId ancestor);

    // --- requests ---

    /// Sends a client message about `window` to the root window, as the
    /// window-manager protocols expect for requests (activate, state, move ...).
    bool sendRootMessage(WindowId window, Atom type, std::array<long, 5> data);
    /// Asks `window` to close as its close button would: through the window manager
    /// (_NET_CLOSE_WINDOW) where it offers that, else with the client's own
    /// WM_DELETE_WINDOW; false when the window takes neither.
    bool requestClose(WindowId window);
    /// Minimises `window` (ICCCM's WM_CHANGE_STATE to IconicState).
    bool iconify(WindowId window);
    /// Maps `window`, which brings a minimised window back (ICCCM).
    bool map(WindowId window);
    /// The server's time of the last event we saw, for requests that carry one.
    unsigned long lastTime() const { return m_lastTime; }
    /// The server's time now, read from a property change on a small window of our
    /// own (one round trip); requests stamped with it count as the user's latest.
    unsigned long serverTime();

    // --- watching ---

    /// Announces property changes of `window` from now on (windowPropertyChanged) and
    /// its destruction (windowDestroyed); `extraMask` adds further X event masks, whose
    /// events reach the event handlers. The root's properties are always watched.
    void watch(WindowId window, long extraMask = 0);
    /// Further events, for facilities that select more on their windows; each handler
    /// sees every event read on this connection.
    using EventHandler = std::function<void(const _XEvent&)>;
    int addEventHandler(EventHandler handler);
    void removeEventHandler(int id);

    /// The major opcode of the input extension when the server offers raw events to
    /// every client (version 2.1 or later); none otherwise.
    std::optional<int> rawInputOpcode();

    /// The last protocol error since `clearError`, as the server's error code (0 when none).
    int lastError() const;
    void clearError();

Q_SIGNALS:
    void rootPropertyChanged(quillmar::Platform::X11::Atom property);
    void windowPropertyChanged(quillmar::Platform::X11::WindowId window,
                               quillmar::Platform::X11::Atom property);
    void windowDestroyed(quillmar::Platform::X11::WindowId window);

private:
    explicit Connection(_XDisplay* display);
    void readEvents();
    void pickUpQueued();

    _XDisplay* m_display;
    WindowId m_root = 0;
    WindowId m_timeWindow = 0;  ///< unmapped, ours, for reading the server's time
    unsigned long m_lastTime = 0;
    QHash<QByteArray, Atom> m_atoms;
    QHash<WindowId, long> m_masks;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, EventHandler>> m_handlers;
    int m_nextHandler = 1;
    bool m_readPending = false;
    bool m_reading = false;
};

}  // namespace quillmar::Platform::X11
