#include "Core/SafeFetcher.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "IslandTestSupport.h"
#include "Platform/Media/SimMedia.h"
#include "support/HttpsTestServer.h"
#include "support/QuillmarTest.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace quillmar;
using Player = Media::Player;
using Consent = IslandNowPlaying::Consent;
using Track = IslandNowPlaying::Track;

namespace {

class NowPlayingTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        service = std::make_unique<IslandNowPlaying>(nullptr, &clock);
        service->setAskMusicApps([this] { return askMusicApps; });
    }
    void TearDown() override {
        service.reset();
        QuillmarTest::TearDown();
    }

    SimMediaState& sim() { return machine().media(); }

    /// Starts the service and waits for the session's first reading.
    void startAndSettle() {
        const int before = service->appliedReadings();
        service->start();
        ASSERT_TRUE(test::waitUntil([&] { return service->appliedReadings() > before; }));
    }

    /// Changes what the system session reports and waits until the service applied it.
    void report(const std::function<void(Media::Reading&)>& edit) {
        edit(sim().current);
        const int before = service->appliedReadings();
        sim().update();
        ASSERT_TRUE(test::waitUntil([&] { return service->appliedReadings() > before; }));
    }

    void playTitle(const QString& title, bool playing = true) {
        report([&](Media::Reading& r) {
            r = {};
            r.title = title;
            r.album = QStringLiteral("LP");
            r.playing = playing;
        });
    }

    /// Lets queued callbacks of the simulated facility run.
    void settle() {
        test::waitUntil([] { return false; }, 30);
    }

    QString title() const { return service->track() ? service->track()->title : QString(); }

    test::ManualClock clock;
    bool askMusicApps = true;
    std::unique_ptr<IslandNowPlaying> service;
};

QVariantMap spotifyInfo(const QString& state, const QString& name = QStringLiteral("Tune"),
                        std::optional<double> position = std::nullopt) {
    QVariantMap info{{"Player State", state}, {"Name", name},       {"Artist", "Artist"},
                     {"Album", "Album"},      {"Duration", 180000}, {"Track ID", "sp:" + name}};
    if (position) info["Playback Position"] = *position;
    return info;
}

}  // namespace

