#include "Platform/Wayland/WaylandLayerSurface.h"

#include "Platform/WindowOpacity.h"

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <qpa/qwindowsysteminterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmar::Platform {

struct WaylandLayerSurface::Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t bytes = 0;
    QSize pixels;
    bool busy = false;
    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data) munmap(data, bytes);
    }
};

namespace {

struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;
    QPoint position;
    int scale = 1;
};

/// The one connection every layer surface of ours lives on, with what it binds and where the
/// pointer is. Opened on first use on the GUI thread; it lives as long as the process.
struct Connection {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositorVersion = 1;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
    bool inhibiting = false;
    wl_seat* seat = nullptr;
    uint32_t seatVersion = 1;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::vector<Output> outputs;
    std::vector<WaylandLayerSurface*> surfaces;
    QSocketNotifier* notifier = nullptr;
    bool broken = false;

    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    QPoint cursorHotspot;

    // The keyboard on one of our surfaces (one that takes it).
    WaylandLayerSurface* keyFocus = nullptr;

    // The pointer over one of our surfaces.
    WaylandLayerSurface* focus = nullptr;
    QPointF at;
    Qt::MouseButtons buttons;
    QPoint pendingAngle;
    QPoint pendingDiscrete;
    uint32_t lastTime = 0;

    WaylandLayerSurface* owner(wl_surface* surface) const {
        for (WaylandLayerSurface* s : surfaces)
            if (surface && s->surface() == surface) return s;
        return nullptr;
    }
    void flush() {
        if (!broken) wl_display_flush(display);
    }
    void dispatch();
};

Connection* connection();

// --- outputs ---

Output* outputOf(Connection* c, wl_output* output) {
    for (Output& o : c->outputs)
        if (o.output == output) return &o;
    return nullptr;
}

void onOutputGeometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                      const char*, const char*, int32_t) {
    if (Output* o = outputOf(static_cast<Connection*>(data), output)) o->position = QPoint(x, y);
}
void onOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void onOutputDone(void* data, wl_output*) {
    for (WaylandLayerSurface* s : static_cast<Connection*>(data)->surfaces) s->outputsChanged();
}
void onOutputScale(void* data, wl_output* output, int32_t factor) {
    if (Output* o = outputOf(static_cast<Connection*>(data), output)) o->scale = std::max(1, factor);
}

const wl_output_listener kOutputListener{onOutputGeometry, onOutputMode, onOutputDone, onOutputScale};

// --- pointer: delivered to the widget's window as Qt delivers its own pointer's events ---

QWindow* windowOf(WaylandLayerSurface* s) {
    QWidget* w = s ? s->widget() : nullptr;
    return w ? w->windowHandle() : nullptr;
}

QPointF globalOf(WaylandLayerSurface* s, QPointF local) {
    return s && s->widget() ? QPointF(s->widget()->geometry().topLeft()) + local : local;
}

void onPointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    auto* c = static_cast<Connection*>(data);
    c->focus = c->owner(surface);
    c->at = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    c->buttons = {};
    // A widget that marks the spot itself (a magnifier's centre) has the pointer hidden over it.
    const bool hidden =
        c->focus && c->focus->widget() && c->focus->widget()->cursor().shape() == Qt::BlankCursor;
    if (hidden)
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    else if (c->cursorSurface)
        wl_pointer_set_cursor(pointer, serial, c->cursorSurface, c->cursorHotspot.x(), c->cursorHotspot.y());
    if (QWindow* w = windowOf(c->focus)) {
        QWindowSystemInterface::handleEnterEvent(w, c->at, globalOf(c->focus, c->at));
        QWindowSystemInterface::handleMouseEvent(w, c->lastTime, c->at, globalOf(c->focus, c->at), c->buttons,
                                                 Qt::NoButton, QEvent::MouseMove);
    }
}

void onPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    auto* c = static_cast<Connection*>(data);
    if (QWindow* w = windowOf(c->focus)) {
        // A button held when the pointer left is let go where the widget last saw it.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (c->buttons & b) {
                c->buttons &= ~b;
                QWindowSystemInterface::handleMouseEvent(w, c->lastTime, c->at, globalOf(c->focus, c->at),
                                                         c->buttons, b, QEvent::MouseButtonRelease);
            }
        QWindowSystemInterface::handleLeaveEvent(w);
    }
    c->focus = nullptr;
    c->buttons = {};
}

void onPointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    auto* c = static_cast<Connection*>(data);
    c->lastTime = time;
    c->at = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    if (QWindow* w = windowOf(c->focus))
        QWindowSystemInterface::handleMouseEvent(w, time, c->at, globalOf(c->focus, c->at), c->buttons,
                                                 Qt::NoButton, QEvent::MouseMove);
}

Qt::MouseButton qtButton(uint32_t button) {
    switch (button) {
        case BTN_LEFT: return Qt::LeftButton;
        case BTN_RIGHT: return Qt::RightButton;
        case BTN_MIDDLE: return Qt::MiddleButton;
        case BTN_SIDE: return Qt::BackButton;
        case BTN_EXTRA: return Qt::ForwardButton;
        default: return Qt::NoButton;
    }
}

void onPointerButton(void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
    auto* c = static_cast<Connection*>(data);
    c->lastTime = time;
    const Qt::MouseButton b = qtButton(button);
    if (b == Qt::NoButton) return;
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (pressed)
        c->buttons |= b;
    else
        c->buttons &= ~b;
    if (QWindow* w = windowOf(c->focus))
        QWindowSystemInterface::handleMouseEvent(
            w, time, c->at, globalOf(c->focus, c->at), c->buttons, b,
            pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease);
}

void deliverWheel(Connection* c) {
    QPoint angle = c->pendingDiscrete.isNull() ? c->pendingAngle : c->pendingDiscrete;
    c->pendingAngle = c->pendingDiscrete = QPoint();
    if (angle.isNull()) return;
    if (QWindow* w = windowOf(c->focus))
        QWindowSystemInterface::handleWheelEvent(w, c->lastTime, c->at, globalOf(c->focus, c->at), QPoint(),
                                                 angle);
}

void onPointerAxis(void* data, wl_pointer*, uint32_t time, uint32_t axis, wl_fixed_t value) {
    auto* c = static_cast<Connection*>(data);
    c->lastTime = time;
    // A notch of a wheel moves 10 units here and 120 eighths of a degree in Qt, the other way round.
    const int angle = int(std::lround(-wl_fixed_to_double(value) * 12));
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        c->pendingAngle.ry() += angle;
    else
        c->pendingAngle.rx() += angle;
    // Before frames (seat version 5) every axis event stands alone.
    if (c->seatVersion < 5) deliverWheel(c);
}

void onPointerFrame(void* data, wl_pointer*) { deliverWheel(static_cast<Connection*>(data)); }
void onPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void onPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void onPointerAxisDiscrete(void* data, wl_pointer*, uint32_t axis, int32_t discrete) {
    auto* c = static_cast<Connection*>(data);
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        c->pendingDiscrete.ry() -= discrete * 120;
    else
        c->pendingDiscrete.rx() -= discrete * 120;
}

const wl_pointer_listener kPointerListener{onPointerEnter,      onPointerLeave,    onPointerMotion,
                                           onPointerButton,     onPointerAxis,     onPointerFrame,
                                           onPointerAxisSource, onPointerAxisStop, onPointerAxisDiscrete};

// --- keyboard: only for a surface that takes it, and only the keys that answer or dismiss ---

void onKeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void onKeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    auto* c = static_cast<Connection*>(data);
    c->keyFocus = c->owner(surface);
}
void onKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    static_cast<Connection*>(data)->keyFocus = nullptr;
}
void onKeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state) {
    auto* c = static_cast<Connection*>(data);
    // Evdev codes, the same on every layout: no keymap is needed for these.
    int qtKey = 0;
    switch (key) {
        case KEY_ESC: qtKey = Qt::Key_Escape; break;
        case KEY_ENTER: qtKey = Qt::Key_Return; break;
        case KEY_KPENTER: qtKey = Qt::Key_Enter; break;
        default: return;
    }
    if (QWindow* w = windowOf(c->keyFocus))
        QWindowSystemInterface::handleKeyEvent(
            w, time, state == WL_KEYBOARD_KEY_STATE_PRESSED ? QEvent::KeyPress : QEvent::KeyRelease, qtKey,
            Qt::NoModifier);
}
void onKeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onKeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener{onKeyboardKeymap, onKeyboardEnter,     onKeyboardLeave,
                                             onKeyboardKey,    onKeyboardModifiers, onKeyboardRepeat};

void onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
    auto* c = static_cast<Connection*>(data);
    const bool keys = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keys && !c->keyboard) {
        c->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c->keyboard, &kKeyboardListener, c);
    } else if (!keys && c->keyboard) {
        if (c->seatVersion >= 3)
            wl_keyboard_release(c->keyboard);
        else
            wl_keyboard_destroy(c->keyboard);
        c->keyboard = nullptr;
        c->keyFocus = nullptr;
    }
    const bool has = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (has && !c->pointer) {
        c->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->pointer, &kPointerListener, c);
    } else if (!has && c->pointer) {
        onPointerLeave(c, c->pointer, 0, nullptr);
        if (c->seatVersion >= 3)
            wl_pointer_release(c->pointer);
        else
            wl_pointer_destroy(c->pointer);
        c->pointer = nullptr;
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{onSeatCapabilities, onSeatName};

// --- registry ---

void onLayerShellGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !c->compositor) {
        c->compositorVersion = std::min<uint32_t>(version, 4);
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, c->compositorVersion));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c->shm) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !c->shell) {
        c->shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32_t>(version, 3)));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 &&
               !c->inhibitManager) {
        c->inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c->seat) {
        c->seatVersion = std::min<uint32_t>(version, 5);
        c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, c->seatVersion));
        // Its capabilities come once, right after the bind.
        wl_seat_add_listener(c->seat, &kSeatListener, c);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.name = name;
        o.output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
        c->outputs.push_back(o);
        wl_output_add_listener(o.output, &kOutputListener, c);
    }
}

void onLayerShellGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* c = static_cast<Connection*>(data);
    const auto it =
        std::find_if(c->outputs.begin(), c->outputs.end(), [&](const Output& o) { return o.name == name; });
    if (it == c->outputs.end()) return;
    wl_output_destroy(it->output);
    c->outputs.erase(it);
    for (WaylandLayerSurface* s : c->surfaces) s->outputsChanged();
}

const wl_registry_listener kLayerShellRegistryListener{onLayerShellGlobal, onLayerShellGlobalRemove};

// --- surfaces ---

void onLayerConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t, uint32_t) {
    static_cast<WaylandLayerSurface*>(data)->configured(serial);
}
void onLayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<WaylandLayerSurface*>(data)->closed(); }
const zwlr_layer_surface_v1_listener kLayerListener{onLayerConfigure, onLayerClosed};

void onFrameDone(void* data, wl_callback*, uint32_t) { static_cast<WaylandLayerSurface*>(data)->frameDone(); }
const wl_callback_listener kFrameListener{onFrameDone};

void onBufferRelease(void* data, wl_buffer* buffer) {
    static_cast<WaylandLayerSurface*>(data)->bufferReleased(buffer);
}
const wl_buffer_listener kBufferListener{onBufferRelease};

void onSurfaceEnter(void* data, wl_surface*, wl_output*) {
    static_cast<WaylandLayerSurface*>(data)->outputsChanged();
}
void onSurfaceLeave(void* data, wl_surface*, wl_output*) {
    static_cast<WaylandLayerSurface*>(data)->outputsChanged();
}
const wl_surface_listener kSurfaceListener{onSurfaceEnter, onSurfaceLeave};

void Connection::dispatch() {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
        // The compositor went away: nothing more is shown or heard through this connection.
        notifier->setEnabled(false);
        broken = true;
    }
}

void loadCursor(Connection* c) {
    const QByteArray theme = qgetenv("XCURSOR_THEME");
    const int size =
        qEnvironmentVariableIsSet("XCURSOR_SIZE") ? qEnvironmentVariableIntValue("XCURSOR_SIZE") : 24;
    c->cursorTheme =
        wl_cursor_theme_load(theme.isEmpty() ? nullptr : theme.constData(), size > 0 ? size : 24, c->shm);
    if (!c->cursorTheme) return;
    wl_cursor* cursor = wl_cursor_theme_get_cursor(c->cursorTheme, "left_ptr");
    if (!cursor) cursor = wl_cursor_theme_get_cursor(c->cursorTheme, "default");
    if (!cursor || cursor->image_count == 0) return;
    wl_cursor_image* image = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    c->cursorSurface = wl_compositor_create_surface(c->compositor);
    c->cursorHotspot = QPoint(int(image->hotspot_x), int(image->hotspot_y));
    wl_surface_attach(c->cursorSurface, buffer, 0, 0);
    wl_surface_commit(c->cursorSurface);
}

