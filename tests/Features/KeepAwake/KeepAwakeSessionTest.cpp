#include "Core/HUD.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/KeepAwake/KeepAwakeAutomation.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillmar;
using namespace Qt::StringLiterals;
using Type = Platform::PowerAssertions::Type;

namespace {

class KeepAwakeSessionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        session.now = [this] { return clock; };
        session.keepDisplayAwake = [this] { return display; };
        KeepAwakeClosedLid::shared().session = &session;
    }
    void TearDown() override {
        session.end();
        KeepAwakeClosedLid::shared().session = nullptr;
        QuillmarTest::TearDown();
    }
    Platform::SimPowerAssertions& power() { return *machine().powerAssertions; }
    KeepAwakePreferences& prefs() { return KeepAwakePreferences::shared(); }
    void plug(bool ac, std::optional<int> percent = 80) {
        power().setPower({ac, percent.has_value(), percent});
    }
    QString hud() const { return HUD::shared().message(); }

    QDateTime clock = QDateTime(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC);
    bool display = true;
    KeepAwake session;
};

}  // namespace

TEST_F(KeepAwakeSessionTest, ClickWithTheDefaultDurationKeepsAwakeUntilTurnedOff) {
    session.clickMinutes = [] { return 0; };
    session.toggle();
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.statusText(), u"On"_s);
    EXPECT_EQ(session.reason(), u"Until you turn it off"_s);
    EXPECT_FALSE(session.endsAt());
    EXPECT_TRUE(power().holds(Type::preventUserIdleDisplaySleep));
    session.toggle();
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(power().held.empty());
}

TEST_F(KeepAwakeSessionTest, TimedSessionCountsDownAndEndsOrContinuesUnderTheRules) {
    session.start(KeepAwake::Duration::forMinutes(15));
    EXPECT_EQ(session.statusText(), u"15:00 left"_s);
    clock = clock.addSecs(61);
    session.updateRemaining();
    EXPECT_EQ(session.statusText(), u"13:59 left"_s);
    EXPECT_EQ(session.reason(), u"For 13:59 more"_s);
    clock = clock.addSecs(15 * 60);
    session.updateRemaining();
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(hud(), u"Keep awake ended"_s);

    // Once more, with the power rule holding when the time runs out.
    prefs().powerRule.set(true);
    plug(true);
    KeepAwakeAutomation automation;
    automation.setEnabled(true, session);
    session.start(KeepAwake::Duration::forMinutes(15));
    automation.evaluate();
    EXPECT_EQ(session.origin(), KeepAwake::Origin::manual());  // the rules leave a manual session alone
    const uint32_t assertion = session.assertionID();
    clock = clock.addSecs(15 * 60);
    session.updateRemaining();
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.assertionID(), assertion);  // no gap
    EXPECT_EQ(session.origin(), KeepAwake::Origin::rules(u"your computer is plugged in"_s));
    EXPECT_EQ(session.statusText(), u"Your computer is plugged in"_s);
    EXPECT_EQ(hud(), u"Still keeping your computer awake"_s);
    EXPECT_TRUE(HUD::shared().detail().value_or(QString()).startsWith(u"Because "_s));
}

TEST_F(KeepAwakeSessionTest, RulesSessionsTakeOverQuietlyAndRefusalsChangeNothing) {
    session.startAutomatic(u"files are downloading"_s);
    EXPECT_EQ(session.statusText(), u"Files are downloading"_s);
    EXPECT_EQ(session.reason(), u"Because files are downloading"_s);
    QSignalSpy spy(&session, &KeepAwake::changed);
    session.startAutomatic(u"files are downloading"_s);
    EXPECT_EQ(spy.count(), 0);
    session.start(KeepAwake::Duration::indefinitely());
    EXPECT_EQ(session.origin(), KeepAwake::Origin::manual());
    session.startAutomatic(u"an app is open"_s);
    EXPECT_EQ(session.origin(), KeepAwake::Origin::manual());
    session.end();

    power().refusing = true;
    spy.clear();
    session.start(KeepAwake::Duration::forMinutes(30));
    session.startAutomatic(u"an app is open"_s);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(hud(), u"Couldn't keep awake"_s);
}

