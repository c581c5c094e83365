#pragma once

#include "Core/FeatureModule.h"

#include <memory>

namespace quillmar {

class AudioMixer;
class MicrophoneTools;
class MusicBlocker;
class OutputSwitcher;

/// Per-app volume, microphone tools, output switching and the music launch blocker.
class MixerModule : public FeatureModule {
public:
    /// The one instance, created on first use.
    static MixerModule& shared();
    ~MixerModule() override;

    /// The per-app volume engine; idle until the volume mixer is switched on.
    AudioMixer& mixer() const { return *m_mixer; }
    /// The output switcher; idle until output switching is switched on.
    OutputSwitcher& output() const { return *m_output; }
    /// The microphone tools; idle until they are switched on.
    MicrophoneTools& microphone() const { return *m_microphone; }
    /// The music launch blocker; off until its feature is switched on.
    MusicBlocker& musicBlocker() const { return *m_musicBlocker; }

    const std::vector<FeatureID>& features() const override;
    void apply(FeatureStore& store) override;
    bool perform(ShortcutAction action) override;
    std::vector<ModuleSettingsPage> settingsPages() const override;
    std::vector<PanelAction> panelActions() const override;
    void saveWork() override;
    void shutdown() override;

private:
    MixerModule();
    std::unique_ptr<AudioMixer> m_mixer;
    std::unique_ptr<OutputSwitcher> m_output;
    std::unique_ptr<MicrophoneTools> m_microphone;
    std::unique_ptr<MusicBlocker> m_musicBlocker;
};

}  // namespace quillmar
