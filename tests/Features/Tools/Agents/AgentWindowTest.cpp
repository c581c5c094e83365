#include "Features/Tools/Agents/AgentModel.h"
#include "Features/Tools/Agents/AgentSettingsView.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"
#include "Features/Tools/ToolsSettings.h"

#include "Core/DefaultsStore.h"
#include "Design/RowLabel.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "support/QuillmarTest.h"

#include <QAbstractButton>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>
#include <map>

#include <fstream>

using namespace quillmar;
using namespace quillmar::test;

namespace {

std::string iso(AgentDate t) {
    return QDateTime::fromMSecsSinceEpoch(int64_t(t * 1000), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

void write(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

/// A home folder with a week of Claude Code, Codex and Copilot logs, two
/// sessions working now and Codex plan windows.
void writeFixtureTree(const QString& home, AgentDate now) {
    const char* models[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-6", "claude-haiku-4-5"};
    const char* projects[] = {"quillmar", "website", "notes-cli", "infra"};
    int seq = 0;
    for (int day = 6; day >= 0; --day) {
        for (int p = 0; p < 4; ++p) {
            std::string log;
            const std::string session = "sess-" + std::to_string(day) + "-" + std::to_string(p);
            for (int i = 0; i < 6 + day % 3 + p; ++i) {
                const AgentDate t = now - day * 86400.0 - 3600.0 * (p + 1) - i * 120.0;
                const std::string n = std::to_string(++seq);
                log += R"({"type":"user","timestamp":")" + iso(t - 30) + R"(","sessionId":")" + session +
                       R"(","cwd":"/home/u/src/)" + projects[p] +
                       R"(","message":{"role":"user","content":"go"}})"
                       "\n";
                log += R"({"type":"assistant","timestamp":")" + iso(t) + R"(","sessionId":")" + session +
                       R"(","cwd":"/home/u/src/)" + projects[p] + R"(","requestId":"r)" + n +
                       R"(","message":{"id":"m)" + n + R"(","model":")" + models[(i + p) % 3] +
                       R"(","stop_reason":"end_turn","usage":{"input_tokens":)" +
                       std::to_string(1200 + 300 * i) + R"(,"output_tokens":)" +
                       std::to_string(900 + 40 * p) + R"(,"cache_read_input_tokens":)" +
                       std::to_string(42000 + 5000 * day) +
                       R"(,"cache_creation_input_tokens":3000}}})"
                       "\n";
            }
            write(home + "/.claude/projects/-home-u-src-" + projects[p] + "/" +
                      QString::fromStdString(session) + ".jsonl",
                  log);
        }
    }
    // Working now: a turn started four minutes ago.
    write(
        home + "/.claude/projects/-home-u-src-quillmar/live.jsonl",
        R"({"type":"user","timestamp":")" + iso(now - 240) +
            R"(","sessionId":"live-1","cwd":"/home/u/src/quillmar","message":{"role":"user","content":"refactor"}})"
            "\n" +
            R"({"type":"assistant","timestamp":")" + iso(now - 20) +
            R"(","sessionId":"live-1","cwd":"/home/u/src/quillmar","requestId":"rl","message":{"id":"ml","model":"claude-opus-4-6","stop_reason":"tool_use","usage":{"input_tokens":5200,"output_tokens":2100,"cache_read_input_tokens":88000}}})"
            "\n");
    // Codex: a session with running totals, plan windows and a turn in progress.
    std::string codex =
        R"({"timestamp":")" + iso(now - 3000) +
        R"(","type":"session_meta","payload":{"id":"cx-1","cwd":"/home/u/src/website"}})"
        "\n" +
        R"({"timestamp":")" + iso(now - 3000) +
        R"(","type":"turn_context","payload":{"model":"gpt-5.1-codex","cwd":"/home/u/src/website"}})"
        "\n";
    int64_t total = 0;
    for (int i = 0; i < 12; ++i) {
        total += 24000;
        codex +=
            R"({"timestamp":")" + iso(now - 2900 + i * 200) +
            R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":)" +
            std::to_string(total) +
            R"(},"last_token_usage":{"input_tokens":24000,"cached_input_tokens":16000,"output_tokens":1800}},"rate_limits":{"plan_type":"plus","primary":{"used_percent":)" +
            std::to_string(30 + 3 * i) + R"(,"window_minutes":300,"resets_at":)" +
            std::to_string(int64_t(now) + 7200) +
            R"(},"secondary":{"used_percent":18,"window_minutes":10080,"resets_at":)" +
            std::to_string(int64_t(now) + 4 * 86400) + "}}}}\n";
    }
    codex += R"({"timestamp":")" + iso(now - 90) +
             R"(","type":"event_msg","payload":{"type":"task_started"}})"
             "\n";
    write(home + "/.codex/sessions/2026/12/17/rollout-cx-1.jsonl", codex);
    write(
        home + "/.copilot/session-state/cp-1/events.jsonl",
        R"({"type":"session.start","timestamp":")" + iso(now - 86400 * 2) +
            R"(","id":"a","data":{"sessionId":"cp-1","selectedModel":"gpt-5","context":{"cwd":"/home/u/src/infra"}}})"
            "\n" +
            R"({"type":"session.shutdown","timestamp":")" + iso(now - 86400 * 2 + 600) +
            R"(","id":"b","data":{"modelMetrics":{"gpt-5":{"usage":{"inputTokens":64000,"outputTokens":5200}}}}})"
            "\n");
}

class AgentWindowTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        home = dir.path() + QStringLiteral("/home");
        // The shared settings, as the window and the settings page use them.
        settings = &ToolsSettings::shared();
        usage = std::make_unique<AgentUsage>(nullptr, home, dir.path() + QStringLiteral("/usage.bin"));
    }
    void TearDown() override {
        usage.reset();
        Theme::setDarkOverride(std::nullopt);
        QuillmarTest::TearDown();
    }
    bool startAndWait() {
        usage->setEnabled(true);
        return waitUntil([&] { return !usage->snapshot().rows.empty() && !usage->snapshot().isScanning; },
                         20000);
    }

    QTemporaryDir dir;
    QString home;
    ToolsSettings* settings = nullptr;
    std::unique_ptr<AgentUsage> usage;
};

}  // namespace

TEST_F(AgentWindowTest, ShowsTheFixtureTreeInBothAppearances) {
    const AgentDate now = agentNow();
    writeFixtureTree(home, now);
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(usage->visibleAgents(), (std::vector{AgentKind::claude, AgentKind::codex, AgentKind::copilot}));
    for (bool dark : {false, true}) {
        QWidget frame;
        paintAsPanel(frame, dark);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new AgentUsageView(*usage, *settings);
        layout->addWidget(view);
        frame.resize(1000, 1500);
        frame.show();
        // The rebuilds that the service's announcements start settle before looking.
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view->findChild<QWidget*>(QStringLiteral("agentRow.codex")) &&
                   view->findChild<QWidget*>(QStringLiteral("dayChart")) &&
                   view->findChildren<QWidget*>(QStringLiteral("liveRow")).size() == 2;
        }));
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("agentRow.codex")));
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("dayChart")));
        EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("liveRow")).size(), 2);
        const QString name = QStringLiteral("/agents-window-%1.png").arg(dark ? u"dark" : u"light");
        EXPECT_TRUE(frame.grab().save(outputDirectory() + name));
        view->select(AgentKind::codex);
        QCoreApplication::processEvents();
        // The replaced rows are deleted later; let that happen before looking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("limitRow.codex")));
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("limitRow.claude")));
        frame.grab().save(outputDirectory() +
                          QStringLiteral("/agents-window-codex-%1.png").arg(dark ? u"dark" : u"light"));
    }
}