TEST_F(NowPlayingTest, ReadingsBecomeTracks) {
    sim().applications["com.example.parent"] = QStringLiteral("Parent Player.app");
    startAndSettle();
    EXPECT_FALSE(service->track());  // the first reading has no title

    struct Case {
        const char* name;
        std::function<void(Media::Reading&)> edit;
        std::function<void(const Track&)> check;
    };
    const double t0 = clock.unixSeconds() - 30;
    const std::vector<Case> cases = {
        {"playing without rate",
         [&](Media::Reading& r) {
             r.playing = true;
             r.duration = 0;
             r.elapsed = 12;
             r.timestamp = t0;
             r.bundleID = "com.example.player";
             r.appName = "Player";
         },
         [&](const Track& t) {
             EXPECT_EQ(t.rate, 1.0);
             EXPECT_FALSE(t.duration);
             EXPECT_EQ(t.elapsed, 12.0);
             EXPECT_EQ(t.timestamp.toMSecsSinceEpoch(), qint64(t0 * 1000));
             EXPECT_EQ(t.bundleID, QStringLiteral("com.example.player"));
             EXPECT_EQ(t.appName, QStringLiteral("Player"));
             EXPECT_EQ(t.artist, QString());
         }},
        {"paused without rate or timestamp",
         [&](Media::Reading& r) {
             r.playing = false;
             r.duration = 200;
             r.artist = "Band";
         },
         [&](const Track& t) {
             EXPECT_EQ(t.rate, 0.0);
             EXPECT_EQ(t.duration, 200.0);
             EXPECT_EQ(t.timestamp, clock.now());
             EXPECT_EQ(t.artist, QStringLiteral("Band"));
         }},
        {"reported rate wins",
         [&](Media::Reading& r) {
             r.playing = true;
             r.rate = 1.5;
         },
         [&](const Track& t) { EXPECT_EQ(t.rate, 1.5); }},
        {"parent application",
         [&](Media::Reading& r) {
             r.bundleID = "com.example.helper";
             r.parentBundleID = "com.example.parent";
             r.appName = "Helper";
         },
         [&](const Track& t) {
             EXPECT_EQ(t.bundleID, QStringLiteral("com.example.parent"));
             EXPECT_FALSE(t.appName);
             EXPECT_EQ(service->appName(), QStringLiteral("Parent Player"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report([&](Media::Reading& r) {
            r = {};
            r.title = QStringLiteral("Song");
            c.edit(r);
        });
        ASSERT_TRUE(service->track());
        EXPECT_EQ(service->track()->title, QStringLiteral("Song"));
        EXPECT_TRUE(service->source().isSystem());
        EXPECT_EQ(service->isPlaying(), sim().current.playing);
        c.check(*service->track());
    }

    service->openSourceApp();
    EXPECT_EQ(sim().openedApplications, QStringList{"com.example.parent"});
}

TEST_F(NowPlayingTest, AppNameNeedsANameOrAKnownApplication) {
    startAndSettle();
    EXPECT_FALSE(service->appName());
    report([](Media::Reading& r) {
        r.title = QStringLiteral("Song");
        r.bundleID = QStringLiteral("com.example.unknown");
    });
    EXPECT_FALSE(service->appName());
    service->openSourceApp();
    EXPECT_TRUE(sim().openedApplications.isEmpty());
}

TEST_F(NowPlayingTest, PositionIsExtrapolatedWhilePlaying) {
    const QDateTime t = clock.now();
    Track track;
    track.elapsed = 10;
    track.timestamp = t;
    track.rate = 1;
    track.duration = 60;
    EXPECT_DOUBLE_EQ(track.position(t.addSecs(5), true), 15);
    EXPECT_DOUBLE_EQ(track.position(t.addSecs(5), false), 10);   // paused: no advance
    EXPECT_DOUBLE_EQ(track.position(t.addSecs(500), true), 60);  // clamped to the duration
    track.rate = 2;
    EXPECT_DOUBLE_EQ(track.position(t.addMSecs(2500), true), 15);
    track.rate = 0;
    EXPECT_DOUBLE_EQ(track.position(t.addSecs(5), true), 10);
    track.elapsed = -3;
    EXPECT_DOUBLE_EQ(track.position(t, true), 0);
    track.elapsed.reset();
    track.duration.reset();
    EXPECT_DOUBLE_EQ(track.position(t, false), 0);
}

TEST_F(NowPlayingTest, SameSongIgnoresArtistAndRoundsDuration) {
    Track a;
    a.title = "T";
    a.album = "A";
    a.artist = "X";
    a.duration = 200.4;
    Track b = a;
    b.artist = "Y";
    b.duration = 199.6;
    EXPECT_TRUE(a.isSameSong(b));
    b.duration = 201;
    EXPECT_FALSE(a.isSameSong(b));
    b.duration.reset();
    EXPECT_TRUE(a.isSameSong(b));
    b.bundleID = "com.other";
    EXPECT_FALSE(a.isSameSong(b));
}

TEST_F(NowPlayingTest, EmptyReadingsClearOnlyAfterAPause) {
    startAndSettle();
    QSignalSpy trackSpy(service.get(), &IslandNowPlaying::trackChanged);
    playTitle("A");
    report([](Media::Reading& r) { r = {}; });
    clock.advance(1000);
    EXPECT_EQ(title(), QStringLiteral("A"));
    playTitle("B");
    clock.advance(1000);
    EXPECT_EQ(title(), QStringLiteral("B"));  // the pending clear was cancelled
    EXPECT_EQ(trackSpy.count(), 2);           // never went through "nothing"

    report([](Media::Reading& r) { r = {}; });
    clock.advance(1499);
    EXPECT_EQ(title(), QStringLiteral("B"));
    clock.advance(1);
    EXPECT_FALSE(service->track());
    EXPECT_FALSE(service->isPlaying());
}

TEST_F(NowPlayingTest, ArtworkFollowsTheSong) {
    startAndSettle();
    const QByteArray red = test::pngOf(Qt::red);
    report([&](Media::Reading& r) {
        r = {};
        r.title = "A";
        r.playing = true;
        r.artKey = "k1";
        r.artBytes = red;
    });
    ASSERT_FALSE(service->artwork().isNull());
    ASSERT_TRUE(service->tint());
    const qint64 shown = service->artwork().cacheKey();

    // Same song, same key, no bytes (the session sends them once): kept.
    report([](Media::Reading& r) { r.elapsed = 5; });
    EXPECT_EQ(service->artwork().cacheKey(), shown);

    // A new song without a key keeps the old artwork briefly, then shows none.
    report([](Media::Reading& r) {
        r = {};
        r.title = "B";
        r.playing = true;
    });
    EXPECT_EQ(service->artwork().cacheKey(), shown);
    clock.advance(1500);
    EXPECT_TRUE(service->artwork().isNull());
    EXPECT_FALSE(service->tint());

    // Bytes that are no image give none and keep nothing stale.
    report([](Media::Reading& r) {
        r.artKey = "k2";
        r.artBytes = "junk";
    });
    EXPECT_TRUE(service->artwork().isNull());
}

TEST_F(NowPlayingTest, NewSongArtworkArrivingInTimeReplacesTheOld) {
    startAndSettle();
    report([&](Media::Reading& r) {
        r = {};
        r.title = "A";
        r.artKey = "k1";
        r.artBytes = test::pngOf(Qt::red);
    });
    report([](Media::Reading& r) {
        r = {};
        r.title = "B";
    });
    report([&](Media::Reading& r) {
        r.artKey = "k2";
        r.artBytes = test::pngOf(Qt::blue);
    });
    clock.advance(2000);
    ASSERT_FALSE(service->artwork().isNull());
    EXPECT_EQ(service->artwork().pixelColor(1, 1), QColor(Qt::blue));
}

// A player that keeps its cover on the web (a browser playing a video) names an https address:
// the cover is fetched through the careful fetcher and shown while that song plays; a song whose
// cover can't be fetched shows none after the short wait, not the song before's.
TEST_F(NowPlayingTest, WebArtworkIsFetchedAndShownWhileItsSongPlays) {
    test::HttpsTestServer server({QStringLiteral("covers.test.example")});
    ASSERT_TRUE(server.ready());
    server.answer(QStringLiteral("/green.png"), {200, test::pngOf(Qt::green), {}});
    SafeFetcher::TestHooks hooks;
    hooks.resolve = [](const QString&) { return QList<QHostAddress>{QHostAddress::LocalHost}; };
    hooks.allowLoopback = true;
    hooks.trustedCertificates = {server.certificate()};
    SafeFetcher::setTestHooks(hooks);
    const auto cleanUp = qScopeGuard([] { SafeFetcher::setTestHooks(std::nullopt); });
    startAndSettle();
    const auto play = [&](const QString& title, const QString& path) {
        const QUrl url(server.url(QStringLiteral("covers.test.example"), path));
        report([&](Media::Reading& r) {
            r = {};
            r.title = title;
            r.playing = true;
            r.artKey = QStringLiteral("web:") + url.toString();
            r.artURL = url;
        });
    };
    play(QStringLiteral("Video"), QStringLiteral("/green.png"));
    ASSERT_TRUE(test::waitUntil([&] { return !service->artwork().isNull(); }, 15000));
    EXPECT_EQ(service->artwork().pixelColor(1, 1), QColor(Qt::green));

    play(QStringLiteral("Next video"), QStringLiteral("/missing.png"));
    ASSERT_TRUE(
        test::waitUntil([&] { return server.requested.contains(QStringLiteral("/missing.png")); }, 15000));
    clock.advance(1500);
    EXPECT_TRUE(service->artwork().isNull()) << "the song before's cover stayed";
}

TEST_F(NowPlayingTest, GracePeriodKeepsAPausedTrackActive) {
    startAndSettle();
    QSignalSpy tickSpy(service.get(), &IslandNowPlaying::graceTickChanged);
    playTitle("A");  // playing from T; players say nothing more while they play steadily
    EXPECT_TRUE(service->isActive());
    clock.advance(12000);
    // Whoever follows the change (the island's arrangement) finds the paused track still active.
    std::optional<bool> activeWhenAnnounced;
    const auto watch = QObject::connect(service.get(), &IslandNowPlaying::isPlayingChanged, service.get(),
                                        [&] { activeWhenAnnounced = service->isActive(); });
    playTitle("A", false);  // paused at T + 12: the grace period counts from here
    QObject::disconnect(watch);
    EXPECT_EQ(activeWhenAnnounced, std::optional<bool>(true));
    EXPECT_TRUE(service->isActive());
    clock.advance(7999);  // T + 19.999
    EXPECT_TRUE(service->isActive());
    clock.advance(1);  // 8 s after the pause
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(tickSpy.count(), 0);
    clock.advance(99);
    EXPECT_EQ(tickSpy.count(), 0);
    clock.advance(1);  // 8.1 s after the paused update
    EXPECT_EQ(tickSpy.count(), 1);
    EXPECT_EQ(service->graceTick(), 1);

    // A further paused reading does not restart the grace period.
    playTitle("A", false);
    EXPECT_FALSE(service->isActive());

    // Each further paused update moves the tick; playing cancels it.
    playTitle("A", false);
    clock.advance(5000);
    playTitle("A", false);
    clock.advance(5000);
    EXPECT_EQ(tickSpy.count(), 1);
    playTitle("A");
    clock.advance(20000);
    EXPECT_EQ(tickSpy.count(), 1);
    EXPECT_TRUE(service->isActive());
}

TEST_F(NowPlayingTest, TogglePlayPauseShowsTheNewStateAtOnce) {
    startAndSettle();
    playTitle("A");
    const int before = service->appliedReadings();
    service->togglePlayPause();
    EXPECT_FALSE(service->isPlaying());
    EXPECT_EQ(sim().commands, QStringList{"pause"});
    // The simulated player obeys; its reading confirms.
    ASSERT_TRUE(test::waitUntil([&] { return service->appliedReadings() > before; }));
    EXPECT_FALSE(sim().current.playing);
    EXPECT_FALSE(service->isPlaying());

    service->togglePlayPause();
    EXPECT_TRUE(service->isPlaying());
    EXPECT_EQ(sim().commands, (QStringList{"pause", "play"}));

    // A command nobody takes: the override fades and the truth shows again.
    sim().commandsAccepted = false;
    playTitle("A", false);
    service->togglePlayPause();
    EXPECT_TRUE(service->isPlaying());
    clock.advance(2000);
    EXPECT_FALSE(service->isPlaying());
}

TEST_F(NowPlayingTest, SystemReadingDecidesAfterToggle) {
    startAndSettle();
    sim().commandsAccepted = false;  // the session keeps reporting "playing"
    playTitle("A");
    service->togglePlayPause();
    EXPECT_FALSE(service->isPlaying());
    playTitle("A");  // a fresh reading supersedes the override
    EXPECT_TRUE(service->isPlaying());
}

TEST_F(NowPlayingTest, SeekIsClampedAndShownAtOnce) {
    startAndSettle();
    report([](Media::Reading& r) {
        r = {};
        r.title = "A";
        r.duration = 200;
        r.elapsed = 10;
    });
    sim().commandsAccepted = false;
    struct Case {
        double asked, sent;
    };
    for (Case c : {Case{500, 200}, Case{-3, 0}, Case{42.5, 42.5}}) {
        sim().commandsAccepted = true;
        sim().commands.clear();
        service->seek(c.asked);
        EXPECT_EQ(sim().commands, QStringList{"seek " + QString::number(c.sent)});
        EXPECT_EQ(service->track()->elapsed, c.sent);
        EXPECT_EQ(service->track()->timestamp, clock.now());
    }
    sim().commands.clear();
    service->seek(std::nan(""));
    EXPECT_TRUE(sim().commands.isEmpty());
    // Without confirmation the override ends after 2 s.
    sim().commandsAccepted = false;
    settle();
    service->seek(100);
    clock.advance(2000);
    EXPECT_NE(service->track()->elapsed, 100.0);
}

TEST_F(NowPlayingTest, SessionRestartsAndGivesUp) {
    startAndSettle();
    EXPECT_EQ(sim().sessionsStarted, 1);

    auto exitAfter = [&](int ms, int status) {
        clock.advance(ms);
        sim().endSessions(status);
        settle();
    };
    exitAfter(6000, 0);  // a clean long run: relaunched at once
    EXPECT_EQ(sim().sessionsStarted, 2);

    exitAfter(3000, 0);  // too short: first failure, relaunch after 1 s
    EXPECT_EQ(sim().sessionsStarted, 2);
    clock.advance(999);
    EXPECT_EQ(sim().sessionsStarted, 2);
    clock.advance(1);
    EXPECT_EQ(sim().sessionsStarted, 3);

    exitAfter(100, 1);  // second failure: after 2 s
    clock.advance(1999);
    EXPECT_EQ(sim().sessionsStarted, 3);
    clock.advance(1);
    EXPECT_EQ(sim().sessionsStarted, 4);

    exitAfter(61000, 1);  // a long run clears the count first: after 1 s again
    clock.advance(1000);
    EXPECT_EQ(sim().sessionsStarted, 5);
    EXPECT_TRUE(service->systemAvailable());

    exitAfter(100, 1);
    clock.advance(2000);
    exitAfter(100, 1);  // third failure in a row
    EXPECT_FALSE(service->systemAvailable());
    clock.advance(10000);
    EXPECT_EQ(sim().sessionsStarted, 6);

    // stop() and start() give the session a new chance.
    service->stop();
    startAndSettle();
    EXPECT_TRUE(service->systemAvailable());
    EXPECT_EQ(sim().sessionsStarted, 7);
}

TEST_F(NowPlayingTest, StopCancelsAPendingRelaunch) {
    startAndSettle();
    clock.advance(100);
    sim().endSessions(1);
    settle();
    service->stop();
    clock.advance(5000);
    EXPECT_EQ(sim().sessionsStarted, 1);
}

TEST_F(NowPlayingTest, ReadingsOfAStoppedSessionAreDropped) {
    startAndSettle();
    sim().current.title = QStringLiteral("Old");
    sim().update();  // in flight
    service->stop();
    sim().current.title = QStringLiteral("New");
    const int before = service->appliedReadings();
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return title() == u"New"; }));
    settle();
    EXPECT_EQ(service->appliedReadings(), before + 1);
    EXPECT_EQ(title(), QStringLiteral("New"));
    EXPECT_EQ(sim().lastStartArtKey, QString());
}

TEST_F(NowPlayingTest, UnavailableSessionFallsBackToPlayers) {
    auto& music = sim().players[Player::music];
    music.running = true;
    music.consent = Media::consentGranted;
    music.state = Media::PlayerState{Player::music, "Song", "Band", "LP", 200, 30, true, "m1"};
    sim().sessionAvailable = false;
    startAndSettle();
    EXPECT_FALSE(service->systemAvailable());
    ASSERT_TRUE(test::waitUntil([&] { return service->track().has_value(); }));
    EXPECT_EQ(music.statusQueries, 1);
    EXPECT_EQ(music.prompts, 0);
    EXPECT_EQ(service->source(), IslandNowPlaying::Source::of(Player::music));
    EXPECT_EQ(service->track()->bundleID, QStringLiteral("com.apple.Music"));
    EXPECT_EQ(service->appName(), QStringLiteral("Music"));
    EXPECT_EQ(service->track()->elapsed, 30.0);
    EXPECT_EQ(service->track()->rate, 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return service->consent() == Consent::granted; }));
}

