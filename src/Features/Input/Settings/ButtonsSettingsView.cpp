#include "Features/Input/Settings/ButtonsSettingsView.h"
#include "Core/ShortcutAction.h"

#include "Core/FeatureStore.h"
#include "Core/ShortcutAction.h"
#include "Design/BoxLayout.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/Settings/InputTesters.h"
#include "Features/Input/System/Multitouch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// A system action's name and symbol in the action menu.
struct SystemActionLook {
    QString title;
    QString symbol;
};

SystemActionLook systemActionLook(SystemMouseAction a) {
    using S = SystemMouseAction;
    switch (a) {
        case S::back: return {u"Back"_s, u"chevron.backward"_s};
        case S::forward: return {u"Forward"_s, u"chevron.forward"_s};
        case S::missionControl: return {u"Overview"_s, u"rectangle.3.group"_s};
        case S::appWindows: return {u"App windows"_s, u"macwindow.on.rectangle"_s};
        case S::showDesktop: return {u"Show desktop"_s, u"menubar.dock.rectangle"_s};
        case S::previousSpace: return {u"Desktop to the left"_s, u"arrow.left.square"_s};
        case S::nextSpace: return {u"Desktop to the right"_s, u"arrow.right.square"_s};
        case S::middleClick: return {u"Middle click"_s, u"computermouse"_s};
        case S::escape: return {u"Press Escape"_s, u"escape"_s};
    }
    return {};
}

