#pragma once

#include "Settings/SettingsForm.h"

class QSlider;
class QToolButton;

namespace quillmar {

class AudioMixer;
class MicrophoneTools;

/// The volume mixer's settings: whether the sound server can be reached, boost
/// limit, silent apps, the mixer window, pinned and remembered apps.
class VolumeMixerSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit VolumeMixerSettings(AudioMixer& mixer, QWidget* parent = nullptr);

    /// The options of "Boost up to": title and limit.
    static const std::vector<std::pair<QString, double>>& boostOptions();
    /// The detail line of a remembered app: "Muted" or its level, and where it plays.
    QString detail(const QString& key) const;

private:
    void refresh();

    AudioMixer& m_mixer;
    FormSection* m_access;
    FormSection* m_pinned;
    FormSection* m_remembered;
    QComboBox* m_boost = nullptr;
    QWidget* m_reset = nullptr;
};

/// The microphone's settings: preferred and current microphone, its level, and
/// the mute shortcut and switch.
class OutputMicSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit OutputMicSettings(MicrophoneTools& mic, QWidget* parent = nullptr);

private:
    void refresh();

    MicrophoneTools& m_mic;
    FormSection* m_microphone;
    FormSection* m_mute;
    QComboBox* m_preferred = nullptr;
    QToolButton* m_current = nullptr;
    QWidget* m_levelRow = nullptr;
    QSlider* m_level = nullptr;
    SwitchButton* m_muted = nullptr;
    QWidget* m_partial = nullptr;
};

}  // namespace quillmar
