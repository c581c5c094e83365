#pragma once

#include "Core/FeatureID.h"
#include "Settings/SettingsAppEntry.h"
#include "Settings/SettingsFeatureGroup.h"
#include "Settings/SettingsSelection.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

/// The rail's entry: the application or one feature category.
struct SettingsRail {
    std::optional<FeatureCategory> category;  ///< none for the application entry

    static SettingsRail app() { return {}; }
    static SettingsRail of(FeatureCategory c) { return {c}; }
    bool isApp() const { return !category.has_value(); }
    bool operator==(const SettingsRail&) const = default;
};

/// The navigation state of one settings window: the rail, the selected
/// application entry, the last feature picked per category and the search
/// text. A new window starts from scratch; nothing survives a close.
class SettingsNavigator {
public:
    struct Header {
        QString title;
        QString detail;
    };

    const SettingsRail& rail() const { return m_rail; }
    const SettingsAppEntry& appEntry() const { return m_appEntry; }
    const QString& query() const { return m_query; }

    void setQuery(const QString& query) { m_query = query; }
    /// Selects an application list row; false when it was already selected.
    bool setAppEntry(const SettingsAppEntry& entry);

    /// Whether the trimmed query is not empty.
    bool isSearching() const;

    /// The category's pick, else the first feature of its first group.
    std::optional<FeatureID> selected(FeatureCategory category) const;
    /// The feature the inspector shows, none on the application entry.
    std::optional<FeatureID> inspectedFeature() const;

    /// Records `feature` as its category's pick and moves the rail there.
    void show(FeatureID feature);
    /// Selects a list row; false when the rail already shows this feature.
    bool select(FeatureID feature);
    /// Selects a rail entry; always clears the search. True when the rail moved.
    bool pick(const SettingsRail& rail);

    /// Shows a destination. A module page that no module has changes nothing
    /// beyond clearing the search.
    void apply(const SettingsSelection& selection, const std::vector<ModulePageInfo>& pages);

    /// Features matching the query by title, summary or category title, grouped
    /// per category in catalogue order.
    std::vector<SettingsFeatureGroup> searchResults() const;

    /// The list column's title and detail.
    Header headerText(const std::function<bool(FeatureID)>& isEnabled) const;

private:
    SettingsRail m_rail = SettingsRail::app();
    SettingsAppEntry m_appEntry = SettingsAppEntry::page(SettingsPage::general);
    std::map<FeatureCategory, FeatureID> m_picks;
    QString m_query;
};

}  // namespace quillmar
