#include "Base/AppPaths.h"
#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/System/InputApps.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Input/System/SecureInputMonitor.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/Input/SimInputHardware.h"
#include "Platform/Volumes/Volumes.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QFile>
#include <QFileInfo>

namespace quillmar {
namespace {

using Status = SuperKeyController::Status;
const QString kJournalStore = QStringLiteral("record of changed pointer settings");

class InputPreferencesTest : public test::QuillmarTest {};

TEST_F(InputPreferencesTest, AFreshDomainReadsTheDefaults) {
    InputPreferences p(defaults());
    EXPECT_EQ(p.glideTuning(), (GlideTuning{40, 0.4, 0.5}));
    EXPECT_EQ(p.linesPerNotch.get(), 3);
    EXPECT_TRUE(p.invertVertical.get() && p.invertHorizontal.get());
    EXPECT_EQ(p.sidewaysModifier(), ModifierKey::shift);
    EXPECT_FALSE(p.wheelZoom.get());
    EXPECT_EQ(p.zoomModifier(), ModifierKey::option);
    EXPECT_TRUE(p.excludedApps.get().isEmpty());
    EXPECT_TRUE(p.keepDirectionInExcluded.get());
    EXPECT_EQ(p.focusDelay.get(), 0.3);
    EXPECT_TRUE(p.focusRaises.get() && p.focusWaitsForStop.get());
    EXPECT_TRUE(p.bindings().empty());
    EXPECT_EQ(p.dragButton.get(), -1);
    EXPECT_EQ(p.clickThreshold.get(), 30.0);
    EXPECT_EQ(p.debounceThreshold.get(), 5.0);
    EXPECT_EQ(p.superSource(), SuperKeySource::capsLock);
    EXPECT_EQ(p.superFlags(), 0x1E0000u);
    EXPECT_EQ(p.superTapAction(), SuperTapAction::escape);
}

TEST_F(InputPreferencesTest, StoredValuesAreReadWithinTheirRanges) {
    auto& d = defaults();
    d.set(QStringLiteral("input.scroll.step"), 5.0);
    d.set(QStringLiteral("input.scroll.linesPerNotch"), 25);
    d.set(QStringLiteral("input.focus.delay"), 0.0);
    d.set(QStringLiteral("input.clickFilter.threshold"), 200.0);
    d.set(QStringLiteral("input.debounce.threshold"), 0.5);
    d.set(QStringLiteral("input.scroll.sidewaysModifier"), QStringLiteral("hyper"));
    d.set(QStringLiteral("input.superKey.tapAction"), QStringLiteral("dance"));
    d.set(QStringLiteral("input.superKey.modifiers"),
          QStringList{QStringLiteral("shift"), QStringLiteral("control")});
    d.set(QStringLiteral("input.debounce.perKey"), QVariantMap{{QStringLiteral("7"), 900},
                                                               {QStringLiteral("200"), 20},
                                                               {QStringLiteral("-1"), 30},
                                                               {QStringLiteral("x"), 5}});
    InputPreferences p(d);
    EXPECT_EQ(p.scrollStep.get(), 20.0);
    EXPECT_EQ(p.linesPerNotch.get(), 10);
    EXPECT_EQ(p.focusDelay.get(), 0.1);
    EXPECT_EQ(p.clickThreshold.get(), 120.0);
    EXPECT_EQ(p.debounceThreshold.get(), 1.0);
    EXPECT_EQ(p.sidewaysModifier(), ModifierKey::shift);
    EXPECT_EQ(p.superTapAction(), SuperTapAction::escape);
    EXPECT_EQ(p.superFlags(), 0x60000u);
    EXPECT_EQ(p.debouncePerKey(), (std::map<int, int>{{7, 500}}));

    d.set(QStringLiteral("input.superKey.modifiers"), QStringList{QStringLiteral("meta")});
    d.set(QStringLiteral("input.debounce.perKey"),
          QVariantMap{{QStringLiteral("7"), 20}, {QStringLiteral("8"), 2.5}});
    InputPreferences q(d);
    EXPECT_EQ(q.superFlags(), 0x1E0000u);
    EXPECT_TRUE(q.debouncePerKey().empty()) << "one value that is no whole number spoils the map";
}

TEST_F(InputPreferencesTest, BindingsStaySortedAndStored) {
    InputPreferences p(defaults());
    const auto back = MouseAction::system(SystemMouseAction::back);
    p.setBinding(back, MouseTrigger::ofButton(4));
    p.setBinding(back, MouseTrigger::ofTilt(TiltDirection::left));
    p.setBinding(back, MouseTrigger::ofButton(3));
    p.setBinding(MouseAction::system(SystemMouseAction::escape), MouseTrigger::ofButton(3));
    ASSERT_EQ(p.bindings().size(), 3u);
    EXPECT_EQ(p.bindings()[0].trigger, MouseTrigger::ofButton(3));
    EXPECT_EQ(p.bindings()[0].action, MouseAction::system(SystemMouseAction::escape));
    EXPECT_EQ(p.bindings()[2].trigger, MouseTrigger::ofTilt(TiltDirection::left));
    EXPECT_EQ(InputPreferences(defaults()).bindings(), p.bindings()) << "written through";

    p.setSuperModifiers({ModifierKey::shift, ModifierKey::command});
    EXPECT_EQ(defaults().stringArray(QStringLiteral("input.superKey.modifiers")),
              (QStringList{QStringLiteral("command"), QStringLiteral("shift")}));
    p.setDebouncePerKey({{53, 40}});
    EXPECT_EQ(defaults().dictionary(QStringLiteral("input.debounce.perKey")),
              (QVariantMap{{QStringLiteral("53"), qint64(40)}}));
}

// ---- super key controller

class SuperKeyControllerTest : public test::QuillmarTest {
protected:
    Platform::SimKeyMappings& mappings() {
        return static_cast<Platform::SimKeyMappings&>(*Platform::services().keyMappings);
    }
    void settle(SuperKeyController& c) {
        for (int i = 0; i < 20; ++i) {
            c.drain();
            QCoreApplication::processEvents();
        }
    }
    const KeyRemap caps = HIDKeyMapping::entry(SuperKeySource::capsLock);
    const KeyRemap option = HIDKeyMapping::entry(SuperKeySource::rightOption);
    const KeyRemap capsToEscape{0x700000039, 0x700000029};
};

TEST_F(SuperKeyControllerTest, InstallsOnEveryKeyboardAndTakesOnlyItsOwnEntryAway) {
    const KeyRemap user{0x7000000E4, 0x700000029};
    mappings().setKeyboards({{QStringLiteral("1"), {user}}, {QStringLiteral("2"), {user}}});
    mappings().restoreProgram = {QStringLiteral("/bin/true")};
    SuperKeyController c(defaults());
    c.update(SuperKeySource::capsLock);
    EXPECT_EQ(c.status(), Status::applying);
    settle(c);
    EXPECT_EQ(c.status(), Status::active);
    EXPECT_EQ(mappings().keyboards()[1].remaps, (std::vector<KeyRemap>{user, caps}));
    EXPECT_EQ(defaults().integer(QString::fromLatin1(SuperKeyController::kMarkerKey)), qint64(30064771129));
    ASSERT_TRUE(c.guard());
    // The guard gives each keyboard back its own remappings.
    EXPECT_EQ(c.guard()->commands().size(), 2u);

    // Switching sources removes one entry, then installs the other.
    c.update(SuperKeySource::rightOption);
    settle(c);
    EXPECT_EQ(c.status(), Status::active);
    EXPECT_EQ(mappings().keyboards()[0].remaps, (std::vector<KeyRemap>{user, option}));

    c.update(std::nullopt);
    settle(c);
    EXPECT_EQ(c.status(), Status::off);
    EXPECT_EQ(mappings().keyboards()[0].remaps, std::vector<KeyRemap>{user});
    EXPECT_FALSE(c.hasGuard());
    EXPECT_FALSE(defaults().contains(QString::fromLatin1(SuperKeyController::kMarkerKey)));
}

TEST_F(SuperKeyControllerTest, RefusesToOverwriteTheUsersMappings) {
    mappings().setKeyboards({{QStringLiteral("1"), {capsToEscape}}});
    SuperKeyController c(defaults());
    c.update(SuperKeySource::capsLock);
    settle(c);
    EXPECT_EQ(c.status(), Status::sourceTaken);
    EXPECT_EQ(mappings().writes, 0);
    EXPECT_FALSE(defaults().contains(QString::fromLatin1(SuperKeyController::kMarkerKey)));
    c.update(SuperKeySource::capsLock);
    settle(c);
    EXPECT_EQ(mappings().writes, 0) << "a refused source is not tried again";

    mappings().setKeyboards({{QStringLiteral("1"), {option}}, {QStringLiteral("2"), {}}});
    c.update(std::nullopt);
    c.update(SuperKeySource::capsLock);
    settle(c);
    EXPECT_EQ(c.status(), Status::keyboardsDiffer);

    mappings().setKeyboards({});
    c.update(SuperKeySource::rightShift);
    settle(c);
    EXPECT_EQ(c.status(), Status::noKeyboard);

    mappings().setKeyboards({{QStringLiteral("1"), {}}});
    mappings().readFails = true;
    c.update(SuperKeySource::rightControl);
    settle(c);
    EXPECT_EQ(c.status(), Status::failed);
}

TEST_F(SuperKeyControllerTest, ALaunchAfterACrashRemovesTheLeftoverFirst) {
    mappings().setKeyboards({{QStringLiteral("1"), {option}}});
    defaults().set(QString::fromLatin1(SuperKeyController::kMarkerKey),
                   qint64(SuperKeySources::usage(SuperKeySource::rightOption)));
    SuperKeyController c(defaults());
    c.update(SuperKeySource::capsLock);
    settle(c);
    EXPECT_EQ(mappings().keyboards()[0].remaps, std::vector<KeyRemap>{caps});
    EXPECT_EQ(c.status(), Status::active);
    c.shutdown();
    EXPECT_TRUE(mappings().keyboards()[0].remaps.empty());
    EXPECT_FALSE(defaults().contains(QString::fromLatin1(SuperKeyController::kMarkerKey)));
}

// ---- pointer acceleration

class PointerAccelerationTest : public test::QuillmarTest {
protected:
    Platform::SimPointerDevices& devices() {
        return static_cast<Platform::SimPointerDevices&>(*Platform::services().pointerDevices);
    }
    static Platform::SimPointerDevices::Service mouse(QVariantMap extra) {
        QVariantMap p{{QStringLiteral("VendorID"), 1133}, {QStringLiteral("ProductID"), 49271}};
        for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
        return {true, p, false};
    }
    void wait(PointerAcceleration& a, std::function<bool()> done) {
        EXPECT_TRUE(test::waitUntil([&] {
            a.drain();
            return done();
        }));
    }
};

TEST_F(PointerAccelerationTest, MakesMiceLinearAndPutsThemBack) {
    devices().restoreProgram = {QStringLiteral("/bin/true")};
    devices().add(1, mouse({{QStringLiteral("HIDUseLinearScalingMouseAcceleration"), false}}));
    devices().add(2, mouse({{QStringLiteral("HIDMouseAcceleration"), qlonglong(45056)}}));
    devices().add(3, mouse({{QStringLiteral("HIDMouseAcceleration"), qlonglong(-1)}}));
    devices().add(
        4, mouse({{QStringLiteral("HIDPointerAccelerationType"), QStringLiteral("HIDTrackpadAcceleration")},
                  {QStringLiteral("HIDMouseAcceleration"), qlonglong(5)}}));
    devices().add(5, mouse({}));
    PointerAcceleration a;
    a.setEnabled(true);
    wait(a, [&] { return a.linearMice() == 3; });
    EXPECT_EQ(a.mice(), 4) << "the trackpad is not counted";
    EXPECT_EQ(devices().get(1).properties.value(QStringLiteral("HIDUseLinearScalingMouseAcceleration")),
              QVariant(true));
    EXPECT_EQ(devices().get(2).properties.value(QStringLiteral("HIDMouseAcceleration")),
              QVariant(qlonglong(-1)));
    EXPECT_EQ(devices().get(4).properties.value(QStringLiteral("HIDMouseAcceleration")),
              QVariant(qlonglong(5)));
    const auto journal = AccelerationWork::loadJournal();
    ASSERT_EQ(journal.entries.size(), 2u) << "an already linear mouse gets no entry";
    EXPECT_EQ(journal.entries[1].kind, QStringLiteral("int"));
    EXPECT_EQ(journal.entries[1].value, 45056);
    EXPECT_TRUE(test::waitUntil([&] { return a.hasGuard(); }));
    EXPECT_EQ(a.guard()->commands().size(), 2u);

    a.setEnabled(false);
    wait(a, [&] { return !a.hasGuard(); });
    EXPECT_EQ(devices().get(1).properties.value(QStringLiteral("HIDUseLinearScalingMouseAcceleration")),
              QVariant(false));
    EXPECT_EQ(devices().get(2).properties.value(QStringLiteral("HIDMouseAcceleration")),
              QVariant(qlonglong(45056)));
    EXPECT_FALSE(QFile::exists(AccelerationWork::journalPath()));
}

// The guard that puts a mouse back runs before the mouse is changed: a kill right after the
// change still gives the mouse its setting back.
TEST_F(PointerAccelerationTest, TheGuardRunsBeforeAMouseIsChanged) {
    devices().restoreProgram = {QStringLiteral("/bin/true")};
    devices().add(2, mouse({{QStringLiteral("HIDMouseAcceleration"), qlonglong(45056)}}));
    PointerAcceleration a;
    std::vector<bool> guarded;
    devices().beforeWrite = [&] { guarded.push_back(a.hasGuard()); };
    a.setEnabled(true);
    wait(a, [&] { return a.linearMice() == 1; });
    devices().beforeWrite = {};
    ASSERT_FALSE(guarded.empty());
    EXPECT_TRUE(guarded.front()) << "the mouse was changed before a guard ran";
}

TEST_F(PointerAccelerationTest, AReattachedMouseIsFoundByItsIdentity) {
    devices().add(7, mouse({{QStringLiteral("HIDMouseAcceleration"), qlonglong(3)}}));
    PointerAcceleration a;
    a.setEnabled(true);
    wait(a, [&] { return a.linearMice() == 1; });
    devices().remove(7);
    a.setEnabled(false);
    a.drain();
    ASSERT_EQ(AccelerationWork::loadJournal().entries.size(), 1u) << "kept while the mouse is away";
    devices().add(8, mouse({{QStringLiteral("HIDMouseAcceleration"), qlonglong(-1)}}));
    a.suspended = true;
    a.sync();
    a.drain();
    EXPECT_EQ(devices().get(8).properties.value(QStringLiteral("HIDMouseAcceleration")),
              QVariant(qlonglong(3)));
    EXPECT_TRUE(AccelerationWork::loadJournal().entries.empty());
}

// A setting the user chooses while the feature is on is what goes back when it ends, whether
// a pass saw it first or not; a setting the feature never writes is left as the user set it.
TEST_F(PointerAccelerationTest, TheUsersLaterChoiceIsWhatGoesBack) {
    const QString key = QStringLiteral("HIDMouseAcceleration");
    const QString other = QStringLiteral("HIDMouseScrollAcceleration");
    for (const bool passSeesIt : {true, false}) {
        SCOPED_TRACE(passSeesIt ? "a pass saw it" : "ended before a pass");
        devices().add(1, mouse({{key, qlonglong(0)}, {other, qlonglong(3)}}));
        PointerAcceleration a;
        a.setEnabled(true);
        wait(a, [&] { return a.linearMice() == 1; });
        a.drain();
        auto service = devices().get(1);
        service.properties[key] = qlonglong(2);
        service.properties[other] = qlonglong(7);
        devices().add(1, service);
        if (passSeesIt) {
            a.sync();  // a pass after the change keeps the mouse linear
            wait(a, [&] { return devices().get(1).properties.value(key) == QVariant(qlonglong(-1)); });
            ASSERT_EQ(AccelerationWork::loadJournal().entries.size(), 1u);
            EXPECT_EQ(AccelerationWork::loadJournal().entries[0].value, 2);
        }
        a.setEnabled(false);
        wait(a, [&] { return !QFile::exists(AccelerationWork::journalPath()); });
        EXPECT_EQ(devices().get(1).properties.value(key), QVariant(qlonglong(2)));
        EXPECT_EQ(devices().get(1).properties.value(other), QVariant(qlonglong(7)));
        devices().remove(1);
    }
}

TEST_F(PointerAccelerationTest, JournalsAreReadCarefully) {
    AccelerationWork::Journal j{AccelerationWork::bootTime(),
                                {{18446744073709551615ULL,
                                  QStringLiteral("device:1:2:-:-"),
                                  QStringLiteral("HIDMouseAcceleration"),
                                  QStringLiteral("int"),
                                  7,
                                  1,
                                  2,
                                  {}}}};
    const auto back = AccelerationWork::decode(AccelerationWork::encode(j));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, j.entries) << "registry ids keep all 64 bits";
    // Unknown keys and kinds are left out; the rest stays.
    const QByteArray mixed =
        R"({"bootTime":1,"entries":[{"registryID":1,"identity":"a","key":"rm -rf","kind":"int","value":1},)"
        R"({"registryID":2,"identity":"b","key":"HIDMouseAcceleration","kind":"script","value":1},)"
        R"({"registryID":3,"identity":"c","key":"HIDMouseAcceleration","kind":"double","value":0.6875}]})";
    const auto read = AccelerationWork::decode(mixed);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].registryID, 3u);
    EXPECT_FALSE(AccelerationWork::decode("[1,2]"));

    // A journal from an earlier boot is dropped; a damaged one is set aside.
    AccelerationWork::save({j.bootTime - 100, j.entries});
    EXPECT_TRUE(AccelerationWork::loadJournal().entries.empty());
    EXPECT_FALSE(QFile::exists(AccelerationWork::journalPath()));
    QFile damaged(AccelerationWork::journalPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{not json");
    damaged.close();
    test::StoreNotices notices;
    EXPECT_TRUE(AccelerationWork::loadJournal().entries.empty());
    const QStringList aside = QDir(AppPaths::applicationSupport())
                                  .entryList({QStringLiteral("pointer-acceleration.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    const auto told = notices.setAside(kJournalStore);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->copy, QDir(AppPaths::applicationSupport()).filePath(aside[0]));
}

TEST_F(PointerAccelerationTest, AJournalThatCannotBeWrittenIsToldOnce) {
    test::StoreNotices notices;
    test::FullDisk disk(QFileInfo(AccelerationWork::journalPath()).path());
    const AccelerationWork::Journal j{AccelerationWork::bootTime(),
                                      {{5,
                                        QStringLiteral("device:1:2:-:-"),
                                        QStringLiteral("HIDMouseAcceleration"),
                                        QStringLiteral("int"),
                                        7,
                                        1,
                                        2,
                                        {}}}};
    disk.fill();
    AccelerationWork::save(j);
    AccelerationWork::save(j);
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, kJournalStore), 1);
    disk.free();
    AccelerationWork::save(j);
    EXPECT_EQ(AccelerationWork::loadJournal().entries, j.entries);
    disk.fill();
    AccelerationWork::save(j);
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, kJournalStore), 2)
        << "told again after it had written";
}