QToolButton* iconButton(const QString& symbol, const QString& help) {
    auto* b = new QToolButton;
    Symbols::setIcon(b, symbol, 16, TextStyle::secondary);
    b->setToolTip(help);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// ---- ActionMenu

QString ActionMenu::label(const MouseAction& action) {
    if (action.asKeys()) return u"Keys"_s;
    if (const QString* id = action.asQuillmar()) {
        const auto a = shortcutActionFromRaw(*id);
        return a ? title(*a) : u"Quillmar action"_s;
    }
    return systemActionLook(*action.asSystem()).title;
}

ActionMenu::ActionMenu(const MouseAction& action, std::function<void(MouseAction)> onChange, QWidget* parent)
    : PopUpButton(label(action), parent),
      m_onChange(std::move(onChange)),
      m_env(SettingsEnvironment::current()) {
    setObjectName(u"actionMenu"_s);
    auto* menu = new QMenu(this);
    setMenu(menu);
    // Built when it opens, so that it follows the features switched on meanwhile.
    connect(menu, &QMenu::aboutToShow, this, [this] { buildMenu(); });
}

QMenu* ActionMenu::buildMenu() {
    QMenu* menu = this->menu();
    menu->clear();
    auto choose = [this](MouseAction a) {
        return [this, a] {
            if (m_onChange) m_onChange(a);
        };
    };
    menu->addAction(u"Press keys\u2026"_s, this, choose(MouseAction::keys(KeyCombo::unset())));
    auto systemSection = [&](const QString& header, std::initializer_list<SystemMouseAction> actions) {
        menu->addSection(header);
        for (SystemMouseAction a : actions)
            menu->addAction(Symbols::icon(systemActionLook(a).symbol, 16, Theme::label()),
                            systemActionLook(a).title, this, choose(MouseAction::system(a)));
    };
    using S = SystemMouseAction;
    systemSection(u"Navigate"_s, {S::back, S::forward, S::middleClick, S::escape});
    systemSection(u"Desktop"_s,
                  {S::missionControl, S::appWindows, S::showDesktop, S::previousSpace, S::nextSpace});
    menu->addSection(u"Quillmar"_s);
    for (ShortcutAction a : ShortcutActions::all()) {
        const auto gate = feature(a);
        if (gate && !inputFeatureOn(m_env, *gate)) continue;
        menu->addAction(title(a), this, choose(MouseAction::quillmar(rawValue(a))));
    }
    return menu;
}

// ---- BindingRow

QString BindingRow::symbol(const MouseTrigger& t) {
    if (t.isTilt()) return t.direction == TiltDirection::left ? u"arrow.left"_s : u"arrow.right"_s;
    if (t.button == 3) return u"arrowshape.turn.up.backward"_s;
    if (t.button == 4) return u"arrowshape.turn.up.forward"_s;
    return u"button.programmable"_s;
}

BindingRow::BindingRow(const MouseBinding& binding, InputPreferences& prefs, QWidget* parent)
    : QWidget(parent), m_binding(binding) {
    setObjectName(u"bindingRow"_s);
    setProperty("trigger", binding.id());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* icon = new SymbolView(symbol(binding.trigger), 14, TextStyle::secondary);
    icon->setFixedWidth(20);
    layout->addWidget(icon);
    layout->addWidget(new TextLabel(binding.trigger.title(), Theme::rowTitle(), TextStyle::primary));
    layout->addStretch(1);
    const MouseTrigger trigger = binding.trigger;
    InputPreferences* p = &prefs;
    if (const KeyCombo* combo = binding.action.asKeys()) {
        auto* recorder = new KeyComboRecorder(combo->isUnset() ? std::nullopt : std::optional(*combo),
                                              u"Record keys"_s, [p, trigger](std::optional<KeyCombo> c) {
                                                  // Clearing keeps the combination there is.
                                                  if (c) p->setBinding(MouseAction::keys(*c), trigger);
                                              });
        layout->addWidget(recorder);
    }
    layout->addWidget(
        new ActionMenu(binding.action, [p, trigger](MouseAction a) { p->setBinding(a, trigger); }));
    QToolButton* remove = iconButton(u"minus.circle"_s, u"Remove"_s);
    remove->setObjectName(u"removeBinding"_s);
    connect(remove, &QToolButton::clicked, this, [p, trigger] { p->setBinding(std::nullopt, trigger); });
    layout->addWidget(remove);
}

// ---- CaptureRow

CaptureRow::CaptureRow(std::set<MouseTrigger> existing, InputPreferences& prefs, QWidget* parent)
    : QWidget(parent),
      m_existing(std::move(existing)),
      m_prefs(prefs),
      m_env(SettingsEnvironment::current()) {
    setObjectName(u"captureRow"_s);
    auto* layout = boxLayout<QHBoxLayout>(this, {0, 2, 0, 2}, 8);
    m_idle = new QWidget;
    auto* idle = boxLayout<QHBoxLayout>(m_idle, {}, 8);
    auto* add = new QPushButton(u"Add a button\u2026"_s);
    add->setObjectName(u"addButton"_s);
    connect(add, &QPushButton::clicked, this, [this] {
        m_note.clear();
        QPointer<CaptureRow> self(this);
        InputCoordinator::shared().startCapture([self](const MouseTrigger& t) {
            if (self) self->add(t);
        });
        refresh();
    });
    idle->addWidget(add);
    m_noteLabel = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_noteLabel->setObjectName(u"captureNote"_s);
    idle->addWidget(m_noteLabel);
    idle->addStretch(1);
    m_capturing = new QWidget;
    auto* busy = new QHBoxLayout(m_capturing);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setFixedSize(16, 16);
    progress->setTextVisible(false);
    busy->addWidget(progress);
    busy->addWidget(new TextLabel(u"Press a mouse button or tilt the wheel\u2026"_s, Theme::rowTitle(),
                                  TextStyle::accent));
    busy->addStretch(1);
    auto* cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelCapture"_s);
    connect(cancel, &QPushButton::clicked, this, [] { InputCoordinator::shared().stopCapture(); });
    busy->addWidget(cancel);
    layout->addWidget(m_idle);
    layout->addWidget(m_capturing);
    connect(&InputCoordinator::shared(), &InputCoordinator::statusChanged, this, [this] { refresh(); });
    refresh();
}

void CaptureRow::refresh() {
    const bool capturing = InputCoordinator::shared().capturing();
    m_capturing->setVisible(capturing);
    m_idle->setVisible(!capturing);
    m_noteLabel->setText(m_note);
    m_noteLabel->setVisible(!m_note.isEmpty());
}

void CaptureRow::add(const MouseTrigger& trigger) {
    const bool accepted = trigger.isTilt() || (trigger.button >= 3 && trigger.button <= 31);
    if (!accepted) {
        m_note = trigger.button == 2 ? u"The middle button can only drag; pick it under Drag gestures."_s
                                     : u"That button can't be changed."_s;
    } else if (m_existing.count(trigger)) {
        m_note = trigger.title() + u" is already in the list."_s;
    } else {
        SystemMouseAction action = SystemMouseAction::missionControl;
        if (trigger.isTilt())
            action = trigger.direction == TiltDirection::right ? SystemMouseAction::nextSpace
                                                               : SystemMouseAction::previousSpace;
        else if (trigger.button == 3)
            action = SystemMouseAction::back;
        else if (trigger.button == 4)
            action = SystemMouseAction::forward;
        m_prefs.setBinding(MouseAction::system(action), trigger);
        m_env.playHaptic(HapticPattern::generic);
    }
    refresh();
}

// ---- the page

ButtonsSettingsView::ButtonsSettingsView(InputPreferences& prefs, QWidget* parent)
    : InputSettingsPage(prefs, u"buttonsSettings"_s, parent) {
    m_notice = new InputTopNotice([] { return InputCoordinator::shared().pointerTapFailed(); });
    addWidget(m_notice);

    m_side = featureSection(FeatureID::sideButtons, u"sideButtonsSection"_s);
    addFeaturePart(FeatureID::sideButtons, {m_side});

    m_buttons = featureSection(FeatureID::mouseButtons, u"mouseButtonsSection"_s);
    m_drag = new FormSection(u"Drag gestures"_s);
    m_drag->setObjectName(u"dragSection"_s);
    QStringList dragLabels{u"Off"_s, MouseTrigger::buttonName(2)};
    for (int b = 3; b <= 7; ++b) dragLabels << MouseTrigger::buttonName(b);
    m_dragPicker = m_drag->addPicker(u"Hold and drag with"_s, dragLabels, 0, [this](int i) {
        m_prefs.write(m_prefs.dragButton, i == 0 ? -1 : i + 1);
    });
    m_dragPicker->setObjectName(u"dragButton"_s);
    m_followsHand = m_drag->addToggle(u"Desktops follow your hand"_s, prefs.dragFollowsHand.get(),
                                      [this](bool on) { m_prefs.write(m_prefs.dragFollowsHand, on); });
    m_followsHand->setObjectName(u"followsHand"_s);
    m_followsHandRow = m_followsHand->parentWidget();
    m_conflict =
        new InputNotice(u"exclamationmark.triangle"_s, Theme::orange(), u"This button also has a shortcut"_s,
                        u"Its shortcut wins. Remove it above to drag with it."_s);
    m_conflict->setObjectName(u"dragConflict"_s);
    m_drag->addRow(m_conflict);
    addFeaturePart(FeatureID::mouseButtons, {m_buttons, m_drag});

    m_middle = featureSection(FeatureID::middleClick, u"middleClickSection"_s);
    addFeaturePart(FeatureID::middleClick, {m_middle});

    m_click = featureSection(FeatureID::clickFilter, u"clickFilterSection"_s);
    auto* slider = new ValueSlider(
        prefs.clickThreshold.get(), 10, 120, 5, [](double v) { return QString::number(int(v)) + u" ms"_s; },
        [this](double v) { m_prefs.write(m_prefs.clickThreshold, v); });
    slider->setObjectName(u"clickThreshold"_s);
    m_clickRows = m_click->addLabeledRow(u"Ignore clicks within"_s, slider);
    m_click->addRow(new ClickSpeedTester);
    addFeaturePart(FeatureID::clickFilter, {m_click});
    addExclusions();

    connect(&prefs, &InputPreferences::bindingsChanged, this, [this] {
        rebuildBindings();
        refresh();
    });
    connect(&prefs.dragButton, &SettingSignals::changed, this, [this] { refreshSoon(); });
    connect(&prefs.dragFollowsHand, &SettingSignals::changed, this, [this] { refreshSoon(); });
    connect(&prefs.middleTap, &SettingSignals::changed, this, [this] { rebuildMiddle(); });
    connect(&InputShared::get().multitouch(), &Multitouch::changed, this, [this] {
        rebuildMiddle();
        refresh();
    });
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this, [this](FeatureID f, bool) {
            if (f == FeatureID::middleClick) rebuildMiddle();
            if (f == FeatureID::mouseButtons) rebuildBindings();
        });
    rebuildBindings();
    rebuildMiddle();
    refresh();
}

