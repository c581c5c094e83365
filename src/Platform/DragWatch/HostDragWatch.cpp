#include "Platform/DragWatch/HostDragWatch.h"

#include "Platform/X11/ServerPixels.h"
#include "Platform/X11/X11Connection.h"

#include <QElapsedTimer>
#include <QTimer>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

namespace quillmar::Platform {
namespace {

using Kind = PointerEvent::Kind;

// While the left button is down, a pointer that moves without raw events (warped)
// is still followed at about 30 steps a second.
constexpr int kPollMs = 33;
// A drag source answers a conversion at once; one that does not is not waited for.
constexpr int kConvertTimeoutMs = 150;

}  // namespace

std::shared_ptr<HostDragWatch> HostDragWatch::open() {
    auto connection = X11::Connection::open();
    const auto opcode = connection ? connection->rawInputOpcode() : std::nullopt;
    if (!opcode) return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(connection->display(), &eventBase, &errorBase)) return nullptr;
    return std::shared_ptr<HostDragWatch>(new HostDragWatch(std::move(connection), *opcode, eventBase));
}

HostDragWatch::HostDragWatch(std::shared_ptr<X11::Connection> connection, int xiOpcode, int fixesEventBase)
    : m_connection(std::move(connection)), m_xiOpcode(xiOpcode), m_fixesEventBase(fixesEventBase) {
    Display* display = m_connection->display();
    m_window = XCreateSimpleWindow(display, m_connection->root(), -10, -10, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, m_connection->root(), m_connection->atom("XdndSelection"),
                               XFixesSetSelectionOwnerNotifyMask);
    m_handlerId = m_connection->addEventHandler([this](const XEvent& event) { handle(event); });
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] { motion(); });
    m_connection->flush();
}

HostDragWatch::~HostDragWatch() {
    m_connection->removeEventHandler(m_handlerId);
    Display* display = m_connection->display();
    XFixesSelectSelectionInput(display, m_connection->root(), m_connection->atom("XdndSelection"), 0);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, m_connection->root(), &mask, 1);
    if (m_window) XDestroyWindow(display, m_window);
    m_connection->flush();
}

int HostDragWatch::addMonitor(Kinds kinds, Handler handler) {
    const int id = m_monitors.add(std::move(kinds), std::move(handler));
    select();
    return id;
}

void HostDragWatch::removeMonitor(int id) {
    m_monitors.remove(id);
    select();
}

void HostDragWatch::select() {
    const Kinds wanted = m_monitors.wanted();
    if (wanted == m_selected) return;
    m_selected = wanted;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (!wanted.empty()) {
        // Presses and releases are always followed: they tell moves from drags.
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    if (wanted.count(Kind::moved) || wanted.count(Kind::leftDragged)) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(m_connection->display(), m_connection->root(), &mask, 1);
    m_connection->flush();
    if (!wanted.empty()) {
        if (auto now = query()) {
            m_leftDown = now->second;
            m_lastPointer = now->first;
        }
    }
    if (wanted.empty() || !wanted.count(Kind::leftDragged)) m_poll->stop();
}

std::optional<std::pair<QPoint, bool>> HostDragWatch::query() {
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    const bool ok = XQueryPointer(m_connection->display(), m_connection->root(), &rootReturn, &child, &rx,
                                  &ry, &wx, &wy, &state);
    m_connection->flush();
    if (!ok) return std::nullopt;
    return std::pair{X11::fromServerPixels(QPoint(rx, ry)), (state & Button1Mask) != 0};
}

void HostDragWatch::handle(const XEvent& incoming) {
    XEvent event = incoming;
    if (event.type == m_fixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.subtype == XFixesSetSelectionOwnerNotify) ++m_changeCount;
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode) return;
    if (!XGetEventData(m_connection->display(), &event.xcookie)) return;
    const int kind = event.xcookie.evtype;
    const auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
    const int button = raw ? raw->detail : 0;
    XFreeEventData(m_connection->display(), &event.xcookie);

    if (kind == XI_RawMotion) {
        // Every motion read in one go is answered with one look at the pointer.
        if (m_motionQueued) return;
        m_motionQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_motionQueued = false;
                motion();
            },
            Qt::QueuedConnection);
        return;
    }
    if (kind != XI_RawButtonPress && kind != XI_RawButtonRelease) return;
    // Wheel steps come as buttons 4 to 7.
    if (button != 1 && button != 3) return;
    const auto now = query();
    const QPoint at = now ? now->first : m_lastPointer;
    m_lastPointer = at;
    if (button == 3) {
        if (kind == XI_RawButtonPress) m_monitors.deliver({Kind::rightDown, at});
        return;
    }
    m_leftDown = kind == XI_RawButtonPress;
    if (m_leftDown && m_selected.count(Kind::leftDragged))
        m_poll->start();
    else
        m_poll->stop();
    m_monitors.deliver({m_leftDown ? Kind::leftDown : Kind::leftUp, at});
}

void HostDragWatch::motion() {
    const auto now = query();
    if (!now) return;
    const auto [at, leftDown] = *now;
    if (!leftDown && m_poll->isActive()) m_poll->stop();
    if (at == m_lastPointer) return;
    m_lastPointer = at;
    m_monitors.deliver({leftDown ? Kind::leftDragged : Kind::moved, at});
}

int HostDragWatch::changeCount() { return m_changeCount; }

bool HostDragWatch::isLeftButtonDown() {
    const auto now = query();
    return now && now->second;
}

QPoint HostDragWatch::pointer() {
    const auto now = query();
    return now ? now->first : m_lastPointer;
}

QStringList HostDragWatch::types() {
    if (m_typesCount == m_changeCount) return m_types;
    Display* display = m_connection->display();
    const Window owner = XGetSelectionOwner(display, m_connection->atom("XdndSelection"));
    QStringList names;
    if (owner) {
        // Sources with many types list them on their window; the others answer TARGETS.
        const std::vector<X11::Atom> listed = m_connection->atoms(owner, m_connection->atom("XdndTypeList"));
        if (!listed.empty()) {
            for (X11::Atom atom : listed) names << QString::fromLatin1(m_connection->atomName(atom));
        } else {
            names = convertTargets();
        }
    }
    m_typesCount = m_changeCount;
    m_types = names;
    return names;
}

QStringList HostDragWatch::convertTargets() {
    Display* display = m_connection->display();
    const Atom property = m_connection->atom("QUILLMAR_DRAG_TARGETS");
    const Atom targets = m_connection->atom("TARGETS");
    XConvertSelection(display, m_connection->atom("XdndSelection"), targets, property, m_window, CurrentTime);
    XFlush(display);
    QElapsedTimer waited;
    waited.start();
    XEvent reply{};
    bool answered = false;
    while (!answered && waited.elapsed() < kConvertTimeoutMs) {
        if (XCheckTypedWindowEvent(display, m_window, SelectionNotify, &reply)) {
            answered = true;
            break;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(kConvertTimeoutMs - waited.elapsed()));
        XEventsQueued(display, QueuedAfterReading);
    }
    // Events read while waiting belong to the connection's other readers.
    m_connection->flush();
    QStringList names;
    if (!answered || reply.xselection.property == 0) return names;
    for (X11::Atom atom : m_connection->atoms(m_window, property)) {
        const QString name = QString::fromLatin1(m_connection->atomName(atom));
        if (name != QLatin1String("TARGETS") && name != QLatin1String("TIMESTAMP") &&
            name != QLatin1String("MULTIPLE"))
            names << name;
    }
    XDeleteProperty(display, m_window, property);
    m_connection->flush();
    return names;
}

}  // namespace quillmar::Platform
