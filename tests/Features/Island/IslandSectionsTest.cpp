#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandControlsSection.h"
#include "Features/Island/Sections/IslandDownloadsSection.h"
#include "Features/Island/Sections/IslandFileTile.h"
#include "Features/Island/Sections/IslandTimerSection.h"
#include "Features/Island/Sections/IslandTraySection.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Timer/CountdownTimer.h"
#include "IslandTestSupport.h"
#include "Platform/Audio/SimAudio.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class IslandSectionsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        timer.now = [this] { return now; };
    }

    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    static QWidget* pill(QWidget& page, const QString& title) {
        for (auto* b : page.findChildren<IslandPillButton*>())
            if (b->title() == title) return b;
        return nullptr;
    }

    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    CountdownTimer timer;
};

TEST_F(IslandSectionsTest, TimerTextsFollowTheRules) {
    const std::pair<int, QString> chips[] = {{5, u"5m"_s}, {45, u"45m"_s}, {60, u"1h"_s}, {120, u"2h"_s}};
    for (const auto& [m, text] : chips) EXPECT_EQ(IslandTimerSection::chipText(m), text) << m;
    using Tile = std::pair<QString, QString>;
    EXPECT_EQ(IslandTimerSection::tileText(25), (Tile{u"25"_s, u"min"_s}));
    EXPECT_EQ(IslandTimerSection::tileText(60), (Tile{u"1"_s, u"hour"_s}));
    EXPECT_EQ(IslandTimerSection::tileText(120), (Tile{u"2"_s, u"hours"_s}));

    timer.start(25, u"Tea"_s);
    EXPECT_EQ(IslandTimerSection::caption(timer), u"Tea"_s);
    EXPECT_EQ(IslandTimerSection::headline(timer, now),
              u"Ends at "_s + islandClockTime(now.toLocalTime().addSecs(25 * 60).time()));
    timer.pause();
    timer.add(5);  // extends while paused
    EXPECT_EQ(IslandTimerSection::caption(timer), u"Paused"_s);
    EXPECT_EQ(IslandTimerSection::headline(timer, now), u"Paused"_s);
    EXPECT_EQ(IslandTimerSection::totalLine(timer), u"30 minute timer"_s);
    timer.cancel();
    timer.start(1, QString());
    EXPECT_EQ(IslandTimerSection::caption(timer), u"Timer"_s);
}

TEST_F(IslandSectionsTest, TimerPageSwitchesFacesAndDrivesTheTimer) {
    IslandTimerSection page(timer);
    page.resize(640, 160);
    page.show();
    auto* presets = page.findChild<QWidget*>(u"islandTimerPresets"_s);
    auto* running = page.findChild<QWidget*>(u"islandTimerRunning"_s);
    EXPECT_TRUE(presets->isVisible());
    EXPECT_FALSE(running->isVisible());
    EXPECT_EQ(page.findChild<QWidget*>(u"islandTimerPreset-60"_s)->accessibleName(), u"60 minute timer"_s);
    test::renderIslandPage(page, u"timer-presets"_s);

    timer.start(10, u"Old label"_s);
    timer.cancel();
    click(page.findChild<QWidget*>(u"islandTimerPreset-25"_s));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.total(), 25 * 60);
    EXPECT_EQ(timer.label(), QString());  // starting here always clears the label
    EXPECT_TRUE(running->isVisible());
    EXPECT_FALSE(presets->isVisible());
    EXPECT_EQ(page.findChild<QLabel*>(u"islandTimerTotal"_s)->text(), u"25 minute timer"_s);
    test::renderIslandPage(page, u"timer-running"_s);

    auto* pause = page.findChild<IslandPillButton*>(u"islandTimerPause"_s);
    EXPECT_EQ(pause->title(), u"Pause"_s);
    click(pause);
    EXPECT_TRUE(timer.isPaused());
    EXPECT_EQ(pause->title(), u"Resume"_s);
    EXPECT_EQ(pause->symbolName(), u"play.fill"_s);
    EXPECT_EQ(page.findChild<QLabel*>(u"islandTimerHeadline"_s)->text(), u"Paused"_s);
    EXPECT_TRUE(running->isVisible());  // a paused countdown keeps the running face
    click(pause);
    EXPECT_TRUE(timer.isRunning());

    // A running 5-minute timer still offers the 5m chip, which restarts it.
    timer.start(5, QString());
    now = now.addSecs(90);
    timer.updateRemaining();
    click(page.findChild<QWidget*>(u"islandTimerRestart-5"_s));
    EXPECT_DOUBLE_EQ(timer.remaining(), 300);
    click(pill(page, u"+5 min"_s));
    EXPECT_DOUBLE_EQ(timer.total(), 600);
    click(pill(page, u"Cancel"_s));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(presets->isVisible());
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

class IslandControlsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        IslandHub::Context c;
        c.features = features.get();
        c.settings = &IslandSettings::shared();
        c.store = &defaults();
        c.perform = [this](ShortcutAction a) { performed.push_back(a); };
        hub = std::make_unique<IslandHub>(c);
        actions.dismiss = [this] { ++dismissed; };
    }

    void setFeatures(bool on) {
        for (FeatureID id : {FeatureID::keepAwake, FeatureID::micTools, FeatureID::screenshot})
            features->set(id, on);
    }

    void setMicrophone(std::optional<bool> muted, std::optional<float> level) {
        auto device = Platform::SimAudioDevice::make(7, u"mic"_s, u"Mic"_s, 0, 0, 2, false, std::nullopt);
        device.inputMuted = muted;
        device.inputVolume = level;
        machine().audio->setDevices({device});
        machine().audio->setDefaultInput(7);
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<IslandHub> hub;
    IslandActions actions;
    std::vector<ShortcutAction> performed;
    int dismissed = 0;
};

TEST_F(IslandControlsTest, MicrophoneReadsTheMuteSwitchElseALevelAtZero) {
    auto& audio = *Platform::services().audio;
    EXPECT_FALSE(IslandMicrophone::isMuted(audio));  // no input device
    const struct {
        std::optional<bool> muted;
        std::optional<float> level;
        bool expected;
    } cases[] = {{true, 0.5f, true},  {std::nullopt, 0.0005f, true}, {std::nullopt, 0.01f, false},
                 {false, 0.0f, true}, {false, std::nullopt, false},  {std::nullopt, std::nullopt, false}};
    for (const auto& c : cases) {
        setMicrophone(c.muted, c.level);
        EXPECT_EQ(IslandMicrophone::isMuted(audio), c.expected)
            << c.muted.value_or(false) << " " << c.level.value_or(-1);
    }
}

