#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <QString>
#include <functional>
#include <vector>

namespace quillmar {

/// One titled section of the shortcuts page.
struct ShortcutSection {
    QString title;
    std::vector<ShortcutAction> actions;

    bool operator==(const ShortcutSection&) const = default;
};

/// The actions of a category's features, window layouts left out (they have a
/// section of their own), in action catalogue order.
std::vector<ShortcutAction> shortcutActionsIn(FeatureCategory category);

/// The shortcuts page top to bottom: "Quillmar" (actions without a feature),
/// one section per category that has actions, then "Window layout".
std::vector<ShortcutSection> shortcutPageSections();

/// Whether a shortcut row says "Off": it asks to, the action has a feature and
/// that feature is switched off.
bool shortcutRowShowsOff(ShortcutAction action, bool showsOff,
                         const std::function<bool(FeatureID)>& isEnabled);

}  // namespace quillmar
