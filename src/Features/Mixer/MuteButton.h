#pragma once

#include <QWidget>

#include <functional>

namespace quillmar {

class CircleIconButton;

/// The round mute toggle of one app or of the system output.
class MuteButton : public QWidget {
    Q_OBJECT
public:
    MuteButton(const QString& name, std::function<void()> action, QWidget* parent = nullptr);
    void setMuted(bool muted);
    void setName(const QString& name);
    CircleIconButton* button() const { return m_button; }

private:
    CircleIconButton* m_button;
    QString m_name;
    bool m_muted = false;
};

}  // namespace quillmar
