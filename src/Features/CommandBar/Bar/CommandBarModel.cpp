#include "Features/CommandBar/Bar/CommandBarModel.h"

#include <QCursor>

namespace quillmar {

void CommandBarModel::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    Q_EMIT queryChanged();
    if (onQueryChange) onQueryChange();
}

void CommandBarModel::setScope(CommandScope scope) {
    if (scope == m_scope) return;
    m_scope = scope;
    Q_EMIT scopeChanged();
    if (onScopeChange) onScopeChange();
}

void CommandBarModel::setSelectedID(const std::optional<QString>& id) {
    if (id == m_selectedID) return;
    m_selectedID = id;
    Q_EMIT selectionChanged();
    if (onSelectionChange) onSelectionChange();
}

void CommandBarModel::setShowsNumbers(bool on) {
    if (on == m_showsNumbers) return;
    m_showsNumbers = on;
    Q_EMIT statusChanged();
}
void CommandBarModel::setSearchingFiles(bool on) {
    if (on == m_searchingFiles) return;
    m_searchingFiles = on;
    Q_EMIT statusChanged();
}
void CommandBarModel::setFrontAppName(const std::optional<QString>& name) {
    if (name == m_frontAppName) return;
    m_frontAppName = name;
    Q_EMIT statusChanged();
}
void CommandBarModel::setMenuMessage(const QString& message) {
    if (message == m_menuMessage) return;
    m_menuMessage = message;
    Q_EMIT statusChanged();
}
void CommandBarModel::setReadingMenus(bool on) {
    if (on == m_readingMenus) return;
    m_readingMenus = on;
    Q_EMIT statusChanged();
}
void CommandBarModel::setAccessibilityGranted(bool granted) {
    if (granted == m_accessibility) return;
    m_accessibility = granted;
    Q_EMIT statusChanged();
}
void CommandBarModel::setScopes(const std::vector<CommandScope>& scopes) {
    if (scopes == m_scopes) return;
    m_scopes = scopes;
    Q_EMIT statusChanged();
}

void CommandBarModel::apply(std::vector<CommandSection> sections, bool resetSelection) {
    m_sections = std::move(sections);
    m_rows.clear();
    for (const CommandSection& s : m_sections)
        m_rows.insert(m_rows.end(), s.results.begin(), s.results.end());
    Q_EMIT resultsChanged();
    // A row the user chose stays chosen while it is listed. A selection the user
    // did not make stays on the first row: results that arrive later (the
    // application list loading after the web search was the only row) must not
    // leave Return on a row below the one shown first.
    const std::optional<QString> first =
        m_rows.empty() ? std::nullopt : std::optional(m_rows.front().candidate.id);
    if (!resetSelection && m_selectedID) {
        if (!m_userChose && m_selectedID == first) return;
        if (m_userChose)
            for (const CommandResult& r : m_rows)
                if (r.candidate.id == *m_selectedID) return;
    }
    m_userChose = false;
    setSelectedID(first);
    ++m_scrollToken;
    Q_EMIT scrollRequested();
}

void CommandBarModel::move(int delta) {
    if (m_rows.empty()) return;
    const int count = int(m_rows.size());
    const int current = selectedIndex().value_or(0);
    const int next = (((current + delta) % count) + count) % count;
    m_userChose = true;
    setSelectedID(m_rows[size_t(next)].candidate.id);
    ++m_scrollToken;
    Q_EMIT scrollRequested();
}

void CommandBarModel::cycleScope(int delta) {
    const auto it = std::find(m_scopes.begin(), m_scopes.end(), m_scope);
    if (it == m_scopes.end() || m_scopes.empty()) {
        setScope(CommandScope::all);
        return;
    }
    const int count = int(m_scopes.size());
    const int position = int(it - m_scopes.begin());
    setScope(m_scopes[size_t((((position + delta) % count) + count) % count)]);
}

std::optional<CommandResult> CommandBarModel::selected() const {
    if (m_rows.empty()) return std::nullopt;
    if (m_selectedID)
        for (const CommandResult& r : m_rows)
            if (r.candidate.id == *m_selectedID) return r;
    return m_rows.front();
}

std::optional<int> CommandBarModel::selectedIndex() const {
    const auto s = selected();
    if (!s) return std::nullopt;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].candidate.id == s->candidate.id) return int(i);
    return std::nullopt;
}

void CommandBarModel::hover(const QString& id) {
    const QPoint location = pointerLocation ? pointerLocation() : QCursor::pos();
    if (lastHoverLocation && *lastHoverLocation == location) return;
    lastHoverLocation = location;
    m_userChose = true;
    if (m_selectedID == id) return;
    setSelectedID(id);
}

std::optional<int> CommandBarModel::number(const QString& id) const {
    for (size_t i = 0; i < m_rows.size() && i < 9; ++i)
        if (m_rows[i].candidate.id == id) return int(i) + 1;
    return std::nullopt;
}

void CommandBarModel::clear() {
    m_sections.clear();
    m_rows.clear();
    m_userChose = false;
    Q_EMIT resultsChanged();
    if (m_selectedID) setSelectedID(std::nullopt);
}

}  // namespace quillmar
