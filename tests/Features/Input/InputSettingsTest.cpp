#include "Base/KeyRecording.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Design/AppStyle.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputModule.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/Settings/ButtonsSettingsView.h"
#include "Features/Input/Settings/InputComponents.h"
#include "Features/Input/Settings/InputTesters.h"
#include "Features/Input/Settings/KeyboardSettingsView.h"
#include "Features/Input/Settings/PointerSettingsView.h"
#include "Features/Input/Settings/ScrollingSettingsView.h"
#include "Features/Input/System/SecureInputMonitor.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Platform/Input/DeviceStream.h"
#include "Platform/Input/SimInputHardware.h"
#include "Platform/Platform.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointingDevice>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <unistd.h>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;

class InputSettingsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store = std::make_unique<FeatureStore>(defaults());
        env.features = store.get();
        env.permissions = &Permissions::shared();
        scope = std::make_unique<SettingsEnvironment::Scope>(env);
    }
    void TearDown() override {
        scope.reset();
        if (InputShared::exists()) InputCoordinator::shared().shutdown();
        store.reset();
        QuillmarTest::TearDown();
    }
    InputPreferences& prefs() { return InputPreferences::shared(); }
    std::unique_ptr<FeatureStore> store;
    SettingsEnvironment env;
    std::unique_ptr<SettingsEnvironment::Scope> scope;
};

TEST_F(InputSettingsTest, TheModuleListsItsFourPages) {
    InputModule module;
    const auto pages = module.settingsPages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].id, u"input.scrolling"_s);
    EXPECT_EQ(pages[1].title, u"Mouse buttons"_s);
    EXPECT_EQ(pages[2].symbol, u"cursorarrow.motionlines"_s);
    EXPECT_EQ(pages[3].features, (std::vector<FeatureID>{FeatureID::keyDebounce, FeatureID::superKey}));
}

TEST_F(InputSettingsTest, CapturedTriggersBecomeBindingsOrSayWhyNot) {
    store->set(FeatureID::mouseButtons, true);
    CaptureRow row({MouseTrigger::ofTilt(TiltDirection::left)}, prefs());
    row.add(MouseTrigger::ofButton(2));
    EXPECT_EQ(row.note(), u"The middle button can only drag; pick it under Drag gestures."_s);
    row.add(MouseTrigger::ofButton(40));
    EXPECT_EQ(row.note(), u"That button can't be changed."_s);
    row.add(MouseTrigger::ofTilt(TiltDirection::left));
    EXPECT_EQ(row.note(), u"Tilt the wheel left is already in the list."_s);
    EXPECT_TRUE(prefs().bindings().empty());
    struct Case {
        MouseTrigger trigger;
        QString label;
    };
    for (const Case& c :
         {Case{MouseTrigger::ofButton(3), u"Back"_s}, Case{MouseTrigger::ofButton(4), u"Forward"_s},
          Case{MouseTrigger::ofButton(5), u"Overview"_s},
          Case{MouseTrigger::ofTilt(TiltDirection::right), u"Desktop to the right"_s}}) {
        row.add(c.trigger);
        const auto it = std::find_if(prefs().bindings().begin(), prefs().bindings().end(),
                                     [&](const MouseBinding& b) { return b.trigger == c.trigger; });
        ASSERT_NE(it, prefs().bindings().end());
        EXPECT_EQ(ActionMenu::label(it->action), c.label);
    }
    EXPECT_EQ(ActionMenu::label(MouseAction::quillmar(u"gone"_s)), u"Quillmar action"_s);
    EXPECT_EQ(ActionMenu::label(MouseAction::keys(KeyCombo::unset())), u"Keys"_s);
}

TEST_F(InputSettingsTest, TheActionMenuOffersOnlyActionsOfFeaturesThatAreOn) {
    store->set(FeatureID::colorPicker, false);
    ActionMenu menu(MouseAction::system(SystemMouseAction::back), {});
    QStringList titles;
    for (QAction* a : menu.buildMenu()->actions()) titles << a->text();
    EXPECT_TRUE(titles.contains(title(ShortcutAction::togglePanel)));
    EXPECT_FALSE(titles.contains(title(ShortcutAction::colorPicker)));
    EXPECT_EQ(titles.front(), u"Press keys\u2026"_s);
}

