#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/MusicBlockerSettings.h"
#include "Features/Sound/MusicBlocker.h"
#include "Features/Sound/PlayerRemote.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Media/HostMedia.h"
#include "Platform/Media/SimMedia.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Settings/SettingsEnvironment.h"
#include "support/MediaPlayerBus.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <csignal>

using namespace quillmar;

namespace {

// ---- a media player in a process of its own, for the host tests ---------------

const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");

class ServedPlayer : public QObject {
    Q_OBJECT
public:
    ServedPlayer(QDBusConnection bus, QString name) : m_bus(std::move(bus)), m_name(std::move(name)) {}
    QString status = QStringLiteral("Stopped");
    QString name() const { return m_name; }
    void setStatus(const QString& next) {
        status = next;
        test::announcePlaybackStatus(m_bus, status);
    }

private:
    QDBusConnection m_bus;
    QString m_name;
};

class ServedPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
public:
    explicit ServedPlayerAdaptor(ServedPlayer* player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString playbackStatus() const { return m_player->status; }
    QVariantMap metadata() const { return {{"xesam:title", m_player->name()}}; }

public Q_SLOTS:
    void PlayPause() {
        m_player->setStatus(m_player->status == u"Playing" ? QStringLiteral("Paused")
                                                           : QStringLiteral("Playing"));
    }
    void Play() { m_player->setStatus(QStringLiteral("Playing")); }

private:
    ServedPlayer* m_player;
};

class ServedRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanQuit READ canQuit)
public:
    explicit ServedRootAdaptor(ServedPlayer* player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString identity() const { return m_player->name(); }
    QString desktopEntry() const { return m_player->name(); }
    bool canQuit() const { return true; }

public Q_SLOTS:
    void Quit() { QCoreApplication::exit(0); }

private:
    ServedPlayer* m_player;
};

}  // namespace

// Run by the host tests as a separate process (the test binary started again with
// this filter): a player named by QUILLMAR_FAKE_PLAYER on the bus of
// QUILLMAR_FAKE_PLAYER_BUS. Never run on its own.
TEST(DISABLED_FakeMprisPlayerProcess, Serve) {
    const QString name = qEnvironmentVariable("QUILLMAR_FAKE_PLAYER");
    const QString address = qEnvironmentVariable("QUILLMAR_FAKE_PLAYER_BUS");
    if (name.isEmpty() || address.isEmpty()) GTEST_SKIP() << "only run as a child of the host test";
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("served"));
    ASSERT_TRUE(bus.isConnected());
    ServedPlayer player(bus, name);
    new ServedPlayerAdaptor(&player);
    new ServedRootAdaptor(&player);
    ASSERT_TRUE(bus.registerObject(kPlayerPath, &player, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name));
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(0); });  // never outlive a lost test
    QCoreApplication::exec();
}

