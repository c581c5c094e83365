#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace quillmar::Platform::X11 {
namespace {

// Xlib's default error handler ends the process, and reading a window that a client
// has just destroyed is ordinary here. Errors of our connections are recorded; errors
// of any other Xlib connection in the process go to the handler that was there before.
std::mutex s_errorsMutex;
std::unordered_map<Display*, int> s_errors;
XErrorHandler s_previousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(s_errorsMutex);
        auto it = s_errors.find(display);
        if (it != s_errors.end()) {
            it->second = event->error_code;
            return 0;
        }
    }
    return s_previousHandler ? s_previousHandler(display, event) : 0;
}

}  // namespace

void recordErrorsOf(Display* display) {
    std::lock_guard lock(s_errorsMutex);
    s_errors[display] = 0;
    XErrorHandler current = XSetErrorHandler(recordError);
    if (current != recordError) s_previousHandler = current;
}

void forgetErrorsOf(Display* display) {
    std::lock_guard lock(s_errorsMutex);
    s_errors.erase(display);
}

int takeError(Display* display) {
    std::lock_guard lock(s_errorsMutex);
    auto it = s_errors.find(display);
    return it == s_errors.end() ? 0 : std::exchange(it->second, 0);
}

namespace {

constexpr long kMaxPropertyLongs = 1L << 24;  // 64 MB of longs: more is not a real property

}  // namespace

std::shared_ptr<Connection> Connection::open(const QByteArray& displayName) {
    Display* display = openDisplay(displayName);
    if (!display) return nullptr;
    return std::shared_ptr<Connection>(new Connection(display));
}

Connection::Connection(_XDisplay* display) : m_display(display) {
    recordErrorsOf(display);
    m_root = DefaultRootWindow(display);
    watch(m_root);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

Connection::~Connection() {
    m_notifier.reset();
    if (m_timeWindow) XDestroyWindow(m_display, m_timeWindow);
    X11::closeDisplay(m_display);
    forgetErrorsOf(m_display);
}

void Connection::flush() {
    XFlush(m_display);
    pickUpQueued();
}

void Connection::sync() {
    XSync(m_display, False);
    pickUpQueued();
}

void Connection::pickUpQueued() {
    // A request that waits for its reply reads the events before it off the socket into
    // Xlib's queue, where the socket notifier never sees them: read them in the next turn.
    if (m_readPending || XEventsQueued(m_display, QueuedAlready) == 0) return;
    m_readPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readPending = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

int Connection::lastError() const {
    std::lock_guard lock(s_errorsMutex);
    auto it = s_errors.find(m_display);
    return it == s_errors.end() ? 0 : it->second;
}

void Connection::clearError() {
    std::lock_guard lock(s_errorsMutex);
    s_errors[m_display] = 0;
}

Atom Connection::atom(const char* name) {
    const QByteArray key(name);
    auto it = m_atoms.constFind(key);
    if (it != m_atoms.constEnd()) return *it;
    const Atom a = XInternAtom(m_display, name, False);
    pickUpQueued();
    m_atoms.insert(key, a);
    return a;
}

QByteArray Connection::atomName(Atom atom) {
    if (atom == 0) return {};
    char* name = XGetAtomName(m_display, atom);
    pickUpQueued();
    if (!name) return {};
    QByteArray result(name);
    XFree(name);
    return result;
}

namespace {

struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~Property() {
        if (data) XFree(data);
    }
};

bool readProperty(Display* display, WindowId window, Atom property, Atom type, Property& out) {
    if (!window || !property) return false;
    unsigned long remaining = 0;
    const int status = XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, False,
                                          type ? type : AnyPropertyType, &out.type, &out.format, &out.count,
                                          &remaining, &out.data);
    if (status != Success || out.type == 0 || !out.data) return false;
    return !type || out.type == type;
}

}  // namespace

std::optional<std::vector<unsigned long>> Connection::longs(WindowId window, Atom property, Atom type) {
    Property p;
    const bool read = readProperty(m_display, window, property, type, p);
    pickUpQueued();
    if (!read || p.format != 32) return std::nullopt;
    // Xlib hands 32-bit items over as longs, whatever the size of a long.
    const auto* items = reinterpret_cast<const unsigned long*>(p.data);
    return std::vector<unsigned long>(items, items + p.count);
}

