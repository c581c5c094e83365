#pragma once

#include "Settings/SettingsForm.h"

class QSlider;
class QToolButton;

namespace quillmar {

class AudioMixer;
class InputLevelMeter;
class MicrophoneTools;
class MusicBlocker;
class OutputSwitcher;
class SymbolView;
class TextLabel;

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
    /// The access row's title and message for the mixer's state.
    static std::pair<QString, QString> accessTexts(Platform::AudioCaptureAccess access, bool consentHint,
                                                   const std::optional<QString>& unavailable);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AudioMixer& m_mixer;
    FormSection* m_access;
    QWidget* m_accessOpen = nullptr;
    SymbolView* m_accessSymbol = nullptr;
    TextLabel* m_accessTitle = nullptr;
    TextLabel* m_accessMessage = nullptr;
    FormSection* m_pinned;
    FormSection* m_remembered;
    QComboBox* m_boost = nullptr;
    QWidget* m_reset = nullptr;
};

/// The live input level as a row of small capsules with a held peak. It runs the
/// meter while it is on screen in a visible window and stops it otherwise.
class LevelMeterView : public QWidget {
    Q_OBJECT
public:
    LevelMeterView(InputLevelMeter& meter, int segments = 24, QWidget* parent = nullptr);

    void setMuted(bool muted);
    /// Whether capsule `i` of `segments` is lit for these values.
    static bool isLit(int i, int segments, double level, double peakHold, bool muted);
    /// The colour role of lit capsule `i`: 0 accent, 1 orange, 2 red.
    static int colorRole(int i, int segments);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    InputLevelMeter& m_meter;
    int m_segments;
    bool m_muted = false;
    QWidget* m_unavailable;
};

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

/// The music launch blocker: its switch, the accessibility it needs, the player
/// that opens instead and whether it plays, and how often a player was kept closed.
class MusicBlockerSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit MusicBlockerSettings(MusicBlocker& blocker, QWidget* parent = nullptr);

    /// "Once" for 1, else the count followed by " times".
    static QString countText(int count);

private:
    void refresh();

    MusicBlocker& m_blocker;
    QWidget* m_body;
    FormSection* m_permission;
    QWidget* m_permissionRow = nullptr;
    FormSection* m_unavailable;
    TextLabel* m_unavailableText;
    QToolButton* m_player;
    SwitchButton* m_autoplay;
    TextLabel* m_count;
    QWidget* m_lastRow;
    TextLabel* m_last;
};

}  // namespace quillmar
