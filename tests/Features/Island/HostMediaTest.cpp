#include "Features/Island/Services/IslandNowPlaying.h"
#include "IslandTestSupport.h"
#include "Platform/Media/HostMedia.h"
#include "support/MediaPlayerBus.h"
#include "support/QuillmarTest.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quillmar;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.fakeplayer");

/// A tiny media player living on a test bus.
class FakePlayer : public QObject {
    Q_OBJECT
public:
    explicit FakePlayer(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QVariantMap metadata;
    QString status = QStringLiteral("Playing");
    qlonglong position = 30000000;
    QStringList calls;

    void setStatus(const QString& next) {
        status = next;
        test::announcePlaybackStatus(m_bus, status);
    }

private:
    QDBusConnection m_bus;
};

class FakePlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
public:
    explicit FakePlayerAdaptor(FakePlayer* player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QVariantMap metadata() const { return m_player->metadata; }
    QString playbackStatus() const { return m_player->status; }
    qlonglong position() const { return m_player->position; }
    double rate() const { return 1.0; }

public Q_SLOTS:
    void PlayPause() {
        m_player->calls << QStringLiteral("PlayPause");
        m_player->setStatus(m_player->status == u"Playing" ? QStringLiteral("Paused")
                                                           : QStringLiteral("Playing"));
    }
    void Play() {
        m_player->calls << QStringLiteral("Play");
        m_player->setStatus(QStringLiteral("Playing"));
    }
    void Pause() {
        m_player->calls << QStringLiteral("Pause");
        m_player->setStatus(QStringLiteral("Paused"));
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        m_player->calls << QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(position);
        m_player->position = position;
    }

private:
    FakePlayer* m_player;
};

class FakeRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
public:
    explicit FakeRootAdaptor(FakePlayer* player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString identity() const { return QStringLiteral("Fake Player"); }

public Q_SLOTS:
    void Raise() { m_player->calls << QStringLiteral("Raise"); }

private:
    FakePlayer* m_player;
};

class HostMediaTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        service.reset();
        media.reset();
        for (auto& [name, fake] : players) {
            delete fake;
            QDBusConnection::disconnectFromBus(name);
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(test::scaled(3000))) {
                daemon.kill();
                daemon.waitForFinished(test::scaled(3000));
            }
        }
        QuillmarTest::TearDown();
    }

    /// Starts a private bus; empty when it could not be started.
    QString startBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return {};
        daemon.start(program, {"--session", "--print-address", "--nofork"});
        if (!daemon.waitForStarted(test::scaled(5000))) return {};
        if (!test::waitUntil([&] { return daemon.canReadLine(); }, 10000)) return {};
        return QString::fromUtf8(daemon.readLine()).trimmed();
    }

    /// Puts a player on the bus under `org.mpris.MediaPlayer2.<suffix>`, on its own connection.
    FakePlayer* addPlayer(const QString& address, const QString& suffix, QVariantMap metadata,
                          const QString& status) {
        const QString connection = QStringLiteral("fake-") + suffix;
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
        if (!bus.isConnected()) return nullptr;
        auto* fake = new FakePlayer(bus);
        players.emplace_back(connection, fake);
        fake->metadata = std::move(metadata);
        fake->status = status;
        new FakePlayerAdaptor(fake);
        new FakeRootAdaptor(fake);
        if (!bus.registerObject(kPath, fake, QDBusConnection::ExportAdaptors)) return nullptr;
        if (!bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + suffix)) return nullptr;
        return fake;
    }

    QProcess daemon;
    std::vector<std::pair<QString, FakePlayer*>> players;
    std::shared_ptr<HostMedia> media;
    std::unique_ptr<IslandNowPlaying> service;
};

}  // namespace

