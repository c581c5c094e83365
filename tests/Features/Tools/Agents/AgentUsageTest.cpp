#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"

#include "Features/Island/IslandTestSupport.h"
#include "Features/Tools/Agents/IslandAgentsModel.h"
#include "Features/Tools/Agents/IslandAgentsPage.h"
#include "Features/Tools/ToolsModule.h"
#include "Features/Tools/ToolsSettings.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

using namespace quillmar;
using namespace quillmar::test;
using Status = AgentLimits::Status;
using Outcome = AgentLimitProbe::Outcome;

namespace {

/// Probe answers the test sets, counted as they are asked for.
struct FakeProbes {
    std::mutex lock;
    Outcome claude, codex;
    std::optional<AgentLimitProbe::ClaudeAccount> account;
    std::atomic<int> claudeRuns{0}, codexRuns{0};

    AgentUsage::Probes probes() {
        AgentUsage::Probes p;
        p.claude = [this](const QString&) {
            ++claudeRuns;
            std::lock_guard<std::mutex> l(lock);
            return claude;
        };
        p.codex = [this](const QString&, const QStringList&) {
            ++codexRuns;
            std::lock_guard<std::mutex> l(lock);
            return codex;
        };
        p.claudeAccount = [this](const QString&) {
            std::lock_guard<std::mutex> l(lock);
            return account;
        };
        return p;
    }
};

Outcome outcome(Status status, double percent = 0, AgentDate resets = 0) {
    Outcome o;
    o.status = status;
    if (status == Status::ok) o.windows = {LimitWindow{"weekly", "Weekly", percent, resets, 10080}};
    return o;
}

class AgentUsageTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        home = dir.path() + QStringLiteral("/home");
        for (const char* folder : {"/.claude/projects", "/.codex/sessions"})
            QDir().mkpath(home + QLatin1String(folder));
        settings = std::make_unique<ToolsSettings>(defaults());
        usage = std::make_unique<AgentUsage>(settings.get(), home, dir.path() + QStringLiteral("/usage.bin"));
        usage->setProbes(fake.probes());
        usage->setNotifications(notifications);
        usage->setWorkspace(workspace);
        usage->clock = [this] { return now; };
        fake.claude = outcome(Status::ok, 10, now + 86400);
        fake.codex = outcome(Status::ok, 10, now + 86400);
    }
    void TearDown() override {
        // A window that a test opened from the island page reads the process's
        // settings, which a later test replaces: it goes with the test.
        QPointer<QWidget> opened = AgentWindowController::shared().window();
        AgentWindowController::shared().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(opened.isNull());
        usage.reset();
        settings.reset();
        QuillmarTest::TearDown();
    }
    bool startAndWait() {
        usage->setEnabled(true);
        return waitUntil(
            [&] { return usage->snapshot().installed.size() == 2 && !usage->snapshot().isScanning; }, 20000);
    }
    bool settled() {
        return waitUntil([&] { return usage->checking().empty(); }, 10000);
    }

    QTemporaryDir dir;
    QString home;
    AgentDate now = 1.8e9;
    FakeProbes fake;
    std::shared_ptr<Platform::SimNotifications> notifications =
        std::make_shared<Platform::SimNotifications>();
    std::shared_ptr<Platform::SimWorkspace> workspace = std::make_shared<Platform::SimWorkspace>();
    std::unique_ptr<ToolsSettings> settings;
    std::unique_ptr<AgentUsage> usage;
};

}  // namespace

