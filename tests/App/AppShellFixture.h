#pragma once

#include "Core/FeatureModule.h"
#include "support/ContainerTest.h"

#include <algorithm>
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
    void saveWork() override { m_log.push_back(m_name + ".saveWork"); }
    void shutdown() override { m_log.push_back(m_name + ".shutdown"); }

    std::vector<ShortcutAction> takes;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::vector<FeatureID> m_features;
};

/// A container on fresh stores with two recording modules.
class AppShellTest : public ContainerTest {
protected:
    std::vector<FeatureModule*> modules() override {
        first = std::make_unique<RecordingModule>("first", log);
        second = std::make_unique<RecordingModule>("second", log);
        return {first.get(), second.get()};
    }

    std::vector<std::string> log;
    std::unique_ptr<RecordingModule> first, second;
};

}  // namespace quillmar::test