TEST_F(HostMediaTest, FollowsAndSteersAPlayerOnTheBus) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = startBus();
    ASSERT_FALSE(address.isEmpty()) << "the private bus did not start";

    QTemporaryDir dir;
    const QString cover = dir.filePath(QStringLiteral("cover.png"));
    {
        QFile file(cover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngOf(Qt::red));
    }

    // A paused player and a playing one: the playing one owns the session.
    FakePlayer* other =
        addPlayer(address, QStringLiteral("other"),
                  {{"xesam:title", "Other Song"}, {"mpris:artUrl", "https://example.invalid/cover.png"}},
                  QStringLiteral("Paused"));
    ASSERT_TRUE(other);
    FakePlayer* player =
        addPlayer(address, QStringLiteral("fakeplayer"),
                  {
                      {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/example/track/1"))},
                      {"xesam:title", "Bus Song"},
                      {"xesam:artist", QStringList{"Band A", "Band B"}},
                      {"xesam:album", "Bus Album"},
                      {"mpris:length", qlonglong(200000000)},
                      {"mpris:artUrl", QUrl::fromLocalFile(cover).toString()},
                  },
                  QStringLiteral("Playing"));
    ASSERT_TRUE(player);

    media = std::make_shared<HostMedia>(address);
    EXPECT_FALSE(media->supportsPlayers());
    service = std::make_unique<IslandNowPlaying>(media);
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return service->track() && !service->artwork().isNull(); }, 10000));

    const auto& track = *service->track();
    EXPECT_EQ(track.title, QStringLiteral("Bus Song"));
    EXPECT_EQ(track.artist, QStringLiteral("Band A, Band B"));
    EXPECT_EQ(track.album, QStringLiteral("Bus Album"));
    EXPECT_EQ(track.duration, 200.0);
    EXPECT_EQ(track.elapsed, 30.0);
    EXPECT_EQ(track.rate, 1.0);
    EXPECT_EQ(track.bundleID, kService);
    EXPECT_EQ(service->appName(), QStringLiteral("Fake Player"));
    EXPECT_TRUE(service->isPlaying());
    EXPECT_TRUE(service->source().isSystem());
    ASSERT_TRUE(service->tint());
    EXPECT_GT(service->tint()->redF(), service->tint()->greenF());

    // The toggle sends pause; the player's change signal confirms it. With
    // both paused, the one that changed last keeps the session.
    service->togglePlayPause();
    EXPECT_FALSE(service->isPlaying());
    ASSERT_TRUE(test::waitUntil([&] { return player->calls.contains(QStringLiteral("Pause")); }));
    ASSERT_TRUE(test::waitUntil([&] { return service->track() && service->track()->rate == 0.0; }));
    EXPECT_FALSE(service->isPlaying());
    EXPECT_EQ(service->track()->title, QStringLiteral("Bus Song"));
    EXPECT_TRUE(other->calls.isEmpty());

    // The other player starts: it takes over; its remote artwork is never
    // fetched, so the previous song's artwork goes after the short grace.
    other->setStatus(QStringLiteral("Playing"));
    ASSERT_TRUE(
        test::waitUntil([&] { return service->track() && service->track()->title == u"Other Song"; }));
    ASSERT_TRUE(test::waitUntil([&] { return service->artwork().isNull(); }));
    other->setStatus(QStringLiteral("Stopped"));
    ASSERT_TRUE(test::waitUntil([&] { return service->track() && service->track()->title == u"Bus Song"; }));

    // A plain toggle command reaches the player's PlayPause.
    service->perform(IslandMediaRemote::Command::togglePlayPause, QStringLiteral("playpause"));
    ASSERT_TRUE(test::waitUntil([&] { return player->calls.contains(QStringLiteral("PlayPause")); }));
    ASSERT_TRUE(test::waitUntil([&] { return service->isPlaying(); }));

    service->seek(500);  // beyond the end: clamped to the duration
    ASSERT_TRUE(test::waitUntil([&] { return player->calls.last().startsWith(u"SetPosition"); }));
    EXPECT_EQ(player->calls.last(), QStringLiteral("SetPosition /org/example/track/1 200000000"));

    service->openSourceApp();
    ASSERT_TRUE(test::waitUntil([&] { return player->calls.contains(QStringLiteral("Raise")); }));

    // The player leaves the bus: the track goes after the short gap.
    QDBusConnection(players.back().first).unregisterService(kService);
    ASSERT_TRUE(test::waitUntil([&] { return !service->track(); }, 10000));
}

TEST_F(HostMediaTest, WithoutABusTheSessionIsGivenUp) {
    media = std::make_shared<HostMedia>(QStringLiteral("unix:path=/nonexistent/quillmar-bus"));
    service = std::make_unique<IslandNowPlaying>(media);
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return !service->systemAvailable(); }));
    EXPECT_FALSE(service->track());
    EXPECT_FALSE(media->sendCommand(Media::Command::play));
    // The directly scripted players do not exist here.
    std::optional<int> consent;
    media->checkPlayerConsent(Media::Player::music, true, [&](int status) { consent = status; });
    ASSERT_TRUE(test::waitUntil([&] { return consent.has_value(); }));
    EXPECT_EQ(*consent, Media::consentNotRunning);
    EXPECT_TRUE(service->launchablePlayers().isEmpty());
}

#include "HostMediaTest.moc"