TEST_F(AgentUsageTest, BackOffDelaysByOutcome) {
    struct Step {
        Status status;
        double delay;
        int failures;
    };
    const Step steps[] = {
        {Status::unreachable, 300, 1},  {Status::unreachable, 600, 2},  {Status::unreachable, 1200, 3},
        {Status::unreachable, 1800, 4}, {Status::unreachable, 1800, 5}, {Status::ok, 300, 0},
        {Status::signedOut, 1800, 1},   {Status::ok, 300, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(usage->delayAfter(s.status, AgentKind::codex, true), s.delay);
        EXPECT_EQ(usage->failures(AgentKind::codex), s.failures);
    }
    EXPECT_EQ(usage->delayAfter(Status::ok, AgentKind::claude, true), 60);
    EXPECT_EQ(usage->delayAfter(Status::ok, AgentKind::claude, false), 300);
}

TEST_F(AgentUsageTest, ClaimsScheduleProbesAndFailuresKeepGoodReadings) {
    ASSERT_TRUE(startAndWait());
    // Nothing claims and Claude Code was not active: no timer, no probe.
    EXPECT_FALSE(usage->hasLimitTimer());
    usage->checkLimitsIfDue();
    EXPECT_EQ(fake.claudeRuns + fake.codexRuns, 0);

    usage->claim(QStringLiteral("window"));
    EXPECT_TRUE(usage->hasLimitTimer());
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.claudeRuns.load(), 1);
    EXPECT_EQ(fake.codexRuns.load(), 1);
    EXPECT_EQ(usage->nextCheck(AgentKind::claude), std::optional<AgentDate>(now + 60));
    EXPECT_EQ(usage->nextCheck(AgentKind::codex), std::optional<AgentDate>(now + 300));
    EXPECT_EQ(usage->limits(AgentKind::claude).source, std::optional<std::string>("Claude Code"));
    const AgentDate goodDate = now;

    // Not due yet: nothing runs. Then a failure never replaces the good reading.
    now += 30;
    usage->checkLimitsIfDue();
    EXPECT_EQ(fake.claudeRuns.load(), 1);
    now += 31;
    fake.claude = outcome(Status::signedOut);
    usage->checkLimitsIfDue();
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.claudeRuns.load(), 2);
    EXPECT_EQ(fake.codexRuns.load(), 1);
    ASSERT_TRUE(usage->claudeCheck());
    EXPECT_EQ(usage->claudeCheck()->status, Status::ok);
    EXPECT_EQ(usage->claudeCheckDate(), std::optional<AgentDate>(goodDate));
    EXPECT_EQ(usage->nextCheck(AgentKind::claude), std::optional<AgentDate>(now + 1800));

    // A new claim brings forward Codex, which only waits after a good reading,
    // but not Claude, which backs off; the same claim again does nothing.
    usage->claim(QStringLiteral("settings"));
    EXPECT_EQ(usage->nextCheck(AgentKind::claude), std::optional<AgentDate>(now + 1800));
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.codexRuns.load(), 2);
    EXPECT_EQ(fake.claudeRuns.load(), 2);
    usage->claim(QStringLiteral("settings"));
    EXPECT_TRUE(usage->checking().empty());

    // Without claims and without recent Claude activity nothing is probed, however late.
    usage->release(QStringLiteral("settings"));
    usage->release(QStringLiteral("window"));
    EXPECT_FALSE(usage->hasLimitTimer());
    now += 4000;
    usage->checkLimitsIfDue();
    EXPECT_EQ(fake.claudeRuns + fake.codexRuns, 4);
    usage->claim(QStringLiteral("island"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.claudeRuns.load(), 3);
    EXPECT_EQ(fake.codexRuns.load(), 3);

    // Refresh forgets the due times and asks both at once.
    usage->refreshLimits();
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.claudeRuns.load(), 4);
    EXPECT_EQ(fake.codexRuns.load(), 4);

    // Checks off: the timer goes and nothing is probed.
    settings->checkAgentLimits.set(false);
    usage->settingsChanged();
    EXPECT_FALSE(usage->hasLimitTimer());
    usage->refreshLimits();
    EXPECT_TRUE(usage->checking().empty());
    EXPECT_EQ(fake.claudeRuns.load(), 4);
}

