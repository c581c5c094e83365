#include "Features/Input/Settings/KeyboardSettingsView.h"

#include "Core/Permissions.h"
#include "Design/ModuleButtons.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Input/Engine/KeyPosting.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/Settings/InputTesters.h"
#include "Features/Input/System/InputApps.h"
#include "Features/Input/System/SecureInputMonitor.h"
#include "Features/Input/System/SuperKeyController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// A key cap: the key's label on a faint rounded plate.
class KeyCap : public TextLabel {
public:
    explicit KeyCap(const QString& text)
        : TextLabel(text, Theme::font(12, QFont::DemiBold, Theme::Design::rounded)) {
        setAlignment(Qt::AlignCenter);
        setContentsMargins(6, 2, 6, 2);
        setMinimumWidth(28);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::continuousRect(QRectF(rect()), 5), Theme::primary(0.07));
        p.end();
        TextLabel::paintEvent(event);
    }
};

}  // namespace

// ---- PerKeyRow

PerKeyRow::PerKeyRow(int keyCode, InputPreferences& prefs, QWidget* parent) : QWidget(parent) {
    setObjectName(u"perKeyRow"_s);
    setProperty("keyCode", keyCode);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    layout->addWidget(new KeyCap(InputSources::label(keyCode)));
    const auto& map = prefs.debouncePerKey();
    const int window = map.count(keyCode) ? map.at(keyCode) : 30;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(u"perKeySlider"_s);
    slider->setRange(1, 40);  // 5…200 ms in steps of 5
    slider->setValue(std::clamp(window / 5, 1, 40));
    layout->addWidget(slider, 1);
    auto* value = new TextLabel(QString::number(window) + u" ms"_s, Theme::font(12), TextStyle::secondary);
    value->setFixedWidth(56);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    InputPreferences* p = &prefs;
    connect(slider, &QSlider::valueChanged, this, [p, keyCode, value](int step) {
        auto m = p->debouncePerKey();
        m[keyCode] = step * 5;
        value->setText(QString::number(step * 5) + u" ms"_s);
        p->setDebouncePerKey(m);
    });
    auto* remove = new QToolButton;
    remove->setObjectName(u"removePerKey"_s);
    remove->setAutoRaise(true);
    remove->setText(u"\u2212"_s);
    remove->setToolTip(u"Remove"_s);
    connect(remove, &QToolButton::clicked, this, [p, keyCode] {
        auto m = p->debouncePerKey();
        m.erase(keyCode);
        p->setDebouncePerKey(m);
    });
    layout->addWidget(remove);
}

// ---- the page

void KeyboardSettingsView::addPerKey(InputPreferences& prefs, int keyCode) {
    if (keyCode < 0 || keyCode > 127) return;
    auto map = prefs.debouncePerKey();
    if (map.count(keyCode)) return;
    map[keyCode] = int(std::max(4 * prefs.debounceThreshold.get(), 30.0));
    prefs.setDebouncePerKey(map);
}

