#include "Platform/Wayland/WaylandDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QXmlStreamReader>

#include <wayland-client.h>

namespace quillmar::Platform {

namespace {

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<QStringList*>(data)->append(QString::fromUtf8(interface));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

}  // namespace

QStringList WaylandDesktop::readGlobals(const QByteArray& display, bool* connected) {
    QStringList names;
    if (connected) *connected = false;
    wl_display* d = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!d) return names;
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kRegistryListener, &names);
    const bool ok = wl_display_roundtrip(d) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    if (connected) *connected = ok;
    return names;
}

std::optional<QStringList> WaylandDesktop::readPortals() {
    QStringList interfaces;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return interfaces;
    // Only a portal that is running or can be started is asked; asking starts it.
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    if (!bus.interface()->isServiceRegistered(kPortalService).value() &&
        !activatable.contains(kPortalService))
        return interfaces;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    // A portal that hangs must not hold the caller long: what it offers is then unknown.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QXmlStreamReader xml(reply.arguments().constFirst().toString());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("interface")) {
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (name.startsWith(QLatin1String("org.freedesktop.portal."))) interfaces << name;
        }
    }
    return interfaces;
}

const WaylandDesktop& WaylandDesktop::current() {
    static const WaylandDesktop desktop = [] {
        WaylandDesktop d;
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return d;
        d.globals = readGlobals({}, &d.connected);
        const std::optional<QStringList> portals = readPortals();
        d.portals = portals.value_or(QStringList{});
        d.portalSilent = !portals;
        return d;
    }();
    return desktop;
}

}  // namespace quillmar::Platform
