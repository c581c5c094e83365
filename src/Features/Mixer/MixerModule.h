#pragma once

#include "Core/FeatureModule.h"

#include <memory>

namespace quillmar {

class AudioMixer;

/// Per-app volume, microphone tools, output switching and the music launch blocker.
class MixerModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static MixerModule& shared();
    ~MixerModule() override;

    /// The per-app volume engine; idle until the volume mixer is switched on.
    AudioMixer& mixer() const { return *m_mixer; }

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    void shutdown() override;

private:
    MixerModule();
    std::unique_ptr<AudioMixer> m_mixer;
};

}  // namespace quillmar
