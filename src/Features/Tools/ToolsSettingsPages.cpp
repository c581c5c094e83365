#include "Features/Tools/ToolsSettingsPages.h"

#include "Base/KeyRecording.h"
#include "Core/FeatureStore.h"
#include "Core/ShortcutStore.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Features/Tools/ToolsSettings.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/InputLock/InputLock.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// A switch row with a second line under its title.
SwitchButton* toggleWithDetail(FormSection* section, const QString& title, const QString& detail,
                               Setting<bool>& setting) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(title, Theme::font(13), TextStyle::primary));
    column->addWidget(new WrappingLabel(detail, Theme::caption(), TextStyle::secondary));
    layout->addLayout(column, 1);
    auto* toggle = new SwitchButton;
    toggle->setAccessibleName(title);
    bindSwitch(toggle, setting);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    section->addRow(row);
    return toggle;
}

/// A picker over a list of integer choices bound to an integer setting.
QComboBox* intPicker(FormSection* section, const QString& title, const std::vector<int>& values,
                     Setting<int>& setting, const std::function<QString(int)>& label) {
    QStringList labels;
    int current = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        labels << label(values[i]);
        if (values[i] == setting.get()) current = int(i);
    }
    return section->addPicker(title, labels, current,
                              [&setting, values](int i) { setting.set(values.at(size_t(i))); });
}

std::optional<uint16_t> virtualKey(const QKeyEvent* event) {
    const quint32 sym = event->nativeVirtualKey();
    if (sym == XK_Super_R) return 54;
    if (sym != 0)
        if (const auto vk = Platform::KeyCodes::fromKeysym(sym)) return uint16_t(*vk);
    if (const auto vk = Platform::KeyCodes::fromQtKey(event->key(), event->modifiers())) return uint16_t(*vk);
    return std::nullopt;
}

}  // namespace

// ---- UnlockComboPicker

UnlockComboPicker::UnlockComboPicker(QWidget* parent)
    : QWidget(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"unlockComboPicker"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* menuRow = new QHBoxLayout;
    menuRow->addWidget(new TextLabel(u"Unlock by holding"_s, Theme::font(13), TextStyle::primary), 1);
    m_menu = new QComboBox;
    m_menu->setObjectName(u"unlockCombo"_s);
    menuRow->addWidget(m_menu);
    layout->addLayout(menuRow);

    m_recordingRow = new QWidget;
    auto* rec = new QHBoxLayout(m_recordingRow);
    rec->setContentsMargins(0, 0, 0, 0);
    rec->setSpacing(8);
    m_heldText = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    m_heldText->setObjectName(u"recordingText"_s);
    rec->addWidget(m_heldText, 1);
    auto* cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelRecording"_s);
    connect(cancel, &QPushButton::clicked, this, &UnlockComboPicker::stopRecording);
    rec->addWidget(cancel);
    layout->addWidget(m_recordingRow);
    m_hintLabel = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::custom);
    m_hintLabel->setColor(Theme::orange());
    m_hintLabel->setObjectName(u"comboHint"_s);
    layout->addWidget(m_hintLabel);

    connect(m_menu, &QComboBox::activated, this, [this](int i) {
        const auto& presets = UnlockCombo::presets();
        if (i < int(presets.size()))
            ToolsSettings::shared().setCleaningCombo(presets[size_t(i)]);
        else
            startRecording();
    });
    connect(&ToolsSettings::shared().cleaningComboRaw, &SettingSignals::changed, this,
            &UnlockComboPicker::refresh);
    refresh();
}

UnlockComboPicker::~UnlockComboPicker() { stopRecording(); }

void UnlockComboPicker::refresh() {
    const UnlockCombo current = ToolsSettings::shared().cleaningCombo();
    const auto& presets = UnlockCombo::presets();
    QSignalBlocker block(m_menu);
    m_menu->clear();
    for (const UnlockCombo& preset : presets) m_menu->addItem(preset.label);
    const int selected = int(current.presetIndex().value_or(presets.size()));
    m_menu->insertSeparator(int(presets.size()));
    m_menu->addItem(selected == int(presets.size()) ? current.label : u"Custom…"_s);
    m_menu->setCurrentIndex(selected == int(presets.size()) ? m_menu->count() - 1 : selected);
    m_recordingRow->setVisible(m_recording);
    if (m_recording) {
        QStringList names;
        for (const auto& [code, name] : m_held) names << name;
        m_heldText->setText(names.isEmpty() ? u"Hold the keys you want together, then let go"_s
                                            : names.join(u" + "_s));
        m_heldText->setTextStyle(names.isEmpty() ? TextStyle::secondary : TextStyle::primary);
    }
    m_hintLabel->setText(m_hint.value_or(QString()));
    m_hintLabel->setVisible(!m_recording && m_hint.has_value());
}

void UnlockComboPicker::startRecording() {
    if (m_recording) return;
    m_recording = true;
    m_held.clear();
    m_peak.clear();
    m_hint.reset();
    // No global shortcut fires while keys are recorded.
    KeyRecording::begin();
    qApp->installEventFilter(this);
    refresh();
}

