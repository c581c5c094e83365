#pragma once

#include "Platform/DesktopActions/DesktopActions.h"

#include <QDBusConnection>

namespace quillmar::Platform {

/// The overviews of windows that desktops let other programs open over the session bus:
/// Plasma's window manager runs its "Overview" (every window) and "ExposeClass" (the
/// application in front) shortcuts on request, where it lists them; GNOME's shell opens
/// and closes its overview (every window only). Elsewhere there is none. Blocks for at
/// most a second per question; any thread.
class DesktopOverview {
public:
    explicit DesktopOverview(QDBusConnection bus) : m_bus(std::move(bus)) {}

    /// Opens the overview, or closes it when it is open; false when no desktop did.
    bool toggle(Overview kind);

    static constexpr const char* kPlasmaService = "org.kde.kglobalaccel";
    static constexpr const char* kPlasmaComponent = "/component/kwin";
    static constexpr const char* kShellService = "org.gnome.Shell";

private:
    bool viaPlasma(const QString& shortcut);
    bool viaShell();

    QDBusConnection m_bus;
};

}  // namespace quillmar::Platform
