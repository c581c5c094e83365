#include "Settings/SettingsNavigator.h"

using namespace Qt::StringLiterals;

namespace quillmar {

bool SettingsNavigator::setAppEntry(const SettingsAppEntry& entry) {
    if (m_appEntry == entry) return false;
    m_appEntry = entry;
    return true;
}

bool SettingsNavigator::isSearching() const { return !m_query.trimmed().isEmpty(); }

std::optional<FeatureID> SettingsNavigator::selected(FeatureCategory category) const {
    if (auto it = m_picks.find(category); it != m_picks.end()) return it->second;
    const auto groups = settingsGroups(category);
    if (groups.empty() || groups.front().features.empty()) return std::nullopt;
    return groups.front().features.front();
}

std::optional<FeatureID> SettingsNavigator::inspectedFeature() const {
    if (m_rail.isApp()) return std::nullopt;
    return selected(*m_rail.category);
}

void SettingsNavigator::show(FeatureID feature) {
    const FeatureCategory c = category(feature);
    m_picks[c] = feature;
    m_rail = SettingsRail::of(c);
}

bool SettingsNavigator::select(FeatureID feature) {
    if (!m_rail.isApp() && selected(*m_rail.category) == feature) return false;
    show(feature);
    return true;
}

bool SettingsNavigator::pick(const SettingsRail& rail) {
    m_query.clear();
    if (rail == m_rail) return false;
    m_rail = rail;
    return true;
}

void SettingsNavigator::apply(const SettingsSelection& selection, const std::vector<ModulePageInfo>& pages) {
    m_query.clear();
    switch (selection.kind()) {
        case SettingsSelection::Kind::page:
            switch (selection.pageValue()) {
                case SettingsPage::features:
                    if (m_rail.isApp()) m_rail = SettingsRail::of(FeatureCategory::monitor);
                    break;
                case SettingsPage::windowLayout: show(FeatureID::windowLayout); break;
                default:
                    m_rail = SettingsRail::app();
                    m_appEntry = SettingsAppEntry::page(selection.pageValue());
                    break;
            }
            break;
        case SettingsSelection::Kind::module:
            for (const auto& page : pages) {
                if (page.id != selection.moduleId()) continue;
                if (!page.features.empty()) {
                    show(page.features.front());
                } else {
                    m_rail = SettingsRail::app();
                    m_appEntry = SettingsAppEntry::module(page.id);
                }
                break;
            }
            break;
        case SettingsSelection::Kind::feature: show(selection.featureValue()); break;
    }
}

std::vector<SettingsFeatureGroup> SettingsNavigator::searchResults() const {
    const QString needle = m_query.trimmed();
    std::vector<SettingsFeatureGroup> results;
    if (needle.isEmpty()) return results;
    // Locale-aware case folding: QString's case-insensitive compare folds by Unicode rules.
    auto matches = [&](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); };
    for (FeatureCategory c : FeatureCatalog::allCategories()) {
        const bool categoryMatches = matches(title(c));
        SettingsFeatureGroup group{title(c), {}};
        for (const auto& g : settingsGroups(c))
            for (FeatureID f : g.features)
                if (categoryMatches || matches(title(f)) || matches(summary(f))) group.features.push_back(f);
        if (!group.features.empty()) results.push_back(std::move(group));
    }
    return results;
}

SettingsNavigator::Header SettingsNavigator::headerText(
    const std::function<bool(FeatureID)>& isEnabled) const {
    if (isSearching()) {
        size_t count = 0;
        for (const auto& g : searchResults()) count += g.features.size();
        return {u"Search"_s, count == 1 ? u"1 feature"_s : QString::number(count) + u" features"_s};
    }
    if (m_rail.isApp()) return {u"Quillmar"_s, u"Version "_s + appVersion()};
    const FeatureCategory c = *m_rail.category;
    const auto all = features(c);
    const auto on = std::count_if(all.begin(), all.end(), [&](FeatureID f) { return isEnabled(f); });
    return {title(c), u"%1 of %2 on"_s.arg(on).arg(all.size())};
}

}  // namespace quillmar
