#pragma once

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Settings/SettingsEnvironment.h"
#include "support/QuillmarTest.h"

#include <QLabel>
#include <map>
#include <memory>

namespace quillmar::test {

/// A module with fixed features and settings pages, for placing pages.
class FakeModule : public FeatureModule {
public:
    FakeModule(std::vector<FeatureID> features, std::vector<ModuleSettingsPage> pages)
        : m_features(std::move(features)), m_pages(std::move(pages)) {}
    const std::vector<FeatureID>& features() const override { return m_features; }
    void apply(FeatureStore&) override {}
    bool perform(ShortcutAction) override { return false; }
    std::vector<ModuleSettingsPage> settingsPages() const override { return m_pages; }
    QString unavailableReason(FeatureID f) const override {
        auto it = reasons.find(f);
        return it == reasons.end() ? QString() : it->second;
    }
    void shutdown() override {}

    /// What `unavailableReason` answers, by feature.
    std::map<FeatureID, QString> reasons;

private:
    std::vector<FeatureID> m_features;
    std::vector<ModuleSettingsPage> m_pages;
};

/// A page body that names itself, so tests can see which page was built.
inline std::function<QWidget*()> namedContent(const QString& name) {
    return [name] {
        auto* label = new QLabel(name);
        label->setObjectName(name);
        return static_cast<QWidget*>(label);
    };
}

/// Fresh stores over the test's defaults and an environment over them, made
/// current for views built during the test.
class SettingsTest : public QuillmarTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Grants or refuses a permission in the simulated machine.
    void setGranted(PermissionKind kind, bool granted);

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<Permissions> permissions;
    std::vector<std::unique_ptr<FakeModule>> modules;
    SettingsEnvironment env;
    std::vector<SettingsSelection> opened;
    int haptics = 0;
    bool loginItem = false;
    bool loginRefused = false;
    SettingsSelection routed;
    std::unique_ptr<SettingsEnvironment::Scope> scope;
};

}  // namespace quillmar::test