TEST_F(AgentWindowTest, ReportsLimitsAndHiddenAgents) {
    const AgentDate now = agentNow();
    writeFixtureTree(home, now);
    ASSERT_TRUE(startAndWait());
    const AgentLimits codex = usage->limits(AgentKind::codex);
    EXPECT_EQ(codex.status, AgentLimits::Status::ok);
    EXPECT_EQ(codex.source, std::optional<std::string>("Codex logs"));
    EXPECT_EQ(codex.plan, std::optional<std::string>("Plus"));
    ASSERT_EQ(codex.windows.size(), 2u);
    EXPECT_EQ(codex.windows[0].usedPercent, 63);
    EXPECT_EQ(usage->limits(AgentKind::copilot).status, AgentLimits::Status::unavailable);
    // Cached per period and agent, rebuilt after a change.
    const UsageReport& week = usage->report(AgentPeriod::week, std::nullopt);
    EXPECT_GT(week.totals.requests, 0);
    EXPECT_EQ(&week, &usage->report(AgentPeriod::week, std::nullopt));
    settings->setTracked(QStringLiteral("claude"), false);
    usage->settingsChanged();
    EXPECT_EQ(usage->visibleAgents(), (std::vector{AgentKind::codex, AgentKind::copilot}));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& r : usage->snapshot().rows)
            if (r.agent == AgentKind::claude) return false;
        return true;
    }));
}

TEST(AgentViewText, LiveTextPaceAndColours) {
    AgentSnapshot s;
    EXPECT_EQ(AgentViewText::liveText(s, std::nullopt), QStringLiteral("Nothing running right now"));
    s.isScanning = true;
    EXPECT_EQ(AgentViewText::liveText(s, std::nullopt), QStringLiteral("Reading logs…"));
    LiveSession working;
    working.state = LiveSession::State::working;
    s.live = {working};
    EXPECT_EQ(AgentViewText::liveText(s, std::nullopt), QStringLiteral("1 session working"));
    s.live.push_back(working);
    s.burn[AgentKind::claude] = 12500;
    EXPECT_EQ(AgentViewText::liveText(s, std::nullopt),
              QStringLiteral("2 sessions working · 12.5K tokens an hour"));
    EXPECT_EQ(AgentViewText::liveText(s, AgentKind::codex), QStringLiteral("Reading logs…"));

    const AgentDate now = 1e9;
    LimitWindow w{"session", "5-hour", 70, now + 9000, 300};
    EXPECT_EQ(AgentViewText::paceText(w, now), QStringLiteral("Ahead of pace"));
    w.usedPercent = 55;
    EXPECT_EQ(AgentViewText::paceText(w, now), QStringLiteral("On pace"));
    w.usedPercent = 30;
    EXPECT_EQ(AgentViewText::paceText(w, now), QStringLiteral("Room to spare"));
    w.resetsAt = now + 18000 * 0.95;  // exactly 5 % elapsed: too early to judge
    EXPECT_EQ(AgentViewText::paceText(w, now), QString());
    w.resetsAt.reset();
    EXPECT_EQ(AgentViewText::paceText(w, now), QString());

    const QStringList series{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                             QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"),
                             QStringLiteral("G"), QStringLiteral("H"), QStringLiteral("I")};
    EXPECT_EQ(AgentViewText::seriesColor(QStringLiteral("Codex"), series).alphaF(),
              AgentViewText::inkShade(1).alphaF());
    EXPECT_EQ(AgentViewText::seriesColor(QStringLiteral("absent"), series).alphaF(), 1.0f);
    EXPECT_EQ(AgentViewText::seriesColor(QStringLiteral("I"), series).alphaF(),
              AgentViewText::inkShade(7).alphaF());

    AgentLimits limits;
    EXPECT_EQ(AgentViewText::limitStatus(limits, true), QStringLiteral("No limits reported yet"));
    EXPECT_EQ(AgentViewText::limitStatus(limits, false),
              QStringLiteral("Turn on limit checks in Settings to see them"));
    limits.status = AgentLimits::Status::signedOut;
    EXPECT_EQ(AgentViewText::limitStatus(limits, true),
              QStringLiteral("Signed out. Sign in with the agent's own tool."));

    LiveSession waiting;
    waiting.agent = AgentKind::codex;
    waiting.state = LiveSession::State::waiting;
    waiting.lastActivity = now - 125;
    EXPECT_EQ(AgentViewText::sessionSubtitle(waiting, now), QStringLiteral("Codex · quiet for 2m 5s"));
}