namespace {

// ---- the rule, on the simulated machine --------------------------------------

class MusicBlockerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        blocker = std::make_unique<MusicBlocker>(&defaults(), Platform::services().media);
        blocker->setClock([this] { return now; });
        blocker->setTrust([this] { return trusted; });
        blocker->setLauncher([this](const QString& path) -> std::optional<qint64> {
            launched << path;
            return 4000 + launched.size();
        });
        blocker->setEnabled(true);
    }
    void TearDown() override {
        blocker.reset();
        test::QuillmarTest::TearDown();
    }
    SimMediaState& media() { return machine().media(); }
    Platform::SimHotKeys& keys() { return static_cast<Platform::SimHotKeys&>(*Platform::services().hotKeys); }

    /// A media key as the shared tap delivers it.
    void press(int keyType, double at) {
        now = at;
        blocker->mediaKeyPressed(keyType);
    }
    Media::RemotePlayer player(int64_t pid, double startedAt,
                               const QString& entry = QStringLiteral("rhythmbox")) {
        return {
            QStringLiteral("org.mpris.MediaPlayer2.p%1").arg(pid), entry, entry, pid, startedAt, "Stopped"};
    }
    /// A player starting at `at`, announced a little later.
    void launch(int64_t pid, double at, const QString& entry = QStringLiteral("rhythmbox")) {
        now = at + 0.3;
        media().publishRemote(player(pid, at, entry));
    }
    QString replacementEntry(const QString& name = QStringLiteral("Fake Radio")) {
        const QString path = dir.filePath(QStringLiteral("org.example.Radio.desktop"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n");
        return path;
    }

    std::unique_ptr<MusicBlocker> blocker;
    double now = 100;
    bool trusted = true;
    QStringList launched;
    QTemporaryDir dir;
};

TEST_F(MusicBlockerTest, ALaunchRightAfterAMediaKeyIsBlockedUnlessInputCameBetween) {
    struct Case {
        const char* name;
        std::optional<double> clickAt;
        double launchAt;
        bool blocked;
    };
    const Case cases[] = {
        {"no input, 0.5 s later", std::nullopt, 100.5, true},
        {"a click 0.3 s after the key", 100.3, 100.5, false},
        {"2.5 s later", std::nullopt, 102.5, false},
        {"a click within 20 ms of the key", 100.01, 100.5, true},
        {"a click before the key", 99.0, 101.9, true},
        {"started 0.04 s before the key was read", std::nullopt, 99.96, true},
        {"started 0.1 s before the key", std::nullopt, 99.9, false},
    };
    int64_t pid = 100;
    int blocked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        press(MusicBlocker::kPlay, 100);
        ASSERT_TRUE(blocker->evidence().pressedAt.has_value());
        if (c.clickAt) blocker->recordInput(*c.clickAt);
        media().remoteRequests.clear();
        launch(++pid, c.launchAt);
        blocked += c.blocked;
        EXPECT_EQ(blocker->blockedCount(), blocked);
        EXPECT_EQ(media().remoteRequests,
                  c.blocked ? QStringList{QStringLiteral("kill org.mpris.MediaPlayer2.p%1").arg(pid)}
                            : QStringList{});
        EXPECT_FALSE(blocker->evidence().pressedAt.has_value()) << "the evidence serves one launch";
        media().remotePlayers.clear();
        blocker->setEnabled(false);  // the next case starts without input
        blocker->setEnabled(true);
    }
    EXPECT_EQ(defaults().integer(MusicBlocker::kCountKey), blocked);
    EXPECT_TRUE(defaults().date(MusicBlocker::kLastKey).has_value());
}

TEST_F(MusicBlockerTest, KeysWhileAPlayerRunsGoToItAndRecordNothing) {
    media().remotePlayers.push_back(player(7, 1));
    press(MusicBlocker::kPlay, 100);
    EXPECT_FALSE(blocker->evidence().pressedAt.has_value());
    // The held keys are handed to the player that owns playback.
    EXPECT_TRUE(keys().press(MusicBlocker::kMediaKeyCodes[0], 0));
    EXPECT_TRUE(keys().press(MusicBlocker::kMediaKeyCodes[1], 0));
    EXPECT_EQ(media().commands, (QStringList{"togglePlayPause", "next"}));

    // Key-up events and auto-repeats are not presses.
    media().remotePlayers.clear();
    blocker->handleSystemEvent(MusicBlocker::kSystemDefined, 8, (16 << 16) | 0x0B00, 100);
    blocker->handleSystemEvent(MusicBlocker::kSystemDefined, 8, (16 << 16) | 0x0A01, 100);
    blocker->handleSystemEvent(MusicBlocker::kSystemDefined, 8, (21 << 16) | 0x0A00, 100);
    EXPECT_FALSE(blocker->evidence().pressedAt.has_value());
    trusted = false;
    blocker->handleSystemEvent(MusicBlocker::kSystemDefined, 8, (16 << 16) | 0x0A00, 100);
    EXPECT_FALSE(blocker->evidence().pressedAt.has_value());
}

TEST_F(MusicBlockerTest, OneProcessIsJudgedOnceAndARefusedKillAsksItToQuit) {
    media().remoteKillRefused = true;
    press(MusicBlocker::kPlay, 100);
    launch(42, 100.4);
    press(MusicBlocker::kPlay, 101);
    media().remotePlayers.clear();
    launch(42, 101.2);  // the same process announced again
    EXPECT_EQ(blocker->blockedCount(), 1);
    EXPECT_EQ(media().remoteRequests, QStringList{"quit org.mpris.MediaPlayer2.p42"});
    EXPECT_EQ(blocker->judged(), std::vector<int64_t>{42});
    EXPECT_TRUE(blocker->evidence().pressedAt.has_value()) << "a process already judged uses no evidence";

    blocker->setEnabled(false);
    EXPECT_FALSE(blocker->evidence().pressedAt.has_value());
    EXPECT_TRUE(blocker->judged().empty());
    EXPECT_FALSE(keys().press(MusicBlocker::kMediaKeyCodes[0], 0)) << "the keys are given back";
    launch(43, 101.3);
    EXPECT_EQ(blocker->blockedCount(), 1);
}