TEST_F(PointerAccelerationTest, RestoreCommandsHoldNumbersAndNames) {
    devices().restoreProgram = {QStringLiteral("restore")};
    const auto commands = AccelerationWork::restoreScript(
        {{1, QStringLiteral("x"), QStringLiteral("HIDUseLinearScalingMouseAcceleration"),
          QStringLiteral("bool"), 0, 1133, 49271, 7},
         {2,
          QStringLiteral("y"),
          QStringLiteral("HIDMouseAcceleration"),
          QStringLiteral("int"),
          5,
          {},
          2,
          {}},
         {3,
          QStringLiteral("z"),
          QStringLiteral("HIDMouseAcceleration"),
          QStringLiteral("int"),
          0,
          {},
          {},
          {},
          QStringLiteral("Xvfb mouse")}});
    ASSERT_EQ(commands.size(), 2u) << "an entry with neither numbers nor a name is left out";
    EXPECT_EQ(commands[0],
              (QStringList{QStringLiteral("restore"), QStringLiteral("1133"), QStringLiteral("49271"),
                           QStringLiteral("7"), QStringLiteral("HIDUseLinearScalingMouseAcceleration"),
                           QStringLiteral("false"), QStringLiteral("true")}))
        << "the value put back, then the linear one it replaces only while the mouse still has it";
    // A device that tells no numbers (a display server's own mouse) is found by its name.
    EXPECT_EQ(commands[1], (QStringList{QStringLiteral("restore"), QStringLiteral("named"),
                                        QStringLiteral("Xvfb mouse"), QStringLiteral("HIDMouseAcceleration"),
                                        QStringLiteral("0"), QStringLiteral("-1")}));
}

