#include "Settings/SettingsEnvironment.h"

#include "Settings/SettingsBinding.h"

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Core/WindowRouter.h"
#include "Design/ShortcutRecorder.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/Privacy.h"
#include "Settings/WindowLayoutSettings.h"

namespace quillmar {

SettingsContributions& SettingsContributions::shared() {
    static SettingsContributions contributions;
    return contributions;
}

namespace {
std::optional<SettingsEnvironment>& sharedSlot() {
    static std::optional<SettingsEnvironment> slot;
    return slot;
}
std::vector<const SettingsEnvironment*>& scopeStack() {
    static std::vector<const SettingsEnvironment*> stack;
    return stack;
}
/// The environment over the process's shared stores, for views built outside
/// any window before the application installed its own.
const SettingsEnvironment& processEnvironment() {
    static SettingsEnvironment env = [] {
        SettingsEnvironment e;
        e.modules = [] { return FeatureModules::all(); };
        e.relaunch = [] {
            if (const auto& relaunch = SettingsContributions::shared().relaunch) relaunch();
        };
        e.screenCapturePreflight = [] {
            return Platform::services().privacy->preflightScreenCaptureAccess();
        };
        return e;
    }();
    // The shared stores are made again over a new standard store (a test's fresh home).
    env.features = &FeatureStore::shared();
    env.preferences = &Preferences::shared();
    env.shortcuts = &ShortcutStore::shared();
    env.permissions = &Permissions::shared();
    return env;
}
}  // namespace

const SettingsEnvironment& SettingsEnvironment::current() {
    if (!scopeStack().empty()) return *scopeStack().back();
    if (sharedSlot()) return *sharedSlot();
    return processEnvironment();
}

void SettingsEnvironment::setShared(const SettingsEnvironment& env) { sharedSlot() = env; }

bool SettingsEnvironment::hasShared() { return sharedSlot().has_value(); }

SettingsEnvironment::Scope::Scope(const SettingsEnvironment& env) { scopeStack().push_back(&env); }

SettingsEnvironment::Scope::~Scope() { scopeStack().pop_back(); }

std::vector<ModulePageInfo> SettingsEnvironment::modulePages() const {
    std::vector<ModulePageInfo> pages;
    if (!modules) return pages;
    for (FeatureModule* module : modules())
        for (const auto& page : module->settingsPages())
            pages.push_back({page.id, page.title, page.symbol, page.features});
    return pages;
}

QString SettingsEnvironment::unavailableReason(FeatureID feature) const {
    if (!modules) return {};
    FeatureModule* owner = FeatureModules::module(modules(), feature);
    return owner ? owner->unavailableReason(feature) : QString();
}

bool SettingsEnvironment::showsPageWhileUnavailable(FeatureID feature) const {
    if (!modules) return false;
    FeatureModule* owner = FeatureModules::module(modules(), feature);
    return owner && owner->showsPageWhileUnavailable(feature);
}

void SettingsEnvironment::playHaptic(HapticPattern pattern) const {
    if (haptic && preferences && preferences->hapticsEnabled.get()) haptic(pattern);
}

void SettingsEnvironment::openModulePage(const QString& page) const {
    if (openSettings)
        openSettings(SettingsSelection::module(page));
    else
        WindowRouter::shared().openSettings();
}

std::optional<std::function<QWidget*()>> settingsContent(FeatureID feature, const SettingsEnvironment& env) {
    const auto& lent = SettingsContributions::shared().featureContent;
    if (const auto it = lent.find(feature); it != lent.end() && it->second) return it->second;
    if (feature == FeatureID::windowLayout)
        return [] { return static_cast<QWidget*>(new WindowLayoutSettings); };
    if (!env.modules) return std::nullopt;
    FeatureModule* owner = FeatureModules::module(env.modules(), feature);
    if (!owner) return std::nullopt;
    for (auto& page : owner->settingsPages())
        if (std::find(page.features.begin(), page.features.end(), feature) != page.features.end() &&
            page.content)
            return page.content;
    return std::nullopt;
}

ShortcutRecorder* shortcutRecorder(const SettingsEnvironment& env, ShortcutAction action) {
    return new ShortcutRecorder(action, shortcutAccess(env.shortcuts));
}

}  // namespace quillmar
