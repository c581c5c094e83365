#include "Platform/Wayland/WaylandIdleInhibit.h"
#include "Platform/Wayland/WaylandLayerSurface.h"

#include "idle-inhibit-unstable-v1-client-protocol.h"

#include <qpa/qplatformnativeinterface.h>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWidget>

#include <wayland-client.h>

#include <cstring>

namespace quillmar::Platform {

namespace {

struct Binding {
    zwp_idle_inhibit_manager_v1* manager = nullptr;
};

void onInhibitGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* binding = static_cast<Binding*>(data);
    if (!binding->manager && std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        binding->manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
void onInhibitGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kInhibitListener{onInhibitGlobal, onInhibitGlobalRemove};

QPlatformNativeInterface* native() {
    return QGuiApplication::platformName() == QLatin1String("wayland")
               ? QGuiApplication::platformNativeInterface()
               : nullptr;
}

}  // namespace

std::unique_ptr<WaylandIdleInhibit> WaylandIdleInhibit::open() {
    QPlatformNativeInterface* ni = native();
    if (!ni) return nullptr;
    auto* display = static_cast<wl_display*>(ni->nativeResourceForIntegration("wl_display"));
    if (!display) return nullptr;
    // Bound on a queue of our own: Qt dispatches the connection's main queue on its own terms.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    Binding binding;
    wl_registry_add_listener(registry, &kInhibitListener, &binding);
    const bool ok = wl_display_roundtrip_queue(display, queue) >= 0;
    wl_registry_destroy(registry);
    if (!ok || !binding.manager) {
        if (binding.manager) zwp_idle_inhibit_manager_v1_destroy(binding.manager);
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    return std::unique_ptr<WaylandIdleInhibit>(new WaylandIdleInhibit(display, queue, binding.manager));
}

WaylandIdleInhibit::WaylandIdleInhibit(wl_display* display, wl_event_queue* queue,
                                       zwp_idle_inhibit_manager_v1* manager)
    : m_display(display), m_queue(queue), m_manager(manager) {}

WaylandIdleInhibit::~WaylandIdleInhibit() {
    // After the application went, Qt has closed the connection all of these live on, and no
    // widget may be deleted any more.
    if (!qApp) {
        (void)m_anchor.release();
        return;
    }
    m_anchor.reset();
    clear();
    zwp_idle_inhibit_manager_v1_destroy(m_manager);
    wl_display_flush(m_display);
    wl_event_queue_destroy(m_queue);
}

bool WaylandIdleInhibit::hold() {
    if (m_holds++ == 0) {
        // Windows shown or hidden while held take or drop their inhibitor.
        qApp->installEventFilter(this);
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->isExposed()) inhibit(window);
        // Our layer surfaces (the island, notices) are no windows of Qt's: they carry their own.
        WaylandLayerSurface::setIdleInhibited(true);
        // Windows that show now may close before the hold ends (the panel it was turned on
        // from): the anchor carries one all along.
        showAnchor();
    }
    return inhibitedSurfaces() > 0;
}

int WaylandIdleInhibit::inhibitedSurfaces() const {
    return int(m_inhibitors.size()) + WaylandLayerSurface::idleInhibitedSurfaces();
}

void WaylandIdleInhibit::showAnchor() {
    // The compositor honours an inhibitor only on a surface that shows; a layer surface stands
    // above the windows, in no tile, so one clear pixel that passes every click shows always
    // and covers nothing.
    if (!WaylandLayerSurface::isAvailable()) return;
    auto anchor =
        std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Tool |
                                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    anchor->setObjectName(QStringLiteral("idleInhibitAnchor"));
    anchor->setAttribute(Qt::WA_TranslucentBackground);
    anchor->setAttribute(Qt::WA_ShowWithoutActivating);
    const QScreen* screen = QGuiApplication::primaryScreen();
    anchor->setGeometry(QRect(screen ? screen->geometry().topLeft() : QPoint(), QSize(1, 1)));
    if (!WaylandLayerSurface::attach(anchor.get(), WaylandLayerSurface::Layer::top)) return;
    anchor->show();
    m_anchor = std::move(anchor);
}

void WaylandIdleInhibit::release() {
    if (m_holds == 0 || --m_holds > 0) return;
    qApp->removeEventFilter(this);
    clear();
    WaylandLayerSurface::setIdleInhibited(false);
    m_anchor.reset();
}

void WaylandIdleInhibit::clear() {
    for (const auto& [window, inhibitor] : m_inhibitors) zwp_idle_inhibitor_v1_destroy(inhibitor);
    m_inhibitors.clear();
    wl_display_flush(m_display);
}

void WaylandIdleInhibit::inhibit(QWindow* window) {
    if (m_inhibitors.count(window)) return;
    QPlatformNativeInterface* ni = native();
    auto* surface = ni ? static_cast<wl_surface*>(ni->nativeResourceForWindow("surface", window)) : nullptr;
    if (!surface) return;
    m_inhibitors.emplace(window, zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface));
    wl_display_flush(m_display);
}

void WaylandIdleInhibit::uninhibit(QWindow* window) {
    const auto it = m_inhibitors.find(window);
    if (it == m_inhibitors.end()) return;
    zwp_idle_inhibitor_v1_destroy(it->second);
    m_inhibitors.erase(it);
    wl_display_flush(m_display);
}

bool WaylandIdleInhibit::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here while held: the three that matter are told
    // apart before anything else is looked at.
    const QEvent::Type type = event->type();
    if (type != QEvent::Expose && type != QEvent::PlatformSurface && type != QEvent::Hide) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->parent()) return false;
    if (event->type() == QEvent::Expose && window->isExposed()) {
        inhibit(window);
    } else if (event->type() == QEvent::PlatformSurface &&
               static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // Before its surface goes: an inhibitor must not outlive the surface it names.
        uninhibit(window);
    } else if (event->type() == QEvent::Hide) {
        uninhibit(window);
    }
    return false;
}

}  // namespace quillmar::Platform
