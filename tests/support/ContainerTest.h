#pragma once

#include "App/AppServices.h"
#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <memory>
#include <vector>

namespace quillmar::test {

/// The service container on fresh stores and the simulated platform. Subclasses
/// choose the modules it asks (none by default).
class ContainerTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        features = std::make_unique<FeatureStore>(defaults());
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        const Platform::Services& platform = Platform::services();
        permissions = std::make_unique<Permissions>(
            Permissions::Dependencies{platform.accessibility, platform.privacy, platform.workspace});
        frontmost = std::make_unique<FrontmostApp>(platform.workspace);
        hotKeys = std::make_unique<HotKeyCenter>(platform.hotKeys);
        services = std::make_unique<AppServices>(
            AppServices::Dependencies{preferences.get(), features.get(), shortcuts.get(), permissions.get(),
                                      frontmost.get(), hotKeys.get(), modules()});
    }
    void TearDown() override {
        services.reset();
        hotKeys.reset();
        frontmost.reset();
        permissions.reset();
        shortcuts.reset();
        features.reset();
        preferences.reset();
        QuillmarTest::TearDown();
    }

    /// The modules the container asks, in order; called once from SetUp.
    virtual std::vector<FeatureModule*> modules() { return {}; }

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<FrontmostApp> frontmost;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<AppServices> services;
};

}  // namespace quillmar::test
