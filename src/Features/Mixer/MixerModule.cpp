#include "Features/Mixer/MixerModule.h"

#include "Core/FeatureStore.h"
#include "Features/Mixer/AudioMixer.h"

namespace quillmar {

MixerModule::MixerModule() : m_mixer(std::make_unique<AudioMixer>()) {}

MixerModule::~MixerModule() = default;

MixerModule& MixerModule::shared() {
    static MixerModule module;
    return module;
}

const std::vector<FeatureID>& MixerModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::volumeMixer, FeatureID::micTools,
                                             FeatureID::outputSwitching, FeatureID::musicBlocker};
    return list;
}

void MixerModule::apply(FeatureStore& store) {
    // Every apply starts or stops; the mixer ignores a start while running and a stop while stopped.
    if (store.isEnabled(FeatureID::volumeMixer))
        m_mixer->start();
    else
        m_mixer->stop();
}

bool MixerModule::perform(ShortcutAction) {
    // No action is taken until this area's output and microphone services
    // exist; the container's own handling stays in charge meanwhile.
    return false;
}

std::vector<ModuleSettingsPage> MixerModule::settingsPages() const { return {}; }

void MixerModule::shutdown() { m_mixer->shutdown(); }

}  // namespace quillmar
