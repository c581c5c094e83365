#include "Features/Displays/DisplaysSettingsPages.h"

#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Design/RowLabel.h"
#include "Design/Theme.h"
#include "Features/Displays/BluetoothSleepService.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysModule.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/ExtraBrightnessService.h"
#include "Features/Displays/KeyboardBacklightControl.h"
#include "Features/Displays/PowerSourceWatcher.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

bool featureOn(const SettingsEnvironment& env, FeatureID feature) {
    return env.features && env.features->isEnabled(feature);
}

QWidget* noteRow(const QString& symbol, const QString& text, const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(new IconBadge(symbol, Theme::secondaryLabel(), 18));
    auto* label = new WrappingLabel(text, Theme::font(13), TextStyle::secondary);
    label->setMaxLines(0);
    layout->addWidget(label, 1);
    return row;
}

/// A picker bound to a text setting with the given raw values.
QComboBox* pickerFor(FormSection* section, const QString& title, const QStringList& labels,
                     Setting<QString>& setting, const QStringList& raws, std::function<void()> after = {}) {
    const int current = std::max(0, int(raws.indexOf(setting.get())));
    return section->addPicker(title, labels, current, [&setting, raws, after](int i) {
        if (i < 0 || i >= raws.size()) return;
        setting.set(raws[i]);
        if (after) after();
    });
}

QString controlText(const ManagedDisplay& d) {
    using C = ManagedDisplay::Control;
    switch (d.control) {
        case C::system: return u"System brightness"_s;
        case C::ddc: return u"Hardware brightness (DDC/CI)"_s;
        case C::ddcWriteOnly: return u"Hardware brightness, without readback"_s;
        case C::software:
            return d.forcedSoftware ? u"Software dimming, by your choice"_s : u"Software dimming"_s;
        case C::checking: return u"Checking what this display supports…"_s;
    }
    return {};
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

}  // namespace

DisplayLevelSlider::DisplayLevelSlider(double value, bool enabled, std::function<void(double)> set,
                                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(0, 1000);
    m_slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 1000)));
    m_slider->setEnabled(enabled);
    auto* percent = new TextLabel(
        Format::percent(value), Theme::font(12, QFont::Medium, Theme::Design::rounded), TextStyle::secondary);
    percent->setObjectName(u"levelPercent"_s);
    percent->setFixedWidth(40);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_slider, 1);
    layout->addWidget(percent);
    setMaximumWidth(260);
    connect(m_slider, &QSlider::valueChanged, this, [percent, set](int v) {
        percent->setText(Format::percent(v / 1000.0));
        if (set) set(v / 1000.0);
    });
}

// ---- Displays

DisplaysSettingsView::DisplaysSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"displaysSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    addWidget(
        settingsSection(new FeatureSwitchSection(FeatureID::displays, std::nullopt), FeatureID::displays));
    m_displaysGroup = new QWidget;
    m_displaysGroup->setObjectName(u"displaysGroup"_s);
    auto* dl = new QVBoxLayout(m_displaysGroup);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(18);
    addWidget(settingsSection(m_displaysGroup, FeatureID::displays));
    addWidget(settingsSection(new FeatureSwitchSection(FeatureID::extraBrightness, std::nullopt),
                              FeatureID::extraBrightness));
    m_extraGroup = new QWidget;
    m_extraGroup->setObjectName(u"extraBrightnessGroup"_s);
    auto* el = new QVBoxLayout(m_extraGroup);
    el->setContentsMargins(0, 0, 0, 0);
    addWidget(settingsSection(m_extraGroup, FeatureID::extraBrightness));

    auto queue = [this] {
        if (m_rebuildQueued) return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    };
    if (m_env.features) connect(m_env.features, &FeatureStore::enabledChanged, this, queue);
    connect(&DisplaysService::shared(), &DisplaysService::displaysChanged, this, queue);
    connect(&KeyboardBacklightControl::shared(), &KeyboardBacklightControl::changed, this, queue);
    connect(&ExtraBrightnessService::shared(), &ExtraBrightnessService::changed, this, queue);
    connect(&DisplayPreferences::shared().keysEnabled, &SettingSignals::changed, this, queue);
    rebuild();
}

void DisplaysSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    DisplaysService::shared().refresh();
    KeyboardBacklightControl::shared().prepare();
}

void DisplaysSettingsView::addDisplay(QVBoxLayout* layout, const ManagedDisplay& d) {
    DisplaysService& service = DisplaysService::shared();
    const uint32_t id = d.id;
    const QString symbol = d.isBuiltIn                                     ? u"laptopcomputer"_s
                           : d.name.contains(u"tv"_s, Qt::CaseInsensitive) ? u"tv"_s
                                                                           : u"display"_s;
    auto* section = new FormSection(d.name);
    section->setObjectName(u"displaySection"_s);
    section->setProperty("displayId", id);
    section->setProperty("symbol", symbol);
    if (d.isOff) {
        auto* on = new QPushButton(u"Turn on"_s);
        on->setObjectName(u"turnOnDisplay"_s);
        connect(on, &QPushButton::clicked, this, [id] { DisplaysService::shared().turnOn(id); });
        section->addLabeledRow(u"Turned off by Quillmar"_s, on);
        layout->addWidget(section);
        return;
    }
    using C = ManagedDisplay::Control;
    auto* brightness = new DisplayLevelSlider(d.brightness, d.control != C::checking, [id](double v) {
        DisplaysService::shared().setBrightness(v, id);
    });
    brightness->setObjectName(u"displayBrightness"_s);
    section->addLabeledRow(u"Brightness"_s, brightness);
    if (d.contrast) {
        auto* s = new DisplayLevelSlider(*d.contrast, true, [id](double v) {
            DisplaysService::shared().setControl(DisplaysService::kContrast, v, id);
        });
        s->setObjectName(u"displayContrast"_s);
        section->addLabeledRow(u"Contrast"_s, s);
    }
    if (d.volume) {
        auto* s = new DisplayLevelSlider(*d.volume, true, [id](double v) {
            DisplaysService::shared().setControl(DisplaysService::kVolume, v, id);
        });
        s->setObjectName(u"displayVolume"_s);
        section->addLabeledRow(u"Volume"_s, s);
    }
    auto* control = new TextLabel(controlText(d), Theme::font(13), TextStyle::secondary);
    control->setObjectName(u"displayControl"_s);
    section->addLabeledRow(u"Control"_s, control);
    if (d.control == C::system || d.control == C::ddc || d.control == C::ddcWriteOnly) {
        SwitchButton* t =
            section->addToggle(u"Dim below the lowest brightness"_s, d.extraDimming,
                               [id](bool on) { DisplaysService::shared().setExtraDimming(on, id); });
        t->setObjectName(u"extraDimming"_s);
        t->setToolTip(
            u"The bottom quarter of the slider darkens the picture once the backlight is at its minimum."_s);
    }
    if (d.control != C::system && !d.isBuiltIn) {
        SwitchButton* t = section->addToggle(u"Use software dimming"_s, d.forcedSoftware, [id](bool on) {
            DisplaysService::shared().setForcedSoftware(on, id);
        });
        t->setObjectName(u"forcedSoftware"_s);
        t->setToolTip(u"For monitors that accept brightness changes but ignore them."_s);
    }
    if (service.canTurnOff(id)) {
        auto* off = new QPushButton(u"Turn off this display"_s);
        off->setObjectName(u"turnOffDisplay"_s);
        connect(off, &QPushButton::clicked, this, [id] { DisplaysService::shared().turnOff(id); });
        section->addRow(off);
    }
    if (d.control == C::ddcWriteOnly) {
        section->setFooter(
            u"This monitor takes brightness changes but doesn't report its level, so the slider shows "
            "the last level Quillmar set."_s);
    } else if (d.control == C::software && !d.forcedSoftware) {
        QString footer =
            u"This display doesn't accept brightness commands over its connection (common with HDMI "
            "adapters, docks and TVs), so Quillmar dims the picture instead."_s;
        const QString reason = Platform::services().displays->ddcUnavailableReason();
        if (!d.isBuiltIn && !reason.isEmpty()) footer += u" "_s + reason;
        section->setFooter(footer);
    }
    layout->addWidget(section);
}

