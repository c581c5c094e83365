#pragma once

#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <QIcon>
#include <QWidget>

class QVBoxLayout;

namespace quillmar {

class IslandHub;

/// Icons of file types by a file's name: the desktop icon theme's icon for the
/// type its extension names, else the generic file icon.
namespace IslandFileIcons {
QIcon icon(const QString& name);
}

/// The downloads page: downloads in progress with their progress, and a strip
/// of recently finished files to open, reveal, drag out or hold in the tray.
/// Offers to switch the watcher on while it is off, and explains a folder that
/// cannot be read.
class IslandDownloadsSection : public QWidget {
    Q_OBJECT
public:
    IslandDownloadsSection(IslandHub& hub, IslandActions actions, QWidget* parent = nullptr);

    /// Percentage, size (and total) and rate, joined by " · ".
    static QString detail(const IslandDownloads::Active& item);
    /// How many rows and tiles fit: 3 rows without recent files, else 2;
    /// 8 tiles without downloads in progress, else 6.
    static int maxRows(bool hasRecent) { return hasRecent ? 2 : 3; }
    static int maxTiles(bool hasActive) { return hasActive ? 6 : 8; }

private:
    void rebuild();

    IslandHub& m_hub;
    IslandActions m_actions;
    QVBoxLayout* m_stack = nullptr;
    QWidget* m_content = nullptr;
    std::optional<QUrl> m_shownNew;
};

}  // namespace quillmar