Connection* open() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    auto* c = new Connection;
    c->display = display;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kLayerShellRegistryListener, c);
    // The globals, then what the outputs say of themselves.
    const bool ok = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    if (!ok || !c->shell || !c->compositor || !c->shm) {
        wl_display_disconnect(display);
        delete c;
        return nullptr;
    }
    loadCursor(c);
    wl_display_roundtrip(display);
    c->notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(c->notifier, &QSocketNotifier::activated, [c] { c->dispatch(); });
    // What the GUI thread's own requests queued goes out before it waits for events again.
    QObject::connect(QCoreApplication::eventDispatcher(), &QAbstractEventDispatcher::aboutToBlock,
                     c->notifier, [c] { c->flush(); });
    return c;
}

Connection* connection() {
    static Connection* const c = open();
    return c;
}

}  // namespace

bool WaylandLayerSurface::isAvailable() {
    Connection* c = connection();
    return c && !c->broken;
}

bool WaylandLayerSurface::attach(QWidget* window, Layer layer) {
    if (!window || !window->isWindow() || !isAvailable()) return false;
    if (WaylandLayerSurface* existing = of(window)) {
        existing->m_layer = layer;
        return true;
    }
    new WaylandLayerSurface(window, layer);
    return true;
}

WaylandLayerSurface* WaylandLayerSurface::of(QWidget* window) {
    if (!window) return nullptr;
    for (QObject* child : window->children())
        if (auto* s = dynamic_cast<WaylandLayerSurface*>(child)) return s;
    return nullptr;
}

void WaylandLayerSurface::setIdleInhibited(bool on) {
    Connection* c = connection();
    if (!c) return;
    c->inhibiting = on;
    for (WaylandLayerSurface* s : c->surfaces) s->inhibitIdle(on);
    c->flush();
}

int WaylandLayerSurface::idleInhibitedSurfaces() {
    Connection* c = connection();
    if (!c) return 0;
    return int(std::count_if(c->surfaces.begin(), c->surfaces.end(),
                             [](const WaylandLayerSurface* s) { return s->m_inhibitor != nullptr; }));
}

void WaylandLayerSurface::inhibitIdle(bool on) {
    Connection* c = connection();
    if (on && !m_inhibitor && m_surface && c->inhibitManager)
        m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(c->inhibitManager, m_surface);
    else if (!on && m_inhibitor) {
        zwp_idle_inhibitor_v1_destroy(m_inhibitor);
        m_inhibitor = nullptr;
    }
}

WaylandLayerSurface::WaylandLayerSurface(QWidget* window, Layer layer)
    : QObject(window), m_widget(window), m_layer(layer) {
    // The widget stays a widget of Qt's (painted, laid out, given events) without a window of
    // Qt's on the screen: the layer surface shows it instead.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    // Pointer events reach its window handle, made now if it has none yet.
    window->winId();
    // A fade changes the window's opacity alone, which repaints nothing: drawn again for it.
    if (QWindow* handle = window->windowHandle())
        connect(handle, &QWindow::opacityChanged, this, [this] { scheduleFrame(); });
    window->installEventFilter(this);
    connection()->surfaces.push_back(this);
    if (window->isVisible()) map();
}

WaylandLayerSurface::~WaylandLayerSurface() {
    Connection* c = connection();
    std::erase(c->surfaces, this);
    if (c->focus == this) c->focus = nullptr;
    if (c->keyFocus == this) c->keyFocus = nullptr;
    unmap();
}

bool WaylandLayerSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_widget) return false;
    switch (event->type()) {
        case QEvent::Show: map(); break;
        case QEvent::Hide: unmap(); break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater: scheduleFrame(); break;
        default: break;
    }
    return false;
}