TEST_F(InputSettingsTest, ButtonsPageShowsWhatTheFeaturesAndBindingsCallFor) {
    prefs().setBinding(MouseAction::system(SystemMouseAction::back), MouseTrigger::ofButton(3));
    ButtonsSettingsView page(prefs());
    page.resize(640, 900);
    EXPECT_FALSE(findVisible<BindingRow>(page.body(), u"bindingRow"_s)) << "mouse buttons are off";
    store->set(FeatureID::mouseButtons, true);
    QCoreApplication::processEvents();
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return findVisible<BindingRow>(page.body(), u"bindingRow"_s); }));
    auto* conflict = page.findChild<InputNotice*>(u"dragConflict"_s);
    prefs().write(prefs().dragButton, 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(conflict->isVisibleTo(&page)) << "the drag button has a shortcut too";
    prefs().write(prefs().dragButton, -1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(conflict->isVisibleTo(&page));
    // Leaving the page ends capture mode.
    InputCoordinator::shared().startCapture([](const MouseTrigger&) {});
    page.hide();
    EXPECT_FALSE(InputCoordinator::shared().capturing());
}

// Focused on one feature that is off, the page shows the list of apps to leave alone as close
// below what comes before it on every feature's page: no empty gap where the feature's hidden
// sections were.
TEST_F(InputSettingsTest, AFocusedPageOfAnOffFeatureHasNoGapBeforeTheAppsToLeaveAlone) {
    const auto offset = [&](FeatureID feature) {
        SettingsEnvironment focused = env;
        focused.settingsFocus = feature;
        SettingsEnvironment::Scope inner(focused);
        ButtonsSettingsView page(prefs());
        page.resize(640, 900);
        page.show();
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        auto* apps = page.findChild<QWidget*>(u"exclusionsRow"_s);
        return apps ? apps->mapTo(&page, QPoint()).y() : -1;
    };
    const int middleClick = offset(FeatureID::middleClick);
    ASSERT_GT(middleClick, 0);
    EXPECT_EQ(offset(FeatureID::mouseButtons), middleClick);
    EXPECT_EQ(offset(FeatureID::sideButtons), middleClick);
}

TEST_F(InputSettingsTest, KeyboardPageTextsAndPerKeyWindows) {
    store->set(FeatureID::keyDebounce, true);
    store->set(FeatureID::superKey, true);
    KeyboardSettingsView page(prefs());
    prefs().write(prefs().debounceThreshold, 20.0);
    KeyboardSettingsView::addPerKey(prefs(), 14);
    KeyboardSettingsView::addPerKey(prefs(), 0);
    KeyboardSettingsView::addPerKey(prefs(), 2);
    KeyboardSettingsView::addPerKey(prefs(), 0);
    KeyboardSettingsView::addPerKey(prefs(), 128);
    EXPECT_EQ(prefs().debouncePerKey(), (std::map<int, int>{{0, 80}, {2, 80}, {14, 80}}));

    EXPECT_EQ(page.footer(),
              u"Hold Caps Lock and press any key or click to send Ctrl+Alt+Shift+Super with it, so it "
              u"never clashes with an app's own shortcuts. To type in capitals, hold Shift. Your key "
              u"mapping is put back when this is off or Quillmar quits."_s);
    prefs().setSuperTapAction(SuperTapAction::inputSource);
    EXPECT_TRUE(page.footer().contains(u" Hold it alone for half a second to turn Caps Lock on or off."_s));
    EXPECT_FALSE(page.footer().contains(u"To type in capitals"_s));

    prefs().setSuperModifiers({ModifierKey::shift});
    page.toggleModifier(2);
    EXPECT_EQ(prefs().superModifiers(), std::set<ModifierKey>{ModifierKey::shift}) << "the last one stays";

    const auto status = page.superKeyStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->symbol, u"hourglass"_s);
    EXPECT_EQ(status->title, u"Setting up Caps Lock\u2026"_s);
}

TEST_F(InputSettingsTest, ReadyWhenTheMappingIsInForce) {
    static_cast<Platform::SimKeyMappings&>(*Platform::services().keyMappings).setKeyboards({{u"1"_s, {}}});
    store->set(FeatureID::superKey, true);
    InputCoordinator::shared().apply(*store);
    ASSERT_TRUE(test::waitUntil([&] {
        InputShared::get().superKey().drain();
        return InputShared::get().superKey().status() == SuperKeyController::Status::active;
    }));
    KeyboardSettingsView page(prefs());
    const auto status = page.superKeyStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, u"Ready"_s);
    EXPECT_EQ(status->detail, u"Hold Caps Lock for Ctrl+Alt+Shift+Super."_s);
}