void UnlockComboPicker::stopRecording() {
    if (!m_recording) return;
    m_recording = false;
    qApp->removeEventFilter(this);
    KeyRecording::end();
    refresh();
}

void UnlockComboPicker::hideEvent(QHideEvent* event) {
    stopRecording();
    QWidget::hideEvent(event);
}

bool UnlockComboPicker::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!m_recording ||
        (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Taken here, so no shortcut of the window fires on a recorded key.
        event->accept();
        return true;
    }
    // The first receiver of a key event is the window it came to (a QWindow, not a widget);
    // swallowing it there ends its delivery, so every key is seen here exactly once.
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat())
        if (const auto code = virtualKey(key))
            handle(*code, type == QEvent::KeyPress,
                   key->text().isEmpty() ? std::nullopt : std::optional<QString>(key->text()));
    return true;  // the settings window never sees a key while recording
}

void UnlockComboPicker::handle(uint16_t code, bool down, const std::optional<QString>& characters) {
    if (!m_recording) return;
    const auto has = [&](uint16_t c) {
        return std::any_of(m_held.begin(), m_held.end(), [c](const auto& e) { return e.first == c; });
    };
    if (down) {
        if (!has(code)) m_held.emplace_back(code, UnlockCombo::name(code, characters));
    } else {
        m_held.erase(
            std::remove_if(m_held.begin(), m_held.end(), [code](const auto& e) { return e.first == code; }),
            m_held.end());
    }
    if (m_peak.size() < m_held.size()) m_peak = m_held;
    if (!m_held.empty() || m_peak.empty()) {
        refresh();
        return;
    }
    // Every key is up again after a press.
    if (const auto combo = UnlockCombo::custom(m_peak)) {
        ToolsSettings::shared().setCleaningCombo(*combo);
        m_env.playHaptic(HapticPattern::generic);
        m_hint.reset();
    } else {
        m_hint = m_peak.size() >= 5 ? u"Use four keys or fewer."_s
                                    : u"Use two or more keys, so a stray press can't unlock it."_s;
    }
    stopRecording();
}

// ---- CleaningSettingsPage

QString CleaningSettingsPage::limitTitle(int seconds) {
    if (seconds < 60) return QString::number(seconds) + u" seconds"_s;
    if (seconds == 60) return u"1 minute"_s;
    return QString::number(seconds / 60) + u" minutes"_s;
}

CleaningSettingsPage::CleaningSettingsPage(QWidget* parent) : SettingsForm(parent) {
    setObjectName(u"cleaningSettings"_s);
    const SettingsEnvironment env = SettingsEnvironment::current();
    ToolsSettings& settings = ToolsSettings::shared();
    const QString unavailable = Platform::services().inputLock->unavailableReason();
    FormSection* first = addSection(QString(), unavailable);
    first->addRow(new FeatureToggleRow(FeatureID::cleaningMode));
    first->addLabeledRow(u"Shortcut"_s,
                         new ShortcutRecorder(ShortcutAction::cleaningMode, shortcutAccess(env.shortcuts)));
    auto* lock = new QPushButton(u"Lock the keyboard"_s);
    lock->setObjectName(u"lockKeyboard"_s);
    connect(lock, &QPushButton::clicked, this, [] { CleaningMode::shared().start(); });
    first->addLabeledRow(u"Start now"_s, lock);
    FeatureStore* features = env.features;
    const auto update = [lock, features, unavailable] {
        lock->setEnabled(unavailable.isEmpty() && features && features->isEnabled(FeatureID::cleaningMode));
    };
    update();
    if (features) connect(features, &FeatureStore::enabledChanged, lock, update);

    FormSection* whileLocked = addSection(u"While locked"_s);
    auto* style = whileLocked->addPicker(
        u"Show"_s, {u"Black screen"_s, u"Small indicator"_s},
        settings.cleaningStyle() == ToolsSettings::CleaningStyle::indicator ? 1 : 0, [&settings](int i) {
            settings.setCleaningStyle(i == 1 ? ToolsSettings::CleaningStyle::indicator
                                             : ToolsSettings::CleaningStyle::black);
        });
    style->setObjectName(u"cleaningStyle"_s);
    toggleWithDetail(whileLocked, u"Also lock clicks, scrolling and the trackpad"_s,
                     u"Then only the unlock keys or the time limit end it."_s, settings.cleaningLocksPointer)
        ->setObjectName(u"cleaningLocksPointer"_s);

    FormSection* unlocking = addSection(u"Unlocking"_s,
                                        u"Hold the keys for three seconds to unlock, or click Unlock on "
                                        u"screen when only the keyboard is locked. "
                                        u"Cleaning mode also ends by itself after the time limit, and right "
                                        u"away if the system takes the keyboard "
                                        u"lock away, so you can never get stuck."_s);
    unlocking->addRow(new UnlockComboPicker);
    intPicker(unlocking, u"Unlock automatically after"_s, ToolsSettings::cleaningLimits(),
              settings.cleaningLimit, &CleaningSettingsPage::limitTitle)
        ->setObjectName(u"cleaningLimit"_s);
}

}  // namespace quillmar