ButtonsSettingsView::~ButtonsSettingsView() {
    if (InputShared::exists()) InputCoordinator::shared().stopCapture();
}

void ButtonsSettingsView::hideEvent(QHideEvent* event) {
    // Capture mode never outlives the page.
    InputCoordinator::shared().stopCapture();
    SettingsForm::hideEvent(event);
}

void ButtonsSettingsView::rebuildBindings() {
    for (QWidget* w : m_bindingRows) w->deleteLater();
    m_bindingRows.clear();
    if (!inputFeatureOn(m_env, FeatureID::mouseButtons)) return;
    std::set<MouseTrigger> existing;
    for (const MouseBinding& b : m_prefs.bindings()) {
        auto* row = new BindingRow(b, m_prefs);
        m_buttons->addRow(row);
        m_bindingRows.push_back(row);
        existing.insert(b.trigger);
    }
    auto* capture = new CaptureRow(existing, m_prefs);
    m_buttons->addRow(capture);
    m_bindingRows.push_back(capture);
}

void ButtonsSettingsView::rebuildMiddle() {
    for (QWidget* w : m_middleRows) w->deleteLater();
    m_middleRows.clear();
    if (!inputFeatureOn(m_env, FeatureID::middleClick)) return;
    Multitouch& mt = InputShared::get().multitouch();
    QWidget* content = nullptr;
    if (!mt.isAvailable()) {
        content = new InputNotice(u"hand.tap"_s, Theme::secondaryLabel(),
                                  u"Middle click isn't available on this computer"_s,
                                  u"Linux didn't provide the trackpad contact data Quillmar needs."_s);
        content->setObjectName(u"middleUnavailable"_s);
    } else if (mt.isRunning() && mt.trackpads() == 0) {
        content = new InputNotice(u"rectangle.and.hand.point.up.left"_s, Theme::secondaryLabel(),
                                  u"No trackpad found"_s,
                                  u"Connect a trackpad and it's picked up automatically."_s);
        content->setObjectName(u"noTrackpad"_s);
    }
    if (content) {
        m_middle->addRow(content);
        m_middleRows.push_back(content);
        return;
    }
    const bool four =
        TouchState::shared().withLock([](TouchState::State& s) { return s.settings.threeFingerDrag; });
    SwitchButton* tap = m_middle->addToggle(
        four ? u"Also tap lightly with four fingers"_s : u"Also tap lightly with three fingers"_s,
        m_prefs.middleTap.get(), [this](bool on) { m_prefs.write(m_prefs.middleTap, on); });
    tap->setObjectName(u"middleTap"_s);
    m_middleRows.push_back(tap->parentWidget());
    auto* tester = new MiddleClickTester;
    m_middle->addRow(tester);
    m_middleRows.push_back(tester);
}