KeyboardSettingsView::KeyboardSettingsView(InputPreferences& prefs, QWidget* parent)
    : InputSettingsPage(prefs, u"keyboardSettings"_s, parent) {
    m_notice = new InputTopNotice([] { return InputCoordinator::shared().keyboardTapFailed(); });
    addWidget(m_notice);
    m_secure = addSection();
    m_secure->setObjectName(u"secureInputSection"_s);

    // Key debounce.
    m_debounce = featureSection(FeatureID::keyDebounce, u"debounceSection"_s);
    auto* slider = new ValueSlider(
        prefs.debounceThreshold.get(), 1, 80, 1, [](double v) { return QString::number(int(v)) + u" ms"_s; },
        [this](double v) { m_prefs.write(m_prefs.debounceThreshold, v); });
    slider->setObjectName(u"debounceThreshold"_s);
    m_debounceSlider = m_debounce->addLabeledRow(u"Ignore repeats within"_s, slider);
    m_perKey =
        new FormSection(u"Keys that chatter more"_s,
                        u"Give a badly worn key its own, longer window without slowing down the rest."_s);
    m_perKey->setObjectName(u"perKeySection"_s);
    m_try = new FormSection(u"Try it"_s);
    m_try->addRow(new KeyRepeatTester);
    addFeaturePart(FeatureID::keyDebounce, {m_debounce, m_perKey, m_try});

    // Super key.
    m_super = featureSection(FeatureID::superKey, u"superKeySection"_s);
    m_statusHolder = new QWidget;
    m_statusHolder->setObjectName(u"superKeyStatus"_s);
    new QVBoxLayout(m_statusHolder);
    m_statusHolder->layout()->setContentsMargins(0, 0, 0, 0);
    m_super->addRow(m_statusHolder);
    QStringList sourceNames, tapNames;
    for (SuperKeySource s : SuperKeySources::all) sourceNames << SuperKeySources::name(s);
    for (SuperTapAction a : SuperTapActions::all) tapNames << SuperTapActions::name(a);
    m_source = m_super->addPicker(u"Key"_s, sourceNames, int(prefs.superSource()), [this](int i) {
        if (i >= 0 && i < 5) m_prefs.setSuperSource(SuperKeySources::all[size_t(i)]);
    });
    m_source->setObjectName(u"superSource"_s);
    auto* chips = new QWidget;
    auto* cl = new QHBoxLayout(chips);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        const ModifierKey key = ModifierKeys::all[size_t(i)];
        auto* chip = new ChipButton(ModifierKeys::symbol(key), false, [this, i] { toggleModifier(i); });
        chip->setObjectName(u"chip."_s + ModifierKeys::rawValue(key));
        chip->setToolTip(ModifierKeys::title(key));
        m_chips.push_back(chip);
        cl->addWidget(chip);
    }
    QWidget* chipRow = m_super->addLabeledRow(u"Acts as"_s, chips);
    m_tap = m_super->addPicker(u"Tap it alone to"_s, tapNames, int(prefs.superTapAction()), [this](int i) {
        if (i >= 0 && i < 4) m_prefs.setSuperTapAction(SuperTapActions::all[size_t(i)]);
    });
    m_tap->setObjectName(u"superTapAction"_s);
    m_superRows = {m_statusHolder, m_source->parentWidget(), chipRow, m_tap->parentWidget()};
    m_superApps =
        new FormSection({},
                        u"While one of these apps is in front, Quillmar steps aside and the key does its "
                        u"normal job."_s);
    m_superApps->setObjectName(u"superAppsSection"_s);
    addFeaturePart(FeatureID::superKey, {m_super, m_superApps});

    const auto queue = [this] { refreshSoon(); };
    connect(&Permissions::shared(), &Permissions::accessibilityChanged, this, queue);
    connect(&InputShared::get().secureInput(), &SecureInputMonitor::changed, this, queue);
    connect(&InputShared::get().superKey(), &SuperKeyController::statusChanged, this, queue);
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, queue);
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.superSourceRaw, &prefs.superModifiersRaw, &prefs.superTapActionRaw})
        connect(s, &SettingSignals::changed, this, queue);
    connect(&prefs, &InputPreferences::perKeyChanged, this, [this] { rebuildPerKey(); });
    connect(&prefs.superExcluded, &SettingSignals::changed, this, [this] { rebuildSuperExcluded(); });
    rebuildPerKey();
    rebuildSuperExcluded();
    refresh();
}

void KeyboardSettingsView::toggleModifier(int index) {
    std::set<ModifierKey> set = m_prefs.superModifiers();
    const ModifierKey key = ModifierKeys::all[size_t(index)];
    if (set.count(key)) {
        if (set.size() > 1) set.erase(key);  // the last one stays
    } else {
        set.insert(key);
    }
    m_prefs.setSuperModifiers(set);
    m_env.playHaptic(HapticPattern::levelChange);
    refresh();
}