TEST_F(InputSettingsTest, ScrollingPageReadoutsAndFooters) {
    EXPECT_EQ(ScrollingSettingsView::speedText(40), u"40 pt"_s);
    EXPECT_EQ(ScrollingSettingsView::percentText(0.4), u"40%"_s);
    EXPECT_EQ(ScrollingSettingsView::percentText(0.005), u"1%"_s);
    EXPECT_EQ(ScrollingSettingsView::accelerationText(0, false), u"Off"_s);
    EXPECT_EQ(ScrollingSettingsView::accelerationText(0.5, true), u"Off"_s);
    EXPECT_EQ(ScrollingSettingsView::sidewaysFooter(ModifierKey::shift),
              u"Hold Shift and turn the wheel to scroll left and right, in every app."_s);
    EXPECT_TRUE(
        ScrollingSettingsView::sidewaysFooter(ModifierKey::control).contains(u"Control-wheel zoom"_s));

    store->set(FeatureID::sidewaysScroll, true);
    store->set(FeatureID::smoothScroll, true);
    store->set(FeatureID::linearScroll, true);
    prefs().write(prefs().wheelZoom, true);
    ScrollingSettingsView page(prefs());
    QCoreApplication::processEvents();
    auto* sideways = page.findChild<ModifierPicker*>(u"sidewaysModifier"_s);
    ASSERT_TRUE(sideways);
    auto* model = qobject_cast<QStandardItemModel*>(sideways->combo()->model());
    EXPECT_FALSE(model->item(int(ModifierKey::option))->isEnabled()) << "the zoom key";
    auto* acceleration = page.findChild<ValueSlider*>(u"scrollAcceleration"_s);
    EXPECT_FALSE(acceleration->isEnabled());
    EXPECT_EQ(acceleration->readout(), u"Off"_s);
    EXPECT_FALSE(page.findChild<QComboBox*>(u"linesPerNotch"_s)->isEnabled());
}

TEST_F(InputSettingsTest, AppListRowsShowEachAppOnceAndEditTheList) {
    prefs().write(prefs().superExcluded, QStringList{u"a.App"_s, u"b.App"_s, u"a.App"_s});
    const std::vector<QWidget*> rows = appListRows(prefs(), prefs().superExcluded, u"addSuperApp"_s);
    ASSERT_EQ(rows.size(), 3u) << "two apps and the add menu";
    auto* add = qobject_cast<AddAppMenu*>(rows.back());
    ASSERT_TRUE(add);
    EXPECT_EQ(add->objectName(), u"addSuperApp"_s);
    add->addChosen({u"/usr/share/applications/b.App.desktop"_s, u"/opt/c.App.desktop"_s});
    EXPECT_EQ(prefs().superExcluded.get(), (QStringList{u"a.App"_s, u"b.App"_s, u"a.App"_s, u"c.App"_s}));
    rows.front()->findChild<QToolButton*>(u"removeApp"_s)->click();
    EXPECT_EQ(prefs().superExcluded.get(), (QStringList{u"b.App"_s, u"c.App"_s})) << "every copy goes";
    qDeleteAll(rows);
}

TEST_F(InputSettingsTest, PointerPageCountsAndReadouts) {
    EXPECT_EQ(PointerSettingsView::linearText(1, 0), u"Not yet"_s);
    EXPECT_EQ(PointerSettingsView::linearText(1, 1), u"Your mouse"_s);
    EXPECT_EQ(PointerSettingsView::linearText(2, 1), u"1 of 2 mice"_s);
    EXPECT_EQ(PointerSettingsView::waitText(0.3), u"300 ms"_s);
    EXPECT_EQ(PointerSettingsView::waitText(2), u"2000 ms"_s);
}