TEST_F(NowPlayingTest, LaunchFailureGivesTheSessionUpAtOnce) {
    sim().sessionLaunchFails = true;
    service->start();
    EXPECT_FALSE(service->systemAvailable());
    EXPECT_EQ(sim().sessionsStarted, 0);
}

TEST_F(NowPlayingTest, PlayingPlayerTakesOverAPausedSystemTrack) {
    askMusicApps = false;
    startAndSettle();
    playTitle("System", false);
    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing", "Tune", 12));
    EXPECT_EQ(service->source(), IslandNowPlaying::Source::of(Player::spotify));
    const Track& t = *service->track();
    EXPECT_EQ(t.title, QStringLiteral("Tune"));
    EXPECT_EQ(t.artist, QStringLiteral("Artist"));
    EXPECT_EQ(t.duration, 180.0);
    EXPECT_EQ(t.elapsed, 12.0);
    EXPECT_EQ(t.timestamp, clock.now());
    EXPECT_EQ(t.bundleID, QStringLiteral("com.spotify.client"));
    EXPECT_TRUE(service->isPlaying());

    sim().notifyPlayer(Player::spotify, spotifyInfo("Paused", "Tune", 12));
    EXPECT_TRUE(service->source().isSystem());
    EXPECT_EQ(title(), QStringLiteral("System"));
    settle();
    EXPECT_EQ(sim().players[Player::spotify].statusQueries, 0);  // asking is off
}

