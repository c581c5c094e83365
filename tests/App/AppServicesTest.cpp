#include "AppShellFixture.h"
#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/LoginItems/SimLoginItems.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"

#include <QTest>

using namespace quillmar;
using namespace quillmar::test;

namespace {

using ServicesTest = AppShellTest;

TEST_F(ServicesTest, ApplyingFeaturesStartsOwnServicesThenAsksEveryModuleInOrder) {
    features->set(FeatureID::clipboard, true);
    services->applyFeatures();
    EXPECT_NE(services->clipboard.timer(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first.apply", "second.apply"}));
}

TEST_F(ServicesTest, SwitchingFeaturesOffStopsTheirServices) {
    services->start();
    features->set(FeatureID::clipboard, true);
    features->set(FeatureID::keepAwake, true);
    features->set(FeatureID::timer, true);
    ASSERT_NE(services->clipboard.timer(), nullptr);

    services->keepAwake.start(KeepAwake::Duration::indefinitely());
    services->timer.start(5, QStringLiteral("Tea"));
    services->timer.pause();
    ASSERT_TRUE(services->keepAwake.isActive());

    features->set(FeatureID::keepAwake, false);
    EXPECT_FALSE(services->keepAwake.isActive());
    EXPECT_TRUE(machine().powerAssertions->held.empty());
    features->set(FeatureID::timer, false);
    EXPECT_FALSE(services->timer.isPaused());
    EXPECT_EQ(services->timer.remaining(), 0);
    features->set(FeatureID::clipboard, false);
    EXPECT_EQ(services->clipboard.timer(), nullptr);
    EXPECT_FALSE(services->clipboard.hasAutoClearObservers());
}

TEST_F(ServicesTest, LinkCleaningNeedsBothTheFeatureAndThePreference) {
    features->set(FeatureID::clipboard, true);
    preferences->cleanLinksAutomatically.set(true);
    features->set(FeatureID::cleanLinks, false);
    services->applyFeatures();
    EXPECT_FALSE(services->clipboard.cleanLinks);
    features->set(FeatureID::cleanLinks, true);
    services->applyFeatures();
    EXPECT_TRUE(services->clipboard.cleanLinks);
    preferences->cleanLinksAutomatically.set(false);
    services->applyFeatures();
    EXPECT_FALSE(services->clipboard.cleanLinks);
}

TEST_F(ServicesTest, QuitProtectionAndMouseScrollChangeOnlyOnADifference) {
    int refreshes = 0;
    services->inputNeedsRefresh = [&] { ++refreshes; };
    features->set(FeatureID::quitProtection, false);
    features->set(FeatureID::mouseScroll, false);
    services->applyFeatures();
    EXPECT_EQ(services->quitProtection.registrationChanges(), 0);
    EXPECT_EQ(refreshes, 0);

    features->set(FeatureID::quitProtection, true);
    features->set(FeatureID::mouseScroll, true);
    services->applyFeatures();
    services->applyFeatures();
    EXPECT_EQ(services->quitProtection.registrationChanges(), 1);
    EXPECT_TRUE(services->quitProtection.isRegistered());
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(services->mouseScroll.isEnabled);
}

TEST_F(ServicesTest, SnippetsFollowTheirFeature) {
    features->set(FeatureID::snippets, true);
    services->applyFeatures();
    EXPECT_TRUE(services->snippets.isEnabled());
    features->set(FeatureID::snippets, false);
    services->applyFeatures();
    EXPECT_FALSE(services->snippets.isEnabled());
}

TEST_F(ServicesTest, ModulesAreOfferedAnActionFirst) {
    second->takes = {ShortcutAction::keepAwake};
    services->perform(ShortcutAction::keepAwake);
    EXPECT_EQ(log, (std::vector<std::string>{"first.perform", "second.perform"}));
    EXPECT_FALSE(services->keepAwake.isActive());  // the module took it

    log.clear();
    first->takes = {ShortcutAction::togglePanel};
    int toggles = 0;
    services->togglePanel = [&] { ++toggles; };
    services->perform(ShortcutAction::togglePanel);
    EXPECT_EQ(log, (std::vector<std::string>{"first.perform"}));
    EXPECT_EQ(toggles, 0);
}

TEST_F(ServicesTest, EveryServiceConfirmationReachesTheHUD) {
    // Services only announce their confirmations; the container must show each one.
    const std::vector<std::function<void()>> announce = {
        [&] { Q_EMIT services->audio.notice("Sound output", "headphones", "Desk Speakers"); },
        [&] { Q_EMIT services->ports.notice("Stopped node", "stop.circle", "Port 3000"); },
        [&] { Q_EMIT services->colorPicker.notice("Copied #FF0000", "eyedropper", {}); },
        [&] { Q_EMIT services->runningApps.notice("Quitting 2 apps", "xmark.app", {}); },
    };
    const QStringList titles = {"Sound output", "Stopped node", "Copied #FF0000", "Quitting 2 apps"};
    for (size_t i = 0; i < announce.size(); ++i) {
        announce[i]();
        EXPECT_EQ(HUD::shared().message(), titles[int(i)]);
    }
    EXPECT_FALSE(HUD::shared().detail());  // an empty detail shows none
}

TEST_F(ServicesTest, TheContainerRunsWhatNoModuleTakes) {
    int toggles = 0;
    services->perform(ShortcutAction::togglePanel);  // before the status item exists: nothing
    services->togglePanel = [&] { ++toggles; };
    services->perform(ShortcutAction::togglePanel);
    EXPECT_EQ(toggles, 1);

    services->perform(ShortcutAction::keepAwake);
    EXPECT_TRUE(services->keepAwake.isActive());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Keeping your computer awake"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("cup.and.heat.waves.fill"));
    EXPECT_FALSE(HUD::shared().detail());
    services->perform(ShortcutAction::keepAwake);
    EXPECT_FALSE(services->keepAwake.isActive());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Keep awake off"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("cup.and.saucer"));

    services->perform(ShortcutAction::leftHalf);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("No window to move"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("macwindow"));

    services->perform(ShortcutAction::clipboardPicker);
    ASSERT_NE(services->clipboardPicker.panel(), nullptr);
    EXPECT_TRUE(services->clipboardPicker.panel()->isVisible());
    services->perform(ShortcutAction::clipboardPicker);
    // The picker fades out before it hides.
    EXPECT_TRUE(test::waitUntil([&] {
        return !services->clipboardPicker.panel() || !services->clipboardPicker.panel()->isVisible();
    }));
}

TEST_F(ServicesTest, RefusedPowerAssertionLeavesKeepAwakeOff) {
    machine().powerAssertions->refusing = true;
    services->perform(ShortcutAction::keepAwake);
    EXPECT_FALSE(services->keepAwake.isActive());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't keep awake"));
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("The login manager refused (Permission denied)"));
}

TEST_F(ServicesTest, AShortcutWhoseActionCannotRunSaysWhy) {
    const std::vector<std::pair<ShortcutAction, const char*>> cases{
        {ShortcutAction::micMute, "Quillmar can't control the microphone on this computer yet"},
        {ShortcutAction::switchOutput, "Quillmar can't switch the sound output on this computer yet"},
    };
    for (const auto& [action, why] : cases) {
        const qint64 before = HUD::shared().generation();
        services->perform(action);
        EXPECT_GT(HUD::shared().generation(), before) << rawValue(action).toStdString();
        EXPECT_EQ(HUD::shared().message(), title(action));
        EXPECT_EQ(HUD::shared().detail(), QString::fromUtf8(why));
    }
}

TEST_F(ServicesTest, LayoutFailuresBecomeFeedback) {
    services->report(WindowManager::Failure::accessibility);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Allow window control"));
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("Quillmar needs it to move windows"));
    const qint64 g = HUD::shared().generation();
    services->report(WindowManager::Failure::notMovable);
    services->report(std::nullopt);
    EXPECT_EQ(HUD::shared().generation(), g);
}

TEST_F(ServicesTest, LoginItemFailureIsReportedOnce) {
    services->setLaunchesAtLogin(true);
    EXPECT_TRUE(services->launchesAtLogin());
    machine().loginItems->failing = true;
    services->setLaunchesAtLogin(false);
    EXPECT_TRUE(services->launchesAtLogin());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't change login item"));
}

TEST_F(ServicesTest, NoHUDWhileItIsSwitchedOff) {
    preferences->showHUD.set(false);
    const qint64 g = HUD::shared().generation();
    services->report(WindowManager::Failure::noWindow);
    EXPECT_EQ(HUD::shared().generation(), g);
}

}  // namespace

