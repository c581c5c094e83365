#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Mixer/ProcessWatcher.h"
#include "MixerFixture.h"

#include "Core/FeatureStore.h"
#include "Platform/Platform.h"

#include <QCoreApplication>

namespace quillmar::test {
namespace {

using Platform::SimAudioProcess;

class ProcessWatcherTest : public MixerFixture {
protected:
    std::shared_ptr<Platform::Audio> facility() { return Platform::services().audio; }
};

TEST_F(ProcessWatcherTest, ListsOtherProcessesAndWatchesExactlyThem) {
    const int32_t own = int32_t(QCoreApplication::applicationPid());
    audio().setProcesses({
        {10, 501, QStringLiteral("com.example.a"), true},
        {11, own, QStringLiteral("com.quillmar.app"), true},  // our own audio
        {12, 502, std::nullopt, false, /*pidUnreadable=*/true},
        {13, 0, std::nullopt, true},
        {14, 503, std::nullopt, true, false, /*playingUnreadable=*/true},
    });
    ProcessWatcher watcher(facility(), own, [] {});
    const auto entries = watcher.read();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].object, 10u);
    EXPECT_EQ(entries[0].bundleID, QStringLiteral("com.example.a"));
    EXPECT_TRUE(entries[0].isPlaying);
    EXPECT_EQ(entries[1].object, 14u);
    EXPECT_FALSE(entries[1].isPlaying);  // an unreadable flag counts as silent
    EXPECT_EQ(watcher.objectTokens().size(), 2u);
    EXPECT_EQ(watcher.objectTokens().at(10).size(), 2u);  // running output, then running

    // One object leaves: its two listeners go at the next read, nobody else's.
    audio().setProcesses({{14, 503, std::nullopt, true}});
    const int before = audio().listenerCount();
    watcher.read();
    EXPECT_EQ(audio().listenerCount(), before - 2);
    EXPECT_EQ(watcher.objectTokens().count(10), 0u);

    watcher.startSystemListeners();
    watcher.startSystemListeners();  // a second start registers nothing
    EXPECT_EQ(watcher.systemTokens().size(), 4u);
    watcher.stopAll();
    EXPECT_EQ(audio().listenerCount(), 0);
}

TEST_F(ProcessWatcherTest, LineageTakesTheResponsibleProcessThenAtMostSixAncestors) {
    Platform::Audio& a = *facility();
    // A deep chain: 100 -> 101 -> ... -> 110.
    for (int32_t pid = 100; pid < 110; ++pid) audio().setProcessInfo(pid, {pid + 1, std::nullopt, {}});
    EXPECT_EQ(ProcessWatcher::lineage(a, 100), (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106}));

    audio().setProcessInfo(200, {1, 300, {}});  // parent is init: only the responsible process
    EXPECT_EQ(ProcessWatcher::lineage(a, 200), (std::vector<int32_t>{200, 300}));
    audio().setProcessInfo(201, {1, 201, {}});  // responsible for itself: not added
    EXPECT_EQ(ProcessWatcher::lineage(a, 201), (std::vector<int32_t>{201}));

    audio().setProcessInfo(400, {401, std::nullopt, {}});  // a loop stops at the repeat
    audio().setProcessInfo(401, {400, std::nullopt, {}});
    EXPECT_EQ(ProcessWatcher::lineage(a, 400), (std::vector<int32_t>{400, 401}));
}

using AudioMixerTest = MixerFixture;

TEST_F(AudioMixerTest, ListsPlayingAppsByOwnerInPlayingOrder) {
    play(QStringLiteral("com.example.zeta"), QStringLiteral("Zeta"), 20);
    play(QStringLiteral("com.example.alpha"), QStringLiteral("alpha"), 21);
    play(QStringLiteral("com.example.quiet"), QStringLiteral("Quiet"), 22, /*playing=*/false);
    auto browser = play(QStringLiteral("com.example.browser"), QStringLiteral("Browser"), 23, false);
    // A helper of the browser plays; the browser becomes one app of two processes.
    audio().setProcessInfo(7001, {int32_t(browser->processIdentifier()), std::nullopt, {}});
    addProcess({19, 7001, QStringLiteral("com.example.browser.helper"), true});
    // A background daemon and an accessory app belong to no regular application.
    addProcess({30, 7100, QStringLiteral("org.example.daemon"), true});
    auto accessory = workspace().launch(QStringLiteral("com.example.tray"), QStringLiteral("Tray"),
                                        Platform::ActivationPolicy::accessory);
    addProcess({31, int32_t(accessory->processIdentifier()), QStringLiteral("com.example.tray"), true});
    // An application without a bundle identifier is keyed by its name.
    auto bare = workspace().launch(QString(), QStringLiteral("File 10"));
    addProcess({32, int32_t(bare->processIdentifier()), std::nullopt, true});
    auto bare2 = workspace().launch(QString(), QStringLiteral("File 2"));
    addProcess({33, int32_t(bare2->processIdentifier()), std::nullopt, true});
    store->toggleFavorite(QStringLiteral("com.example.zeta"));

    startAndWaitFor(6);
    const AudioMixer::App& b = appFor(QStringLiteral("com.example.browser"));
    EXPECT_EQ(b.processes, (std::vector<uint32_t>{19, 23}));
    EXPECT_TRUE(b.isPlaying);
    EXPECT_EQ(b.pid, int32_t(browser->processIdentifier()));

    QStringList playing;
    for (const auto& a : mixer->playingApps()) playing << a.id;
    // The favourite first, then by name: case-insensitive, numbers by value.
    EXPECT_EQ(playing, (QStringList{"com.example.zeta", "com.example.alpha", "com.example.browser",
                                    "name:File 2", "name:File 10"}));

    // A silent app appears among the playing ones once it starts output.
    audio().setProcessPlaying(22, true);
    ASSERT_TRUE(waitUntil([&] { return mixer->playingApps().size() == 6; }));
}

