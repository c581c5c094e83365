#include "Features/Mixer/SystemOutputModule.h"

#include "Core/Format.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/MixerCardParts.h"
#include "Features/Mixer/MuteButton.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/AudioDevices.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {
namespace {

using MixerCardParts::deviceIcon;
using MixerCardParts::levelLabel;

QToolButton* menuLabel(const QString& help) {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setFont(Theme::font(10.5));
    button->setCursor(Qt::PointingHandCursor);
    button->setMenu(new QMenu(button));
    return button;
}

QString withChevron(const QString& text) { return text + QStringLiteral("  \u2195"); }

}  // namespace

SystemOutputModule::SystemOutputModule(AudioDevices& audio, QWidget* parent)
    : QWidget(parent), m_audio(audio) {
    setObjectName(QStringLiteral("systemOutput"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_symbol = new SymbolView(QStringLiteral("speaker.slash"), 13);
    m_symbol->setFixedSize(30, 30);
    top->addWidget(m_symbol);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new TextLabel(QStringLiteral("Sound output"), Theme::font(12.5, QFont::DemiBold)));
    m_menu = menuLabel(QStringLiteral("Sound output"));
    m_menu->setObjectName(QStringLiteral("systemOutput.menu"));
    styleMenu();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &SystemOutputModule::styleMenu);
    names->addWidget(m_menu, 0, Qt::AlignLeft);
    top->addLayout(names);
    top->addStretch(1);
    // On this desktop the whole computer is what the output belongs to.
    m_mute =
        new MuteButton(QStringLiteral("this computer"), [this] { m_audio.setMuted(!m_audio.isMuted()); });
    top->addWidget(m_mute);
    column->addLayout(top);

    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(10);
    m_slider = new ModuleSlider(0, [](double v) {
        if (v == 0) return QStringLiteral("speaker.slash.fill");
        if (v < 0.34) return QStringLiteral("speaker.wave.1.fill");
        if (v < 0.67) return QStringLiteral("speaker.wave.2.fill");
        return QStringLiteral("speaker.wave.3.fill");
    });
    m_slider->setObjectName(QStringLiteral("systemOutput.slider"));
    m_slider->setFixedHeight(26);
    m_slider->setOnValueChanged([this](double v) {
        m_dragging = v;
        m_audio.setVolume(float(v));
        refresh();
    });
    m_slider->setOnEditingEnded([this] {
        m_dragging.reset();
        refresh();
    });
    levelRow->addWidget(m_slider, 1);
    m_level = levelLabel(QStringLiteral("systemOutput.level"));
    levelRow->addWidget(m_level);
    column->addLayout(levelRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_audio, &AudioDevices::volumeChanged, this, &SystemOutputModule::refresh);
    connect(&m_audio, &AudioDevices::devicesChanged, this, &SystemOutputModule::refresh);
    connect(&m_audio, &AudioDevices::defaultsChanged, this, &SystemOutputModule::refresh);
    refresh();
}

void SystemOutputModule::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_audio.start();
}

QString SystemOutputModule::levelText() const {
    if (!m_audio.hasVolumeControl()) return QStringLiteral("Fixed");
    if (m_audio.isMuted()) return QStringLiteral("Muted");
    return Format::percent(m_dragging.value_or(m_audio.volume()));
}

void SystemOutputModule::styleMenu() {
    // The menu arrow is drawn into the text; the stock indicator is hidden.
    m_menu->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(Theme::secondaryLabel().name(QColor::HexArgb)));
}

void SystemOutputModule::refresh() {
    const AudioDevices::Device* current = nullptr;
    for (const auto& d : m_audio.outputs()) {
        if (d.id == m_audio.defaultOutput()) current = &d;
    }
    m_symbol->setSymbol(current
                            ? AudioDeviceInfo::symbol(current->name, current->transport, current->isPersonal)
                            : QStringLiteral("speaker.slash"));
    m_menu->setText(withChevron(current ? current->name : QStringLiteral("No output")));
    QMenu* menu = m_menu->menu();
    menu->clear();
    for (const auto& d : m_audio.outputs()) {
        const bool isCurrent = current && d.id == current->id;
        QAction* item = menu->addAction(
            deviceIcon(isCurrent ? QStringLiteral("checkmark")
                                 : AudioDeviceInfo::symbol(d.name, d.transport, d.isPersonal)),
            d.name);
        const AudioDevices::Device chosen = d;
        connect(item, &QAction::triggered, this, [this, chosen] { m_audio.setOutput(chosen); });
    }
    const bool settable = m_audio.hasVolumeControl();
    m_slider->setEnabled(settable);
    m_mute->setEnabled(settable);
    m_mute->setMuted(m_audio.isMuted());
    if (!m_slider->isDragging())
        m_slider->setValue(m_dragging.value_or(m_audio.isMuted() ? 0.0 : m_audio.volume()));
    m_level->setText(levelText());
}

}  // namespace quillmar