TEST_F(NowPlayingTest, PausedPlayersAreOrderedByTheirLastNews) {
    askMusicApps = false;
    startAndSettle();
    sim().notifyPlayer(Player::spotify, spotifyInfo("Paused", "Tune"));
    clock.advance(10);
    sim().notifyPlayer(Player::music, {{"Player State", "Paused"}, {"Name", "Song"}, {"Total Time", 215000}});
    EXPECT_EQ(service->source(), IslandNowPlaying::Source::of(Player::music));
    clock.advance(10);
    sim().notifyPlayer(Player::spotify, spotifyInfo("Paused", "Tune"));
    EXPECT_EQ(title(), QStringLiteral("Tune"));

    // A paused player never displaces a paused system track.
    playTitle("System", false);
    EXPECT_EQ(title(), QStringLiteral("System"));

    // Unparseable news counts as a stop of that player.
    sim().notifyPlayer(Player::spotify, {{"Player State", "Playing"}});
    report([](Media::Reading& r) { r = {}; });
    clock.advance(1500);
    EXPECT_EQ(title(), QStringLiteral("Song"));

    // Music quits: nothing is left.
    sim().quitPlayer(Player::music);
    EXPECT_FALSE(service->track());
    EXPECT_EQ(service->consent(), Consent::unknown);
}

