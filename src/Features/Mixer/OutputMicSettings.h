#pragma once

#include "Settings/SettingsForm.h"

class QSlider;
class QToolButton;

namespace quillmar {

class LevelMeterView;
class MicrophoneTools;
class OutputSwitcher;
class TextLabel;

/// Output switching and the microphone, each under its feature's switch: the
/// switch-output shortcut and its cycle, the headphones guard, the device
/// priority; the preferred and current microphone, its level, and the mute.
class OutputMicSettings : public SettingsForm {
    Q_OBJECT
public:
    OutputMicSettings(OutputSwitcher& output, MicrophoneTools& mic, QWidget* parent = nullptr);

    /// Moves the first `uid` of `list` by `offset` places, clamped to the list's
    /// ends; false when nothing moved.
    static bool moveEntry(std::vector<QString>& list, const QString& uid, int offset);
    /// The speaker level's text: "Mute" below half a percent, else the percentage.
    static QString levelText(double level);

private:
    void refresh();
    void refreshOutput();
    /// Rebuilds one device list's rows; `ranked` numbers them.
    void fillDeviceList(QWidget* box, const std::vector<QString>& list, bool ranked);

    OutputSwitcher& m_output;
    QWidget* m_outputBody;
    QWidget* m_micBody;
    FormSection* m_cycleSection;
    QWidget* m_cycleList;
    QToolButton* m_addOutput;
    SwitchButton* m_lowers;
    QWidget* m_levelRowOut;
    QSlider* m_disconnectLevel;
    TextLabel* m_disconnectText;
    SwitchButton* m_priorityOn;
    QWidget* m_priorityList;
    MicrophoneTools& m_mic;
    FormSection* m_microphone;
    FormSection* m_mute;
    QComboBox* m_preferred = nullptr;
    QToolButton* m_current = nullptr;
    QWidget* m_levelRow = nullptr;
    QSlider* m_level = nullptr;
    SwitchButton* m_muted = nullptr;
    QWidget* m_partial = nullptr;
    LevelMeterView* m_meterView = nullptr;
};

}  // namespace quillmar
