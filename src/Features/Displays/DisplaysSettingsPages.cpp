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
#include "Platform/DesktopSession.h"
#include "Platform/Displays/Displays.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    auto* percent = m_percent = new TextLabel(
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

void DisplayLevelSlider::setValue(double value) {
    if (m_slider->isSliderDown()) return;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 1000)));
    m_percent->setText(Format::percent(m_slider->value() / 1000.0));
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

namespace {

/// The display as shown, less its levels: sections whose shape is unchanged
/// are kept and only show the new levels.
QString displayShape(const ManagedDisplay& d, bool canTurnOff) {
    return QStringList{d.key,
                       d.name,
                       QString::number(int(d.control)),
                       d.isBuiltIn ? u"b"_s : QString(),
                       d.isOff ? u"off"_s : QString(),
                       d.contrast ? u"c"_s : QString(),
                       d.volume ? u"v"_s : QString(),
                       d.extraDimming ? u"x"_s : QString(),
                       d.forcedSoftware ? u"f"_s : QString(),
                       canTurnOff ? u"t"_s : QString()}
        .join(u'|');
}

const ManagedDisplay* currentDisplay(uint32_t id) {
    for (const ManagedDisplay& d : DisplaysService::shared().displays()) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

}  // namespace

DisplaysSettingsView::KeptSection DisplaysSettingsView::addDisplay(const ManagedDisplay& d) {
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
        return {{}, section, {}};
    }
    using C = ManagedDisplay::Control;
    auto* brightness = new DisplayLevelSlider(d.brightness, d.control != C::checking, [id](double v) {
        DisplaysService::shared().setBrightness(v, id);
    });
    brightness->setObjectName(u"displayBrightness"_s);
    section->addLabeledRow(u"Brightness"_s, brightness);
    DisplayLevelSlider* contrast = nullptr;
    if (d.contrast) {
        contrast = new DisplayLevelSlider(*d.contrast, true, [id](double v) {
            DisplaysService::shared().setControl(DisplaysService::kContrast, v, id);
        });
        contrast->setObjectName(u"displayContrast"_s);
        section->addLabeledRow(u"Contrast"_s, contrast);
    }
    DisplayLevelSlider* volume = nullptr;
    if (d.volume) {
        volume = new DisplayLevelSlider(*d.volume, true, [id](double v) {
            DisplaysService::shared().setControl(DisplaysService::kVolume, v, id);
        });
        volume->setObjectName(u"displayVolume"_s);
        section->addLabeledRow(u"Volume"_s, volume);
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
    auto update = [id, brightness = QPointer(brightness), contrast = QPointer(contrast),
                   volume = QPointer(volume)] {
        const ManagedDisplay* now = currentDisplay(id);
        if (!now) return;
        if (brightness) brightness->setValue(now->brightness);
        if (contrast && now->contrast) contrast->setValue(*now->contrast);
        if (volume && now->volume) volume->setValue(*now->volume);
    };
    return {{}, section, update};
}

DisplaysSettingsView::KeptSection DisplaysSettingsView::keyboardSection() {
    auto* kb = new FormSection(u"Keyboard"_s);
    kb->setObjectName(u"keyboardSection"_s);
    auto* slider = new DisplayLevelSlider(KeyboardBacklightControl::shared().level(), true,
                                          [](double v) { KeyboardBacklightControl::shared().setLevel(v); });
    kb->addLabeledRow(u"Backlight"_s, slider);
    return {{}, kb, [slider = QPointer(slider)] {
                if (slider) slider->setValue(KeyboardBacklightControl::shared().level());
            }};
}

DisplaysSettingsView::KeptSection DisplaysSettingsView::keysSection() {
    DisplayPreferences& prefs = DisplayPreferences::shared();
    // Where no key can reach us the switch shows off and says why; the choice stays stored.
    const QString unavailable = Platform::DesktopSession::brightnessKeysUnavailableReason();
    auto* keys =
        new FormSection(u"Brightness keys"_s,
                        !unavailable.isEmpty()
                            ? unavailable
                            : u"Works with keyboards that have brightness keys and with keyboards that send "
                              "F14 and F15. Hold Alt and Shift for a quarter step. Presses with Super or "
                              "Control, and Alt alone, still go to the desktop."_s);
    keys->setObjectName(u"brightnessKeysSection"_s);
    SettingsEnvironment env = m_env;
    const bool on = unavailable.isEmpty() && prefs.keysEnabled.get();
    SwitchButton* handles = keys->addToggle(u"Quillmar handles the brightness keys"_s, on, [env](bool on) {
        DisplayPreferences::shared().keysEnabled.set(on);
        if (env.modules && env.features)
            for (FeatureModule* m : env.modules())
                if (auto* displays = dynamic_cast<DisplaysModule*>(m)) displays->apply(*env.features);
    });
    handles->setObjectName(u"keysEnabled"_s);
    handles->setEnabled(unavailable.isEmpty());
    if (on) {
        pickerFor(keys, u"Each press"_s,
                  {u"Standard steps, 16 steps from dark to full"_s, u"Half steps, 32 steps"_s,
                   u"Quarter steps, 64 steps, for fine control"_s},
                  prefs.keyStep, {u"full"_s, u"half"_s, u"quarter"_s})
            ->setObjectName(u"keyStep"_s);
        pickerFor(keys, u"The keys change"_s,
                  {u"The display with the pointer"_s, u"Every display together"_s}, prefs.keyTarget,
                  {u"pointer"_s, u"all"_s})
            ->setObjectName(u"keyTarget"_s);
        SwitchButton* hud = keys->addToggle(u"Show the brightness bar"_s, prefs.showsBrightnessHUD.get(), {});
        hud->setObjectName(u"showsBrightnessHUD"_s);
        bindSwitch(hud, prefs.showsBrightnessHUD);
    }
    return {{}, keys, {}};
}

bool DisplaysSettingsView::curveOffered() {
    // Without an overlay the curve is offered all the same: it is the only way there is.
    Platform::Displays& displays = *Platform::services().displays;
    if (!displays.canDimWithOverlay()) return true;
    for (const Platform::DisplayDescription& d : displays.displays())
        if (const auto table = displays.gammaTable(d.id); table && !table->red.empty()) return true;
    return false;
}

DisplaysSettingsView::KeptSection DisplaysSettingsView::dimmingSection() {
    DisplayPreferences& prefs = DisplayPreferences::shared();
    if (!curveOffered()) {
        // Nothing to choose: only the overlay dims here (the stored choice is kept for later).
        auto* dimming = new FormSection(
            u"Software dimming"_s,
            u"This desktop lets no app change the displays' color curve, so Quillmar dims with a dark "
            u"overlay above the windows; screenshots show it too. It goes away when Quillmar quits or "
            u"is stopped."_s);
        dimming->setObjectName(u"dimmingSection"_s);
        return {{}, dimming, {}};
    }
    auto* dimming = new FormSection(u"Software dimming"_s,
                                    u"The color curve dims everything, the pointer included, and "
                                    u"screenshots look normal. The overlay works "
                                    "on displays where the curve can't be changed. Both go away when "
                                    "Quillmar quits; if it is stopped without quitting, the overlay "
                                    "goes with it and the curve is put back at its next start."_s);
    dimming->setObjectName(u"dimmingSection"_s);
    const QStringList raws{u"gamma"_s, u"overlay"_s};
    QComboBox* picker = pickerFor(dimming, u"Dim with"_s, {u"Color curve"_s, u"Dark overlay"_s},
                                  prefs.dimmingStyle, raws, [] { SoftwareDimmer::shared().reapply(); });
    picker->setObjectName(u"dimmingStyle"_s);
    // Without a compositor nothing blends the overlay, so it is not offered. The picker follows a
    // compositor that comes or goes in place, so that an open list stays open.
    QPointer<QComboBox> kept = picker;
    auto follow = [kept, raws] {
        if (!kept) return;
        const bool overlay = Platform::services().displays->canDimWithOverlay();
        const QSignalBlocker quiet(kept);
        if (overlay && kept->count() < 2) kept->addItem(u"Dark overlay"_s);
        if (!overlay && kept->count() > 1) kept->removeItem(1);
        kept->setCurrentIndex(std::clamp(int(raws.indexOf(DisplayPreferences::shared().dimmingStyle.get())),
                                         0, kept->count() - 1));
        kept->setToolTip(overlay ? QString()
                         : Platform::DesktopSession::isWayland()
                             ? u"The dark overlay needs a surface above the "
                               u"windows, and this desktop offers none."_s
                             : u"The dark overlay needs a compositor, and none "
                               u"is running."_s);
    };
    follow();
    return {{}, dimming, follow};
}

DisplaysSettingsView::KeptSection DisplaysSettingsView::extraSection() {
    DisplayPreferences& prefs = DisplayPreferences::shared();
    ExtraBrightnessService& extra = ExtraBrightnessService::shared();
    auto* section = new FormSection;
    section->setObjectName(u"extraBrightnessSection"_s);
    if (!extra.isSupported()) {
        section->addRow(noteRow(u"info.circle"_s, extra.statusText(), u"extraBrightnessUnsupported"_s));
        return {{}, section, {}};
    }
    SwitchButton* t = section->addToggle(u"Extra brightness"_s, prefs.extraBrightnessOn.get(),
                                         [](bool on) { ExtraBrightnessService::shared().setOn(on); });
    t->setToolTip(extra.statusText());
    auto* boost = new DisplayLevelSlider(prefs.extraBrightnessLevel.get(), true,
                                         [](double v) { ExtraBrightnessService::shared().setLevel(v); });
    section->addLabeledRow(u"Boost"_s, boost);
    return {{}, section, [boost = QPointer(boost)] {
                if (boost) boost->setValue(DisplayPreferences::shared().extraBrightnessLevel.get());
            }};
}

void DisplaysSettingsView::keep(Kept& next, QVBoxLayout* layout, const QString& key, const QString& shape,
                                const std::function<KeptSection()>& make) {
    auto it = m_kept.find(key);
    if (it != m_kept.end() && it->second.shape == shape) {
        if (it->second.update) it->second.update();
        next[key] = it->second;
        m_kept.erase(it);
        return;
    }
    KeptSection made = make();
    made.shape = shape;
    layout->addWidget(made.widget);
    next[key] = made;
}

void DisplaysSettingsView::settle(QVBoxLayout* layout, Kept& next, const QStringList& keys) {
    for (const QString& key : keys) {
        if (auto it = next.find(key); it != next.end()) layout->removeWidget(it->second.widget);
    }
    for (const QString& key : keys) {
        if (auto it = next.find(key); it != next.end()) layout->addWidget(it->second.widget);
    }
}

void DisplaysSettingsView::rebuild() {
    // Sections whose rows are unchanged are kept, so an update that arrives
    // during a drag (each step announces the new level) never deletes the
    // slider being dragged.
    Kept next;
    auto* dl = static_cast<QVBoxLayout*>(m_displaysGroup->layout());
    QStringList order;
    DisplayPreferences& prefs = DisplayPreferences::shared();
    const bool displaysOn = featureOn(m_env, FeatureID::displays);
    m_displaysGroup->setVisible(displaysOn);
    if (displaysOn) {
        DisplaysService& service = DisplaysService::shared();
        for (const ManagedDisplay& d : service.displays()) {
            const QString key = u"display."_s + QString::number(d.id);
            order << key;
            keep(next, dl, key, displayShape(d, service.canTurnOff(d.id)),
                 [this, d] { return addDisplay(d); });
        }
        if (KeyboardBacklightControl::shared().isAvailable()) {
            order << u"keyboard"_s;
            keep(next, dl, order.last(), {}, [this] { return keyboardSection(); });
        }
        order << u"keys"_s;
        keep(next, dl, order.last(),
             !Platform::DesktopSession::brightnessKeysUnavailableReason().isEmpty() ? u"unavailable"_s
             : prefs.keysEnabled.get()                                              ? u"on"_s
                                                                                    : u"off"_s,
             [this] { return keysSection(); });
        order << u"dimming"_s;
        keep(next, dl, order.last(), curveOffered() ? u"choice"_s : u"overlay only"_s,
             [this] { return dimmingSection(); });
    }
    auto* el = static_cast<QVBoxLayout*>(m_extraGroup->layout());
    const bool extraOn = featureOn(m_env, FeatureID::extraBrightness);
    m_extraGroup->setVisible(extraOn);
    if (extraOn) {
        ExtraBrightnessService& extra = ExtraBrightnessService::shared();
        keep(next, el, u"extra"_s,
             QStringList{extra.isSupported() ? u"s"_s : QString(), extra.statusText(),
                         prefs.extraBrightnessOn.get() ? u"on"_s : u"off"_s}
                 .join(u'|'),
             [this] { return extraSection(); });
    }
    for (auto& [key, section] : m_kept) {
        section.widget->hide();
        section.widget->deleteLater();
    }
    m_kept = std::move(next);
    settle(dl, m_kept, order);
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