TEST_F(MusicBlockerTest, TheReplacementOpensOnceAndPlaysOnlyAfterPlay) {
    const QString path = replacementEntry();
    blocker->setReplacementPath(path);
    blocker->setStartsPlayback(true);
    media().remoteDescriptions["org.mpris.MediaPlayer2.p4001"] =
        R"(<node><interface name="org.mpris.MediaPlayer2.Player"><method name="Play"/></interface></node>)";

    // Next: the replacement opens but is not told to play.
    press(MusicBlocker::kNext, 100);
    launch(50, 100.5);
    EXPECT_EQ(launched, QStringList{path});
    // A second blocked launch within a second opens nothing more.
    press(MusicBlocker::kPlay, 100.6);
    launch(51, 100.7);
    EXPECT_EQ(blocker->blockedCount(), 2);
    EXPECT_EQ(launched.size(), 1);

    // Play, later: opened again and, once it has published itself, told to play.
    press(MusicBlocker::kPlay, 110);
    launch(52, 110.2);
    ASSERT_EQ(launched.size(), 2);
    media().publishRemote(player(4002, 110.4, QStringLiteral("org.example.Radio")));
    EXPECT_EQ(blocker->blockedCount(), 3) << "the replacement itself is never blocked";
    media().remoteDescriptions["org.mpris.MediaPlayer2.p4002"] =
        media().remoteDescriptions["org.mpris.MediaPlayer2.p4001"];
    ASSERT_TRUE(
        test::waitUntil([&] { return media().remoteRequests.contains("0 org.mpris.MediaPlayer2.p4002"); }));
    EXPECT_EQ(media().remoteRequests.filter("org.mpris.MediaPlayer2.p4001").size(), 0);
}

TEST_F(MusicBlockerTest, ARunningReplacementIsNotStartedAgainButToldToPlay) {
    const QString path = replacementEntry();
    blocker->setReplacementPath(path);
    blocker->setStartsPlayback(true);
    now = 100;
    EXPECT_TRUE(blocker->openReplacement(true)) << "nothing runs yet: it is started";
    EXPECT_EQ(launched.size(), 1);
    media().remotePlayers.push_back(player(9, 50, QStringLiteral("org.example.Radio")));
    media().remoteDescriptions["org.mpris.MediaPlayer2.p9"] =
        R"(<node><interface name="org.mpris.MediaPlayer2.Player"><method name="PlayPause"/></interface></node>)";
    now = 105;
    EXPECT_TRUE(blocker->openReplacement(true));
    EXPECT_EQ(launched.size(), 1);
    ASSERT_TRUE(
        test::waitUntil([&] { return media().remoteRequests.contains("2 org.mpris.MediaPlayer2.p9"); }, 900))
        << "a running player gets the command without the settling wait";

    // No replacement, or one whose file is gone: nothing is taken care of.
    blocker->setReplacementPath(dir.filePath("gone.desktop"));
    now = 110;
    EXPECT_FALSE(blocker->openReplacement(true));
    blocker->setReplacementPath(std::nullopt);
    EXPECT_FALSE(defaults().contains(MusicBlocker::kReplacementKey));
}