void KeyboardSettingsView::rebuildPerKey() {
    for (QWidget* w : m_perKeyRows) w->deleteLater();
    m_perKeyRows.clear();
    for (const auto& [code, ms] : m_prefs.debouncePerKey()) {
        auto* row = new PerKeyRow(code, m_prefs);
        m_perKey->addRow(row);
        m_perKeyRows.push_back(row);
    }
    auto* add = new QWidget;
    add->setObjectName(u"addPerKey"_s);
    auto* al = new QHBoxLayout(add);
    al->setContentsMargins(0, 2, 0, 2);
    al->addWidget(new TextLabel(
        m_prefs.debouncePerKey().empty() ? u"Add a key that needs more"_s : u"Add another key"_s,
        Theme::rowTitle(), TextStyle::primary));
    al->addStretch(1);
    InputPreferences* p = &m_prefs;
    auto* recorder =
        new KeyComboRecorder(std::nullopt, u"Press the key"_s, [p](std::optional<KeyCombo> combo) {
            // Only the key counts; what it is pressed with does not.
            if (combo) KeyboardSettingsView::addPerKey(*p, combo->keyCode);
        });
    al->addWidget(recorder);
    m_perKey->addRow(add);
    m_perKeyRows.push_back(add);
}

void KeyboardSettingsView::rebuildSuperExcluded() {
    for (QWidget* w : m_appRows) w->deleteLater();
    m_appRows = appListRows(m_prefs, m_prefs.superExcluded, u"addSuperApp"_s);
    for (QWidget* row : m_appRows) m_superApps->addRow(row);
}

std::optional<KeyboardSettingsView::Status> KeyboardSettingsView::superKeyStatus() const {
    if (!Permissions::shared().accessibility()) return std::nullopt;
    const QString source = SuperKeySources::name(m_prefs.superSource());
    SecureInputMonitor& secure = InputShared::get().secureInput();
    if (secure.isOn())
        return Status{u"pause.circle"_s, u"Paused"_s,
                      u"Another program holds the keyboard, so "_s + source +
                          u" works as usual again once it lets go."_s};
    InputApps& apps = InputShared::get().apps();
    if (const auto& front = apps.frontmost(); front && !front->bundleIdentifier().isEmpty() &&
                                              apps.superExcludedIDs().contains(front->bundleIdentifier()))
        return Status{u"pause.circle"_s, u"Paused while "_s + front->localizedName() + u" is in front"_s,
                      u"It's on the list below."_s};
    // Without the keyboard's events the key is never set up: say why rather than wait.
    if (const QString reason = InputCoordinator::shared().devicesUnavailableReason(); !reason.isEmpty())
        return Status{u"exclamationmark.triangle"_s, u"Can't set up "_s + source, reason, true};
    using S = SuperKeyController::Status;
    switch (InputShared::get().superKey().status()) {
        case S::active:
            return Status{
                u"checkmark.circle"_s, u"Ready"_s,
                u"Hold "_s + source + u" for "_s + ModifierKeys::symbols(m_prefs.superFlags()) + u"."_s};
        case S::sourceTaken:
            return Status{
                u"exclamationmark.triangle"_s, source + u" is already remapped"_s,
                u"Another app or your keyboard layout settings change this key, so Quillmar leaves it "
                u"alone. Pick another key or remove that mapping."_s,
                true};
        case S::keyboardsDiffer:
            return Status{u"exclamationmark.triangle"_s, u"Your keyboards are mapped differently"_s,
                          u"Quillmar won't copy one keyboard's key mapping onto another."_s, true};
        case S::noKeyboard:
            return Status{u"keyboard"_s, u"No keyboard found"_s, u"Connect a keyboard, then try again."_s,
                          true};
        case S::failed:
            return Status{u"exclamationmark.triangle"_s, u"Couldn't change the key mapping"_s,
                          u"The X server didn't accept the change."_s, true};
        case S::off:
        case S::applying:
            return Status{u"hourglass"_s, u"Setting up "_s + source + u"\u2026"_s, u"This takes a moment."_s};
    }
    return std::nullopt;
}