TEST_F(InputSettingsTest, SharedControls) {
    EXPECT_EQ(ExclusionsRow::summary({}), u"Games, 3D tools and remote desktops that need the raw mouse"_s);
    EXPECT_EQ(ExclusionsRow::summary({u"org.example.Game"_s}), u"org.example.Game"_s);
    EXPECT_EQ(ExclusionsRow::summary({u"a.b"_s, u"c.d"_s, u"e.f"_s}), u"a.b and 2 more"_s);

    ModifierPicker picker(ModifierKey::option, ModifierKey::option, {});
    EXPECT_EQ(picker.combo()->currentIndex(), int(ModifierKey::option));
    EXPECT_EQ(picker.combo()->itemText(3), u"Super"_s);

    ValueSlider stepped(30, 10, 120, 5, [](double v) { return QString::number(int(v)); }, {});
    stepped.slider()->setValue(stepped.slider()->value() + 1);
    EXPECT_EQ(stepped.value(), 35);
    EXPECT_EQ(stepped.slider()->maximum(), 22);
}

TEST_F(InputSettingsTest, TheKeyRecorderTakesOneCombination) {
    QWidget window;
    std::vector<std::optional<KeyCombo>> reported;
    auto* recorder = new KeyComboRecorder(
        std::nullopt, u"Record keys"_s, [&](std::optional<KeyCombo> c) { reported.push_back(c); }, &window);
    auto* field = new QLineEdit(&window);
    window.show();
    EXPECT_EQ(recorder->text(), u"Record keys"_s);
    recorder->start();
    EXPECT_TRUE(KeyRecording::isRecording());
    EXPECT_EQ(recorder->text(), u"Press keys"_s);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(reported.empty()) << "Escape alone cancels";
    EXPECT_FALSE(KeyRecording::isRecording());

    recorder->start();
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0]) << "Delete alone clears";

    recorder->start();
    QTest::keyClick(field, Qt::Key_Backspace, Qt::MetaModifier);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1]->keyCode, 51);
    EXPECT_EQ(reported[1]->flags, 0x100000u);

    recorder->start();
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(reported.size(), 3u);
    recorder->setCombo(reported[2]);
    EXPECT_EQ(recorder->text(), u"Ctrl+Alt+K"_s);
    EXPECT_TRUE(field->text().isEmpty()) << "the recorded key reached nobody else";
}

TEST_F(InputSettingsTest, Testers) {
    ClickSpeedTester clicks;
    EXPECT_EQ(clicks.gapText(), u"\u2013"_s);
    clicks.click();
    EXPECT_EQ(clicks.gapText(), u"\u2013"_s);
    clicks.click();
    EXPECT_TRUE(clicks.gapText().endsWith(u" ms"_s));
    EXPECT_EQ(clicks.caption(), u"No extra clicks caught yet"_s);
    InputCoordinator::shared().clickFiltered();
    EXPECT_EQ(clicks.caption(), u"Caught 1 extra click"_s);
    ClickSpeedTester later;
    EXPECT_EQ(later.caption(), u"No extra clicks caught yet"_s) << "counts only from when it appeared";

    MiddleClickTester middle;
    middle.show();
    QTest::mouseClick(middle.pad(), Qt::LeftButton);
    EXPECT_EQ(middle.caption(), u"Waiting for a middle click"_s);
    QTest::mouseClick(middle.pad(), Qt::MiddleButton);
    EXPECT_EQ(middle.caption(), u"1 middle click received"_s);
    EXPECT_EQ(middle.fingersText(), u"0"_s);

    KeyRepeatTester keys;
    keys.show();
    EXPECT_FALSE(keys.clearButton()->isVisible());
    QTest::keyClicks(keys.field(), u"aa"_s);
    EXPECT_TRUE(keys.clearButton()->isVisible());
    InputCoordinator::shared().keyFiltered();
    InputCoordinator::shared().keyFiltered();
    EXPECT_EQ(keys.caption(), u"Caught 2 repeated letters"_s);
    keys.clearButton()->click();
    EXPECT_TRUE(keys.field()->text().isEmpty());
    EXPECT_EQ(keys.caption(), u"No repeated letters caught yet"_s);
}

