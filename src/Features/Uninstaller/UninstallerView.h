#pragma once

#include "Features/Uninstaller/Uninstaller.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class QFileSystemWatcher;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quillmar {

class ColumnSearchField;
class ColumnTitle;
class ColumnWindow;

/// The uninstaller window's texts, apart from the widgets.
namespace UninstallerText {
QString bytes(qint64 count);
/// "12 apps · 3.1 GB", "Finding your apps…".
QString columnDetail(const Uninstaller& uninstaller);
/// The list row's trailing text for the stored order.
QString rowTrailing(const Uninstaller::InstalledApp& app, Uninstaller::Sort sort);
/// "Used 3 days ago", "Never opened", or that the system keeps no record of it.
QString used(const Uninstaller::InstalledApp& app);
/// "Version 2.1 · Used yesterday".
QString subtitle(const Uninstaller::InstalledApp& app, const std::optional<QDateTime>& lastUsed);
/// The five largest measured applications, largest first; none when nothing is measured.
std::optional<std::vector<Uninstaller::InstalledApp>> largestApps(const Uninstaller& uninstaller);
struct Confirmation {
    QString message, informative, action;
};
/// A leftover row's trailing text: its size, or how many entries a shared file loses.
QString leftoverTrailing(const Uninstaller::Leftover& leftover);
Confirmation uninstall(const Uninstaller& uninstaller, const Uninstaller::InstalledApp& app);
Confirmation reset(const Uninstaller& uninstaller, const Uninstaller::InstalledApp& app);
}  // namespace UninstallerText

/// The uninstaller window: the applications column with its search field and
/// order, beside the welcome page or the chosen application's leftovers.
class UninstallerView : public QWidget {
    Q_OBJECT
public:
    explicit UninstallerView(Uninstaller& uninstaller, QWidget* parent = nullptr);

    /// Asks about a file (an open panel's choice, a drop) and selects it when it may be removed.
    void open(const QString& path);
    void choose();
    /// Asks first, then removes the application the pane shows (never another one).
    void confirmUninstall(const Uninstaller::InstalledApp& app);
    void confirmReset(const Uninstaller::InstalledApp& app);
    QWidget* paneWidget() const { return m_paneWidget; }
    ColumnSearchField* searchField() const { return m_search; }

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildList();
    void rebuildPane();
    void setDropTarget(bool on);
    /// Watches the folders apps are looked for in and those of the listed apps, so that the list
    /// follows what is added to them and removed from them.
    void watchFolders();
    /// Says that the application is already gone from the disk and drops it; false when it is there.
    bool sayIfGone(const Uninstaller::InstalledApp& app);
    QWidget* welcome();
    QWidget* detail(const Uninstaller::InstalledApp& app);

    Uninstaller& m_uninstaller;
    ColumnTitle* m_title;
    ColumnSearchField* m_search;
    QVBoxLayout* m_rows;
    QVBoxLayout* m_pane;
    QWidget* m_paneWidget = nullptr;
    ColumnWindow* m_columns;
    bool m_narrow = false;  ///< below 720 wide: a narrower column, the pane's buttons under its title
    std::optional<QString> m_shownPath;
    bool m_queued = false;
    QWidget* m_highlight = nullptr;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;
    bool m_stale = false;                       ///< a folder changed while the window was hidden
    QHash<QString, QStringList> m_folderNames;  ///< what each watched folder held when last looked at
};

}  // namespace quillmar
