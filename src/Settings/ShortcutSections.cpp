#include "Settings/ShortcutSections.h"
#include "Core/ShortcutAction.h"

#include "Settings/SettingsFeatureGroup.h"

using namespace Qt::StringLiterals;

namespace quillmar {

std::vector<ShortcutAction> shortcutActionsIn(FeatureCategory c) {
    std::vector<ShortcutAction> actions;
    for (ShortcutAction action : ShortcutActions::all()) {
        const auto f = feature(action);
        if (f && *f != FeatureID::windowLayout && category(*f) == c) actions.push_back(action);
    }
    return actions;
}

std::vector<ShortcutSection> shortcutPageSections() {
    std::vector<ShortcutSection> sections;
    ShortcutSection app{u"Quillmar"_s, {}};
    for (ShortcutAction action : ShortcutActions::all())
        if (!feature(action)) app.actions.push_back(action);
    sections.push_back(std::move(app));
    for (FeatureCategory c : FeatureCatalog::allCategories()) {
        auto actions = shortcutActionsIn(c);
        if (!actions.empty()) sections.push_back({title(c), std::move(actions)});
    }
    sections.push_back({u"Window layout"_s, shortcutActions(FeatureID::windowLayout)});
    return sections;
}

bool shortcutRowShowsOff(ShortcutAction action, bool showsOff,
                         const std::function<bool(FeatureID)>& isEnabled) {
    const auto f = feature(action);
    return showsOff && f && !isEnabled(*f);
}

}  // namespace quillmar
