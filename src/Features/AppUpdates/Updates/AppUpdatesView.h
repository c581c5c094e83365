#pragma once

#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/OperationBar.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"
#include "Features/AppUpdates/Shared/ToolWindow.h"

#include <QTimer>
#include <QWidget>
#include <optional>

class QMenu;
class QPushButton;
class QVBoxLayout;

namespace quillmar {

class ColumnSwitch;
class OperationBar;
class SelectionMark;

/// The updates window's pure parts: filters and texts.
namespace UpdatesText {
/// A filter of the list column: one source, every app update, or the hidden ones.
struct Filter {
    enum class Kind { all, source, hidden };
    Kind kind = Kind::all;
    UpdateSource source = UpdateSource::developer;
    bool operator==(const Filter&) const = default;
};
QString title(const Filter& filter);
QString sourceTitle(UpdateSource source);
/// Installed from within the application: by the package manager, Flatpak, or an AppImage swap.
bool isInstallable(const AppUpdate& update);
std::vector<AppUpdate> rows(const AppUpdates& updates, const Filter& filter);
QString subtitle(const AppUpdates& updates, const Filter& filter, int rowCount);
/// "Update all 3", or "Update 2 selected".
QString updateButtonTitle(int selected, int installable);
QString notCheckedTitle(int count);
QString notCheckedMessage(const QStringList& names);
/// "Couldn't read 2 AppImages" and which, with why: nothing was checked for them.
QString unreadTitle(const std::vector<AppInventory::UnreadImage>& images);
QString unreadMessage(const std::vector<AppInventory::UnreadImage>& images);
QString primaryTitle(const AppUpdate& update);
}  // namespace UpdatesText

/// One update: icon, name and source, versions and age, notes, and its actions.
class UpdateRow : public ListRow {
    Q_OBJECT
public:
    UpdateRow(const AppUpdate& update, bool isHiddenList, AppUpdates& service, QWidget* parent = nullptr);
    const AppUpdate& update() const { return m_update; }
    QPushButton* primaryButton() const { return m_primary; }
    SelectionMark* selectionMark() const { return m_mark; }
    QMenu* menu() const { return m_menu; }
    bool notesExpanded() const { return m_expanded; }
    void setNotesExpanded(bool on);
    /// Whether this row already shows `update` as the service now has it (besides the
    /// selection, which `refreshSelection` brings up to date), so it can stay as it is.
    bool shows(const AppUpdate& update, bool isHiddenList) const;
    void refreshSelection();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppUpdate m_update;
    AppUpdates& m_service;
    QPushButton* m_primary = nullptr;
    SelectionMark* m_mark = nullptr;
    QMenu* m_menu;
    QWidget* m_notes = nullptr;
    QPushButton* m_notesToggle = nullptr;
    bool m_expanded = false;
    bool m_hiddenList = false;
    bool m_installing = false;
    QString m_error;
};

/// The content of the "App updates" window.
class AppUpdatesView : public ToolWindow {
    Q_OBJECT
public:
    explicit AppUpdatesView(AppUpdates& service, QWidget* parent = nullptr,
                            ToolOperations& operations = ToolOperations::shared());
    /// The bar of the package operation running or just ended; none when there is none.
    OperationBar* operationBar() const { return m_bar; }
    const UpdatesText::Filter& filter() const { return m_filter; }
    void setFilter(const UpdatesText::Filter& filter);
    QList<UpdateRow*> rows() const;
    /// "firstRun", "loading" or "list".
    QString contentKind() const { return m_kind; }
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    /// Puts the header's buttons under its title when both would not fit on one line.
    void fitHeader();
    void showSubtitle(int rowCount);
    void queueRebuild();
    void rebuildColumn();
    void rebuildPane();
    void refreshOperationBar();
    OperationBar::Source operationSource();

    AppUpdates& m_service;
    ToolOperations& m_operations;
    QWidget* m_barHolder = nullptr;
    OperationBar* m_bar = nullptr;
    QTimer m_barExpiry;
    UpdatesText::Filter m_filter;
    QString m_kind;
    ColumnSwitch* m_daily = nullptr;
    ColumnSwitch* m_notify = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
};

}  // namespace quillmar
