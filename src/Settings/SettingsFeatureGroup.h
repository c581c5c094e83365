#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <QString>
#include <vector>

namespace quillmar {

/// A titled run of features in a category's list.
struct SettingsFeatureGroup {
    QString title;
    std::vector<FeatureID> features;

    bool operator==(const SettingsFeatureGroup&) const = default;
};

/// The category's groups as the settings lists show them. Features of the
/// category that the fixed table leaves out are gathered under "Other"; empty
/// groups are dropped.
std::vector<SettingsFeatureGroup> settingsGroups(FeatureCategory category);

/// The global actions a feature gates, in action catalogue order.
std::vector<ShortcutAction> shortcutActions(FeatureID feature);

}  // namespace quillmar