void WaylandLayerSurface::map() {
    Connection* c = connection();
    if (m_layerSurface || !m_widget || c->broken) return;
    m_surface = wl_compositor_create_surface(c->compositor);
    wl_surface_add_listener(m_surface, &kSurfaceListener, this);
    // The output the widget stands on, found by where Qt places that screen; the compositor
    // chooses one where none matches.
    wl_output* output = nullptr;
    if (QScreen* screen = QGuiApplication::screenAt(m_widget->geometry().center()))
        for (const Output& o : c->outputs)
            if (o.position == screen->geometry().topLeft()) output = o.output;
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        c->shell, m_surface, output,
        m_layer == Layer::overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_TOP,
        "quillmar");
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &kLayerListener, this);
    applyPlacement();
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        m_layerSurface, m_takesKeyboard ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                        : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    const QRect g = m_widget->geometry();
    const QPoint origin = QGuiApplication::screenAt(g.center())
                              ? QGuiApplication::screenAt(g.center())->geometry().topLeft()
                              : QPoint();
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(std::max(1, g.width())),
                                   uint32_t(std::max(1, g.height())));
    if (!m_reservesBand)
        zwlr_layer_surface_v1_set_margin(m_layerSurface, g.top() - origin.y(), 0, 0, g.left() - origin.x());
    m_scale = wantedScale();
    applyInputRegion();
    inhibitIdle(c->inhibiting);
    // The first commit carries no buffer: the compositor answers it with a configure.
    wl_surface_commit(m_surface);
    c->flush();
}

void WaylandLayerSurface::applyPlacement() {
    if (!m_layerSurface || !m_widget) return;
    if (m_reservesBand) {
        // A band counts only for a surface that hangs from a whole edge; it stands below the
        // bands other bars keep there.
        zwlr_layer_surface_v1_set_anchor(m_layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, std::max(1, m_widget->height()));
        return;
    }
    // Counted from the output's own corner, over any bar's reserved edge, as Qt places the widget.
    zwlr_layer_surface_v1_set_anchor(m_layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, -1);
}

void WaylandLayerSurface::reserveTopBand() {
    if (m_reservesBand) return;
    m_reservesBand = true;
    applyPlacement();
    scheduleFrame();
}

void WaylandLayerSurface::takeKeyboard() {
    if (m_takesKeyboard) return;
    m_takesKeyboard = true;
    if (!m_layerSurface) return;
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    if (m_configured) wl_surface_commit(m_surface);
    connection()->flush();
}

void WaylandLayerSurface::unmap() {
    Connection* c = connection();
    if (c->focus == this) c->focus = nullptr;
    if (c->keyFocus == this) c->keyFocus = nullptr;
    if (m_frame) wl_callback_destroy(m_frame);
    m_frame = nullptr;
    // Before its surface goes: an inhibitor must not outlive the surface it names.
    inhibitIdle(false);
    if (m_layerSurface) zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_surface) wl_surface_destroy(m_surface);
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_configured = m_mapped = false;
    m_buffers.clear();
    c->flush();
}

void WaylandLayerSurface::configured(uint32_t serial) {
    zwlr_layer_surface_v1_ack_configure(m_layerSurface, serial);
    m_configured = true;
    m_dirty = true;
    render();
}

void WaylandLayerSurface::closed() {
    // The compositor took the surface back (its output went): shown anew where it can be.
    unmap();
    QPointer<WaylandLayerSurface> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_widget && self->m_widget->isVisible()) self->map();
    });
}

void WaylandLayerSurface::frameDone() {
    if (m_frame) wl_callback_destroy(m_frame);
    m_frame = nullptr;
    if (m_dirty) render();
}

void WaylandLayerSurface::bufferReleased(wl_buffer* buffer) {
    for (auto& b : m_buffers)
        if (b->buffer == buffer) b->busy = false;
    // A frame that found every buffer still with the compositor is drawn now.
    if (m_dirty) scheduleFrame();
}

void WaylandLayerSurface::outputsChanged() {
    const int scale = wantedScale();
    if (scale == m_scale) return;
    m_scale = scale;
    scheduleFrame();
}

int WaylandLayerSurface::wantedScale() const {
    // The output the widget stands on decides; Qt gives the widget that output's ratio too.
    int scale = 1;
    if (m_widget) scale = std::max(1, int(std::ceil(m_widget->devicePixelRatioF())));
    for (const Output& o : connection()->outputs)
        if (QScreen* screen = m_widget ? QGuiApplication::screenAt(m_widget->geometry().center()) : nullptr)
            if (o.position == screen->geometry().topLeft()) scale = std::max(scale, o.scale);
    return scale;
}

