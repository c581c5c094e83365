#include "Features/Input/InputModule.h"

#include "Base/MainThread.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/ButtonsSettingsView.h"
#include "Features/Input/Settings/KeyboardSettingsView.h"
#include "Features/Input/Settings/PointerSettingsView.h"
#include "Features/Input/Settings/ScrollingSettingsView.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/DesktopSession.h"
#include "Platform/Input/InputHardware.h"
#include "Platform/Platform.h"

#include <QFile>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {
bool s_refreshScheduled = false;

/// Whether an earlier run that died left a change to the devices behind (a mouse made
/// linear, a key mapped as the super key), which the input engine puts back when it starts.
bool changesLeftBehind() {
    if (QFile::exists(AccelerationWork::journalPath())) return true;
    return DefaultsStore::standard()
               .integer(QString::fromLatin1(SuperKeyController::kMarkerKey))
               .value_or(0) != 0;
}
}  // namespace

const std::vector<FeatureID>& InputModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
        FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
        FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
        FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};
    return list;
}

void InputModule::apply(FeatureStore& store) {
    // The engine (two tap threads, device watches, connections to the display) is built
    // when an input feature is first switched on, or at once to put back what a crashed
    // run changed; until then nothing of it runs.
    if (!InputShared::hasCoordinator()) {
        const auto& owned = features();
        const bool anyOn =
            std::any_of(owned.begin(), owned.end(), [&](FeatureID f) { return store.isEnabled(f); });
        if (!anyOn && !changesLeftBehind()) return;
    }
    InputCoordinator::shared().apply(store);
}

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

void InputModule::shutdown() {
    if (InputShared::hasCoordinator()) InputCoordinator::shared().shutdown();
}

QString InputModule::unavailableReason(FeatureID feature) const {
    // Pointer speed and focus follows mouse are the display server's own settings and need no
    // device of ours; a desktop may keep the pointers' settings, and the pointer's place over
    // other programs' windows, to itself.
    if (feature == FeatureID::pointerAcceleration) {
        const auto& pointers = Platform::services().pointerDevices;
        return pointers ? pointers->unavailableReason() : QString();
    }
    if (feature == FeatureID::focusFollowsMouse)
        return Platform::DesktopSession::focusFollowsMouseUnavailableReason();
    const auto& events = Platform::services().inputEvents;
    return events ? events->unavailableReason() : QString();
}

void InputModule::setNeedsRefresh() {
    if (s_refreshScheduled) return;
    s_refreshScheduled = true;
    MainThread::post([] {
        s_refreshScheduled = false;
        if (InputShared::hasCoordinator()) InputCoordinator::shared().reapply();
    });
}

bool InputModule::refreshScheduled() { return s_refreshScheduled; }

}  // namespace quillmar