// ---- in-app actions, applications and secure input

TEST_F(InputPreferencesTest, MouseBoundInAppActionsRespectTheirFeature) {
    std::vector<ShortcutAction> ran;
    InputCoordinator::actionHandler() = [&](ShortcutAction a) { ran.push_back(a); };
    auto& c = InputCoordinator::shared();
    c.performQuillmar(QStringLiteral("noSuchAction"));
    c.performQuillmar(QStringLiteral("togglePanel"));
    FeatureStore::shared().set(FeatureID::colorPicker, false);
    c.performQuillmar(QStringLiteral("colorPicker"));
    EXPECT_EQ(ran, std::vector<ShortcutAction>{ShortcutAction::togglePanel});
    EXPECT_EQ(HUD::shared().message(), title(FeatureID::colorPicker) + QStringLiteral(" is off"));
    InputCoordinator::actionHandler() = nullptr;
}

TEST_F(InputPreferencesTest, ExcludedProcessesFollowLaunchesWithoutPreferenceChanges) {
    InputApps apps;
    int changes = 0;
    apps.onChange = [&] { ++changes; };
    apps.configure(true, {}, {}, false);
    auto& ws = machine().workspace();
    ws.launch(QStringLiteral("org.example.Game"), QStringLiteral("Game"));
    EXPECT_TRUE(apps.mousePids().empty());
    apps.configure(true, {QStringLiteral("org.example.Game")}, {}, false);
    EXPECT_EQ(apps.mousePids().size(), 1u);
    changes = 0;
    const auto second = ws.launch(QStringLiteral("org.example.Game"), QStringLiteral("Game"));
    EXPECT_EQ(apps.mousePids().size(), 2u);
    EXPECT_EQ(changes, 1);
    ws.activate(second);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(apps.frontmost(), second);
    // A window without a process (a Tk program's) takes the keyboard: nobody known is in
    // front, which lets the side buttons through as they are.
    ws.focusWindow(77);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(apps.frontmost());
    EXPECT_TRUE(apps.frontmostHandlesSideButtons());
    apps.configure(false, {QStringLiteral("org.example.Game")}, {}, false);
    EXPECT_TRUE(apps.mousePids().empty());
    EXPECT_FALSE(apps.frontmost());
    EXPECT_FALSE(apps.isWatching());
}