TEST_F(AgentUsageTest, LimitMergeFollowsTheNewestSource) {
    ASSERT_TRUE(startAndWait());
    // Claude: a failed check with a cached account, one window running, one reset.
    AgentLimitProbe::ClaudeAccount account;
    account.plan = "Max";
    account.fetchedAt = now - 100;
    account.cached = {LimitWindow{"five_hour", "5-hour", 30, now + 3600, 300},
                      LimitWindow{"seven_day", "Weekly", 50, now - 1, 10080}};
    fake.account = account;
    fake.claude = outcome(Status::unreachable);
    fake.codex = outcome(Status::ok, 40, now + 3600);
    usage->claim(QStringLiteral("window"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return usage->claudeCached().has_value(); }, 20000));
    AgentLimits claude = usage->limits(AgentKind::claude);
    EXPECT_EQ(claude.status, Status::ok);
    EXPECT_EQ(claude.windows.size(), 2u);
    EXPECT_EQ(claude.plan, std::optional<std::string>("Max"));
    EXPECT_EQ(claude.source, std::optional<std::string>("Claude Code's last check"));

    // A Codex reading in its logs of the same time as the check: the check wins;
    // a newer one takes over, its plan shown capitalised.
    AgentSnapshot snap = usage->snapshot();
    AgentLimitReading logged{AgentKind::codex,
                             *usage->codexCheckDate(),
                             {LimitWindow{"session", "5-hour", 70, now + 60, 300}},
                             "pro lite"};
    snap.loggedLimits[AgentKind::codex] = logged;
    usage->receive(snap, {});
    EXPECT_EQ(usage->limits(AgentKind::codex).source, std::optional<std::string>("Codex"));
    logged.date += 1;
    snap.loggedLimits[AgentKind::codex] = logged;
    usage->receive(snap, {});
    const AgentLimits codex = usage->limits(AgentKind::codex);
    EXPECT_EQ(codex.source, std::optional<std::string>("Codex logs"));
    EXPECT_EQ(codex.plan, std::optional<std::string>("Pro Lite"));
    EXPECT_EQ(codex.windows[0].usedPercent, 70);
    EXPECT_EQ(usage->limits(AgentKind::opencode).status, Status::unavailable);

    // Stopping drops the readings but keeps the schedule.
    const auto next = usage->nextCheck(AgentKind::codex);
    usage->setEnabled(false);
    EXPECT_FALSE(usage->claudeCheck());
    EXPECT_FALSE(usage->claudeCached());
    EXPECT_EQ(usage->limits(AgentKind::claude).status, Status::unavailable);
    EXPECT_EQ(usage->nextCheck(AgentKind::codex), next);
}

TEST_F(AgentUsageTest, LimitNoticesWarnOnceAndRenew) {
    ASSERT_TRUE(startAndWait());
    usage->claim(QStringLiteral("window"));
    ASSERT_TRUE(settled());
    notifications->posted.clear();
    // Threshold 80, one Codex window read in turn.
    struct Step {
        double percent;
        const char* title;  // the notice posted, or none
    };
    const Step steps[] = {
        {79, nullptr},
        {81, "Codex is at 81% of its weekly limit"},
        {85, nullptr},
        {55, "Codex limit renewed"},
        {81, "Codex is at 81% of its weekly limit"},
        {70, nullptr},
    };
    for (const Step& s : steps) {
        fake.codex = outcome(Status::ok, s.percent, now + 86400);
        usage->refreshLimits();
        ASSERT_TRUE(settled());
        if (s.title) {
            ASSERT_EQ(notifications->posted.size(), 1) << s.percent;
            EXPECT_EQ(notifications->posted[0].title, QString::fromUtf8(s.title));
            EXPECT_TRUE(notifications->posted[0].identifier.startsWith(QStringLiteral("quillmar.agents.")));
        } else {
            EXPECT_TRUE(notifications->posted.isEmpty()) << s.percent;
        }
        notifications->posted.clear();
    }
    // The warned window's reset passes: one renewal notice.
    now += 86400;
    usage->evaluateLimitNotices();
    ASSERT_EQ(notifications->posted.size(), 1);
    EXPECT_EQ(notifications->posted[0].body, QStringLiteral("Your weekly limit started over."));
}

TEST_F(AgentUsageTest, SleepingScreensPauseTheEngine) {
    ASSERT_TRUE(startAndWait());
    auto watches = [&] {
        size_t n = 0;
        usage->engine().sync([&] { n = usage->engine().watchCount(); });
        return n;
    };
    ASSERT_GT(watches(), 0u);
    for (auto [dark, back] :
         {std::pair{&Platform::Workspace::screensDidSleep, &Platform::Workspace::screensDidWake},
          std::pair{&Platform::Workspace::sessionDidResignActive,
                    &Platform::Workspace::sessionDidBecomeActive}}) {
        Q_EMIT(workspace.get()->*dark)();
        EXPECT_EQ(watches(), 0u);
        EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/usage.bin")));
        Q_EMIT(workspace.get()->*back)();
        EXPECT_GT(watches(), 0u);
    }
    // Once off, the notices no longer reach the engine.
    usage->setEnabled(false);
    Q_EMIT workspace->screensDidWake();
    EXPECT_EQ(watches(), 0u);
}