void DisplaysSettingsView::rebuild() {
    auto* dl = static_cast<QVBoxLayout*>(m_displaysGroup->layout());
    clearLayout(dl);
    DisplayPreferences& prefs = DisplayPreferences::shared();
    const bool displaysOn = featureOn(m_env, FeatureID::displays);
    m_displaysGroup->setVisible(displaysOn);
    if (displaysOn) {
        for (const ManagedDisplay& d : DisplaysService::shared().displays()) addDisplay(dl, d);
        KeyboardBacklightControl& keyboard = KeyboardBacklightControl::shared();
        if (keyboard.isAvailable()) {
            auto* kb = new FormSection(u"Keyboard"_s);
            kb->setObjectName(u"keyboardSection"_s);
            kb->addLabeledRow(u"Backlight"_s, new DisplayLevelSlider(keyboard.level(), true, [](double v) {
                                  KeyboardBacklightControl::shared().setLevel(v);
                              }));
            dl->addWidget(kb);
        }
        auto* keys =
            new FormSection(u"Brightness keys"_s,
                            u"Works with keyboards that have brightness keys and with keyboards that send "
                            "F14 and F15. Hold Alt and Shift for a quarter step. Presses with Super or "
                            "Control, and Alt alone, still go to the desktop."_s);
        keys->setObjectName(u"brightnessKeysSection"_s);
        SettingsEnvironment env = m_env;
        SwitchButton* handles = keys->addToggle(
            u"Quillmar handles the brightness keys"_s, prefs.keysEnabled.get(), [env](bool on) {
                DisplayPreferences::shared().keysEnabled.set(on);
                if (env.modules && env.features)
                    for (FeatureModule* m : env.modules())
                        if (auto* displays = dynamic_cast<DisplaysModule*>(m)) displays->apply(*env.features);
            });
        handles->setObjectName(u"keysEnabled"_s);
        if (prefs.keysEnabled.get()) {
            pickerFor(keys, u"Each press"_s,
                      {u"Standard steps, 16 steps from dark to full"_s, u"Half steps, 32 steps"_s,
                       u"Quarter steps, 64 steps, for fine control"_s},
                      prefs.keyStep, {u"full"_s, u"half"_s, u"quarter"_s})
                ->setObjectName(u"keyStep"_s);
            pickerFor(keys, u"The keys change"_s,
                      {u"The display with the pointer"_s, u"Every display together"_s}, prefs.keyTarget,
                      {u"pointer"_s, u"all"_s})
                ->setObjectName(u"keyTarget"_s);
            SwitchButton* hud =
                keys->addToggle(u"Show the brightness bar"_s, prefs.showsBrightnessHUD.get(), {});
            hud->setObjectName(u"showsBrightnessHUD"_s);
            bindSwitch(hud, prefs.showsBrightnessHUD);
        }
        dl->addWidget(keys);
        auto* dimming = new FormSection(u"Software dimming"_s,
                                        u"The color curve dims everything, the pointer included, and "
                                        u"screenshots look normal. The overlay works "
                                        "on displays where the curve can't be changed. Both go away the "
                                        "moment Quillmar quits, so a screen can "
                                        "never stay dark."_s);
        dimming->setObjectName(u"dimmingSection"_s);
        pickerFor(dimming, u"Dim with"_s, {u"Color curve"_s, u"Dark overlay"_s}, prefs.dimmingStyle,
                  {u"gamma"_s, u"overlay"_s}, [] { SoftwareDimmer::shared().reapply(); })
            ->setObjectName(u"dimmingStyle"_s);
        dl->addWidget(dimming);
    }

    auto* el = static_cast<QVBoxLayout*>(m_extraGroup->layout());
    clearLayout(el);
    const bool extraOn = featureOn(m_env, FeatureID::extraBrightness);
    m_extraGroup->setVisible(extraOn);
    if (extraOn) {
        ExtraBrightnessService& extra = ExtraBrightnessService::shared();
        auto* section = new FormSection;
        section->setObjectName(u"extraBrightnessSection"_s);
        if (extra.isSupported()) {
            SwitchButton* t = section->addToggle(u"Extra brightness"_s, prefs.extraBrightnessOn.get(),
                                                 [](bool on) { ExtraBrightnessService::shared().setOn(on); });
            t->setToolTip(extra.statusText());
            section->addLabeledRow(
                u"Boost"_s, new DisplayLevelSlider(prefs.extraBrightnessLevel.get(), true, [](double v) {
                    ExtraBrightnessService::shared().setLevel(v);
                }));
        } else {
            section->addRow(noteRow(u"info.circle"_s, extra.statusText(), u"extraBrightnessUnsupported"_s));
        }
        el->addWidget(section);
    }
}