void WaylandLayerSurface::setInputRegion(const QRegion& region) {
    m_input = region;
    m_inputSet = true;
    applyInputRegion();
    if (m_surface && m_configured) {
        wl_surface_commit(m_surface);
        connection()->flush();
    }
}

void WaylandLayerSurface::applyInputRegion() {
    // A window made transparent for input passes every click until it is told otherwise.
    const bool passesAll = m_widget && m_widget->windowFlags().testFlag(Qt::WindowTransparentForInput);
    if (!m_surface || (!m_inputSet && !passesAll)) return;
    Connection* c = connection();
    wl_region* region = wl_compositor_create_region(c->compositor);
    if (m_inputSet)
        for (const QRect& r : m_input) wl_region_add(region, r.x(), r.y(), r.width(), r.height());
    wl_surface_set_input_region(m_surface, region);
    wl_region_destroy(region);
}

void WaylandLayerSurface::scheduleFrame() {
    m_dirty = true;
    if (!m_configured || m_frame || m_renderQueued) return;
    // Drawn once the events of this turn (the rest of a layout, more updates) have run.
    m_renderQueued = true;
    QPointer<WaylandLayerSurface> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_renderQueued = false;
        if (self->m_dirty && !self->m_frame) self->render();
    });
}

WaylandLayerSurface::Buffer* WaylandLayerSurface::freeBuffer(QSize pixels) {
    std::erase_if(m_buffers,
                  [&](const std::unique_ptr<Buffer>& b) { return !b->busy && b->pixels != pixels; });
    for (auto& b : m_buffers)
        if (!b->busy) return b.get();
    const int stride = pixels.width() * 4;
    const size_t bytes = size_t(stride) * size_t(pixels.height());
    const int fd = memfd_create("quillmar-layer", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->data = data;
    buffer->bytes = bytes;
    buffer->pixels = pixels;
    wl_shm_pool* pool = wl_shm_create_pool(connection()->shm, fd, int32_t(bytes));
    // Premultiplied ARGB in the machine's byte order is what wl_shm calls ARGB8888.
    buffer->buffer =
        wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer->buffer, &kBufferListener, this);
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

void WaylandLayerSurface::render() {
    Connection* c = connection();
    if (!m_widget || !m_surface || !m_configured || c->broken) return;
    const QRect g = m_widget->geometry();
    const QSize size(std::max(1, g.width()), std::max(1, g.height()));
    m_scale = wantedScale();
    Buffer* buffer = freeBuffer(size * m_scale);
    // Every buffer still with the compositor: drawn when one comes back.
    if (!buffer) return;
    m_dirty = false;
    QImage image(static_cast<uchar*>(buffer->data), buffer->pixels.width(), buffer->pixels.height(),
                 buffer->pixels.width() * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setOpacity(WindowOpacity::of(m_widget));
        // What it draws is put with its top-left corner at the offset given: for a widget cut to
        // a part of itself (a mask), that corner is the part's, not the widget's.
        const QRegion drawn =
            m_widget->mask().isEmpty() ? QRegion(m_widget->rect()) : m_widget->mask() & m_widget->rect();
        m_widget->render(&painter, drawn.boundingRect().topLeft(), drawn,
                         QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    const QPoint origin = QGuiApplication::screenAt(g.center())
                              ? QGuiApplication::screenAt(g.center())->geometry().topLeft()
                              : QPoint();
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(size.width()), uint32_t(size.height()));
    if (m_reservesBand) {
        zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, size.height());
        zwlr_layer_surface_v1_set_margin(m_layerSurface, 0, 0, 0, 0);
    } else {
        zwlr_layer_surface_v1_set_margin(m_layerSurface, g.top() - origin.y(), 0, 0, g.left() - origin.x());
    }
    applyInputRegion();
    wl_surface_set_buffer_scale(m_surface, m_scale);
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    if (c->compositorVersion >= 4)
        wl_surface_damage_buffer(m_surface, 0, 0, buffer->pixels.width(), buffer->pixels.height());
    else
        wl_surface_damage(m_surface, 0, 0, size.width(), size.height());
    buffer->busy = true;
    m_frame = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frame, &kFrameListener, this);
    wl_surface_commit(m_surface);
    m_mapped = true;
    c->flush();
}

}  // namespace quillmar::Platform