std::optional<unsigned long> Connection::cardinal(WindowId window, Atom property) {
    auto values = longs(window, property, XA_CARDINAL);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

std::vector<WindowId> Connection::windows(WindowId window, Atom property) {
    return longs(window, property, XA_WINDOW).value_or(std::vector<unsigned long>{});
}

std::vector<Atom> Connection::atoms(WindowId window, Atom property) {
    return longs(window, property, XA_ATOM).value_or(std::vector<unsigned long>{});
}

std::optional<QByteArray> Connection::bytes(WindowId window, Atom property, Atom* type) {
    Property p;
    const bool read = readProperty(m_display, window, property, 0, p);
    pickUpQueued();
    if (!read || p.format != 8) return std::nullopt;
    if (type) *type = p.type;
    return QByteArray(reinterpret_cast<const char*>(p.data), static_cast<qsizetype>(p.count));
}

std::optional<QString> Connection::text(WindowId window, Atom property) {
    Atom type = 0;
    auto raw = bytes(window, property, &type);
    if (!raw) return std::nullopt;
    return decodeText(m_display, type, *raw);
}

QString Connection::decodeText(_XDisplay* display, Atom type, QByteArray raw) {
    // Some clients end the text with a NUL; keep what comes before it.
    const qsizetype nul = raw.indexOf('\0');
    if (nul >= 0) raw.truncate(nul);
    if (type == XInternAtom(display, "UTF8_STRING", False)) return QString::fromUtf8(raw);
    if (type == XA_STRING) return QString::fromLatin1(raw);
    // COMPOUND_TEXT and others: Xlib converts them, to UTF-8 whatever the locale.
    XTextProperty tp{};
    tp.value = reinterpret_cast<unsigned char*>(raw.data());
    tp.encoding = type;
    tp.format = 8;
    tp.nitems = static_cast<unsigned long>(raw.size());
    char** list = nullptr;
    int count = 0;
    QString result;
    if (Xutf8TextPropertyToTextList(display, &tp, &list, &count) >= Success && list) {
        if (count > 0) result = QString::fromUtf8(list[0]);
        XFreeStringList(list);
    }
    return result;
}

bool Connection::supports(Atom a) {
    const auto supported = atoms(m_root, atom("_NET_SUPPORTED"));
    return std::find(supported.begin(), supported.end(), a) != supported.end();
}

std::vector<WindowId> Connection::clientList() { return windows(m_root, atom("_NET_CLIENT_LIST")); }

std::vector<WindowId> Connection::clientListStacking() {
    return windows(m_root, atom("_NET_CLIENT_LIST_STACKING"));
}

WindowId Connection::activeWindow() {
    const auto list = windows(m_root, atom("_NET_ACTIVE_WINDOW"));
    return list.empty() ? 0 : list.front();
}

std::optional<int64_t> Connection::windowPid(WindowId window) {
    auto pid = cardinal(window, atom("_NET_WM_PID"));
    if (!pid || *pid == 0 || *pid > 0x7fffffffUL) return std::nullopt;
    return static_cast<int64_t>(*pid);
}

QString Connection::clientMachine(WindowId window) {
    return text(window, XA_WM_CLIENT_MACHINE).value_or(QString());
}

QString Connection::windowName(WindowId window) {
    if (auto name = text(window, atom("_NET_WM_NAME")); name && !name->isEmpty()) return *name;
    return text(window, XA_WM_NAME).value_or(QString());
}

WindowClass Connection::windowClass(WindowId window) {
    auto raw = bytes(window, XA_WM_CLASS);
    if (!raw) return {};
    // Two NUL-terminated strings: the instance, then the class.
    const QList<QByteArray> parts = raw->split('\0');
    WindowClass result;
    if (!parts.isEmpty()) result.instance = QString::fromLocal8Bit(parts.at(0));
    if (parts.size() > 1) result.className = QString::fromLocal8Bit(parts.at(1));
    return result;
}

QImage Connection::windowIcon(WindowId window, int size) {
    auto data = longs(window, atom("_NET_WM_ICON"), XA_CARDINAL);
    if (!data) return {};
    const std::vector<unsigned long>& v = *data;
    // A sequence of width, height, then width × height ARGB pixels.
    size_t best = 0, bestWidth = 0, bestHeight = 0;
    for (size_t i = 0; i + 2 <= v.size();) {
        const unsigned long w = v[i], h = v[i + 1];
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || v.size() - i - 2 < w * h) break;
        const bool better = bestWidth == 0 || (bestWidth < static_cast<size_t>(size) && w > bestWidth) ||
                            (w >= static_cast<size_t>(size) && w < bestWidth);
        if (better) {
            best = i;
            bestWidth = w;
            bestHeight = h;
        }
        i += 2 + w * h;
    }
    if (bestWidth == 0) return {};
    QImage image(static_cast<int>(bestWidth), static_cast<int>(bestHeight), QImage::Format_ARGB32);
    const unsigned long* pixels = v.data() + best + 2;
    for (size_t y = 0; y < bestHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (size_t x = 0; x < bestWidth; ++x)
            line[x] = static_cast<QRgb>(pixels[y * bestWidth + x] & 0xffffffffUL);
    }
    return image;
}