TEST_F(AgentWindowTest, NoticesFinishedTurnsAndLimitWarnings) {
    FinishedTurn turn{AgentKind::codex, "", "gpt-5", 59, 0, 0.004, true};
    EXPECT_FALSE(usage->turnNotice(turn));  // under the default 60 s
    turn.duration = 60;
    const auto notice = usage->turnNotice(turn);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first, QStringLiteral("Codex finished"));
    EXPECT_FALSE(notice->second.contains(QStringLiteral("about")));
    settings->agentNotifyAfter.set(-1);
    EXPECT_FALSE(usage->turnNotice(turn));
}

TEST_F(AgentWindowTest, SettingsPageWorksOnTheStoredToolsKeys) {
    // Preferences stored earlier under these keys are what the service and page read.
    defaults().set(QStringLiteral("tools.agents.hidden"), QStringList{QStringLiteral("codex")});
    defaults().set(QStringLiteral("tools.agents.limitWarning"), 90);
    ToolsSettings fresh(defaults());
    EXPECT_EQ(AgentUsage(&fresh, home).trackedAgents(),
              (AgentSet{AgentKind::claude, AgentKind::opencode, AgentKind::copilot}));
    EXPECT_EQ(fresh.agentLimitWarning.get(), 90);
    settings->hiddenAgents.reload();
    writeFixtureTree(home, agentNow());
    ASSERT_TRUE(startAndWait());
    for (bool dark : {false, true}) {
        QWidget frame;
        paintAsPanel(frame, dark);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new AgentSettingsView(*usage);
        layout->addWidget(page);
        frame.resize(620, 1100);
        frame.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(usage->isClaimed(QStringLiteral("settings")));
        auto* codex = page->findChild<QAbstractButton*>(QStringLiteral("track.codex"));
        ASSERT_TRUE(codex);
        EXPECT_FALSE(codex->isChecked());
        EXPECT_TRUE(frame.grab().save(
            outputDirectory() + QStringLiteral("/agents-settings-%1.png").arg(dark ? u"dark" : u"light")));
        frame.hide();
        EXPECT_FALSE(usage->isClaimed(QStringLiteral("settings")));
    }
    AgentSettingsView page(*usage);
    page.findChild<QAbstractButton*>(QStringLiteral("track.codex"))->click();
    page.findChild<QAbstractButton*>(QStringLiteral("track.copilot"))->click();
    EXPECT_EQ(defaults().object(QStringLiteral("tools.agents.hidden")).toStringList(),
              QStringList{QStringLiteral("copilot")});
    EXPECT_EQ(usage->visibleAgents(), (std::vector{AgentKind::claude, AgentKind::codex}));
}

namespace {

// The labels of a chart's axis in one direction, by their place on it.
std::vector<std::pair<double, QString>> axisLabels(QWidget* view, const char* chart,
                                                   Qt::Orientation direction) {
    std::vector<std::pair<double, QString>> out;
    auto* chartView = view->findChild<QChartView*>(QString::fromLatin1(chart));
    if (!chartView) return out;
    for (QAbstractAxis* axis : chartView->chart()->axes(direction))
        if (auto* categories = qobject_cast<QCategoryAxis*>(axis))
            for (const QString& label : categories->categoriesLabels())
                out.emplace_back(categories->endValue(label), label);
    return out;
}

}  // namespace

