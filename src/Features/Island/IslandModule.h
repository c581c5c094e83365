#pragma once

#include "Core/FeatureModule.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace quillmar {

/// The island around the camera notch and the camera mirror.
class IslandModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static IslandModule& shared();

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;

    /// With a start time, the island shows a running screen recording whose
    /// stop action is `stop`; without one, it shows none.
    void setScreenRecording(std::optional<QDateTime> startedAt, std::function<void()> stop);
};

}  // namespace quillmar