void ButtonsSettingsView::refresh() {
    m_notice->refresh();
    const bool side = inputFeatureOn(m_env, FeatureID::sideButtons);
    m_side->setFooter(
        side ? u"Buttons 4 and 5 go back and forward in the file manager, Settings and any app with Back "
               u"and Forward menu commands. Chrome, Firefox, other browsers and virtual machines get the "
               u"buttons as they are, since they handle them themselves."_s
             : QString());

    const bool buttons = inputFeatureOn(m_env, FeatureID::mouseButtons);
    m_buttons->setFooter(
        buttons ? u"Give extra buttons and wheel tilts a key combination, a system action or a "
                  u"Quillmar action. Bound buttons don't also do their old job. The left, right and "
                  u"middle buttons keep theirs."_s
                : QString());
    m_drag->setVisible(buttons);
    const int drag = m_prefs.dragButton.get();
    {
        QSignalBlocker block(m_dragPicker);
        m_dragPicker->setCurrentIndex(drag < 2 || drag > 7 ? 0 : drag - 1);
        QSignalBlocker block2(m_followsHand);
        m_followsHand->setChecked(m_prefs.dragFollowsHand.get());
    }
    m_followsHandRow->setVisible(drag >= 2);
    bool conflict = false;
    for (const MouseBinding& b : m_prefs.bindings())
        conflict = conflict || (!b.trigger.isTilt() && b.trigger.button == drag);
    m_conflict->setVisible(drag >= 2 && conflict);
    if (drag < 2)
        m_drag->setFooter({});
    else if (m_prefs.dragFollowsHand.get())
        m_drag->setFooter(
            u"Hold the button and drag sideways to move between desktops, the way a trackpad swipe does. "
            u"Drag up for the overview, down for the app's windows. A press without a drag is a "
            u"normal click."_s);
    else
        m_drag->setFooter(
            u"Hold the button and drag left or right for the desktop on that side, up for the overview "
            u"or down for the app's windows. A press without a drag is a normal click."_s);

    const bool middle = inputFeatureOn(m_env, FeatureID::middleClick);
    if (middle && InputShared::get().multitouch().isAvailable())
        m_middle->setFooter(
            Multitouch::threeFingerDragIsOn()
                ? u"Three-finger drag is on, so press with four fingers instead. Middle-click a link "
                  u"to open it in a new tab, or a tab to close it."_s
                : u"Press the trackpad down with three fingers. Middle-click a link to open it in a "
                  u"new tab, or a tab to close it. Resting fingers and swipes are never changed."_s);
    else
        m_middle->setFooter({});

    const bool click = inputFeatureOn(m_env, FeatureID::clickFilter);
    m_clickRows->setVisible(click);
    for (ClickSpeedTester* t : m_click->findChildren<ClickSpeedTester*>()) t->setVisible(click);
    m_click->setFooter(
        click ? u"A worn switch can click twice when you click once. A second click this soon after a "
                u"release is dropped. Normal clicks are never delayed, and a real double-click is "
                u"slower than this."_s
              : QString());
    m_side->updateVisibility();
    m_buttons->updateVisibility();
    m_middle->updateVisibility();
    m_click->updateVisibility();
}

}  // namespace quillmar
