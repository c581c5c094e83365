#include "Features/Mixer/MuteButton.h"

#include "Design/ModuleButtons.h"

#include <QHBoxLayout>

namespace quillmar {

MuteButton::MuteButton(const QString& name, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_name(name) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new CircleIconButton(QStringLiteral("speaker.wave.2.fill"), {}, false, 26, std::move(action));
    m_button->setObjectName(QStringLiteral("mute"));
    layout->addWidget(m_button);
    setMuted(false);
}

void MuteButton::setMuted(bool muted) {
    m_muted = muted;
    m_button->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    m_button->setProminent(muted);
    m_button->setToolTip((muted ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + m_name);
}

void MuteButton::setName(const QString& name) {
    m_name = name;
    setMuted(m_muted);
}

}  // namespace quillmar