TEST_F(InputSettingsTest, TheScrollTestAreaSaysHowEachScrollArrived) {
    const QPointingDevice wheelMouse(u"Logitech USB Optical Mouse"_s, 10, QInputDevice::DeviceType::Mouse,
                                     QPointingDevice::PointerType::Generic, QInputDevice::Capability::Scroll,
                                     1, 3);
    const QPointingDevice ours(u"Quillmar virtual pointer"_s, 11, QInputDevice::DeviceType::Mouse,
                               QPointingDevice::PointerType::Generic, QInputDevice::Capability::Scroll, 1, 3);
    const QPointingDevice touchpad(u"Touchpad"_s, 12, QInputDevice::DeviceType::TouchPad,
                                   QPointingDevice::PointerType::Finger, QInputDevice::Capability::Scroll, 5,
                                   1);
    auto wheel = [](const QPointingDevice& d, QPoint pixels, QPoint angle,
                    Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        return QWheelEvent({10, 10}, {10, 10}, pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false,
                           Qt::MouseEventNotSynthesized, &d);
    };
    using P = std::pair<QString, QString>;
    EXPECT_EQ(ScrollTestArea::classify(wheel(wheelMouse, {}, {0, -120})), (P{u"Mouse"_s, u"1 line"_s}));
    EXPECT_EQ(ScrollTestArea::classify(wheel(wheelMouse, {}, {0, 360})), (P{u"Mouse"_s, u"3 lines"_s}));
    EXPECT_EQ(ScrollTestArea::classify(wheel(wheelMouse, {}, {120, 120})), (P{u"Mouse"_s, u"2 lines"_s}));
    EXPECT_EQ(ScrollTestArea::classify(wheel(wheelMouse, {0, 12}, {0, 100})),
              (P{u"Mouse"_s, u"Pixel wheel, 12 points"_s}));
    EXPECT_EQ(ScrollTestArea::classify(wheel(touchpad, {0, 5}, {0, 40}, Qt::ScrollUpdate)).first,
              u"Trackpad"_s);
    store->set(FeatureID::smoothScroll, true);
    InputCoordinator::shared().apply(*store);
    EXPECT_EQ(ScrollTestArea::classify(wheel(ours, {0, 4}, {0, 10})),
              (P{u"Smooth"_s, u"Quillmar is gliding this scroll"_s}));
}

TEST_F(InputSettingsTest, PagesRenderLightAndDark) {
    for (FeatureID f : InputModule().features()) store->set(f, true);
    prefs().setBinding(MouseAction::system(SystemMouseAction::back), MouseTrigger::ofButton(3));
    prefs().setBinding(MouseAction::keys({0x21, 0x100000, u"["_s}),
                       MouseTrigger::ofTilt(TiltDirection::left));
    prefs().setDebouncePerKey({{0, 30}});
    const QPalette palette = QApplication::palette();
    for (bool dark : {false, true}) {
        // The application's own look in this appearance, as it installs it.
        Theme::setDarkOverride(dark);
        QApplication::setPalette(AppStyle::palette(dark));
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        int i = 0;
        for (const ModuleSettingsPage& page : InputModule().settingsPages()) {
            Symbols::clearMissingNames();
            std::unique_ptr<QWidget> view(page.content());
            view->resize(680, 1500);
            view->show();
            QCoreApplication::processEvents();
            const QString name = u"input-page-"_s + QString::number(i++) + u"-"_s + page.id.section(u'.', 1);
            EXPECT_TRUE(test::renderToFile(*view, name, dark));
            EXPECT_EQ(test::clippedTexts(view.get()).join(u", "_s).toStdString(), "") << qPrintable(name);
            EXPECT_EQ(Symbols::missingNames(), QStringList()) << qPrintable(name);
        }
    }
    Theme::setDarkOverride(std::nullopt);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(QString());
}

// Where the devices cannot be read, the page says so and the super key says why it is not
// being set up instead of waiting for ever.
// Another program holding the keyboard (a password prompt, a screen locker) pauses the keyboard
// features: the page says so as this desktop has it, in the super key's status and the notice,
// named after the holder when it is known.
TEST_F(InputSettingsTest, AKeyboardHeldByAnotherProgramIsSaidInThisDesktopsWords) {
    auto& keyboard = static_cast<Platform::SimKeyboardState&>(*Platform::services().keyboardState);
    store->set(FeatureID::superKey, true);
    for (const QString& holder : {QString(), u"Unlock Keyring"_s}) {
        SCOPED_TRACE(holder.toStdString());
        keyboard.holderName = holder;
        keyboard.setSecureInput(true);
        SecureInputMonitor& secure = InputShared::get().secureInput();
        secure.setEnabled(false);
        secure.setEnabled(true);
        ASSERT_TRUE(secure.isOn());
        KeyboardSettingsView page(prefs());
        const auto status = page.superKeyStatus();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->title, u"Paused"_s);
        EXPECT_EQ(
            status->detail,
            u"Another program holds the keyboard, so Caps Lock works as usual again once it lets go."_s);
        auto* notice = page.findChild<InputNotice*>(u"secureInputNotice"_s);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title(), u"Paused while another program holds the keyboard"_s);
        EXPECT_TRUE(notice->detail().startsWith(holder.isEmpty()
                                                    ? u"A password prompt or screen locker holds"_s
                                                    : holder + u" holds the keyboard"_s))
            << notice->detail().toStdString();
        EXPECT_EQ(test::platformWords(&page), QStringList());
        secure.setEnabled(false);
        keyboard.setSecureInput(false);
    }
}

