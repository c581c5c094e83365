#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Design/TextLabel.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandOverviewSection.h"
#include "Features/Island/Sections/IslandPlayerControls.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/Timer/CountdownTimer.h"
#include "IslandTestSupport.h"
#include "Platform/Media/SimMedia.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Track = IslandNowPlaying::Track;
using Consent = IslandNowPlaying::Consent;
using Source = IslandNowPlaying::Source;

TEST(IslandScrubber, ReadsThePositionFromTheLastReading) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    auto track = [&](std::optional<double> elapsed, std::optional<double> duration, double rate = 1) {
        Track t;
        t.title = u"Song"_s;
        t.elapsed = elapsed;
        t.duration = duration;
        t.rate = rate;
        t.timestamp = now.addSecs(-10);
        return std::optional<Track>(t);
    };
    const struct {
        const char* name;
        std::optional<Track> track;
        bool playing;
        std::optional<double> drag;
        QString left, right;
        double fraction;
        bool active;
    } cases[] = {
        {"playing", track(30, 200), true, {}, u"0:40"_s, u"-2:40"_s, 0.2, true},
        {"paused", track(30, 200), false, {}, u"0:30"_s, u"-2:50"_s, 0.15, true},
        {"rate 0", track(30, 200, 0), true, {}, u"0:30"_s, u"-2:50"_s, 0.15, true},
        {"past the end", track(250, 200), true, {}, u"3:20"_s, u"-0:00"_s, 1, true},
        {"no duration", track(30, {}), true, {}, u"0:40"_s, QString(), 0, false},
        {"no elapsed", track({}, 200), true, {}, u"\u2013:\u2013\u2013"_s, u"-3:20"_s, 0, false},
        {"no track", std::nullopt, false, {}, u"\u2013:\u2013\u2013"_s, QString(), 0, false},
        {"dragging", track(30, 200), true, 0.5, u"1:40"_s, u"-1:40"_s, 0.5, true},
    };
    for (const auto& c : cases) {
        const auto r = IslandScrubber::read(c.track, c.playing, now, c.drag);
        EXPECT_EQ(r.left, c.left) << c.name;
        EXPECT_EQ(r.right, c.right) << c.name;
        EXPECT_DOUBLE_EQ(r.fraction, c.fraction) << c.name;
        EXPECT_EQ(r.active, c.active) << c.name;
    }
    const std::tuple<double, double, double> pointer[] = {
        {50, 200, 0.25}, {-5, 200, 0}, {260, 200, 1}, {0.4, 1, 0.4}, {3, 0.5, 1}};
    for (const auto& [x, width, fraction] : pointer)
        EXPECT_DOUBLE_EQ(IslandScrubber::fractionAt(x, width), fraction) << x << " in " << width;
}

TEST(IslandConsentRow, NamesThePlayerAndWhereToAllowIt) {
    EXPECT_EQ(IslandConsentRow::text(Source::of(Media::Player::spotify), Consent::denied),
              u"Allow Quillmar to control Spotify in Automation settings"_s);
    EXPECT_EQ(IslandConsentRow::text(Source::of(Media::Player::music), Consent::needed),
              u"Allow Quillmar to control Music for artwork and buttons"_s);
    EXPECT_EQ(IslandConsentRow::text(Source::system(), Consent::unknown),
              u"Allow Quillmar to control the player for artwork and buttons"_s);
}

TEST(IslandOverview, EventTimeStartsWithACapital) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    IslandCalendar::Event event;
    event.start = now.addSecs(12 * 60);
    event.end = now.addSecs(60 * 60);
    EXPECT_EQ(IslandOverviewSection::eventTime(event, now), u"In 12 min"_s);
    event.start = now.addSecs(-60);
    EXPECT_EQ(IslandOverviewSection::eventTime(event, now), u"Now"_s);
    event.start = now.toLocalTime().date().addDays(1).startOfDay().addSecs(9 * 3600);
    event.end = event.start.addSecs(3600);
    EXPECT_TRUE(IslandOverviewSection::eventTime(event, now).startsWith(u"Tomorrow at "_s));
    EXPECT_FALSE(IslandOverviewSection::dateText(QDate(2024, 3, 5)).contains(u"2024"_s));
}

class IslandOverviewTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        IslandHub::Context c;
        c.features = features.get();
        c.settings = &IslandSettings::shared();
        c.store = &defaults();
        c.timer = &timer;
        c.perform = [this](ShortcutAction a) { performed.push_back(a); };
        hub = std::make_unique<IslandHub>(c);
        actions.dismiss = [this] { ++dismissed; };
        actions.hold = [this](bool on) { holds.push_back(on); };
    }
    void TearDown() override {
        hub.reset();
        QuillmarTest::TearDown();
    }

    SimMediaState& sim() { return machine().media(); }

    /// Starts the now-playing service with `reading` and waits until it is published.
    void play(const std::function<void(Media::Reading&)>& edit) {
        auto& service = hub->nowPlayingService();
        const int before = service.appliedReadings();
        edit(sim().current);
        if (!service.isRunning())
            service.start();
        else
            sim().update();
        ASSERT_TRUE(test::waitUntil([&] { return service.appliedReadings() > before; }));
    }

    void setFeatures(bool on) {
        for (FeatureID id : {FeatureID::keepAwake, FeatureID::micTools, FeatureID::timer})
            features->set(id, on);
    }

    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    CountdownTimer timer;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<IslandHub> hub;
    IslandActions actions;
    std::vector<ShortcutAction> performed;
    std::vector<bool> holds;
    int dismissed = 0;
};

