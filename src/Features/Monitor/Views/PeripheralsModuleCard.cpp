#include "Features/Monitor/Views/PeripheralsModuleCard.h"

#include "Core/Format.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/RowLabel.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {
namespace {

QFont levelFont() {
    QFont font = Theme::font(12, QFont::DemiBold, Theme::Design::rounded);
    return font;
}

QWidget* levelItem(const std::optional<QString>& label, double value) {
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("level"));
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    const bool low = PeripheralsModuleCard::isLow(value);
    if (label) row->addWidget(new TextLabel(*label, Theme::font(10, QFont::Medium), TextStyle::secondary));
    auto* battery = new SymbolView(PeripheralsModuleCard::batterySymbol(value), 11,
                                   low ? TextStyle::custom : TextStyle::secondary);
    battery->setObjectName(QStringLiteral("batterySymbol"));
    if (low) battery->setColor(Theme::red());
    row->addWidget(battery, 0, Qt::AlignVCenter);
    auto* percent = new TextLabel(Format::percent(value), levelFont(), TextStyle::primary);
    percent->setObjectName(QStringLiteral("levelValue"));
    if (low) percent->setColor(Theme::red());
    row->addWidget(percent, 0, Qt::AlignVCenter);
    return item;
}

QWidget* usbRow(const USBDevice& device) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("usbRow"));
    widget->setFixedHeight(30);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconBadge(QStringLiteral("cable.connector"), std::nullopt, 24), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(new TextLabel(device.name, Theme::rowTitle(), TextStyle::primary));
    const QString detail = PeripheralsModuleCard::usbDetail(device);
    if (!detail.isEmpty()) {
        auto* line = new TextLabel(detail, Theme::font(10), TextStyle::tertiary);
        line->setObjectName(QStringLiteral("usbDetail"));
        text->addWidget(line);
    }
    row->addLayout(text, 1);
    return widget;
}

}  // namespace

PeripheralsModuleCard::PeripheralsModuleCard(MonitorPreferences& prefs, MonitorExtras* extras,
                                             QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_extras(extras ? *extras : MonitorModule::shared().extras()) {
    setObjectName(QStringLiteral("monitor.peripherals"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_refresh = new PressableButton(0.9, true, 6);
    m_refresh->setObjectName(QStringLiteral("checkAgain"));
    m_refresh->setFixedSize(20, 20);
    m_refresh->setToolTip(QStringLiteral("Check again"));
    auto* inner = new QHBoxLayout(m_refresh);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new SymbolView(QStringLiteral("arrow.clockwise"), 10.5, TextStyle::secondary);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(glyph, 0, Qt::AlignCenter);
    m_refresh->setAction([this] { m_extras.refreshPeripherals(); });
    column->addWidget(new ModuleHeader(QStringLiteral("Devices"), QStringLiteral("keyboard"), m_refresh));

    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    column->addWidget(m_list);
    outer->addWidget(new Module(12, content, this));

    connect(&m_extras, &MonitorExtras::peripheralsChanged, this, &PeripheralsModuleCard::refresh);
    refresh();
    m_claim = new ExtrasClaim(this, m_extras, QStringLiteral("peripherals"), {ExtraMetric::peripherals});
}

QString PeripheralsModuleCard::symbol(Peripheral::Kind kind) {
    using K = Peripheral::Kind;
    switch (kind) {
        case K::mouse: return QStringLiteral("magicmouse");
        case K::keyboard: return QStringLiteral("keyboard");
        case K::trackpad: return QStringLiteral("rectangle.and.hand.point.up.left");
        case K::headphones: return QStringLiteral("airpods");
        case K::speaker: return QStringLiteral("hifispeaker");
        case K::gamepad: return QStringLiteral("gamecontroller");
        case K::pencil: return QStringLiteral("applepencil");
        case K::other: break;
    }
    return QStringLiteral("dot.radiowaves.left.and.right");
}

QString PeripheralsModuleCard::batterySymbol(double level) {
    if (level < 0.13) return QStringLiteral("battery.0percent");
    if (level < 0.38) return QStringLiteral("battery.25percent");
    if (level < 0.63) return QStringLiteral("battery.50percent");
    if (level < 0.88) return QStringLiteral("battery.75percent");
    return QStringLiteral("battery.100percent");
}

QString PeripheralsModuleCard::usbDetail(const USBDevice& device) {
    QStringList parts;
    if (device.vendor) parts << *device.vendor;
    if (device.speed) parts << *device.speed;
    return parts.join(QStringLiteral(" · "));
}

QWidget* PeripheralsModuleCard::peripheralRow(const Peripheral& device) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("peripheralRow"));
    widget->setFixedHeight(30);
    widget->setAccessibleName(device.name);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconBadge(symbol(device.kind), std::nullopt, 24), 0, Qt::AlignVCenter);
    row->addWidget(new TextLabel(device.name, Theme::rowTitle(), TextStyle::primary), 1);
    row->addSpacing(6);
    auto* levels = new QHBoxLayout;
    levels->setSpacing(10);
    if (device.left || device.right) {
        if (device.left) levels->addWidget(levelItem(QStringLiteral("L"), *device.left));
        if (device.right) levels->addWidget(levelItem(QStringLiteral("R"), *device.right));
        if (device.caseLevel) levels->addWidget(levelItem(QStringLiteral("Case"), *device.caseLevel));
    } else if (device.level) {
        levels->addWidget(levelItem(std::nullopt, *device.level));
    } else if (device.caseLevel) {
        levels->addWidget(levelItem(QStringLiteral("Case"), *device.caseLevel));
    }
    row->addLayout(levels);
    return widget;
}

void PeripheralsModuleCard::refresh() {
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<USBDevice> usb =
        m_prefs.showUSBDevices.get() ? m_extras.usbDevices() : std::vector<USBDevice>{};
    const auto& devices = m_extras.peripherals();
    if (!m_extras.peripheralsLoaded()) {
        m_status = Status::measuring;
        m_listLayout->addWidget(new MonitorMeasuringRow(QStringLiteral("Measuring…")));
    } else if (devices.empty() && usb.empty()) {
        m_status = Status::empty;
        auto* note = cardNote(QStringLiteral("No wireless accessories with a battery are connected."),
                              QStringLiteral("dot.radiowaves.left.and.right"));
        note->setMinimumHeight(26);
        m_listLayout->addWidget(note);
    } else {
        m_status = Status::none;
    }
    for (const Peripheral& device : devices) m_listLayout->addWidget(peripheralRow(device));
    if (!usb.empty()) {
        if (!devices.empty()) {
            auto* line = new Hairline(0);
            line->setObjectName(QStringLiteral("usbHairline"));
            line->setContentsMargins(0, 2, 0, 2);
            m_listLayout->addWidget(line);
        }
        auto* caption =
            new TextLabel(QStringLiteral("USB"), Theme::font(10.5, QFont::DemiBold), TextStyle::secondary);
        caption->setObjectName(QStringLiteral("usbCaption"));
        m_listLayout->addWidget(caption);
        for (const USBDevice& device : usb) m_listLayout->addWidget(usbRow(device));
    }
}

}  // namespace quillmar
