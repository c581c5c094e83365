#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmar::Platform {

/// What a Wayland desktop offers other programs: the protocols its compositor announces
/// (its registry's globals) and the desktop portal's interfaces on the session bus. Read
/// once, on first use; empty where no Wayland display is reachable.
struct WaylandDesktop {
    bool connected = false;
    QStringList globals;  ///< interface names, e.g. "zwlr_foreign_toplevel_manager_v1"
    QStringList portals;  ///< portal interfaces, e.g. "org.freedesktop.portal.Screenshot"
    /// A desktop portal is installed but did not list its interfaces in time: what it offers
    /// is unknown, so nothing is said to be missing from it.
    bool portalSilent = false;

    bool offers(const QString& global) const { return globals.contains(global); }
    bool hasPortal(const QString& name) const {
        return portals.contains(QStringLiteral("org.freedesktop.portal.") + name);
    }
    /// Whether a desktop portal runs (or starts when asked): it listed interfaces, or did not
    /// answer in time.
    bool runsPortal() const { return portalSilent || !portals.isEmpty(); }

    /// The desktop this process runs on (WAYLAND_DISPLAY, the session bus).
    static const WaylandDesktop& current();
    /// Reads the globals of the display named `display` (a socket name or path; empty for
    /// WAYLAND_DISPLAY). Not connected when there is none.
    static QStringList readGlobals(const QByteArray& display, bool* connected = nullptr);
    /// The portal interfaces the session bus offers (none without the portal service);
    /// nullopt when the portal is there but did not answer.
    static std::optional<QStringList> readPortals();
};

}  // namespace quillmar::Platform