QString KeyboardSettingsView::footer() const {
    const QString source = SuperKeySources::name(m_prefs.superSource());
    const SuperTapAction tap = m_prefs.superTapAction();
    QString text = u"Hold "_s + source + u" and press any key or click to send "_s +
                   ModifierKeys::symbols(m_prefs.superFlags()) +
                   u" with it, so it never clashes with an app's own shortcuts."_s;
    if (tap == SuperTapAction::inputSource)
        text += u" Hold it alone for half a second to turn Caps Lock on or off."_s;
    if (m_prefs.superSource() == SuperKeySource::capsLock && tap != SuperTapAction::capsLock &&
        tap != SuperTapAction::inputSource)
        text += u" To type in capitals, hold Shift."_s;
    text += u" Your key mapping is put back when this is off or Quillmar quits."_s;
    return text;
}

void KeyboardSettingsView::refresh() {
    m_notice->refresh();
    // Secure input.
    if (m_secureNotice) m_secureNotice->deleteLater();
    m_secureNotice = nullptr;
    SecureInputMonitor& secure = InputShared::get().secureInput();
    if (secure.isOn()) {
        const QString detail =
            secure.likelyApp()
                ? *secure.likelyApp() +
                      u" holds the keyboard, probably for a password field, so no other program sees "
                      u"its keys. Keyboard features come back when it lets go; if it never does, quit "
                      u"that app or log out and back in."_s
                : u"A password prompt or screen locker holds the keyboard, so no other program sees "
                  u"its keys. Keyboard features come back when it lets go."_s;
        m_secureNotice = new InputNotice(u"lock.shield"_s, Theme::orange(),
                                         u"Paused while another program holds the keyboard"_s, detail);
        m_secureNotice->setObjectName(u"secureInputNotice"_s);
        m_secure->addRow(m_secureNotice);
    }
    m_secure->setVisible(secure.isOn());

    const bool debounce = inputFeatureOn(m_env, FeatureID::keyDebounce);
    m_debounceSlider->setVisible(debounce);
    m_perKey->setVisible(debounce);
    m_try->setVisible(debounce);
    m_debounce->setFooter(
        debounce ? u"A worn switch can type a letter twice. A second press this soon is dropped, "
                   u"unless you typed another key in between. Keep it small: real double letters "
                   u"are slower, and holding a key still repeats."_s
                 : QString());

    const bool super = inputFeatureOn(m_env, FeatureID::superKey);
    for (QWidget* w : m_superRows) w->setVisible(super);
    m_superApps->setVisible(super);
    m_superApps->setHeader(u"Apps where "_s + SuperKeySources::name(m_prefs.superSource()) +
                           u" works as usual"_s);
    m_super->setFooter(super ? footer() : QString());
    {
        QSignalBlocker b1(m_source), b2(m_tap);
        m_source->setCurrentIndex(int(m_prefs.superSource()));
        m_tap->setCurrentIndex(int(m_prefs.superTapAction()));
    }
    const auto selected = m_prefs.superModifiers();
    for (int i = 0; i < 4; ++i)
        m_chips[size_t(i)]->setProminent(selected.count(ModifierKeys::all[size_t(i)]) > 0);
    // The status notice.
    QLayout* holder = m_statusHolder->layout();
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto status = super ? superKeyStatus() : std::nullopt;
    if (status) {
        QColor tint = Theme::secondaryLabel();
        if (status->symbol == u"checkmark.circle"_s) tint = Theme::green();
        if (status->symbol == u"exclamationmark.triangle"_s) tint = Theme::orange();
        std::optional<InputNotice::Action> action;
        if (status->retry)
            action = InputNotice::Action{u"Try again"_s, [] {
                                             SuperKeyController& c = InputShared::get().superKey();
                                             c.clearRefused();
                                             c.reconcile();
                                         }};
        holder->addWidget(new InputNotice(status->symbol, tint, status->title, status->detail, action));
    }
    m_statusHolder->setVisible(super && status);
    m_debounce->updateVisibility();
    m_super->updateVisibility();
}

}  // namespace quillmar