TEST_F(AudioMixerTest, LevelAndMuteReachTheAppsAudio) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    startAndWaitFor(1);
    const AudioMixer::App app = appFor(QStringLiteral("com.example.player"));
    EXPECT_EQ(audio().effectiveGain(40), 1.0f);  // untouched apps get no tap
    EXPECT_TRUE(audio().taps().empty());

    mixer->setPosition(0.5, app);
    ASSERT_TRUE(
        waitUntil([&] { return audio().effectiveGain(40) == 0.25f; }));  // below 100 % the curve is square
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_EQ(audio().tappedOutput(40), QStringLiteral("builtin-speakers"));
    EXPECT_EQ(store->names().value(app.id), QStringLiteral("Player"));

    // Further changes only change the gain of the running tap.
    const int creates = audio().tapCreates;
    mixer->setPosition(1.5, app);
    EXPECT_EQ(audio().effectiveGain(40), 1.5f);
    mixer->toggleMute(app);
    EXPECT_EQ(audio().effectiveGain(40), 0.0f);
    EXPECT_EQ(audio().tapCreates, creates);

    // Dragging a muted app up unmutes it.
    mixer->setPosition(0.8, app);
    EXPECT_FALSE(store->muted().contains(app.id));
    EXPECT_FLOAT_EQ(audio().effectiveGain(40), 0.64f);

    // Back at 100 % and unmuted the app is no longer customised and loses its tap.
    mixer->setPosition(1.002, app);
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().empty(); }));
    EXPECT_TRUE(mixer->active().isEmpty());
    EXPECT_EQ(audio().effectiveGain(40), 1.0f);
}

TEST_F(AudioMixerTest, GainCurveAndPolicies) {
    struct Case {
        double level;
        bool muted;
        float gain;
    };
    for (const Case& c : std::vector<Case>{{0.5, false, 0.25f},
                                           {0.1, false, 0.01f},
                                           {1.5, false, 1.5f},
                                           {2.0, true, 0.0f},
                                           {0.0, false, 0.0f}}) {
        store->setPosition(c.level, QStringLiteral("k"));
        store->setMuted(c.muted, QStringLiteral("k"));
        EXPECT_FLOAT_EQ(mixer->effectiveGain(QStringLiteral("k")), c.gain) << c.level;
    }

    play(QStringLiteral("com.ableton.live"), QStringLiteral("Live"), 50);
    play(QStringLiteral("com.microsoft.teams2"), QStringLiteral("Teams"), 51);
    startAndWaitFor(2);
    const AudioMixer::App live = appFor(QStringLiteral("com.ableton.live"));
    const AudioMixer::App teams = appFor(QStringLiteral("com.microsoft.teams2"));
    EXPECT_EQ(live.policy, AppPolicy::leftAlone);
    EXPECT_EQ(teams.policy, AppPolicy::optIn);
    mixer->setPosition(0.3, live);
    mixer->toggleMute(teams);
    EXPECT_FALSE(store->levels().contains(live.id));
    EXPECT_FALSE(store->muted().contains(teams.id));
    EXPECT_EQ(mixer->position(live), 1.0);

    store->setOptedIn(true, teams.id);
    mixer->setPosition(0.5, teams);
    ASSERT_TRUE(waitUntil([&] { return audio().effectiveGain(51) == 0.25f; }));
}

TEST_F(AudioMixerTest, AFailedTapIsReportedAndRetriedOnTheNextChange) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    startAndWaitFor(1);
    const AudioMixer::App app = appFor(QStringLiteral("com.example.player"));
    audio().failTaps = Platform::ProcessTapFailure::tap;
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    const int creates = audio().tapCreates;
    mixer->reconcile();  // a failed configuration is not built again by itself
    settle();
    EXPECT_EQ(audio().tapCreates, creates);
    EXPECT_EQ(audio().effectiveGain(40), 1.0f);

    audio().failTaps.reset();
    mixer->setPosition(0.6, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_FALSE(mixer->failed().contains(app.id));
    EXPECT_FLOAT_EQ(audio().effectiveGain(40), 0.36f);
}