TEST_F(NowPlayingTest, PlayerFallbackReadsStatusAndArtworkOncePerTrack) {
    auto& music = sim().players[Player::music];
    music.running = true;
    music.consent = Media::consentGranted;
    music.state = Media::PlayerState{Player::music, "Song", "Band", "LP", 215, 40, true, "m1"};
    music.artwork = test::pngOf(Qt::red);
    startAndSettle();  // no system track: the fallback is used

    const QVariantMap info{{"Player State", "Playing"}, {"Name", "Song"}, {"PersistentID", 1}};
    music.state->trackID = "1";
    sim().notifyPlayer(Player::music, info);
    ASSERT_TRUE(test::waitUntil([&] { return !service->artwork().isNull(); }));
    EXPECT_EQ(music.statusQueries, 1);
    EXPECT_EQ(music.artworkFetches, 1);
    EXPECT_EQ(service->track()->elapsed, 40.0);  // from the status read

    QVariantMap again = info;
    again["Playback Position"] = 50.0;
    sim().notifyPlayer(Player::music, again);
    settle();
    EXPECT_EQ(music.statusQueries, 1);
    EXPECT_EQ(music.artworkFetches, 1);
    EXPECT_EQ(service->track()->elapsed, 50.0);
}

TEST_F(NowPlayingTest, PlayerCommandsAskForConsentFirst) {
    auto& spotify = sim().players[Player::spotify];
    spotify.running = true;
    spotify.installed = true;
    spotify.consent = Media::consentNeeded;
    spotify.consentAfterAsk = Media::consentGranted;
    spotify.state = Media::PlayerState{Player::spotify, "Tune", "Artist", "Album", 180, 5, true, "sp:Tune"};
    askMusicApps = false;
    startAndSettle();

    service->requestConsent();  // source is the system session: nothing
    settle();
    EXPECT_EQ(sim().activations, 0);

    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing", "Tune", 5));
    ASSERT_TRUE(test::waitUntil([&] { return service->consent() == Consent::needed; }));

    service->perform(IslandMediaRemote::Command::next, QStringLiteral("next track"));
    ASSERT_TRUE(test::waitUntil([&] { return !spotify.commands.isEmpty(); }));
    EXPECT_EQ(spotify.commands, QStringList{"next track"});
    EXPECT_EQ(sim().activations, 1);
    EXPECT_EQ(spotify.prompts, 1);
    ASSERT_TRUE(test::waitUntil([&] { return spotify.statusQueries == 1; }));
    EXPECT_EQ(service->consent(), Consent::granted);
    EXPECT_TRUE(sim().commands.isEmpty());  // nothing went to the system session

    // Seeking a player uses its wording; the toggle shows its state for 1.5 s
    // even while the player's news still says playing.
    service->seek(42.5);
    service->togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return spotify.commands.size() == 3; }));
    EXPECT_EQ(spotify.commands[1], QStringLiteral("set player position to 42.5"));
    EXPECT_EQ(spotify.commands[2], QStringLiteral("pause"));
    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing", "Tune", 5));
    EXPECT_FALSE(service->isPlaying());
    clock.advance(1500);
    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing", "Tune", 5));
    EXPECT_TRUE(service->isPlaying());

    ASSERT_EQ(service->launchablePlayers().size(), 1);
    EXPECT_EQ(service->launchablePlayers()[0].name, QStringLiteral("Spotify"));
}

