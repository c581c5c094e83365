#pragma once

#include <QObject>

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

Q_SIGNALS:
    void changed();

private:
    bool m_isDarkMode = false;
    bool m_showsHiddenFiles = false;
    bool m_showsDesktopIcons = true;
    int m_ejectableCount = 0;
};

}  // namespace quillmar