// A running session's texts move each second in the rows already there; what the
// sections show is built again only when it changed, and the reading place stays.
TEST_F(AgentWindowTest, UpdatesInPlaceAndLabelsItsCharts) {
    const AgentDate now = agentNow();
    writeFixtureTree(home, now);
    settings->agentPeriodRaw.set(QStringLiteral("week"));
    ASSERT_TRUE(startAndWait());
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new AgentUsageView(*usage, *settings);
    layout->addWidget(view);
    frame.resize(1000, 700);
    frame.show();
    ASSERT_TRUE(
        waitUntil([&] { return view->findChildren<RowLabel*>(QStringLiteral("liveRow")).size() == 2; }));
    const auto rows = view->findChildren<RowLabel*>(QStringLiteral("liveRow"));
    QWidget* codexRow = view->findChild<QWidget*>(QStringLiteral("agentRow.codex"));
    const QString subtitle = rows[0]->subtitleLabel()->text();
    const int builds = view->sectionBuilds();

    view->refresh();  // nothing new: nothing built
    EXPECT_EQ(view->sectionBuilds(), builds);
    ASSERT_TRUE(waitUntil([&] { return rows[0]->subtitleLabel()->text() != subtitle; }, 4000))
        << "the elapsed time did not move";
    EXPECT_EQ(view->sectionBuilds(), builds);
    EXPECT_EQ(view->findChildren<RowLabel*>(QStringLiteral("liveRow")), rows);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("agentRow.codex")), codexRow);

    // Every day of the week labelled with its date; values through the token texts.
    const auto days = axisLabels(view, "dayChart", Qt::Horizontal);
    ASSERT_GE(days.size(), 7u);
    for (size_t i = 0; i < days.size(); ++i)
        EXPECT_EQ(days[i].first, double(i)) << days[i].second.toStdString();
    EXPECT_EQ(days.back().second, QLocale().toString(QDate::currentDate(), QStringLiteral("d MMM")));
    const auto hours = axisLabels(view, "hourChart", Qt::Horizontal);
    ASSERT_EQ(hours.size(), 8u);
    for (size_t i = 0; i < hours.size(); ++i) {
        EXPECT_EQ(hours[i].first, 3.0 * double(i));
        EXPECT_EQ(hours[i].second, AgentViewText::hourLabel(3 * int(i)));
    }
    for (const char* chart : {"dayChart", "hourChart"}) {
        const auto values = axisLabels(view, chart, Qt::Vertical);
        ASSERT_GE(values.size(), 2u) << chart;
        QStringList seen;
        for (const auto& [value, label] : values) {
            EXPECT_EQ(label, AgentFormat::tokens(int64_t(value))) << chart;
            EXPECT_FALSE(seen.contains(label)) << chart << " repeats " << label.toStdString();
            seen << label;
        }
    }
    view->setMetric(AgentUsageView::ChartMetric::value);
    for (const auto& [value, label] : axisLabels(view, "dayChart", Qt::Vertical))
        EXPECT_EQ(label, AgentFormat::money(value));

    // A period change keeps the reading place; a month labels every fifth day.
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("agentSections"));
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 150);
    scroll->verticalScrollBar()->setValue(150);
    settings->agentPeriodRaw.set(QStringLiteral("month"));
    ASSERT_TRUE(waitUntil([&] { return axisLabels(view, "dayChart", Qt::Horizontal).size() < days.size(); }));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 150);
    for (const auto& [at, label] : axisLabels(view, "dayChart", Qt::Horizontal)) EXPECT_EQ(int(at) % 5, 0);
    EXPECT_EQ(view->findChildren<RowLabel*>(QStringLiteral("liveRow")), rows);

    // New usage in the running session: the figures move, its row stays.
    const int before = view->sectionBuilds();
    write(
        home + "/.claude/projects/-home-u-src-quillmar/more.jsonl",
        R"({"type":"assistant","timestamp":")" + iso(agentNow() - 2) +
            R"(","sessionId":"live-1","cwd":"/home/u/src/quillmar","requestId":"rm","message":{"id":"mm","model":"claude-opus-4-6","stop_reason":"tool_use","usage":{"input_tokens":777}}})"
            "\n");
    ASSERT_TRUE(waitUntil([&] { return view->sectionBuilds() > before; }));
    EXPECT_EQ(view->findChildren<RowLabel*>(QStringLiteral("liveRow")), rows);
    settings->agentPeriodRaw.set(QStringLiteral("week"));
}

// Each assistant is told apart by its own mark, also where only the mark shows.
TEST(AgentKindsLook, EveryAssistantHasAMarkOfItsOwn) {
    std::map<char32_t, AgentKind> seen;
    for (AgentKind kind : AgentKinds::all) {
        const std::optional<char32_t> glyph = Symbols::codepoint(AgentKinds::symbol(kind));
        ASSERT_TRUE(glyph) << AgentKinds::title(kind).toStdString();
        EXPECT_FALSE(seen.count(*glyph)) << AgentKinds::title(kind).toStdString() << " has the mark of "
                                         << AgentKinds::title(seen[*glyph]).toStdString();
        seen[*glyph] = kind;
    }
}