TEST_F(InputSettingsTest, UnreadableDevicesAreSaidAndTheSuperKeyWaitsForNothing) {
    const QString reason = u"Quillmar may not read the input devices in /dev/input."_s;
    auto stream = std::make_shared<Platform::DeviceStream>(Platform::DeviceStream::Backend{});
    stream->setUnavailableReason(reason);
    auto services = Platform::services();
    services.inputEvents = stream;
    Platform::install(services);
    store->set(FeatureID::superKey, true);

    KeyboardSettingsView page(prefs());
    auto* notice = page.findChild<InputNotice*>(u"tapFailureNotice"_s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title(), u"Quillmar can't see the mouse or keyboard"_s);
    EXPECT_EQ(notice->detail(), reason);
    const auto status = page.superKeyStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->title, u"Can't set up Caps Lock"_s);
    EXPECT_EQ(status->detail, reason);
}

// Where the devices cannot be read, the switches that rewrite their input show off and
// greyed with the reason, their settings are greyed, the testers keep working, and the
// display server's own features stay usable; once the devices can be read all is back.
TEST_F(InputSettingsTest, WithoutTheDevicesTheirSwitchesSayWhyAndTheRestStaysUsable) {
    const QString reason = u"This system has no /dev/uinput: the kernel's uinput module is not loaded."_s;
    auto stream = std::make_shared<Platform::DeviceStream>(Platform::DeviceStream::Backend{});
    stream->setUnavailableReason(reason);
    auto services = Platform::services();
    services.inputEvents = stream;
    Platform::install(services);
    InputModule module;
    env.modules = [&module] { return std::vector<FeatureModule*>{&module}; };
    SettingsEnvironment::Scope withModules(env);
    for (FeatureID f : {FeatureID::smoothScroll, FeatureID::pointerAcceleration}) store->set(f, true);
    prefs().write(prefs().wheelZoom, true);

    ScrollingSettingsView scrolling(prefs());
    PointerSettingsView pointer(prefs());
    auto rowOf = [](QWidget& page, FeatureID f) {
        return page.findChild<FeatureToggleRow*>(u"featureRow."_s + rawValue(f));
    };
    auto* smooth = rowOf(scrolling, FeatureID::smoothScroll);
    auto* speed = scrolling.findChild<ValueSlider*>(u"scrollSpeed"_s);
    auto* zoom = scrolling.findChild<SwitchButton*>(u"wheelZoom"_s);
    auto* zoomSection = scrolling.findChild<FormSection*>(u"zoomSection"_s);
    auto* area = scrolling.findChild<ScrollTestArea*>();
    ASSERT_TRUE(smooth && speed && zoom && zoomSection && area);
    const auto areaControls = [&] {
        bool enabled = true;
        for (QWidget* w : area->findChildren<QWidget*>()) enabled = enabled && w->isEnabled();
        return enabled;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !speed->slider()->isEnabled();
    })) << "the feature's settings look usable";
    EXPECT_FALSE(smooth->toggle()->isEnabled());
    EXPECT_FALSE(smooth->toggle()->isChecked());
    EXPECT_TRUE(smooth->unavailableNote()->isVisibleTo(&scrolling));
    EXPECT_EQ(smooth->unavailableNote()->text(), reason);
    EXPECT_FALSE(zoom->isEnabled());
    EXPECT_FALSE(zoom->isChecked());
    EXPECT_EQ(zoomSection->footer(), reason);
    EXPECT_TRUE(areaControls());
    EXPECT_TRUE(store->isEnabled(FeatureID::smoothScroll)) << "the user's choice is kept";
    auto* acceleration = rowOf(pointer, FeatureID::pointerAcceleration);
    ASSERT_TRUE(acceleration);
    EXPECT_TRUE(acceleration->toggle()->isEnabled());
    EXPECT_TRUE(acceleration->toggle()->isChecked());

    stream->setUnavailableReason({});
    Q_EMIT InputCoordinator::shared().statusChanged();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return speed->slider()->isEnabled();
    }));
    EXPECT_TRUE(smooth->toggle()->isEnabled());
    EXPECT_TRUE(smooth->toggle()->isChecked());
    EXPECT_FALSE(smooth->unavailableNote()->isVisibleTo(&scrolling));
    EXPECT_TRUE(zoom->isEnabled());
    EXPECT_TRUE(zoom->isChecked());
    EXPECT_NE(zoomSection->footer(), reason);
}

