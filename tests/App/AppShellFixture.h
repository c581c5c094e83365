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
#include <string>
#include <vector>

namespace quillmar::test {

/// A module that writes what it is asked into a shared log and takes the
/// actions it is told to.
class RecordingModule : public FeatureModule {
public:
    RecordingModule(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    const std::vector<FeatureID>& features() const override { return m_features; }
    void apply(FeatureStore&) override { m_log.push_back(m_name + ".apply"); }
    bool perform(ShortcutAction action) override {
        m_log.push_back(m_name + ".perform");
        return std::find(takes.begin(), takes.end(), action) != takes.end();
    }
    std::vector<ModuleSettingsPage> settingsPages() const override { return {}; }
    void shutdown() override { m_log.push_back(m_name + ".shutdown"); }

    std::vector<ShortcutAction> takes;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::vector<FeatureID> m_features;
};

/// A container on fresh stores with two recording modules.
class AppShellTest : public QuillmarTest {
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
        first = std::make_unique<RecordingModule>("first", log);
        second = std::make_unique<RecordingModule>("second", log);
        services = std::make_unique<AppServices>(AppServices::Dependencies{preferences.get(),
                                                                           features.get(),
                                                                           shortcuts.get(),
                                                                           permissions.get(),
                                                                           frontmost.get(),
                                                                           hotKeys.get(),
                                                                           {first.get(), second.get()}});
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

    std::vector<std::string> log;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<FrontmostApp> frontmost;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<RecordingModule> first, second;
    std::unique_ptr<AppServices> services;
};

}  // namespace quillmar::test