TEST_F(InputPreferencesTest, ExcludingAnApplicationTakesTheHelpersInsideItsFolderAlong) {
    auto& ws = machine().workspace();
    const QString browser = QStringLiteral("org.example.Browser");
    ws.locations[browser] = QStringLiteral("/opt/browser");
    const auto main = ws.launch(browser, QStringLiteral("Browser"), Platform::ActivationPolicy::regular,
                                QStringLiteral("/opt/browser/browser"));
    const auto helper =
        ws.launch(QStringLiteral("browser-helper"), QStringLiteral("Helper"),
                  Platform::ActivationPolicy::accessory, QStringLiteral("/opt/browser/helper"));
    ws.launch(QStringLiteral("org.example.BrowserBeta"), QStringLiteral("Browser Beta"),
              Platform::ActivationPolicy::regular, QStringLiteral("/opt/browser-beta/browser"));
    // Installed nowhere, yet running: matched by its identifier alone.
    const auto game = ws.launch(QStringLiteral("org.example.Game"), QStringLiteral("Game"));
    InputApps apps;
    apps.configure(true, {browser, QStringLiteral("org.example.Game")}, {}, false);
    EXPECT_EQ(apps.mousePids(), (std::set<int64_t>{main->processIdentifier(), helper->processIdentifier(),
                                                   game->processIdentifier()}));
    apps.configure(true, {}, {}, false);
    EXPECT_TRUE(apps.mousePids().empty());
}

