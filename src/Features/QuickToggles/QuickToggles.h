#pragma once

#include "Platform/DesktopSettings/DesktopSettings.h"

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class SerialQueue;

/// The quick switches of the panel's home tab: dark mode, hidden files and
/// desktop icons act on the desktop's own settings; where the desktop has
/// none, the switch is unavailable and says why instead of pretending.
class QuickToggles : public QObject {
    Q_OBJECT
public:
    using Setting = Platform::DesktopSettings::Setting;

    QuickToggles();
    ~QuickToggles() override;

    bool isDarkMode() const { return m_isDarkMode; }
    /// Whether dark mode is the application's own appearance, kept because the desktop's
    /// scheme could not be set; it then covers our windows only.
    bool isOwnAppearance() const { return m_ownAppearance.has_value(); }
    bool showsHiddenFiles() const { return m_showsHiddenFiles; }
    bool showsDesktopIcons() const { return m_showsDesktopIcons; }
    int ejectableCount() const { return m_ejectableCount; }

    /// Whether the switch for `setting` can act on this desktop.
    bool isAvailable(Setting setting) const;
    /// Why it cannot; empty when it can.
    QString unavailableReason(Setting setting) const;

    /// Reads every switch's state again.
    void refresh();

    /// Flips the appearance flag at once and sets the desktop's scheme; where the desktop
    /// has none or does not take the change, the application's own appearance switches
    /// instead (kept across starts) and the HUD says it covers Quillmar only.
    void toggleDarkMode();
    /// Flip the desktop's switches and confirm in the HUD.
    void toggleDesktopIcons();
    void toggleHiddenFiles();
    /// Lock and display sleep report a refusal in the HUD.
    void lockScreen();
    void sleepDisplay();
    /// Lists the Trash, asks with its count and size, then deletes what it listed (never an
    /// item trashed while the question was open) and confirms in the HUD. The listing and
    /// the deleting run off the main thread; a second request while one runs is ignored.
    void emptyTrash();
    bool isEmptyingTrash() const { return m_emptyingTrash; }
    /// The question's text for a Trash of `items` holding `bytes`.
    static QString emptyTrashInformative(int items, qint64 bytes);
    /// Ejects every ejectable volume and reports the outcome in the HUD.
    void ejectAll();

    /// The destructive confirmation; replaceable in tests.
    std::function<bool(const QString&, const QString&, const QString&)> confirm;

Q_SIGNALS:
    void changed();

private:
    /// Shows the HUD for a switch the desktop cannot change; true when shown.
    bool reportUnavailable(Setting setting, const QString& name);
    void flipDesktopFlag(Setting setting, bool on, const QString& name);
    /// Keeps (or with nullopt forgets) the application's own appearance and applies it.
    void keepOwnAppearance(std::optional<bool> dark);

    std::shared_ptr<Platform::DesktopSettings> m_desktop;
    bool m_isDarkMode = false;
    std::optional<bool> m_ownAppearance;
    bool m_showsHiddenFiles = false;
    bool m_showsDesktopIcons = true;
    int m_ejectableCount = 0;
    std::array<bool, 3> m_available{};  ///< colour scheme, hidden files, desktop icons
    std::unique_ptr<SerialQueue> m_trashQueue;
    bool m_emptyingTrash = false;
};

}  // namespace quillmar