TEST_F(KeepAwakeSessionTest, DisplayPreferenceChangeReplacesTheAssertionWithoutAGap) {
    session.start(KeepAwake::Duration::indefinitely());
    const uint32_t first = session.assertionID();
    display = false;
    ASSERT_TRUE(session.createAssertion());
    EXPECT_NE(session.assertionID(), first);
    EXPECT_EQ(power().held.size(), 1u);
    EXPECT_TRUE(power().holds(Type::preventUserIdleSystemSleep));
    power().refusing = true;
    EXPECT_FALSE(session.createAssertion());
    EXPECT_TRUE(power().holds(Type::preventUserIdleSystemSleep));  // the old one stays
}

TEST_F(KeepAwakeSessionTest, PowerRuleStartsEndsAndRespectsTheUsersStop) {
    prefs().powerRule.set(true);
    plug(false);
    KeepAwakeAutomation automation;
    automation.setEnabled(true, session);
    ASSERT_TRUE(
        test::waitUntil([&] { return automation.verdict().kind == KeepAwakeRules::Verdict::Kind::idle; }));
    plug(true);
    ASSERT_TRUE(test::waitUntil([&] { return session.isActive(); }, 2000));
    EXPECT_EQ(session.reason(), u"Because your computer is plugged in"_s);
    plug(false);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isActive(); }, 2000));

    plug(true);
    ASSERT_TRUE(test::waitUntil([&] { return session.isActive(); }, 2000));
    session.stop();
    EXPECT_TRUE(automation.isSuppressed());
    EXPECT_FALSE(automation.currentReason());
    automation.evaluate();
    EXPECT_FALSE(session.isActive());
    plug(false);
    ASSERT_TRUE(test::waitUntil([&] { return !automation.isSuppressed(); }, 2000));
    plug(true);
    ASSERT_TRUE(test::waitUntil([&] { return session.isActive(); }, 2000));

    // Switching the automation off ends a rules session but not a manual one.
    automation.setEnabled(false, session);
    EXPECT_FALSE(session.isActive());
    session.start(KeepAwake::Duration::indefinitely());
    automation.setEnabled(false, session);
    EXPECT_TRUE(session.isActive());
}

TEST_F(KeepAwakeSessionTest, LowBatteryEndsASessionOncePerSpell) {
    plug(false, 9);
    KeepAwakeAutomation automation;
    automation.setEnabled(true, session);
    session.start(KeepAwake::Duration::indefinitely());
    plug(false, 9);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isActive(); }, 2000));
    EXPECT_EQ(hud(), u"Keep awake off"_s);
    EXPECT_EQ(HUD::shared().detail().value_or(QString()), u"Battery at 9%"_s);
    session.start(KeepAwake::Duration::indefinitely());
    plug(false, 8);
    automation.evaluate();
    EXPECT_TRUE(session.isActive());  // started by hand during the same spell
    plug(true, 8);
    automation.evaluate();
    plug(false, 7);
    automation.evaluate();
    EXPECT_FALSE(session.isActive());
}

TEST_F(KeepAwakeSessionTest, AppsDisplaysAndDownloadsRulesWatchTheMachine) {
    auto& workspace = machine().workspace();
    prefs().appsRule.set(true);
    prefs().apps.set({u"org.kde.kdenlive"_s});
    KeepAwakeAutomation automation;
    QTemporaryDir downloads;
    automation.downloadFolders = {downloads.path()};
    automation.setEnabled(true, session);
    automation.evaluate();
    EXPECT_FALSE(session.isActive());
    auto app = workspace.launch(u"org.kde.kdenlive"_s, u"Kdenlive"_s);
    ASSERT_TRUE(test::waitUntil([&] { return session.isActive(); }, 2000));
    EXPECT_EQ(session.reason(), u"Because Kdenlive is open"_s);
    workspace.quit(app);
    ASSERT_TRUE(test::waitUntil([&] { return !session.isActive(); }, 2000));

    prefs().appsRule.set(false);
    prefs().displayRule.set(true);
    Platform::SimDisplay external;
    external.description.id = 2;
    external.description.isBuiltIn = false;
    machine().displays->setDisplays({external});
    automation.rulesChanged();
    automation.evaluate();
    EXPECT_EQ(session.reason(), u"Because an external display is connected"_s);
    prefs().displayRule.set(false);

    prefs().downloadsRule.set(true);
    automation.rulesChanged();
    automation.evaluate();
    EXPECT_FALSE(session.isActive());
    QFile part(downloads.filePath(u"film.mkv.part"_s));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    ASSERT_TRUE(test::waitUntil([&] { return session.isActive(); }, 5000));
    EXPECT_EQ(automation.activeDownloads(), 1);
    EXPECT_EQ(session.reason(), u"Because files are downloading"_s);
    ASSERT_TRUE(part.rename(downloads.filePath(u"film.mkv"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return !session.isActive(); }, 5000));
    EXPECT_EQ(automation.activeDownloads(), 0);
}