TEST_F(NowPlayingTest, RefusedConsentSendsNothing) {
    auto& spotify = sim().players[Player::spotify];
    spotify.running = true;
    spotify.consent = Media::consentNeeded;
    spotify.consentAfterAsk = Media::consentDenied;
    askMusicApps = false;
    startAndSettle();
    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing"));
    service->perform(IslandMediaRemote::Command::play, QStringLiteral("play"));
    ASSERT_TRUE(test::waitUntil([&] { return service->consent() == Consent::denied; }));
    settle();
    EXPECT_TRUE(spotify.commands.isEmpty());

    // A player that is not running answers "unknown".
    sim().players[Player::music].running = false;
    sim().notifyPlayer(Player::music, {{"Player State", "Playing"}, {"Name", "Song"}});
    ASSERT_TRUE(
        test::waitUntil([&] { return service->source() == IslandNowPlaying::Source::of(Player::music); }));
    settle();
    EXPECT_EQ(service->consent(), Consent::unknown);
}

TEST_F(NowPlayingTest, StopClearsWhatWasPublished) {
    startAndSettle();
    report([&](Media::Reading& r) {
        r = {};
        r.title = "A";
        r.playing = true;
        r.artKey = "k";
        r.artBytes = test::pngOf(Qt::red);
    });
    ASSERT_FALSE(service->artwork().isNull());
    service->stop();
    EXPECT_FALSE(service->track());
    EXPECT_FALSE(service->isPlaying());
    EXPECT_TRUE(service->artwork().isNull());
    EXPECT_FALSE(service->isActive());
    // Player news no longer reaches a stopped service.
    sim().notifyPlayer(Player::spotify, spotifyInfo("Playing"));
    EXPECT_FALSE(service->track());
    // A restart passes no artwork key: the artwork was cleared with the track.
    startAndSettle();
    EXPECT_EQ(sim().lastStartArtKey, QString());
}

TEST_F(NowPlayingTest, DemoWorldPlaysATrackWithArtwork) {
    machine().seedDemo();
    startAndSettle();
    ASSERT_TRUE(service->track());
    EXPECT_EQ(service->appName(), QStringLiteral("Tunes"));
    EXPECT_TRUE(service->isPlaying());
    EXPECT_FALSE(service->artwork().isNull());
    EXPECT_TRUE(service->tint());
}
