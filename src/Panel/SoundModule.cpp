#include "Panel/SoundModule.h"

#include "App/AppServices.h"
#include "Core/Format.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Sound/AudioDevices.h"
#include "Panel/DeviceMenu.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {

SoundModule::SoundModule(AudioDevices& audio, QWidget* parent) : QWidget(parent), m_audio(audio) {
    setObjectName(QStringLiteral("soundModule"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_menu = new DeviceMenu(m_audio);
    column->addWidget(new ModuleHeader(QStringLiteral("Sound"), std::nullopt, m_menu));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_slider = new ModuleSlider(0, &SoundModule::levelSymbol, true, {}, 26);
    m_slider->setObjectName(QStringLiteral("sound.slider"));
    m_slider->setOnValueChanged([this](double value) { dragTo(value); });
    m_slider->setOnEditingEnded([this] { endDrag(); });
    row->addWidget(m_slider, 1);

    m_mute = new PressableButton(0.94, false, 8);
    m_mute->setObjectName(QStringLiteral("sound.mute"));
    m_mute->setFixedWidth(44);
    auto* muteRow = new QHBoxLayout(m_mute);
    muteRow->setContentsMargins(0, 0, 0, 0);
    QFont font = Theme::font(11.5, QFont::DemiBold, Theme::Design::rounded);
    m_muteLabel = new TextLabel({}, font, TextStyle::secondary);
    m_muteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_muteLabel->setNumericTransition(true);
    m_muteLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    muteRow->addWidget(m_muteLabel);
    // Haptics: this platform has no performer; the model's own mute is all there is.
    m_mute->setAction([this] { m_audio.setMuted(!m_audio.isMuted()); });
    row->addWidget(m_mute);
    column->addLayout(row);
    m_reason = new TextLabel({}, Theme::font(11), TextStyle::secondary);
    m_reason->setObjectName(QStringLiteral("sound.unavailable"));
    m_reason->setMaxLines(2);
    column->addWidget(m_reason);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_audio, &AudioDevices::volumeChanged, this, &SoundModule::refresh);
    refresh();
}

SoundModule::SoundModule(AppServices& services, QWidget* parent) : SoundModule(services.audio, parent) {}

QString SoundModule::levelSymbol(double level) {
    if (level == 0) return QStringLiteral("speaker.slash.fill");
    if (level < 0.34) return QStringLiteral("speaker.wave.1.fill");
    if (level < 0.67) return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

double SoundModule::shownLevel(std::optional<double> dragging, bool isMuted, double volume) {
    if (dragging) return *dragging;
    return isMuted ? 0.0 : volume;
}

QString SoundModule::muteText() const {
    if (m_audio.unavailableReason()) return QStringLiteral("Off");
    if (m_audio.isMuted()) return QStringLiteral("Muted");
    return Format::percent(shownLevel(m_dragging, false, m_audio.volume()));
}

void SoundModule::dragTo(double value) {
    m_dragging = value;
    m_audio.setVolume(float(value));
    if (m_audio.isMuted() && value > 0) m_audio.setMuted(false);
    refresh();
}

void SoundModule::endDrag() {
    m_dragging.reset();
    refresh();
}

void SoundModule::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_audio.start();
}

void SoundModule::refresh() {
    const bool settable = m_audio.hasVolumeControl() && !m_audio.unavailableReason();
    m_reason->setText(m_audio.unavailableReason().value_or(QString()));
    m_reason->setVisible(m_audio.unavailableReason().has_value());
    m_slider->setEnabled(settable);
    m_mute->setEnabled(settable);
    m_mute->setToolTip(m_audio.isMuted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    if (!m_slider->isDragging())
        m_slider->setValue(shownLevel(m_dragging, m_audio.isMuted(), m_audio.volume()));
    m_muteLabel->setText(muteText());
}

}  // namespace quillmar