std::vector<Atom> Connection::windowState(WindowId window) { return atoms(window, atom("_NET_WM_STATE")); }

bool Connection::hasState(WindowId window, const char* state) {
    const auto states = windowState(window);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

std::vector<Atom> Connection::windowType(WindowId window) {
    return atoms(window, atom("_NET_WM_WINDOW_TYPE"));
}

bool Connection::isMinimized(WindowId window) {
    if (hasState(window, "_NET_WM_STATE_HIDDEN")) return true;
    // Window managers also make a window iconic while its desktop is not the one shown;
    // it is minimised only when that is not why.
    if (supports(atom("_NET_WM_STATE_HIDDEN"))) return false;
    const auto desktop = windowDesktop(window);
    const auto current = currentDesktop();
    if (desktop && current && *desktop != 0xFFFFFFFFul && *desktop != *current) return false;
    const Atom wmState = atom("WM_STATE");
    auto state = longs(window, wmState, wmState);
    return state && !state->empty() && state->front() == IconicState;
}

QMargins Connection::frameExtents(WindowId window) {
    auto v = longs(window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    if (!v || v->size() < 4) return {};
    // left, right, top, bottom
    return QMargins(static_cast<int>((*v)[0]), static_cast<int>((*v)[2]), static_cast<int>((*v)[1]),
                    static_cast<int>((*v)[3]));
}

std::vector<QRect> Connection::workAreas() {
    std::vector<QRect> result;
    auto v = longs(m_root, atom("_NET_WORKAREA"), XA_CARDINAL);
    if (!v) return result;
    for (size_t i = 0; i + 4 <= v->size(); i += 4)
        result.emplace_back(static_cast<int>((*v)[i]), static_cast<int>((*v)[i + 1]),
                            static_cast<int>((*v)[i + 2]), static_cast<int>((*v)[i + 3]));
    return result;
}

std::optional<unsigned long> Connection::currentDesktop() {
    return cardinal(m_root, atom("_NET_CURRENT_DESKTOP"));
}

std::optional<unsigned long> Connection::windowDesktop(WindowId window) {
    return cardinal(window, atom("_NET_WM_DESKTOP"));
}

std::optional<QRect> Connection::geometry(WindowId window) {
    if (!window) return std::nullopt;
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    const bool found = XGetWindowAttributes(m_display, window, &attributes) &&
                       XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child);
    pickUpQueued();
    if (!found) return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}

bool Connection::exists(WindowId window) {
    if (!window) return false;
    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(m_display, window, &attributes) != 0;
    pickUpQueued();
    return found;
}

WindowId Connection::inputFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    pickUpQueued();
    return focus;
}

