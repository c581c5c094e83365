#pragma once

#include "Features/CommandBar/Shared/CommandTypes.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

namespace quillmar {

/// The observable state of the command bar: the query, the scope, the ranked
/// sections and the selection. Holds no search logic. Main thread.
class CommandBarModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    CommandScope scope() const { return m_scope; }
    /// Emoji while the query begins with ":", else the chosen scope; never stored.
    CommandScope effectiveScope() const { return query().startsWith(u':') ? CommandScope::emoji : m_scope; }
    void setScope(CommandScope scope);
    const std::vector<CommandSection>& sections() const { return m_sections; }
    const std::vector<CommandResult>& rows() const { return m_rows; }
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString>& id);
    bool showsNumbers() const { return m_showsNumbers; }
    void setShowsNumbers(bool on);
    bool isSearchingFiles() const { return m_searchingFiles; }
    void setSearchingFiles(bool on);
    const std::optional<QString>& frontAppName() const { return m_frontAppName; }
    void setFrontAppName(const std::optional<QString>& name);
    /// What the Menus scope says while it has nothing to list ("Reading menus…"); empty when nothing.
    const QString& menuMessage() const { return m_menuMessage; }
    void setMenuMessage(const QString& message);
    /// Whether the front application's menus are being read.
    bool isReadingMenus() const { return m_readingMenus; }
    void setReadingMenus(bool on);
    bool accessibilityGranted() const { return m_accessibility; }
    void setAccessibilityGranted(bool granted);
    const std::vector<CommandScope>& scopes() const { return m_scopes; }
    void setScopes(const std::vector<CommandScope>& scopes);
    int scrollToken() const { return m_scrollToken; }
    int opening = 0;

    std::function<void()> onQueryChange;
    std::function<void()> onScopeChange;
    std::function<void()> onSelectionChange;
    std::function<void(const CommandResult&, bool alternate)> onRun;
    std::optional<QPoint> lastHoverLocation;
    /// Where the pointer is (replaced in tests).
    std::function<QPoint()> pointerLocation;

    void apply(std::vector<CommandSection> sections, bool resetSelection);
    void move(int delta);
    void cycleScope(int delta);
    std::optional<CommandResult> selected() const;
    std::optional<int> selectedIndex() const;
    void hover(const QString& id);
    std::optional<int> number(const QString& id) const;
    void clear();

Q_SIGNALS:
    void queryChanged();
    void scopeChanged();
    void resultsChanged();
    void selectionChanged();
    void statusChanged();
    void scrollRequested();

private:
    QString m_query;
    CommandScope m_scope = CommandScope::all;
    std::vector<CommandSection> m_sections;
    std::vector<CommandResult> m_rows;
    std::optional<QString> m_selectedID;
    /// Whether the selection is the user's own (keys or pointer), not the first row by default.
    bool m_userChose = false;
    bool m_showsNumbers = false;
    bool m_searchingFiles = false;
    std::optional<QString> m_frontAppName;
    bool m_accessibility = true;
    QString m_menuMessage;
    bool m_readingMenus = false;
    std::vector<CommandScope> m_scopes = CommandScopes::allCases();
    int m_scrollToken = 0;
};

}  // namespace quillmar
