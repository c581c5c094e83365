#include "Panel/DeviceMenu.h"

#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/AudioDevices.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>

namespace quillmar {

namespace {

const AudioDevices::Device* currentOutput(const AudioDevices& audio) {
    for (const AudioDevices::Device& device : audio.outputs())
        if (device.id == audio.defaultOutput()) return &device;
    return nullptr;
}

QString deviceSymbol(const AudioDevices::Device& device) {
    return AudioDeviceInfo::symbol(device.name, device.transport, device.isPersonal);
}

}  // namespace

DeviceMenu::DeviceMenu(AudioDevices& audio, QWidget* parent)
    : QWidget(parent), m_audio(audio), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("sound.deviceMenu"));
    setToolTip(QStringLiteral("Sound output and microphone"));
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(190);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_symbol = new SymbolView(QString(), 10.5, TextStyle::secondary);
    m_name = new TextLabel({}, Theme::font(11, QFont::Medium), TextStyle::secondary);
    m_name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), 8, TextStyle::tertiary);
    row->addWidget(m_symbol);
    row->addWidget(m_name, 1);
    row->addWidget(chevron);
    connect(&m_audio, &AudioDevices::devicesChanged, this, &DeviceMenu::refresh);
    connect(&m_audio, &AudioDevices::defaultsChanged, this, &DeviceMenu::refresh);
    refresh();
}

QString DeviceMenu::labelSymbol() const {
    const AudioDevices::Device* output = currentOutput(m_audio);
    return output ? deviceSymbol(*output) : QStringLiteral("speaker.slash");
}

QString DeviceMenu::labelText() const {
    const AudioDevices::Device* output = currentOutput(m_audio);
    return output ? output->name : QStringLiteral("No output");
}

void DeviceMenu::refresh() {
    m_symbol->setSymbol(labelSymbol());
    m_name->setText(labelText());
    updateGeometry();
}

QMenu* DeviceMenu::menu() {
    m_menu->clear();
    const QColor ink = Theme::label();
    m_menu->addSection(QStringLiteral("Output"));
    for (const AudioDevices::Device& device : m_audio.outputs()) {
        const QString symbol =
            device.id == m_audio.defaultOutput() ? QStringLiteral("checkmark") : deviceSymbol(device);
        QAction* item = m_menu->addAction(Symbols::icon(symbol, 16, ink), device.name);
        item->setData(symbol);
        const AudioDevices::Device chosen = device;
        connect(item, &QAction::triggered, this, [this, chosen] { m_audio.setOutput(chosen); });
    }
    m_menu->addSection(QStringLiteral("Microphone"));
    for (const AudioDevices::Device& device : m_audio.inputs()) {
        const QString symbol =
            device.id == m_audio.defaultInput() ? QStringLiteral("checkmark") : QStringLiteral("mic");
        QAction* item = m_menu->addAction(Symbols::icon(symbol, 16, ink), device.name);
        item->setData(symbol);
        const AudioDevices::Device chosen = device;
        connect(item, &QAction::triggered, this, [this, chosen] { m_audio.setInput(chosen); });
    }
    return m_menu;
}

void DeviceMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    menu()->popup(mapToGlobal(QPoint(width(), height())) - QPoint(m_menu->sizeHint().width(), 0));
}

}  // namespace quillmar