bool Connection::isWithin(WindowId window, WindowId ancestor) {
    // Focus goes to client windows and their children; a handful of levels at most.
    for (int depth = 0; window && window != m_root && depth < 64; ++depth) {
        if (window == ancestor) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        const Status ok = XQueryTree(m_display, window, &root, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok) break;
        window = parent;
    }
    pickUpQueued();
    return false;
}

unsigned long Connection::serverTime() {
    if (!m_timeWindow) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        m_timeWindow = XCreateWindow(m_display, m_root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                     CWEventMask, &attributes);
    }
    const Atom stamp = atom("_QUILLMAR_TIMESTAMP");
    // An empty append changes nothing, yet the server reports it with its time.
    XChangeProperty(m_display, m_timeWindow, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(m_display, False);
    XEvent event;
    unsigned long time = m_lastTime;
    while (XCheckTypedWindowEvent(m_display, m_timeWindow, PropertyNotify, &event))
        time = event.xproperty.time;
    m_lastTime = time;
    pickUpQueued();
    return time;
}

bool Connection::sendRootMessage(WindowId window, Atom type, std::array<long, 5> data) {
    if (!type) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[static_cast<size_t>(i)];
    const Status sent =
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    flush();
    return sent != 0;
}

bool Connection::requestClose(WindowId window) {
    const Atom close = atom("_NET_CLOSE_WINDOW");
    if (supports(close)) return sendRootMessage(window, close, {long(serverTime()), 2, 0, 0, 0});
    const Atom remove = atom("WM_DELETE_WINDOW");
    if (std::ranges::count(atoms(window, atom("WM_PROTOCOLS")), remove) == 0) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(remove);
    event.xclient.data.l[1] = long(serverTime());
    const Status sent = XSendEvent(m_display, window, False, NoEventMask, &event);
    flush();
    return sent != 0;
}

bool Connection::iconify(WindowId window) {
    const bool sent = XIconifyWindow(m_display, window, DefaultScreen(m_display)) != 0;
    flush();
    return sent;
}

bool Connection::map(WindowId window) {
    XMapWindow(m_display, window);
    flush();
    return true;
}

void Connection::watch(WindowId window, long extraMask) {
    if (!window) return;
    long& mask = m_masks[window];
    const long wanted = mask | PropertyChangeMask | (window == m_root ? 0 : StructureNotifyMask) | extraMask;
    if (wanted == mask) return;
    mask = wanted;
    XSelectInput(m_display, window, mask);
    flush();
}

int Connection::addEventHandler(EventHandler handler) {
    const int id = m_nextHandler++;
    m_handlers.emplace_back(id, std::move(handler));
    return id;
}

void Connection::removeEventHandler(int id) {
    std::erase_if(m_handlers, [id](const auto& entry) { return entry.first == id; });
}

void Connection::catchUp() {
    // Asked from a handler of the events being read, it leaves them to the loop reading them.
    if (!m_reading) readEvents();
}

void Connection::readEvents() {
    if (isLost(m_display)) {
        m_notifier->setEnabled(false);  // the server has gone: its socket reads end-of-file for ever
        return;
    }
    const bool outer = !m_reading;
    m_reading = true;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
            case PropertyNotify:
                m_lastTime = event.xproperty.time;
                if (event.xproperty.window == m_root)
                    Q_EMIT rootPropertyChanged(event.xproperty.atom);
                else
                    Q_EMIT windowPropertyChanged(event.xproperty.window, event.xproperty.atom);
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == event.xdestroywindow.event) {
                    m_masks.remove(event.xdestroywindow.window);
                    Q_EMIT windowDestroyed(event.xdestroywindow.window);
                }
                break;
            default: break;
        }
        // A copy: a handler may remove itself.
        const auto handlers = m_handlers;
        for (const auto& [id, handler] : handlers) handler(event);
    }
    if (outer) m_reading = false;
}

std::optional<int> Connection::rawInputOpcode() {
    // Raw events reach every client that asks, grabs or not, from version 2.1 on.
    int major = 2, minor = 2;
    const std::optional<int> opcode = inputExtension(m_display, major, minor);
    if (major == 2 && minor < 1) return std::nullopt;
    return opcode;
}

}  // namespace quillmar::Platform::X11