TEST_F(InputPreferencesTest, AVolumeComingOrGoingIsFollowed) {
    auto volumes = std::make_shared<Platform::SimVolumes>();
    Platform::installVolumes([volumes] { return volumes; });
    auto& ws = machine().workspace();
    const QString tool = QStringLiteral("org.example.Tool");
    InputApps apps;
    int changes = 0;
    apps.onChange = [&] { ++changes; };
    apps.configure(true, {tool}, {}, true);
    EXPECT_TRUE(test::waitUntil([&] { return apps.browserSearches() == 1; }));
    const auto helper =
        ws.launch(QStringLiteral("tool-helper"), QStringLiteral("Helper"),
                  Platform::ActivationPolicy::regular, QStringLiteral("/media/stick/Tool/helper"));
    EXPECT_TRUE(test::waitUntil([&] { return apps.browserSearches() == 2; }));
    changes = 0;
    // Installed on a stick: its folder counts once the stick is there.
    ws.locations[tool] = QStringLiteral("/media/stick/Tool");
    apps.configure(true, {tool}, {}, true);
    EXPECT_TRUE(apps.mousePids().empty()) << "the same lists again: nothing recomputed";
    volumes->mount(QStringLiteral("/media/stick"), {});
    EXPECT_EQ(apps.mousePids(), std::set<int64_t>{helper->processIdentifier()});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(test::waitUntil([&] { return apps.browserSearches() == 3; }));
    ws.locations.erase(tool);
    volumes->unmount(QStringLiteral("/media/stick"));
    EXPECT_TRUE(apps.mousePids().empty());
    EXPECT_EQ(changes, 2);
    apps.configure(false, {tool}, {}, true);
    volumes->mount(QStringLiteral("/media/stick"), {});
    EXPECT_EQ(changes, 2) << "not watching any more";
    Platform::installVolumes(nullptr);
}

