#include "SettingsFixture.h"

#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/SimMachine.h"

#include <QDir>

namespace quillmar::test {

void SettingsTest::SetUp() {
    QuillmarTest::SetUp();
    features = std::make_unique<FeatureStore>(defaults());
    preferences = std::make_unique<Preferences>(defaults());
    shortcuts = std::make_unique<ShortcutStore>(defaults());
    const auto& services = Platform::services();
    permissions = std::make_unique<Permissions>(Permissions::Dependencies{
        services.accessibility, services.privacy, services.workspace, nullptr, nullptr});

    env.features = features.get();
    env.preferences = preferences.get();
    env.shortcuts = shortcuts.get();
    env.permissions = permissions.get();
    env.modules = [this] {
        std::vector<FeatureModule*> list;
        for (auto& m : modules) list.push_back(m.get());
        return list;
    };
    env.routedSelection = [this] { return routed; };
    env.openSettings = [this](const SettingsSelection& s) {
        opened.push_back(s);
        openSettings(routed, {}, s);
    };
    env.launchesAtLogin = [this] { return loginItem; };
    env.setLaunchesAtLogin = [this](bool on) {
        if (!loginRefused) loginItem = on;
    };
    env.haptic = [this](HapticPattern) { ++haptics; };
    env.screenCapturePreflight = [] { return Platform::services().privacy->preflightScreenCaptureAccess(); };
    scope = std::make_unique<SettingsEnvironment::Scope>(env);
}

void SettingsTest::TearDown() {
    scope.reset();
    permissions.reset();
    shortcuts.reset();
    preferences.reset();
    features.reset();
    modules.clear();
    QuillmarTest::TearDown();
}

void SettingsTest::setGranted(PermissionKind kind, bool granted) {
    switch (kind) {
        case PermissionKind::accessibility: machine().accessibility().setTrusted(granted); break;
        case PermissionKind::screenRecording: machine().privacy().setScreenCaptureAllowed(granted); break;
        case PermissionKind::fullDiskAccess: {
            const QString library = root() + QStringLiteral("/Library");
            if (granted) QDir().mkpath(library + QStringLiteral("/Mail"));
            machine().privacy().setLibraryFolder(granted ? library : QString());
            break;
        }
    }
    permissions->refresh();
}

}  // namespace quillmar::test
