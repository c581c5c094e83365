#pragma once

#include <QObject>
#include <functional>

namespace quillmar {

/// The quick switches of the panel's home tab. This part reads their state.
class QuickToggles : public QObject {
    Q_OBJECT
public:
    QuickToggles();

    bool isDarkMode() const { return m_isDarkMode; }
    bool showsHiddenFiles() const { return m_showsHiddenFiles; }
    bool showsDesktopIcons() const { return m_showsDesktopIcons; }
    int ejectableCount() const { return m_ejectableCount; }

    /// Reads every switch's state again.
    void refresh();

    /// Flips the appearance flag at once; the system follows when it can.
    void toggleDarkMode();
    /// Flip the file manager's switches and confirm in the HUD.
    void toggleDesktopIcons();
    void toggleHiddenFiles();
    void lockScreen();
    void sleepDisplay();
    /// Asks first, then empties the Trash and confirms in the HUD.
    void emptyTrash();
    /// Ejects every ejectable volume and reports the outcome in the HUD.
    void ejectAll();

    /// The destructive confirmation; replaceable in tests.
    std::function<bool(const QString&, const QString&, const QString&)> confirm;

Q_SIGNALS:
    void changed();

private:
    bool m_isDarkMode = false;
    bool m_showsHiddenFiles = false;
    bool m_showsDesktopIcons = true;
    int m_ejectableCount = 0;
};

}  // namespace quillmar