TEST_F(InputPreferencesTest, BrowserSearchesCoalesceAndBrowsersHandleSideButtons) {
    auto& ws = machine().workspace();
    ws.browsers = {QStringLiteral("org.example.Browser")};
    InputApps apps;
    apps.configure(true, {}, {}, true);
    for (int i = 0; i < 5; ++i) ws.launch(QStringLiteral("org.example.App%1").arg(i), QStringLiteral("App"));
    EXPECT_TRUE(test::waitUntil([&] { return apps.browsers().size() == 1; }));
    EXPECT_EQ(apps.browserSearches(), 1);
    ws.activate(ws.launch(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")));
    EXPECT_TRUE(apps.frontmostHandlesSideButtons());
    ws.activate(ws.launch(QStringLiteral("org.example.Browser"), QStringLiteral("Browser")));
    EXPECT_TRUE(apps.frontmostHandlesSideButtons());
    ws.activate(ws.launch(QStringLiteral("org.example.Editor"), QStringLiteral("Editor")));
    EXPECT_FALSE(apps.frontmostHandlesSideButtons());
}

TEST_F(InputPreferencesTest, SecureInputIsNamedAfterItsHolder) {
    auto& keyboard = static_cast<Platform::SimKeyboardState&>(*Platform::services().keyboardState);
    SecureInputMonitor monitor;
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    keyboard.setSecureInput(true);
    keyboard.holderName = QStringLiteral("Unlock Keyring");
    monitor.setEnabled(true);
    EXPECT_TRUE(monitor.isOn());
    EXPECT_EQ(monitor.likelyApp(), QStringLiteral("Unlock Keyring"));
    EXPECT_EQ(changes, 1);
    keyboard.setSecureInput(true);
    EXPECT_EQ(changes, 1) << "no change, no call";
    monitor.setEnabled(false);
    EXPECT_FALSE(monitor.isOn());
    EXPECT_FALSE(monitor.likelyApp());
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quillmar