TEST_F(AgentUsageTest, PanelActionSubtitleFollowsTodaysRequests) {
    EXPECT_EQ(ToolsModule::agentsSubtitle(*usage), QStringLiteral("Limits and live work"));
    ASSERT_TRUE(startAndWait());
    AgentSnapshot snap = usage->snapshot();
    UsageRow row;
    row.day = AgentPeriods::start(AgentPeriod::today, now);
    row.totals.requests = 1;
    row.totals.tokens.input = 999;
    snap.rows = {row};
    usage->receive(snap, {});
    EXPECT_EQ(ToolsModule::agentsSubtitle(*usage), QStringLiteral("999 tokens today"));
    snap.rows[0].totals.tokens.output = 501;
    usage->receive(snap, {});
    EXPECT_EQ(ToolsModule::agentsSubtitle(*usage), QStringLiteral("1.5K tokens today"));
    snap.rows[0].day -= 86400;
    usage->receive(snap, {});
    EXPECT_EQ(ToolsModule::agentsSubtitle(*usage), QStringLiteral("Limits and live work"));
}

TEST(IslandAgents, RingsTakeTwoRunningWindowsPerAgent) {
    const AgentDate now = 1.8e9;
    auto window = [&](const char* id, double percent, std::optional<AgentDate> resets) {
        return LimitWindow{id, id, percent, resets, 300};
    };
    std::map<AgentKind, AgentLimits> limits;
    limits[AgentKind::claude].windows = {window("a", 10, now - 1), window("b", 20, std::nullopt),
                                         window("c", 30, now + 60), window("d", 40, now + 60)};
    limits[AgentKind::codex].windows = {window("e", 50, now + 60), window("f", 60, now + 60)};
    const auto lookup = [&](AgentKind k) { return limits[k]; };
    const auto ids = [](const std::vector<IslandAgents::Ring>& rings) {
        std::vector<std::string> out;
        for (const auto& r : rings) out.push_back(r.window ? r.window->id : AgentKinds::rawValue(r.agent));
        return out;
    };
    const std::vector<AgentKind> all{AgentKind::claude, AgentKind::codex, AgentKind::opencode,
                                     AgentKind::copilot};
    EXPECT_EQ(ids(IslandAgents::rings(all, lookup, now)), (std::vector<std::string>{"b", "c", "e", "f"}));
    // Every Claude window past its reset: its placeholder takes the place.
    limits[AgentKind::claude].windows = {window("a", 10, now)};
    const auto rings = IslandAgents::rings(all, lookup, now);
    EXPECT_EQ(ids(rings), (std::vector<std::string>{"claude", "e", "f"}));
    EXPECT_TRUE(rings[0].centerIsSymbol);
    EXPECT_EQ(rings[0].center, QStringLiteral("asterisk"));
    EXPECT_EQ(rings[0].detail, QStringLiteral("No limits yet"));
    EXPECT_EQ(rings[1].title, QStringLiteral("Codex \u00b7 e"));
    EXPECT_EQ(rings[1].detail, QStringLiteral("in 1 min"));
    EXPECT_TRUE(IslandAgents::rings({AgentKind::opencode, AgentKind::copilot}, lookup, now).empty());
}

TEST(IslandAgents, RingTintAndFill) {
    struct Case {
        double percent;
        IslandAgents::Tint tint;
        double progress;
    };
    const Case cases[] = {{74.9, IslandAgents::Tint::accent, 0.749}, {75, IslandAgents::Tint::orange, 0.75},
                          {89.9, IslandAgents::Tint::orange, 0.899}, {90, IslandAgents::Tint::red, 0.9},
                          {150, IslandAgents::Tint::red, 1},         {-5, IslandAgents::Tint::accent, 0}};
    for (const Case& c : cases) {
        const auto r =
            IslandAgents::ring(AgentKind::codex, LimitWindow{"w", "W", c.percent, std::nullopt, 300}, 0);
        EXPECT_EQ(r.tint, c.tint) << c.percent;
        EXPECT_DOUBLE_EQ(r.progress, c.progress) << c.percent;
    }
    EXPECT_EQ(IslandAgents::tint(std::nullopt), IslandAgents::Tint::accent);
}

