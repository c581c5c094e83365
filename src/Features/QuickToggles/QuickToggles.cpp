#include "Features/QuickToggles/QuickToggles.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStorageInfo>

namespace quillmar {

QuickToggles::QuickToggles() { refresh(); }

void QuickToggles::refresh() {
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // Removable volumes are the ones the desktop mounts under /media or /run/media.
    int ejectable = 0;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (volume.isValid() && volume.isReady() &&
            (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))))
            ++ejectable;
    }
    // Hidden files and desktop icons are file-manager settings that differ per
    // desktop; they keep their last known values until their switches are built.
    if (dark == m_isDarkMode && ejectable == m_ejectableCount) return;
    m_isDarkMode = dark;
    m_ejectableCount = ejectable;
    Q_EMIT changed();
}

}  // namespace quillmar