namespace {

TEST_F(ServicesTest, HotKeysOnlyForEnabledFeaturesAndThePanelToggleAlways) {
    const Shortcut key{0x31, ShortcutModifier::option, QStringLiteral("Space")};
    const std::map<ShortcutAction, Shortcut> bindings{{ShortcutAction::commandBar, key},
                                                      {ShortcutAction::togglePanel, key},
                                                      {ShortcutAction::keepAwake, key}};
    for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, false);
    auto list = AppServices::hotKeyList(bindings, *features);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, ShortcutAction::togglePanel);

    features->set(FeatureID::commandBar, true);
    features->set(FeatureID::keepAwake, true);
    list = AppServices::hotKeyList(bindings, *features);
    ASSERT_EQ(list.size(), 3u);  // catalogue order, not map order
    EXPECT_EQ(list[0].first, ShortcutAction::togglePanel);
    EXPECT_EQ(list[1].first, ShortcutAction::keepAwake);
    EXPECT_EQ(list[2].first, ShortcutAction::commandBar);
    EXPECT_TRUE(AppServices::hotKeyList({}, *features).empty());  // unbound actions are skipped
}

}  // namespace

namespace {

TEST_F(ServicesTest, StartRegistersHotKeysAndAPressReachesTheContainer) {
    const Shortcut combo{0x31, ShortcutModifier::option, QStringLiteral("Space")};
    shortcuts->set(combo, ShortcutAction::togglePanel);
    int toggles = 0;
    services->togglePanel = [&] { ++toggles; };
    services->start();
    EXPECT_TRUE(machine().hotKeys().press(combo.keyCode, combo.modifiers));
    // The press acts once the keys typed before it have been seen.
    EXPECT_TRUE(test::waitUntil([&] { return toggles == 1; })) << toggles;

    // A binding changed later is registered again at once.
    const Shortcut other{0x0E, ShortcutModifier::control | ShortcutModifier::option, QStringLiteral("E")};
    shortcuts->set(other, ShortcutAction::togglePanel);
    EXPECT_FALSE(machine().hotKeys().press(combo.keyCode, combo.modifiers));
    EXPECT_TRUE(machine().hotKeys().press(other.keyCode, other.modifiers));
    EXPECT_TRUE(test::waitUntil([&] { return toggles == 2; })) << toggles;
}

TEST_F(ServicesTest, AMissingAccessibilityPermissionIsReportedAndRequested) {
    machine().accessibility().setTrusted(false);
    services->perform(ShortcutAction::maximize);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Allow window control"));
    EXPECT_TRUE(permissions->isPolling());  // watching for the grant
}

}  // namespace

