#include "Features/QuickToggles/QuickToggles.h"

#include "Base/SerialQueue.h"
#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Design/Theme.h"
#include "Platform/Housekeeping/Housekeeping.h"
#include "Platform/Platform.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace quillmar {

QuickToggles::QuickToggles()
    : confirm(confirmDestructive),
      m_desktop(Platform::services().desktopSettings),
      m_trashQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.toggles.trash"))) {
    const QString kept = Preferences::shared().ownAppearance.get();
    if (kept == QLatin1String("dark") || kept == QLatin1String("light")) {
        m_ownAppearance = kept == QLatin1String("dark");
        Theme::setDarkOverride(m_ownAppearance);
    }
    refresh();
    // The desktop's settings change under us too (its own settings window,
    // another program): follow them.
    if (m_desktop)
        connect(m_desktop.get(), &Platform::DesktopSettings::changed, this, &QuickToggles::refresh);
}

QuickToggles::~QuickToggles() = default;

bool QuickToggles::isAvailable(Setting setting) const { return m_desktop && m_desktop->canChange(setting); }

QString QuickToggles::unavailableReason(Setting setting) const {
    if (!m_desktop) return QStringLiteral("This desktop has no such setting");
    return m_desktop->unavailableReason(setting);
}

bool QuickToggles::reportUnavailable(Setting setting, const QString& name) {
    if (isAvailable(setting)) return false;
    HUD::show(name + QStringLiteral(" not available"), QStringLiteral("exclamationmark.triangle"),
              unavailableReason(setting));
    return true;
}

void QuickToggles::toggleDarkMode() {
    // The switch flips with the click.
    const bool dark = !m_isDarkMode;
    m_isDarkMode = dark;
    Q_EMIT changed();
    const bool settable = m_desktop && m_desktop->canChange(Setting::colorScheme);
    if (settable && m_desktop->setFlag(Setting::colorScheme, dark)) {
        // The desktop holds the appearance again: ours follows it.
        keepOwnAppearance(std::nullopt);
        refresh();
        return;
    }
    // A desktop without the setting, or one that did not take the change: our own windows
    // switch, and the message says that is all that switched.
    keepOwnAppearance(dark);
    refresh();
    HUD::show(
        dark ? QStringLiteral("Dark mode in Quillmar only") : QStringLiteral("Light mode in Quillmar only"),
        dark ? QStringLiteral("moon.fill") : QStringLiteral("sun.max.fill"),
        settable ? QStringLiteral("The desktop did not take the change")
                 : unavailableReason(Setting::colorScheme));
}

void QuickToggles::keepOwnAppearance(std::optional<bool> dark) {
    if (dark == m_ownAppearance) return;
    m_ownAppearance = dark;
    Preferences::shared().ownAppearance.set(
        !dark ? QString() : (*dark ? QStringLiteral("dark") : QStringLiteral("light")));
    Theme::setDarkOverride(dark);
    Q_EMIT changed();
}