TEST_F(AudioMixerTest, ARouteToAMissingDeviceFollowsTheDefaultOutput) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    store->setRoute(QStringLiteral("unplugged-device"), QStringLiteral("com.example.player"));
    startAndWaitFor(1);
    ASSERT_TRUE(waitUntil([&] { return !audio().taps().empty(); }));
    EXPECT_EQ(audio().tappedOutput(40), QStringLiteral("builtin-speakers"));
    EXPECT_EQ(mixer->outputs().front().uid, QStringLiteral("builtin-speakers"));  // the default leads
}

TEST_F(AudioMixerTest, StoppingRemovesEveryTapAndTheList) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    store->setPosition(0.4, QStringLiteral("com.example.player"));
    startAndWaitFor(1);
    ASSERT_TRUE(waitUntil([&] { return !audio().taps().empty(); }));
    mixer->stop();
    mixer->stop();  // a second stop changes nothing
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().empty(); }));
    EXPECT_TRUE(mixer->apps().empty());
    EXPECT_FALSE(mixer->isRunning());
    EXPECT_TRUE(defaults().data(QString::fromLatin1(MixerStore::kKey)).has_value());  // saved at once
    EXPECT_EQ(audio().listenerCount(), 0);
}

// The shared mixer goes away with the program, after the toolkit: a settings page still
// listening must hear nothing then (it rebuilt its rows and crashed), while a stop before
// says so as always.
TEST_F(AudioMixerTest, GoingAwayWhileRunningTellsNobody) {
    play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
    startAndWaitFor(1);
    int told = 0;
    QObject::connect(mixer.get(), &AudioMixer::stateChanged, [&] { ++told; });
    mixer->stop();
    EXPECT_GT(told, 0);
    startAndWaitFor(1);
    told = 0;
    mixer.reset();
    EXPECT_EQ(told, 0);
}

TEST_F(AudioMixerTest, APanelClaimRunsTheWatchTimerAndRefreshesOnce) {
    mixer->start();
    ASSERT_TRUE(waitUntil([&] { return audio().snapshotReads == 1; }));
    EXPECT_FALSE(mixer->isWatchTimerRunning());
    mixer->claim(QStringLiteral("panel"));
    mixer->claim(QStringLiteral("panel"));  // held already: nothing more
    EXPECT_TRUE(mixer->isWatchTimerRunning());
    ASSERT_TRUE(waitUntil([&] { return audio().snapshotReads == 2; }));
    mixer->release(QStringLiteral("panel"));
    EXPECT_FALSE(mixer->isWatchTimerRunning());
    mixer->release(QStringLiteral("panel"));
    EXPECT_FALSE(mixer->uiClaims().contains(QStringLiteral("panel")));
}

TEST_F(AudioMixerTest, TheModuleStartsAndStopsTheSharedMixerWithTheFeature) {
    FeatureStore features(defaults());
    MixerModule& module = MixerModule::shared();
    features.set(FeatureID::volumeMixer, true);
    module.apply(features);
    EXPECT_TRUE(module.mixer().isRunning());
    features.set(FeatureID::volumeMixer, false);
    module.apply(features);
    EXPECT_FALSE(module.mixer().isRunning());
    module.mixer().drainQueues();
}

TEST(MixerLogicTest, PolicyAndPercentText) {
    struct Case {
        std::optional<QString> bundle;
        QString name;
        AppPolicy policy;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "Zoom Workplace", AppPolicy::leftAlone},
             {std::nullopt, "Zoom Meetings", AppPolicy::normal},
             {QStringLiteral("US.ZOOM.XOS"), "x", AppPolicy::leftAlone},
             {QStringLiteral("com.microsoft.teams2"), "x", AppPolicy::optIn},
             {QStringLiteral("com.microsoft.teams.agent"), "x", AppPolicy::normal},
             {QStringLiteral("com.hnc.Discord"), "x", AppPolicy::optIn},
             {QStringLiteral("com.hnc.discord.agent"), "x", AppPolicy::normal},
             {QStringLiteral("com.apple.GarageBand10"), "x", AppPolicy::leftAlone},
             {QStringLiteral("com.motuaudio.x"), "x", AppPolicy::normal},
             {QString(), "x", AppPolicy::normal},
         }) {
        EXPECT_EQ(AppPolicyRules::of(c.bundle, c.name), c.policy) << c.bundle.value_or("nil").toStdString();
    }
    EXPECT_EQ(PercentInput::text(0.854), QStringLiteral("85%"));
    EXPECT_EQ(PercentInput::text(0.125), QStringLiteral("13%"));
    EXPECT_EQ(PercentInput::text(1.25), QStringLiteral("125%"));
    EXPECT_EQ(PercentInput::text(-0.2), QStringLiteral("0%"));
    EXPECT_EQ(PercentInput::text(std::nan("")), QStringLiteral("100%"));
}

}  // namespace
}  // namespace quillmar::test