TEST_F(IslandOverviewTest, GlanceFollowsFeaturesAndDrivesTheTimer) {
    setFeatures(false);
    IslandOverviewSection page(*hub, actions);
    page.setAttribute(Qt::WA_DontShowOnScreen);  // sized by the test, as the island sizes it
    page.resize(640, 130);
    page.show();
    EXPECT_EQ(page.controls(), (QStringList{u"Dark mode"_s, u"Lock screen"_s}));
    EXPECT_FALSE(page.findChild<QWidget*>(u"islandGlanceTimer"_s)->isVisible());
    auto* event = page.findChild<PressableButton*>(u"islandGlanceEvent"_s);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->accessibleName(), u"Show your calendar"_s);

    setFeatures(true);
    EXPECT_EQ(page.controls(),
              (QStringList{u"Keep awake"_s, u"Dark mode"_s, u"Mute microphone"_s, u"Lock screen"_s}));
    click(page.findChild<QWidget*>(u"islandGlancePreset-25"_s));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.total(), 25 * 60);
    EXPECT_TRUE(timer.label().isEmpty());
    EXPECT_TRUE(page.findChild<QLabel*>(u"islandGlanceRemaining"_s)->isVisible());
    EXPECT_EQ(page.findChild<QLabel*>(u"islandGlanceRemaining"_s)->text(), u"25:00"_s);
    auto* pause = page.findChild<QWidget*>(u"islandGlancePause"_s);
    EXPECT_EQ(pause->toolTip(), u"Pause"_s);
    click(pause);
    EXPECT_TRUE(timer.isPaused());
    EXPECT_EQ(pause->toolTip(), u"Resume"_s);

    click(page.findChild<QWidget*>(u"islandGlanceControl-Keep awake"_s));
    EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::keepAwake});
    click(page.findChild<QWidget*>(u"islandGlanceControl-Lock screen"_s));
    EXPECT_EQ(dismissed, 1);
}

TEST_F(IslandOverviewTest, PlayerShowsTheTrackOrTheIdlePanel) {
    IslandOverviewSection page(*hub, actions);
    page.setAttribute(Qt::WA_DontShowOnScreen);  // sized by the test, as the island sizes it
    page.resize(640, 130);
    page.show();
    EXPECT_TRUE(page.findChild<QWidget*>(u"islandOverviewIdle"_s)->isVisible());
    EXPECT_EQ(page.findChild<QLabel*>(u"islandOverviewIdleDetail"_s)->text(),
              u"Play something in any app."_s);
    test::renderIslandPage(page, u"overview-idle"_s);

    play([](Media::Reading& r) {
        r = {};
        r.title = u"Blue"_s;
        r.artist = u""_s;
        r.appName = u"Rhythm"_s;
        r.playing = true;
        r.duration = 200;
        r.elapsed = 30;
        r.rate = 1;
        r.timestamp = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    });
    EXPECT_TRUE(page.findChild<QWidget*>(u"islandOverviewPlaying"_s)->isVisible());
    auto* title = page.findChild<TextLabel*>(u"islandOverviewTitle"_s);
    EXPECT_EQ(title->text(), u"Blue"_s);
    EXPECT_FALSE(title->isCut());
    EXPECT_EQ(page.findChild<TextLabel*>(u"islandOverviewSubtitle"_s)->text(), u"Rhythm"_s);
    // A title longer than the room stays on its line, cut with an ellipsis.
    play([](Media::Reading& r) { r.title = u"A Much Much Longer Song Title"_s + QString(70, u'x'); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(title->isCut());
    EXPECT_LE(title->geometry().right(), title->parentWidget()->rect().right());
    play([](Media::Reading& r) { r.title = u"Blue"_s; });
    EXPECT_EQ(page.findChild<QWidget*>(u"islandOverviewArtwork"_s)->toolTip(), u"Open Rhythm"_s);
    EXPECT_FALSE(page.findChild<QWidget*>(u"islandConsentRow"_s)->isVisible());

    // A drag holds the island, follows the pointer and seeks once, on release.
    auto* scrubber = page.findChild<IslandScrubber*>();
    ASSERT_TRUE(scrubber->isVisible());
    const int y = 6;
    QTest::mousePress(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 2, y));
    QTest::mouseMove(scrubber, QPoint(scrubber->width() / 4, y));
    ASSERT_TRUE(scrubber->dragFraction().has_value());
    EXPECT_NEAR(*scrubber->dragFraction(), 0.25, 0.01);
    EXPECT_EQ(holds, std::vector<bool>{true});
    EXPECT_TRUE(sim().commands.isEmpty());
    QTest::mouseRelease(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() + 50, y));
    EXPECT_EQ(holds, (std::vector<bool>{true, false}));
    EXPECT_FALSE(scrubber->dragFraction().has_value());
    ASSERT_EQ(sim().commands.size(), 1);
    ASSERT_TRUE(sim().commands[0].startsWith(u"seek "_s)) << sim().commands[0].toStdString();
    EXPECT_NEAR(sim().commands[0].mid(5).toDouble(), 50, 1);  // where the drag last was, not the release

    test::renderIslandPage(page, u"overview-playing"_s);
}

}  // namespace
}  // namespace quillmar