// Where the desktop keeps the pointers' settings to itself, switching acceleration off shows
// off with the reason and promises nothing for mice connected later; the choice is kept.
TEST_F(InputSettingsTest, WhereNoAppMayChangeAccelerationItsSwitchSaysWhy) {
    const QString reason = u"This desktop lets no app change how the pointer accelerates."_s;
    auto services = Platform::services();
    services.pointerDevices = std::make_shared<Platform::UnavailablePointerDevices>(reason);
    Platform::install(services);
    InputModule module;
    env.modules = [&module] { return std::vector<FeatureModule*>{&module}; };
    SettingsEnvironment::Scope withModules(env);
    store->set(FeatureID::pointerAcceleration, true);

    PointerSettingsView pointer(prefs());
    auto* row =
        pointer.findChild<FeatureToggleRow*>(u"featureRow."_s + rawValue(FeatureID::pointerAcceleration));
    auto* noMouse = pointer.findChild<InputNotice*>(u"noMouse"_s);
    auto* section = pointer.findChild<FormSection*>(u"accelerationSection"_s);
    ASSERT_TRUE(row && noMouse && section);
    EXPECT_FALSE(row->toggle()->isEnabled());
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_EQ(row->unavailableNote()->text(), reason);
    EXPECT_FALSE(noMouse->isVisibleTo(&pointer)) << noMouse->detail().toStdString();
    EXPECT_TRUE(section->footer().isEmpty()) << section->footer().toStdString();
    EXPECT_EQ(module.unavailableReason(FeatureID::focusFollowsMouse), QString());
    EXPECT_TRUE(store->isEnabled(FeatureID::pointerAcceleration)) << "the user's choice is kept";
    // Beside the row that says why, no second notice.
    auto* notice = pointer.findChild<InputNotice*>(u"featureUnavailable"_s);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisibleTo(&pointer));

    // On the feature's own page its row gives way to the page's header: the page itself says why,
    // once, and the focus part, another feature's, stays out of sight.
    SettingsEnvironment focused = env;
    focused.settingsFocus = FeatureID::pointerAcceleration;
    SettingsEnvironment::Scope onItsPage(focused);
    PointerSettingsView page(prefs());
    page.resize(640, 700);
    page.show();
    QCoreApplication::processEvents();
    std::vector<QString> said;
    for (const InputNotice* n : page.findChildren<InputNotice*>(u"featureUnavailable"_s))
        if (n->isVisibleTo(&page)) said.push_back(n->detail());
    EXPECT_EQ(said, std::vector<QString>{reason});
    auto* focusedRow =
        page.findChild<FeatureToggleRow*>(u"featureRow."_s + rawValue(FeatureID::pointerAcceleration));
    ASSERT_TRUE(focusedRow);
    EXPECT_FALSE(focusedRow->isVisibleTo(&page));
}

// A device another program holds for itself is named, not passed over in silence.
TEST_F(InputSettingsTest, ARefusedGrabIsSaid) {
    Platform::DeviceStream::Backend b;
    b.grab = [](int, bool on) { return !on; };
    auto stream = std::make_shared<Platform::DeviceStream>(b);
    auto services = Platform::services();
    services.inputEvents = stream;
    Platform::install(services);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    stream->addDevice(fds[0], {2, u"USB Keyboard"_s, true, false, false});
    store->set(FeatureID::keyDebounce, true);
    InputCoordinator::shared().apply(*store);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return stream->refusedDevices() == QStringList{u"USB Keyboard"_s};
    }));
    KeyboardSettingsView page(prefs());
    auto* notice = page.findChild<InputNotice*>(u"tapFailureNotice"_s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->detail(),
              u"Another program holds USB Keyboard for itself, so its input passes unchanged. "
              u"Quit that program, then try again."_s);
    InputCoordinator::shared().shutdown();
    ::close(fds[1]);
}

}  // namespace
}  // namespace quillmar