TEST_F(MusicBlockerTest, StoredValuesLoadByTypeAndAChosenFileMustBeAnApp) {
    defaults().set(MusicBlocker::kLastKey, QStringLiteral("yesterday"));
    defaults().set(MusicBlocker::kCountKey, qint64(3));
    MusicBlocker loaded(&defaults(), Platform::services().media);
    EXPECT_FALSE(loaded.lastBlocked().has_value());
    EXPECT_EQ(loaded.blockedCount(), 3);
    EXPECT_FALSE(loaded.startsPlayback());

    const QString notAnApp = dir.filePath("notes.desktop");
    QFile file(notAnApp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Link\nURL=https://example.org\n");
    file.close();
    EXPECT_FALSE(loaded.acceptReplacement(notAnApp));
    EXPECT_FALSE(loaded.replacementPath().has_value());
    EXPECT_TRUE(loaded.acceptReplacement(replacementEntry(QStringLiteral("Fake Radio.app"))));
    EXPECT_EQ(loaded.replacementName(), u"Fake Radio");
}

TEST(PlayerRemoteTest, ThePlayCommandComesFromThePlayersOwnDescription) {
    const QByteArray iface = R"(<interface name="org.mpris.MediaPlayer2.Player">)";
    struct Case {
        QByteArray description;
        std::optional<Media::Command> command;
    };
    const Case cases[] = {
        {"<node>" + iface + R"(<method name="Play"/><method name="PlayPause"/></interface></node>)",
         Media::Command::togglePlayPause},
        {"<node>" + iface + R"(<method name="Play"/></interface></node>)", Media::Command::play},
        // The bus's own document type line is no reason to refuse.
        {R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd"><node>)" +
             iface + R"(<method name="PlayPause"/></interface></node>)",
         Media::Command::togglePlayPause},
        // Only methods of the player interface count.
        {R"(<node><interface name="org.example.Other"><method name="PlayPause"/></interface>)" + iface +
             R"(<method name="Play"/></interface></node>)",
         Media::Command::play},
        {"<node>" + iface + R"(<method name="Stop"/></interface></node>)", std::nullopt},
        {R"(<!DOCTYPE node [<!ENTITY x SYSTEM "file:///etc/passwd">]><node>)" + iface +
             R"(<method name="Play"/></interface></node>)",
         std::nullopt},
        {"<node>" + iface + R"(<method name="Play"/>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerRemote::playCommand(c.description), c.command) << c.description.data();
}

TEST(PlayerRemoteTest, ACommandCodeSplitsIntoClassAndIDOnlyAtEightBytes) {
    using Code = PlayerRemote::CommandCode;
    struct Case {
        QString code;
        std::optional<Code> split;
    };
    const Case cases[] = {
        {QStringLiteral("hookPlPs"), Code{0x686F6F6B, 0x506C5073}},
        {QStringLiteral("ABCDEFGH"), Code{0x41424344, 0x45464748}},
        {QString::fromUtf8("abcd\xC3\xA9"
                           "fg"),
         Code{0x61626364, 0xC3A96667}},  // 7 characters, 8 bytes
        {QStringLiteral("hookPlP"), std::nullopt},
        {QStringLiteral("hookPlPsX"), std::nullopt},
        {QString::fromUtf8("abcd\xC3\xA9"
                           "fgh"),
         std::nullopt},  // 8 characters, 9 bytes
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayerRemote::parse(c.code), c.split) << c.code.toStdString();
}

TEST(PlayerRemoteTest, AScriptingDefinitionGivesItsPlayCommandOnlyWithACodeThatSplits) {
    auto sdef = [](const char* commands) {
        return QByteArray(R"(<?xml version="1.0"?><dictionary><suite name="Player" code="Plyr">)") +
               commands + "</suite></dictionary>";
    };
    struct Case {
        QByteArray description;
        std::optional<Media::Command> command;
    };
    const Case cases[] = {
        {sdef(R"(<command name="play" code="hookPlay"/><command name="playpause" code="hookPlPs"/>)"),
         Media::Command::togglePlayPause},
        {sdef(R"(<command name="playpause" code="hookPl"/><command name="play" code="hookPlay"/>)"),
         Media::Command::play},
        {sdef(R"(<command name="playpause"/><command name="play" code="hookPlay"/>)"), Media::Command::play},
        // The first command of a name is the one that counts.
        {sdef(R"(<command name="play" code="short"/><command name="play" code="hookPlay"/>)"), std::nullopt},
        {sdef(R"(<command name="stop" code="hookStop"/>)"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerRemote::playCommand(c.description), c.command) << c.description.data();
}

TEST_F(MusicBlockerTest, ThePlayCommandIsSentOnlyWhenThePlayerMayBeAutomated) {
    const QString bus = QStringLiteral("org.mpris.MediaPlayer2.p9");
    media().remotePlayers.push_back(player(9, 50, QStringLiteral("radio")));
    media().remoteDescriptions[bus] =
        R"(<node><interface name="org.mpris.MediaPlayer2.Player"><method name="Play"/></interface></node>)";
    Media& facility = *Platform::services().media;
    auto idle = [&] {
        return facility.findChildren<QObject*>(QStringLiteral("playerRemote.request")).isEmpty();
    };
    struct Case {
        std::optional<int> decision;  ///< none: never asked for, which is granted
        int answer;
        int prompts;
        bool sent;
    };
    const Case cases[] = {
        {std::nullopt, Media::consentGranted, 0, true},
        {Media::consentGranted, Media::consentGranted, 0, true},
        {Media::consentNeeded, Media::consentGranted, 1, true},
        {Media::consentNeeded, Media::consentDenied, 1, false},
        {Media::consentDenied, Media::consentGranted, 0, false},
        {Media::consentNotRunning, Media::consentGranted, 0, false},
    };
    for (const Case& c : cases) {
        media().remoteConsent.clear();
        if (c.decision) media().remoteConsent[bus] = *c.decision;
        media().remoteConsentAfterAsk = c.answer;
        media().remoteConsentPrompts = 0;
        media().remoteRequests.clear();
        PlayerRemote::play(facility, {QStringLiteral("radio"), 0}, false);
        ASSERT_TRUE(test::waitUntil(idle));
        EXPECT_EQ(media().remoteConsentPrompts, c.prompts) << c.decision.value_or(1);
        EXPECT_EQ(media().remoteRequests.size(), c.sent ? 1 : 0) << c.decision.value_or(1);
    }
}

TEST_F(MusicBlockerTest, TheRemoteRetriesAnUnreachablePlayerAtMostThreeTimes) {
    media().remotePlayers.push_back(player(9, 50, QStringLiteral("radio")));
    media().remoteDescriptions["org.mpris.MediaPlayer2.p9"] =
        R"(<node><interface name="org.mpris.MediaPlayer2.Player"><method name="Play"/></interface></node>)";
    PlayerRemote::Timing fast;
    fast.retry = 10;
    Media& facility = *Platform::services().media;
    // A request removes itself when it is done.
    auto idle = [&] {
        return facility.findChildren<QObject*>(QStringLiteral("playerRemote.request")).isEmpty();
    };
    struct Case {
        std::vector<int> results;
        int sends;
    };
    for (const Case& c : {Case{{Media::commandConnectionInvalid, Media::commandDone}, 2},
                          Case{{Media::commandNotRunning, Media::commandNotRunning, Media::commandNotRunning,
                                Media::commandDone},
                               3},
                          Case{{Media::commandFailed}, 1}}) {
        media().remoteRequests.clear();
        media().remoteResults = c.results;
        PlayerRemote::play(*Platform::services().media, {QStringLiteral("radio"), 0}, false, fast);
        ASSERT_TRUE(test::waitUntil(idle));
        EXPECT_EQ(media().remoteRequests.size(), c.sends);
    }
    // A player that never shows up gets nothing.
    media().remoteRequests.clear();
    fast.launchWait = 50;
    PlayerRemote::play(*Platform::services().media, {QStringLiteral("absent"), 0}, true, fast);
    ASSERT_TRUE(test::waitUntil(idle));
    EXPECT_TRUE(media().remoteRequests.isEmpty());
}

TEST_F(MusicBlockerTest, SettingsPageShowsTheCountsAndThePlayer) {
    FeatureStore* features = SettingsEnvironment::current().features;
    ASSERT_TRUE(features);
    features->set(FeatureID::musicBlocker, false);
    MusicBlockerSettings page(*blocker);
    page.resize(560, 700);
    // Off: only the switch and its explanation.
    EXPECT_EQ(page.sections().size(), 1);
    EXPECT_FALSE(page.findChild<TextLabel*>(QStringLiteral("musicBlocker.count"))->isVisibleTo(&page));
    features->set(FeatureID::musicBlocker, true);
    auto* count = page.findChild<TextLabel*>(QStringLiteral("musicBlocker.count"));
    auto* last = page.findChild<TextLabel*>(QStringLiteral("musicBlocker.last"));
    auto* menu = page.findChild<QToolButton*>(QStringLiteral("musicBlocker.player"));
    auto* autoplay = page.findChild<SwitchButton*>(QStringLiteral("musicBlocker.autoplay"));
    ASSERT_TRUE(count && last && menu && autoplay);
    EXPECT_EQ(count->text(), u"0 times");
    EXPECT_FALSE(last->isVisibleTo(&page));
    EXPECT_EQ(menu->text(), u"Nothing");
    EXPECT_FALSE(autoplay->isEnabled());

    press(MusicBlocker::kPlay, 100);
    launch(60, 100.2);
    EXPECT_EQ(count->text(), u"Once");
    EXPECT_TRUE(last->isVisibleTo(&page));
    EXPECT_EQ(last->text(), u"Just now");
    press(MusicBlocker::kPlay, 120);
    launch(61, 120.2);
    EXPECT_EQ(count->text(), u"2 times");

    blocker->setReplacementPath(replacementEntry(QStringLiteral("Tuner.app")));
    EXPECT_EQ(menu->text(), u"Tuner");
    EXPECT_TRUE(autoplay->isEnabled());
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        // The page paints nothing behind itself: shown on the settings pane's tone.
        QPixmap shot(page.size());
        shot.fill(dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
        page.render(&shot);
        const QString path = test::outputDirectory() + (dark ? "/settings-music-blocker-dark.png"
                                                             : "/settings-music-blocker-light.png");
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
    Theme::setDarkOverride(std::nullopt);
    menu->menu()->findChild<QAction*>(QStringLiteral("musicBlocker.nothing"))->trigger();
    EXPECT_EQ(menu->text(), u"Nothing");
    EXPECT_FALSE(blocker->replacementPath().has_value());
}

// ---- end to end, on a private bus with players in processes of their own -------

class MusicBlockerHostTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        blocker.reset();
        if (media)
            for (const auto& p : media->remotePlayers())
                if (p.pid > 0 && p.pid != QCoreApplication::applicationPid()) ::kill(pid_t(p.pid), SIGTERM);
        media.reset();
        if (music.state() != QProcess::NotRunning) {
            music.kill();
            music.waitForFinished(test::scaled(3000));
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(test::scaled(3000));
        }
        qunsetenv("QUILLMAR_FAKE_PLAYER_BUS");
        test::QuillmarTest::TearDown();
    }
    static QStringList helperArguments() {
        return {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=DISABLED_FakeMprisPlayerProcess.Serve")};
    }

    QProcess daemon;
    QProcess music;
    std::shared_ptr<HostMedia> media;
    std::unique_ptr<MusicBlocker> blocker;
    QTemporaryDir dir;
};

TEST_F(MusicBlockerHostTest, AKeyStartedPlayerIsKilledAndTheReplacementPlaysAndTakesTheKeys) {
    const QString address = test::startPrivateBus(daemon);
    if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    qputenv("QUILLMAR_FAKE_PLAYER_BUS", address.toUtf8());
    media = std::make_shared<HostMedia>(address);
    blocker = std::make_unique<MusicBlocker>(&defaults(), media);
    blocker->setTrust([] { return true; });
    const QString entry = dir.filePath(QStringLiteral("replacement.desktop"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "[Desktop Entry]\nType=Application\nName=Replacement\nExec=/usr/bin/env "
        "QUILLMAR_FAKE_PLAYER=replacement " +
        QCoreApplication::applicationFilePath().toUtf8() + " " + helperArguments().join(u' ').toUtf8() +
        "\n");
    file.close();
    blocker->setReplacementPath(entry);
    blocker->setStartsPlayback(true);
    blocker->setEnabled(true);
    ASSERT_TRUE(blocker->unavailableReason().isEmpty()) << blocker->unavailableReason().toStdString();
    QTest::qWait(200);  // the tracker has listed the (empty) bus

    auto& keys = static_cast<Platform::SimHotKeys&>(*Platform::services().hotKeys);
    blocker->mediaKeyPressed(MusicBlocker::kPlay);
    ASSERT_TRUE(blocker->evidence().pressedAt.has_value());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMAR_FAKE_PLAYER"), QStringLiteral("music"));
    music.setProcessEnvironment(env);
    music.start(QCoreApplication::applicationFilePath(), helperArguments());
    ASSERT_TRUE(music.waitForStarted(test::scaled(5000)));

    ASSERT_TRUE(test::waitUntil([&] { return blocker->blockedCount() == 1; }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return music.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(music.exitStatus(), QProcess::CrashExit) << "ended at once, not asked";

    auto replacement = [&]() -> std::optional<Media::RemotePlayer> {
        for (const auto& p : media->remotePlayers())
            if (p.desktopEntry == u"replacement") return p;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return replacement() && replacement()->status == u"Playing"; }, 15000))
        << "the replacement opened and was told to play";
    EXPECT_EQ(blocker->blockedCount(), 1);

    // While it runs, a press records nothing, and the held Play key goes to it.
    blocker->mediaKeyPressed(MusicBlocker::kPlay);
    EXPECT_FALSE(blocker->evidence().pressedAt.has_value());
    ASSERT_TRUE(keys.press(MusicBlocker::kMediaKeyCodes[0], 0));
    EXPECT_TRUE(test::waitUntil([&] { return replacement() && replacement()->status == u"Paused"; }, 5000));
}

}  // namespace

#include "MusicBlockerTest.moc"
