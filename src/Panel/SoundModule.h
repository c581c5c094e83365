#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace quillmar {

class AppServices;
class AudioDevices;
class DeviceMenu;
class ModuleSlider;
class PressableButton;
class TextLabel;

/// The home tab's sound module: the default output's volume as a wide slider,
/// a percentage that mutes and unmutes, and the device menu in its header.
class SoundModule : public QWidget {
    Q_OBJECT
public:
    explicit SoundModule(AudioDevices& audio, QWidget* parent = nullptr);
    /// The home tab's module, on the container's audio model.
    explicit SoundModule(AppServices& services, QWidget* parent = nullptr);

    /// The slider's symbol for a level.
    static QString levelSymbol(double level);
    /// The level shown: the dragged one, else 0 while muted, else the volume.
    static double shownLevel(std::optional<double> dragging, bool isMuted, double volume);

    ModuleSlider* slider() const { return m_slider; }
    PressableButton* muteButton() const { return m_mute; }
    /// The line that says why sound cannot be controlled; hidden while it can.
    TextLabel* reasonLabel() const { return m_reason; }
    DeviceMenu* deviceMenu() const { return m_menu; }
    /// The mute button's text: "Muted" or the shown percentage.
    QString muteText() const;

    /// What a drag to `value` writes, as the slider does.
    void dragTo(double value);
    /// The end of a drag: the slider follows the device again.
    void endDrag();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AudioDevices& m_audio;
    std::optional<double> m_dragging;
    ModuleSlider* m_slider;
    PressableButton* m_mute;
    TextLabel* m_muteLabel;
    TextLabel* m_reason;
    DeviceMenu* m_menu;
};

}  // namespace quillmar
