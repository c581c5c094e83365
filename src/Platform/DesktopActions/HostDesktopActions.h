#pragma once

#include "Platform/DesktopActions/DesktopActions.h"

#include <QDBusConnection>

namespace quillmar::Platform {

/// The desktop's actions on Linux: overviews over the session bus (see
/// `DesktopOverview`), and the shortcuts GNOME-family desktops keep in their
/// keybinding schemas. Other window managers keep their shortcuts in files of their
/// own, which are not read here: their shortcuts are unreadable.
class HostDesktopActions : public DesktopActions {
public:
    explicit HostDesktopActions(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool toggleOverview(Overview kind) override;
    Shortcut shortcut(DesktopAction action) override;

    /// The chord of one binding ("<Super><Alt>Left"); none for a key that has no
    /// virtual key code or a modifier that has no event flag.
    static std::optional<KeyChord> chordOf(const QString& binding);

private:
    QDBusConnection m_bus;
};

}  // namespace quillmar::Platform
