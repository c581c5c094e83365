#pragma once

#include <QString>
#include <QWidget>

class QMenu;

namespace quillmar {

class AudioDevices;
class SymbolView;
class TextLabel;

/// The sound module's header menu: the current output's symbol and name, and a
/// menu of output devices and microphones to choose from.
class DeviceMenu : public QWidget {
    Q_OBJECT
public:
    explicit DeviceMenu(AudioDevices& audio, QWidget* parent = nullptr);

    /// The label's symbol and text now.
    QString labelSymbol() const;
    QString labelText() const;
    /// The menu as it would open now (rebuilt from the devices).
    QMenu* menu();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();

    AudioDevices& m_audio;
    SymbolView* m_symbol;
    TextLabel* m_name;
    QMenu* m_menu;
};

}  // namespace quillmar
