#pragma once

#include <QWidget>

#include <optional>

class QToolButton;

namespace quillmar {

class AudioDevices;
class ModuleSlider;
class MuteButton;
class SymbolView;
class TextLabel;

/// The default output at the top of the mixer window: its symbol and name with a
/// menu of outputs, a mute button, and the volume with its level as text.
class SystemOutputModule : public QWidget {
    Q_OBJECT
public:
    explicit SystemOutputModule(AudioDevices& audio, QWidget* parent = nullptr);

    /// "Fixed" without a volume control, "Muted", or the shown percentage.
    QString levelText() const;
    QToolButton* menuButton() const { return m_menu; }
    ModuleSlider* slider() const { return m_slider; }
    MuteButton* muteButton() const { return m_mute; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    /// The device name in the appearance's secondary ink, readable in light and dark.
    void styleMenu();

    AudioDevices& m_audio;
    std::optional<double> m_dragging;
    SymbolView* m_symbol;
    QToolButton* m_menu;
    MuteButton* m_mute;
    ModuleSlider* m_slider;
    TextLabel* m_level;
};

}  // namespace quillmar