namespace {

TEST_F(ServicesTest, ATimedKeepAwakeEndsByItselfAndSaysSo) {
    KeepAwake& awake = services->keepAwake;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    awake.now = [start] { return start; };
    awake.start(KeepAwake::Duration::forMinutes(15));
    EXPECT_DOUBLE_EQ(awake.remaining(), 900);
    ASSERT_TRUE(awake.endsAt());
    EXPECT_EQ(machine().powerAssertions->held.size(), 1u);

    awake.now = [start] { return start.addSecs(901); };
    ASSERT_TRUE(waitUntil([&] { return !awake.isActive(); }, 3000));  // the next one-second tick
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Keep awake ended"));
    EXPECT_TRUE(machine().powerAssertions->held.empty());

    // A click duration of 0 means until turned off.
    awake.toggle();
    EXPECT_TRUE(awake.isActive());
    EXPECT_FALSE(awake.endsAt());
}

}  // namespace

namespace {

TEST_F(ServicesTest, MenuBarReadoutsClaimTheMonitorOnlyWithTheMonitorFeature) {
    features->set(FeatureID::monitor, true);
    preferences->menuBarCPU.set(true);
    services->applyMenuBarReadouts();
    EXPECT_TRUE(services->monitor.clients().contains(QStringLiteral("menubar")));
    EXPECT_TRUE(services->monitor.isSampling());

    features->set(FeatureID::monitor, false);
    services->applyFeatures();  // the readout preference stays on, the claim goes
    EXPECT_FALSE(services->monitor.clients().contains(QStringLiteral("menubar")));
    EXPECT_FALSE(services->monitor.isSampling());
    features->set(FeatureID::monitor, true);
    services->applyFeatures();
    EXPECT_TRUE(services->monitor.clients().contains(QStringLiteral("menubar")));
}

TEST_F(ServicesTest, MonitorAlertsNeedBothTheMonitorFeatureAndThePreference) {
    const QString alerts = QStringLiteral("alerts");
    features->set(FeatureID::monitor, false);
    preferences->monitorAlerts.set(true);
    services->applyFeatures();
    EXPECT_FALSE(services->alerts.isEnabled());
    EXPECT_FALSE(services->monitor.clients().contains(alerts));

    features->set(FeatureID::monitor, true);
    services->applyFeatures();
    EXPECT_TRUE(services->alerts.isEnabled());
    EXPECT_TRUE(services->alerts.timer().isActive());
    EXPECT_TRUE(services->monitor.clients().contains(alerts));

    preferences->monitorAlerts.set(false);
    services->applyFeatures();
    EXPECT_FALSE(services->alerts.timer().isActive());
    EXPECT_FALSE(services->monitor.clients().contains(alerts));
}

TEST_F(ServicesTest, RecordingAShortcutSuspendsTheHotKeys) {
    const Shortcut combo{0x31, ShortcutModifier::option, QStringLiteral("Space")};
    shortcuts->set(combo, ShortcutAction::togglePanel);
    int toggles = 0;
    services->togglePanel = [&] { ++toggles; };
    services->start();
    services->suspendHotKeysForRecording(true);
    EXPECT_FALSE(machine().hotKeys().press(combo.keyCode, combo.modifiers));
    services->suspendHotKeysForRecording(false);
    EXPECT_TRUE(machine().hotKeys().press(combo.keyCode, combo.modifiers));
    // The press acts once the keys typed before it have been seen.
    EXPECT_TRUE(test::waitUntil([&] { return toggles == 1; })) << toggles;
}

TEST_F(ServicesTest, TheColourAndTextActionsOpenTheSamplerAndTheTextSelector) {
    services->perform(ShortcutAction::colorPicker);
    ASSERT_TRUE(machine().colorSampler().isShowing());
    machine().colorSampler().choose(QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Copied #336699"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("eyedropper"));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("#336699"));

    Permissions::screenRecordingAllowed(true);
    services->perform(ShortcutAction::textGrab);
    CaptureSelector& selector = CaptureSelector::shared();
    ASSERT_TRUE(test::waitUntil([&] { return selector.isActive(); }));
    EXPECT_EQ(selector.mode(), CaptureMode::text);
    QTest::keyClick(selector.views().front(), Qt::Key_Escape);
    EXPECT_FALSE(selector.isActive());
}

}  // namespace