TEST_F(KeepAwakeSessionTest, ClosedLidHoldsTheLidWhileASessionRunsAndSleepsAfterwards) {
    KeepAwakeClosedLid& lid = KeepAwakeClosedLid::shared();
    power().lid = false;
    Platform::SimDisplay builtIn;
    builtIn.description.id = 1;
    builtIn.description.isBuiltIn = true;
    builtIn.systemBrightness = 0.7;
    machine().displays->setDisplays({builtIn});

    // No permission: the mode stays off and says why.
    power().refusingLid = true;
    EXPECT_FALSE(lid.enable());
    EXPECT_FALSE(prefs().closedLid.get());
    EXPECT_EQ(lid.lastError(), KeepAwakeClosedLid::kPermissionError);
    EXPECT_EQ(lid.ruleState(), KeepAwakeClosedLid::RuleState::missing);
    power().refusingLid = false;
    ASSERT_TRUE(lid.enable());
    EXPECT_TRUE(prefs().closedLid.get());
    EXPECT_TRUE(power().held.empty());  // checking takes nothing for good

    session.start(KeepAwake::Duration::indefinitely());
    EXPECT_TRUE(lid.isHoldingLid());
    EXPECT_TRUE(power().holds(Type::preventLidSleep));
    EXPECT_TRUE(defaults().boolValue(KeepAwakePreferences::kSleepDisabledKey).value_or(false));
    power().setLid(true);  // closing dims the built-in display and keeps its level
    EXPECT_EQ(machine().displays->display(1)->systemBrightness, 0.0);
    EXPECT_EQ(prefs().savedLidBrightness(), 0.7);

    session.stop();  // with the lid still closed: sleep asked for, brightness back
    EXPECT_FALSE(lid.isHoldingLid());
    EXPECT_FALSE(power().holds(Type::preventLidSleep));
    EXPECT_FALSE(defaults().contains(KeepAwakePreferences::kSleepDisabledKey));
    EXPECT_EQ(power().sleepRequests, 1);
    EXPECT_EQ(machine().displays->display(1)->systemBrightness, 0.7);
    EXPECT_FALSE(prefs().savedLidBrightness());

    // Another program holding the lid keeps the system awake after the session.
    power().others.push_back({u"handle-lid-switch"_s, u"Video call"_s, {}, u"block"_s, 1000, 4242});
    session.start(KeepAwake::Duration::indefinitely());
    session.stop();
    EXPECT_EQ(power().sleepRequests, 1);

    // Permission lost behind our back: the session goes on, the lid is not held.
    power().refusingLid = true;
    session.start(KeepAwake::Duration::indefinitely());
    EXPECT_TRUE(session.isActive());
    EXPECT_FALSE(lid.isHoldingLid());
    EXPECT_EQ(lid.ruleState(), KeepAwakeClosedLid::RuleState::missing);
    EXPECT_EQ(hud(), u"Lid-closed mode needs permission"_s);
    EXPECT_FALSE(defaults().contains(KeepAwakePreferences::kSleepDisabledKey));
    lid.switchOff();
}

TEST_F(KeepAwakeSessionTest, WithoutALidTheModeNeverActs) {
    prefs().closedLid.set(true);
    power().lid = std::nullopt;
    session.start(KeepAwake::Duration::indefinitely());
    EXPECT_FALSE(KeepAwakeClosedLid::shared().isHoldingLid());
    EXPECT_EQ(power().held.size(), 1u);
}