// ---- Bluetooth on sleep

BluetoothSleepSettingsView::BluetoothSleepSettingsView(QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"bluetoothSleepSettings"_s);
    SettingsEnvironment::Scope scope(m_env);
    auto* intro = new FeatureSwitchSection(FeatureID::bluetoothSleep, std::nullopt);
    intro->setFooter(
        u"A computer closed in a bag can keep your headphones connected to it instead of your phone. "
        "This turns Bluetooth off as your computer goes to sleep."_s);
    addWidget(intro);
    m_body = new QWidget;
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    addWidget(m_body);
    if (m_env.features) connect(m_env.features, &FeatureStore::enabledChanged, this, [this] { rebuild(); });
    connect(&BluetoothSleepService::shared(), &BluetoothSleepService::changed, this, [this] { rebuild(); });
    rebuild();
}

void BluetoothSleepSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    BluetoothSleepService::shared().refresh();
}

void BluetoothSleepSettingsView::rebuild() {
    clearLayout(m_body->layout());
    if (!featureOn(m_env, FeatureID::bluetoothSleep)) return;
    BluetoothSleepService& service = BluetoothSleepService::shared();
    auto* section = new FormSection;
    section->setObjectName(u"bluetoothSleepSection"_s);
    if (!service.isSupported()) {
        QString text = u"This computer's Bluetooth can't be switched by Quillmar."_s;
        if (!service.unsupportedReason().isEmpty()) text += u" "_s + service.unsupportedReason();
        section->addRow(noteRow(u"exclamationmark.triangle"_s, text, u"bluetoothUnsupported"_s));
        m_body->layout()->addWidget(section);
        return;
    }
    DisplayPreferences& prefs = DisplayPreferences::shared();
    SwitchButton* restore = section->addToggle(u"Turn Bluetooth back on when your computer wakes"_s,
                                               prefs.bluetoothRestoresOnWake.get(), {});
    restore->setObjectName(u"bluetoothRestoresOnWake"_s);
    restore->setToolTip(u"Only if Quillmar turned it off. If you'd turned it off yourself, it stays off."_s);
    bindSwitch(restore, prefs.bluetoothRestoresOnWake);
    const std::optional<bool> powered = service.isPoweredOn();
    auto* state = new TextLabel(!powered   ? u"Unknown"_s
                                : *powered ? u"On"_s
                                           : u"Off"_s,
                                Theme::font(13), powered ? TextStyle::primary : TextStyle::secondary);
    state->setObjectName(u"bluetoothNow"_s);
    section->addLabeledRow(u"Bluetooth now"_s, state);
    m_body->layout()->addWidget(section);

    const bool battery = PowerSourceSnapshot::read().hasBattery;
    if (!battery) {
        auto* warn = new FormSection;
        warn->setObjectName(u"bluetoothWakeWarning"_s);
        warn->addRow(
            noteRow(u"keyboard"_s,
                    u"While Bluetooth is off, a Bluetooth keyboard or mouse can't wake this computer. Wake "
                    "it with a wired keyboard, the power button, or by opening a lid if it has one."_s,
                    u"bluetoothWakeNote"_s));
        m_body->layout()->addWidget(warn);
    }
}

}  // namespace quillmar
