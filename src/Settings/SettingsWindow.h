#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsNavigator.h"

#include <QWidget>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quillmar {

class ColumnSearchField;
class ColumnTitle;
class SettingsRailButton;
class SettingsRailStrip;
class SpringValue;

/// The settings window's root: the rail of the application entry and the nine
/// categories, the list column with its search, and the inspector of what is
/// selected. It keeps no state across openings; each new window applies the
/// initial or the routed selection when it is first shown, and an open window
/// applies the routed selection whenever the open-settings notification is posted.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(std::optional<SettingsSelection> initial = std::nullopt,
                            QWidget* parent = nullptr);
    ~SettingsWindow() override;

    const SettingsNavigator& navigator() const { return m_nav; }

    /// Shows a selection, optionally animated (the inspector cross-fades).
    void apply(const SettingsSelection& selection, bool animated);
    /// A rail button: clears the search, plays the rail haptic when it moves.
    void pick(const SettingsRail& rail);
    /// A feature row of the list.
    void select(FeatureID feature);
    /// An application list row.
    void selectAppEntry(const SettingsAppEntry& entry);
    void setQuery(const QString& query);

    ColumnSearchField* searchField() const { return m_search; }
    ColumnTitle* columnTitle() const { return m_title; }
    /// The list column's rows container.
    QWidget* list() const { return m_list; }
    QWidget* inspector() const { return m_inspector; }
    SettingsRailButton* railButton(const SettingsRail& rail) const;
    QString headerTitle() const { return m_header.title; }
    QString headerDetail() const { return m_header.detail; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList(bool animated = true);
    void rebuildInspector(bool animated);
    void refreshRail(bool animated = false);
    void refreshHeader();
    void refreshAll(bool animated);
    bool permissionBadge() const;

    SettingsEnvironment m_env;
    std::optional<SettingsSelection> m_initial;
    bool m_appliedInitial = false;
    SettingsNavigator m_nav;
    SettingsNavigator::Header m_header;

    SettingsRailStrip* m_rail;
    std::vector<std::pair<SettingsRail, SettingsRailButton*>> m_railButtons;
    ColumnTitle* m_title;
    ColumnSearchField* m_search;
    QScrollArea* m_scroll;
    QWidget* m_list = nullptr;
    QWidget* m_inspectorArea;
    QWidget* m_inspector = nullptr;
    QString m_listIdentity;
    QString m_inspectorIdentity;
};

}  // namespace quillmar