TEST_F(AgentUsageTest, IslandPageSumsTodayAndNamesTheWork) {
    EXPECT_TRUE(IslandAgents::make(*usage, now).empty);
    ASSERT_TRUE(startAndWait());
    AgentSnapshot snap = usage->snapshot();
    UsageRow copilot;
    copilot.agent = AgentKind::copilot;
    copilot.day = AgentPeriods::start(AgentPeriod::today, now);
    copilot.totals.requests = 2;
    copilot.totals.tokens.input = 1500;
    copilot.totals.cost = 0.5;
    UsageRow yesterday = copilot;
    yesterday.day -= 86400;
    snap.rows = {copilot, yesterday};
    LiveSession a;
    a.agent = AgentKind::codex;
    a.state = LiveSession::State::working;
    LiveSession waiting = a;
    waiting.state = LiveSession::State::waiting;
    snap.live = {waiting, a};
    usage->receive(snap, {});
    IslandAgents::Page page = IslandAgents::make(*usage, now);
    ASSERT_FALSE(page.empty);
    EXPECT_EQ(page.todayTokens, QStringLiteral("1.5K"));
    EXPECT_EQ(page.today.requests, 2);
    EXPECT_EQ(page.liveTitle, QStringLiteral("Codex"));
    EXPECT_TRUE(page.othersText.isEmpty());
    EXPECT_FALSE(page.elapsedText);
    EXPECT_EQ(page.rings.size(), 2u);  // placeholders for Claude Code and Codex, none for Copilot

    a.project = "quillmar";
    a.turnStarted = now - 125;
    snap.live = {a, a, a};
    usage->receive(snap, {});
    page = IslandAgents::make(*usage, now);
    EXPECT_EQ(page.liveTitle, QStringLiteral("quillmar"));
    EXPECT_EQ(page.othersText, QStringLiteral("+2"));
    EXPECT_EQ(page.elapsedText, std::optional<QString>(QStringLiteral("Codex working for 2m 5s")));

    IslandAgents::appeared(*usage);
    EXPECT_TRUE(usage->isClaimed(QStringLiteral("island")));
    IslandAgents::disappeared(*usage);
    EXPECT_FALSE(usage->isClaimed(QStringLiteral("island")));
    std::vector<std::string> order;
    IslandAgents::open([&] { order.push_back("dismiss"); });
    EXPECT_EQ(order, std::vector<std::string>{"dismiss"});
}

// The page claims fresh limits only while on screen, and only the elapsed line of
// running work ticks, only while shown.
TEST_F(AgentUsageTest, IslandPageClaimsWhileShownAndTicksOnlyForRunningWork) {
    std::vector<std::string> order;
    IslandAgentsPage page(*usage, [&] { order.push_back("dismiss"); });
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(460, 150);
    EXPECT_TRUE(page.page().empty);
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("islandAgentsEmpty"))->isHidden());

    ASSERT_TRUE(startAndWait());
    AgentSnapshot snap = usage->snapshot();
    UsageRow row;
    row.agent = AgentKind::claude;
    row.day = AgentPeriods::start(AgentPeriod::today, now);
    row.totals.tokens.input = 1200000;
    row.totals.cost = 3.5;
    snap.rows = {row};
    LiveSession work;
    work.agent = AgentKind::claude;
    work.state = LiveSession::State::working;
    work.project = "quillmar";
    work.turnStarted = now - 65;
    snap.live = {work, work};
    usage->receive(snap, {});
    const auto label = [&](const char* name) { return page.findChild<QLabel*>(QLatin1String(name))->text(); };
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("islandAgentsEmpty"))->isHidden());
    EXPECT_EQ(label("islandAgentsTokens"), QStringLiteral("1.2M"));
    EXPECT_EQ(label("islandAgentsValue"), AgentFormat::money(3.5) + QStringLiteral(" API value"));
    EXPECT_EQ(label("islandAgentsOthers"), QStringLiteral("+1"));
    EXPECT_FALSE(page.isTicking());
    EXPECT_FALSE(usage->isClaimed(QStringLiteral("island")));

    page.show();
    EXPECT_TRUE(usage->isClaimed(QStringLiteral("island")));
    ASSERT_TRUE(page.isTicking());
    const QString before = label("islandAgentsElapsed");
    EXPECT_EQ(before, QStringLiteral("Claude working for 1m 5s"));
    now += 60;
    EXPECT_TRUE(waitUntil([&] { return label("islandAgentsElapsed") != before; }, 3000));
    EXPECT_EQ(label("islandAgentsElapsed"), QStringLiteral("Claude working for 2m 5s"));
    test::renderIslandPage(page, QStringLiteral("agents"));

    QTest::mouseClick(page.findChild<QWidget*>(QStringLiteral("islandAgentsOpen")), Qt::LeftButton);
    EXPECT_EQ(order, std::vector<std::string>{"dismiss"});

    snap.live[0].state = snap.live[1].state = LiveSession::State::waiting;
    usage->receive(snap, {});
    EXPECT_FALSE(page.isTicking());
    EXPECT_EQ(label("islandAgentsLive"), QStringLiteral("Nothing running"));
    page.hide();
    EXPECT_FALSE(usage->isClaimed(QStringLiteral("island")));
}
