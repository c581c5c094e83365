#include "Features/Input/InputModule.h"

#include "Base/MainThread.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/ButtonsSettingsView.h"
#include "Features/Input/Settings/KeyboardSettingsView.h"
#include "Features/Input/Settings/PointerSettingsView.h"
#include "Features/Input/Settings/ScrollingSettingsView.h"
#include "Platform/Platform.h"

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {
bool s_refreshScheduled = false;
}

const std::vector<FeatureID>& InputModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
        FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
        FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
        FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};
    return list;
}

void InputModule::apply(FeatureStore& store) { InputCoordinator::shared().apply(store); }

bool InputModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> InputModule::settingsPages() const {
    using F = FeatureID;
    return {
        ModuleSettingsPage{u"input.scrolling"_s,
                           u"Scrolling"_s,
                           u"scroll"_s,
                           {F::smoothScroll, F::linearScroll, F::mouseScroll, F::sidewaysScroll},
                           [] { return new ScrollingSettingsView(InputPreferences::shared()); }},
        ModuleSettingsPage{u"input.buttons"_s,
                           u"Mouse buttons"_s,
                           u"computermouse"_s,
                           {F::sideButtons, F::mouseButtons, F::middleClick, F::clickFilter},
                           [] { return new ButtonsSettingsView(InputPreferences::shared()); }},
        ModuleSettingsPage{u"input.pointer"_s,
                           u"Pointer"_s,
                           u"cursorarrow.motionlines"_s,
                           {F::pointerAcceleration, F::focusFollowsMouse},
                           [] { return new PointerSettingsView(InputPreferences::shared()); }},
        ModuleSettingsPage{u"input.keyboard"_s,
                           u"Keyboard"_s,
                           u"keyboard"_s,
                           {F::keyDebounce, F::superKey},
                           [] { return new KeyboardSettingsView(InputPreferences::shared()); }},
    };
}

void InputModule::shutdown() { InputCoordinator::shared().shutdown(); }

QString InputModule::unavailableReason(FeatureID feature) const {
    // Pointer speed and focus follows mouse are the display server's own settings and
    // need no device of ours.
    if (feature == FeatureID::pointerAcceleration || feature == FeatureID::focusFollowsMouse) return {};
    const auto& events = Platform::services().inputEvents;
    return events ? events->unavailableReason() : QString();
}

void InputModule::setNeedsRefresh() {
    if (s_refreshScheduled) return;
    s_refreshScheduled = true;
    MainThread::post([] {
        s_refreshScheduled = false;
        if (InputShared::exists()) InputCoordinator::shared().reapply();
    });
}

bool InputModule::refreshScheduled() { return s_refreshScheduled; }

}  // namespace quillmar