TEST_F(IslandControlsTest, RowFollowsFeaturesAndRunsEachTile) {
    setFeatures(false);
    IslandControlsSection page(*hub, actions);
    page.resize(640, 130);
    page.show();
    EXPECT_EQ(page.titles(),
              (QStringList{u"Dark mode"_s, u"Do not disturb"_s, u"Lock"_s, u"Sleep display"_s}));
    auto* focus = page.findChild<PressableButton*>(u"islandControl-Do not disturb"_s);
    EXPECT_EQ(focus->accessibleDescription(), u"Off"_s);

    setMicrophone(true, std::nullopt);
    setFeatures(true);
    page.hide();
    page.show();  // the microphone is read again when the page shows
    EXPECT_EQ(page.titles(), (QStringList{u"Keep awake"_s, u"Dark mode"_s, u"Do not disturb"_s, u"Mic off"_s,
                                          u"Screenshot"_s, u"Lock"_s, u"Sleep display"_s}));
    EXPECT_EQ(page.findChild<PressableButton*>(u"islandControl-Mic off"_s)->accessibleDescription(), u"On"_s);
    test::renderIslandPage(page, u"controls"_s);

    auto click = [&](const QString& title) {
        auto* tile = page.findChild<PressableButton*>(u"islandControl-"_s + title);
        ASSERT_NE(tile, nullptr) << title.toStdString();
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    };
    click(u"Keep awake"_s);
    EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::keepAwake});
    EXPECT_EQ(dismissed, 0);
    click(u"Screenshot"_s);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(test::waitUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed.back(), ShortcutAction::captureScreen);
    click(u"Lock"_s);
    EXPECT_EQ(dismissed, 2);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST(IslandDownloadsSection, DetailJoinsPercentSizesAndRate) {
    using A = IslandDownloads::Active;
    const struct {
        A item;
        QString expected;
    } cases[] = {
        {A{u"a"_s, u"a.iso"_s, std::nullopt, 4000, std::nullopt, 0.0}, u"4 KB"_s},
        {A{u"b"_s, u"b.iso"_s, 0.004, 4000, 1000000, std::nullopt}, u"0% \u00B7 4 KB of 1 MB"_s},
        {A{u"c"_s, u"c.iso"_s, 0.5, 0, 2000000, 1500000.0}, u"50% \u00B7 0 bytes of 2 MB \u00B7 1.5 MB/s"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IslandDownloadsSection::detail(c.item), c.expected) << c.item.name.toStdString();
    EXPECT_EQ(IslandDownloadsSection::maxRows(false), 3);
    EXPECT_EQ(IslandDownloadsSection::maxRows(true), 2);
    EXPECT_EQ(IslandDownloadsSection::maxTiles(false), 8);
    EXPECT_EQ(IslandDownloadsSection::maxTiles(true), 6);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST_F(IslandControlsTest, TrayPageShowsParkedFilesAndClears) {
    EXPECT_EQ(IslandTraySection::countText(1), u"1 file"_s);
    EXPECT_EQ(IslandTraySection::countText(3), u"3 files"_s);
    IslandTraySection page(*hub, actions);
    page.resize(640, 140);
    page.show();
    EXPECT_NE(page.findChild<QWidget*>(u"islandTrayEmpty"_s), nullptr);
    test::renderIslandPage(page, u"tray-empty"_s);

    QList<QUrl> urls;
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s}) {
        test::writeText(root() + u"/"_s + name, u"x"_s);
        urls << QUrl::fromLocalFile(root() + u"/"_s + name);
    }
    EXPECT_EQ(hub->tray().add(urls), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto tiles = page.findChildren<IslandFileTile*>(u"islandTrayTile"_s);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->fileName(), u"a.txt"_s);  // oldest first
    EXPECT_EQ(tiles[0]->menuTitles(), (QStringList{u"Open"_s, u"Show in Files"_s, u"Remove from tray"_s}));
    EXPECT_EQ(page.findChild<QLabel*>(u"islandTrayCount"_s)->text(), u"2 files"_s);
    test::renderIslandPage(page, u"tray"_s);

    // A file deleted meanwhile is dropped when the page shows again.
    QFile::remove(root() + u"/a.txt"_s);
    page.hide();
    page.show();
    EXPECT_EQ(hub->tray().items().size(), 1);

    auto* clear = page.findChild<QWidget*>(u"islandTrayClear"_s);
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    EXPECT_TRUE(hub->tray().items().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(page.findChild<QWidget*>(u"islandTrayEmpty"_s), nullptr);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST_F(IslandControlsTest, DownloadsPageOffersTheWatcherFirst) {
    IslandDownloadsSection page(*hub, actions);
    page.resize(640, 140);
    page.show();
    auto title = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* label = page.findChild<QLabel*>(u"islandMessageTitle"_s);
        return label ? label->text() : QString();
    };
    EXPECT_EQ(title(), u"Follow your downloads"_s);
    test::renderIslandPage(page, u"downloads-off"_s);
    IslandPillButton* watch = nullptr;
    for (auto* b : page.findChildren<IslandPillButton*>())
        if (b->title() == u"Watch Downloads"_s) watch = b;
    ASSERT_NE(watch, nullptr);
    QTest::mouseClick(watch, Qt::LeftButton, {}, watch->rect().center());
    EXPECT_TRUE(hub->downloads().isEnabledByUser());
    EXPECT_EQ(title(), u"No downloads yet"_s);
}

}  // namespace
}  // namespace quillmar
