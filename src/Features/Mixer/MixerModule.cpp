#include "Features/Mixer/MixerModule.h"

#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Features/Mixer/AudioMixer.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Mixer/MusicBlockerSettings.h"
#include "Features/Mixer/OutputMicSettings.h"
#include "Features/Mixer/VolumeMixerSettings.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Sound/MusicBlocker.h"
#include "Features/Sound/OutputSwitcher.h"

namespace quillmar {

MixerModule::MixerModule()
    : m_mixer(std::make_unique<AudioMixer>()),
      m_output(std::make_unique<OutputSwitcher>()),
      m_microphone(std::make_unique<MicrophoneTools>()),
      m_musicBlocker(std::make_unique<MusicBlocker>()) {
    auto toHUD = [](const QString& title, const QString& symbol, const QString& detail) {
        HUD::show(title, symbol, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    };
    QObject::connect(m_microphone.get(), &MicrophoneTools::notice, m_microphone.get(), toHUD);
    QObject::connect(m_output.get(), &OutputSwitcher::notice, m_output.get(), toHUD);
}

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
    if (store.isEnabled(FeatureID::volumeMixer)) {
        m_mixer->start();
    } else {
        MixerWindowController::shared().close();
        m_mixer->stop();
    }
    if (store.isEnabled(FeatureID::outputSwitching))
        m_output->start();
    else
        m_output->stop();
    if (store.isEnabled(FeatureID::micTools))
        m_microphone->start();
    else
        m_microphone->stop();
    m_musicBlocker->setEnabled(store.isEnabled(FeatureID::musicBlocker));
}

bool MixerModule::perform(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::micMute: m_microphone->applyMute(!m_microphone->isMicMuted(), true); return true;
        case ShortcutAction::switchOutput: m_output->switchToNext(); return true;
        default: return false;
    }
}

std::vector<ModuleSettingsPage> MixerModule::settingsPages() const {
    MixerModule* self = const_cast<MixerModule*>(this);
    return {
        ModuleSettingsPage{QStringLiteral("mixer"),
                           QStringLiteral("Volume mixer"),
                           QStringLiteral("slider.vertical.3"),
                           {FeatureID::volumeMixer},
                           [self] { return static_cast<QWidget*>(new VolumeMixerSettings(self->mixer())); }},
        ModuleSettingsPage{QStringLiteral("outputMic"),
                           QStringLiteral("Output and microphone"),
                           QStringLiteral("headphones"),
                           {FeatureID::outputSwitching, FeatureID::micTools},
                           [self] {
                               return static_cast<QWidget*>(
                                   new OutputMicSettings(self->output(), self->microphone()));
                           }},
        ModuleSettingsPage{
            QStringLiteral("musicBlocker"),
            QStringLiteral("Music launch blocker"),
            QStringLiteral("music.note"),
            {FeatureID::musicBlocker},
            [self] { return static_cast<QWidget*>(new MusicBlockerSettings(self->musicBlocker())); }},
    };
}

std::vector<PanelAction> MixerModule::panelActions() const {
    PanelAction open;
    open.id = QStringLiteral("volumeMixer");
    open.title = QStringLiteral("Volume mixer");
    open.symbol = QStringLiteral("slider.vertical.3");
    open.feature = FeatureID::volumeMixer;
    open.closesPanel = true;
    open.perform = [] { MixerWindowController::shared().show(); };
    PanelAction mic;
    mic.id = QStringLiteral("micMute");
    mic.title =
        m_microphone->isMicMuted() ? QStringLiteral("Unmute microphone") : QStringLiteral("Mute microphone");
    mic.symbol = m_microphone->isMicMuted() ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic");
    mic.feature = FeatureID::micTools;
    mic.shortcut = ShortcutAction::micMute;
    MicrophoneTools* tools = m_microphone.get();
    mic.perform = [tools] { tools->applyMute(!tools->isMicMuted(), true); };
    PanelAction output;
    output.id = QStringLiteral("switchOutput");
    output.title = QStringLiteral("Switch output");
    output.symbol = QStringLiteral("arrow.triangle.swap");
    output.feature = FeatureID::outputSwitching;
    output.shortcut = ShortcutAction::switchOutput;
    OutputSwitcher* switcher = m_output.get();
    output.perform = [switcher] { switcher->switchToNext(); };
    return {open, mic, output};
}

void MixerModule::saveWork() { m_mixer->store().flush(); }

void MixerModule::shutdown() {
    m_mixer->shutdown();
    m_output->shutdown();
    m_microphone->shutdown();
    m_musicBlocker->setEnabled(false);
}

}  // namespace quillmar
