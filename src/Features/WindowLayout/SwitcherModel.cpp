#include "Features/WindowLayout/SwitcherModel.h"

namespace quillmar {

namespace {
template <typename T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}
bool sameIcons(const std::map<int32_t, QIcon>& a, const std::map<int32_t, QIcon>& b) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second.cacheKey() != ib->second.cacheKey()) return false;
    return true;
}
}  // namespace

#define QUILLMAR_MODEL_SETTER(Name, Field, Type)           \
    void SwitcherModel::Name(Type v) {                     \
        if (assign(Field, std::move(v))) Q_EMIT changed(); \
    }
QUILLMAR_MODEL_SETTER(setPresented, m_isPresented, bool)
QUILLMAR_MODEL_SETTER(setAllGroups, m_allGroups, std::vector<SwitcherGroup>)
QUILLMAR_MODEL_SETTER(setGroups, m_groups, std::vector<SwitcherGroup>)
QUILLMAR_MODEL_SETTER(setSelectionID, m_selectionID, std::optional<QString>)
QUILLMAR_MODEL_SETTER(setQuery, m_query, QString)
QUILLMAR_MODEL_SETTER(setPinned, m_pinned, bool)
QUILLMAR_MODEL_SETTER(setClosing, m_closing, QSet<QString>)
QUILLMAR_MODEL_SETTER(setShowsPreviews, m_showsPreviews, bool)
QUILLMAR_MODEL_SETTER(setActionKeys, m_actionKeys, bool)
QUILLMAR_MODEL_SETTER(setCardSize, m_cardSize, QSizeF)
QUILLMAR_MODEL_SETTER(setMaxWidth, m_maxWidth, double)
QUILLMAR_MODEL_SETTER(setMaxHeight, m_maxHeight, double)
QUILLMAR_MODEL_SETTER(setTriggerSymbol, m_triggerSymbol, QString)
#undef QUILLMAR_MODEL_SETTER

void SwitcherModel::setIcons(std::map<int32_t, QIcon> v) {
    if (sameIcons(m_icons, v)) return;
    m_icons = std::move(v);
    Q_EMIT changed();
}

std::optional<int> SwitcherModel::selectedIndex() const {
    if (!m_selectionID) return std::nullopt;
    const auto flat = SwitcherLogic::flatten(m_groups);
    for (size_t i = 0; i < flat.size(); ++i)
        if (flat[i].id() == *m_selectionID) return int(i);
    return std::nullopt;
}

std::optional<SwitcherItem> SwitcherModel::selectedItem() const {
    const auto index = selectedIndex();
    if (!index) return std::nullopt;
    return SwitcherLogic::flatten(m_groups)[size_t(*index)];
}

void SwitcherModel::select(int index) {
    const auto flat = SwitcherLogic::flatten(m_groups);
    if (index < 0 || index >= int(flat.size())) return;
    setSelectionID(flat[size_t(index)].id());
}

void SwitcherModel::refilter() {
    setGroups(SwitcherLogic::filtered(m_allGroups, m_query));
    const auto flat = SwitcherLogic::flatten(m_groups);
    if (m_selectionID && std::any_of(flat.begin(), flat.end(),
                                     [&](const SwitcherItem& i) { return i.id() == *m_selectionID; }))
        return;
    setSelectionID(flat.empty() ? std::nullopt : std::optional<QString>(flat.front().id()));
}

void SwitcherModel::remove(const QSet<QString>& ids) {
    const int remembered = selectedIndex().value_or(0);
    std::vector<SwitcherGroup> all = m_allGroups;
    for (SwitcherGroup& g : all)
        std::erase_if(g.items, [&](const SwitcherItem& i) { return ids.contains(i.id()); });
    std::erase_if(all, [](const SwitcherGroup& g) { return g.items.empty(); });
    setAllGroups(std::move(all));
    setClosing(m_closing - ids);
    if (m_selectionID && ids.contains(*m_selectionID)) setSelectionID(std::nullopt);
    setGroups(SwitcherLogic::filtered(m_allGroups, m_query));
    const auto flat = SwitcherLogic::flatten(m_groups);
    if (!m_selectionID && !flat.empty()) select(std::min(remembered, int(flat.size()) - 1));
}

void SwitcherModel::setContent(std::vector<SwitcherGroup> all) {
    const int remembered = selectedIndex().value_or(0);
    QSet<QString> present;
    for (const SwitcherGroup& g : all)
        for (const SwitcherItem& i : g.items) present.insert(i.id());
    setAllGroups(std::move(all));
    setClosing(m_closing & present);
    setGroups(SwitcherLogic::filtered(m_allGroups, m_query));
    const auto flat = SwitcherLogic::flatten(m_groups);
    if (m_selectionID && std::any_of(flat.begin(), flat.end(),
                                     [&](const SwitcherItem& i) { return i.id() == *m_selectionID; }))
        return;
    setSelectionID(std::nullopt);
    if (!flat.empty()) select(std::min(remembered, int(flat.size()) - 1));
}

}  // namespace quillmar