void QuickToggles::flipDesktopFlag(Setting setting, bool on, const QString& name) {
    if (!m_desktop->setFlag(setting, on)) {
        refresh();
        HUD::show(QStringLiteral("Couldn't change ") + name.toLower(),
                  QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The desktop did not take the change"));
        return;
    }
    refresh();
}

void QuickToggles::toggleDesktopIcons() {
    if (reportUnavailable(Setting::desktopIcons, QStringLiteral("Clean desktop"))) return;
    const bool on = !m_showsDesktopIcons;
    flipDesktopFlag(Setting::desktopIcons, on, QStringLiteral("Desktop icons"));
    if (m_showsDesktopIcons != on) return;
    HUD::show(on ? QStringLiteral("Desktop icons shown") : QStringLiteral("Desktop icons hidden"),
              QStringLiteral("menubar.dock.rectangle"));
}

void QuickToggles::toggleHiddenFiles() {
    if (reportUnavailable(Setting::showHiddenFiles, QStringLiteral("Hidden files"))) return;
    const bool on = !m_showsHiddenFiles;
    flipDesktopFlag(Setting::showHiddenFiles, on, QStringLiteral("Hidden files"));
    if (m_showsHiddenFiles != on) return;
    HUD::show(on ? QStringLiteral("Hidden files shown") : QStringLiteral("Hidden files hidden"),
              on ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
}

void QuickToggles::lockScreen() {
    Platform::services().housekeeping->lockScreen([](const QString& refusal) {
        if (refusal.isEmpty()) return;
        HUD::show(QStringLiteral("Couldn't lock the screen"), QStringLiteral("lock.fill"), refusal);
    });
}

void QuickToggles::sleepDisplay() {
    Platform::services().housekeeping->sleepDisplay([](const QString& refusal) {
        if (refusal.isEmpty()) return;
        HUD::show(QStringLiteral("Couldn't turn the display off"), QStringLiteral("display"), refusal);
    });
}

QString QuickToggles::emptyTrashInformative(int items, qint64 bytes) {
    if (items <= 0)
        return QStringLiteral("Items in the Trash will be deleted permanently. This can't be undone.");
    return QStringLiteral("%1 %2 (%3) will be deleted permanently. This can't be undone.")
        .arg(items)
        .arg(items == 1 ? QStringLiteral("item") : QStringLiteral("items"),
             Format::bytes(uint64_t(std::max<qint64>(bytes, 0)), Format::ByteStyle::file));
}

void QuickToggles::emptyTrash() {
    using Housekeeping = Platform::Housekeeping;
    const std::shared_ptr<Housekeeping> housekeeping = Platform::services().housekeeping;
    if (!housekeeping || m_emptyingTrash) return;
    m_emptyingTrash = true;
    // What is listed before the question is what the answer deletes: an item trashed while
    // the question is open stays.
    m_trashQueue->async<Housekeeping::TrashSnapshot>(
        [housekeeping] { return housekeeping->trashSnapshot(); }, this,
        [this, housekeeping](Housekeeping::TrashSnapshot snapshot) {
            if (!confirm || !confirm(QStringLiteral("Empty the Trash?"),
                                     emptyTrashInformative(snapshot.items, snapshot.bytes),
                                     QStringLiteral("Empty Trash"))) {
                m_emptyingTrash = false;
                return;
            }
            m_trashQueue->async<Housekeeping::TrashEmptying>(
                [housekeeping, snapshot] { return housekeeping->emptyTrash(snapshot); }, this,
                [this](Housekeeping::TrashEmptying emptied) {
                    m_emptyingTrash = false;
                    if (emptied.ok()) {
                        HUD::show(QStringLiteral("Trash emptied"), QStringLiteral("trash"), std::nullopt,
                                  HUD::Stay::result);
                    } else {
                        HUD::show(QStringLiteral("Couldn't empty the Trash"),
                                  QStringLiteral("exclamationmark.triangle"),
                                  Format::trashLeft(emptied.left, emptied.firstLeft, emptied.freed),
                                  HUD::Stay::failure);
                    }
                });
        });
}

void QuickToggles::ejectAll() {
    auto& housekeeping = *Platform::services().housekeeping;
    const auto volumes = housekeeping.ejectableVolumes();
    if (volumes.empty()) {
        HUD::show(QStringLiteral("No disks to eject"), QStringLiteral("externaldrive"));
        return;
    }
    int failed = 0;
    QString refusal;  // a reason other than a busy disk, in the system's words
    for (const auto& volume : volumes) {
        QString why;
        if (!housekeeping.eject(volume, &why)) {
            ++failed;
            if (refusal.isEmpty()) refusal = why;
        }
    }
    refresh();
    if (failed > 0 && !refusal.isEmpty()) {
        HUD::show(QStringLiteral("Couldn't eject"), QStringLiteral("exclamationmark.triangle"), refusal);
    } else if (failed > 0) {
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
    // Our own kept appearance first, then the desktop's preference where it publishes one,
    // else what the application itself looks like.
    std::optional<bool> dark = m_ownAppearance;
    if (!dark && m_desktop) dark = m_desktop->flag(Setting::colorScheme);
    if (!dark) dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const bool hidden = m_desktop ? m_desktop->flag(Setting::showHiddenFiles).value_or(false) : false;
    const bool icons = m_desktop ? m_desktop->flag(Setting::desktopIcons).value_or(true) : true;
    const int ejectable = int(Platform::services().housekeeping->ejectableVolumes().size());
    // A switch that becomes available or unavailable changes how it is shown.
    const std::array<bool, 3> available{isAvailable(Setting::colorScheme),
                                        isAvailable(Setting::showHiddenFiles),
                                        isAvailable(Setting::desktopIcons)};
    if (*dark == m_isDarkMode && hidden == m_showsHiddenFiles && icons == m_showsDesktopIcons &&
        ejectable == m_ejectableCount && available == m_available) {
        return;
    }
    m_available = available;
    m_isDarkMode = *dark;
    m_showsHiddenFiles = hidden;
    m_showsDesktopIcons = icons;
    m_ejectableCount = ejectable;
    Q_EMIT changed();
}

}  // namespace quillmar
