#include "Features/QuickToggles/QuickToggles.h"

#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Platform/Housekeeping/Housekeeping.h"
#include "Platform/Platform.h"

#include <QGuiApplication>
#include <QPalette>

namespace quillmar {

QuickToggles::QuickToggles() : confirm(confirmDestructive) { refresh(); }

void QuickToggles::toggleDarkMode() {
    // The switch flips with the click; the next refresh reads the real appearance.
    m_isDarkMode = !m_isDarkMode;
    Q_EMIT changed();
}

void QuickToggles::toggleDesktopIcons() {
    m_showsDesktopIcons = !m_showsDesktopIcons;
    Q_EMIT changed();
    HUD::show(
        m_showsDesktopIcons ? QStringLiteral("Desktop icons shown") : QStringLiteral("Desktop icons hidden"),
        QStringLiteral("menubar.dock.rectangle"));
}

void QuickToggles::toggleHiddenFiles() {
    m_showsHiddenFiles = !m_showsHiddenFiles;
    Q_EMIT changed();
    HUD::show(
        m_showsHiddenFiles ? QStringLiteral("Hidden files shown") : QStringLiteral("Hidden files hidden"),
        m_showsHiddenFiles ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
}

void QuickToggles::lockScreen() { Platform::services().housekeeping->lockScreen(); }

void QuickToggles::sleepDisplay() { Platform::services().housekeeping->sleepDisplay(); }

void QuickToggles::emptyTrash() {
    if (!confirm ||
        !confirm(QStringLiteral("Empty the Trash?"),
                 QStringLiteral("Items in the Trash will be deleted permanently. This can't be undone."),
                 QStringLiteral("Empty Trash"))) {
        return;
    }
    if (Platform::services().housekeeping->emptyTrash()) {
        HUD::show(QStringLiteral("Trash emptied"), QStringLiteral("trash"));
    } else {
        HUD::show(QStringLiteral("Couldn't empty the Trash"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("Some items could not be removed"));
    }
}

void QuickToggles::ejectAll() {
    auto& housekeeping = *Platform::services().housekeeping;
    const auto volumes = housekeeping.ejectableVolumes();
    if (volumes.empty()) {
        HUD::show(QStringLiteral("No disks to eject"), QStringLiteral("externaldrive"));
        return;
    }
    int failed = 0;
    for (const auto& volume : volumes) {
        if (!housekeeping.eject(volume)) ++failed;
    }
    refresh();
    if (failed > 0) {
        HUD::show(
            QString::number(failed) + (failed == 1 ? QStringLiteral(" disk") : QStringLiteral(" disks")) +
                QStringLiteral(" in use"),
            QStringLiteral("exclamationmark.triangle"), QStringLiteral("Close apps using it and try again"));
    } else if (volumes.size() == 1) {
        HUD::show(QStringLiteral("Disk ejected"), QStringLiteral("eject"));
    } else {
        HUD::show(QString::number(volumes.size()) + QStringLiteral(" disks ejected"),
                  QStringLiteral("eject"));
    }
}

void QuickToggles::refresh() {
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const int ejectable = int(Platform::services().housekeeping->ejectableVolumes().size());
    // Hidden files and desktop icons are file-manager settings that differ per
    // desktop; they keep their last known values until their switches are built.
    if (dark == m_isDarkMode && ejectable == m_ejectableCount) return;
    m_isDarkMode = dark;
    m_ejectableCount = ejectable;
    Q_EMIT changed();
}

}  // namespace quillmar
