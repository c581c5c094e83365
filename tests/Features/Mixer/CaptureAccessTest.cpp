#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Features/Mixer/MixerViews.h"
#include "Features/Mixer/VolumeMixerSettings.h"
#include "MixerFixture.h"

#include <QCoreApplication>

namespace quillmar::test {
namespace {

using Access = Platform::AudioCaptureAccess;

class CaptureAccessTest : public MixerFixture {
protected:
    /// Starts the mixer with the simulated decision `decision` and one playing app.
    AudioMixer::App startWith(int decision) {
        audio().captureDecision = decision;
        play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
        startAndWaitFor(1);
        return appFor(QStringLiteral("com.example.player"));
    }
};

TEST_F(CaptureAccessTest, TheDecisionIsReadAtStartAndAnyOtherValueIsUnknown) {
    for (const auto& [decision, access] : std::vector<std::pair<int, Access>>{
             {0, Access::granted}, {1, Access::denied}, {2, Access::unknown}}) {
        audio().captureDecision = decision;
        mixer->start();
        EXPECT_EQ(mixer->access(), access) << decision;
        mixer->stop();
    }
}

TEST_F(CaptureAccessTest, AnUnknownDecisionAsksOnceAndBuildsAfterTheAnswer) {
    const AudioMixer::App app = startWith(2);
    mixer->setPosition(0.5, app);
    mixer->setPosition(0.4, app);  // a second pass while asking asks nothing more
    settle();
    EXPECT_TRUE(mixer->isAskingAccess());
    EXPECT_EQ(audio().pendingCaptureRequests(), 1);
    EXPECT_EQ(audio().tapCreates, 0);  // nothing is built before the answer

    audio().answerCaptureRequests(true);
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_EQ(mixer->access(), Access::granted);
    EXPECT_FALSE(mixer->isAskingAccess());
    EXPECT_FLOAT_EQ(audio().effectiveGain(40), 0.16f);
}

TEST_F(CaptureAccessTest, AnswersMapToTheDecision) {
    struct Case {
        bool allowed;
        int preflightAfter;  ///< what the system reports after answering
        Access expected;
    };
    // A plain refusal counts as one even while the system records no decision;
    // an allowance wins over a refusal the system still reports.
    for (const Case& c : std::vector<Case>{{false, 2, Access::denied}, {true, 1, Access::granted}}) {
        audio().captureDecision = 2;
        audio().setProcesses({});
        play(QStringLiteral("com.example.player"), QStringLiteral("Player"), 40);
        auto local = std::make_unique<AudioMixer>(store.get());
        local->start();
        ASSERT_TRUE(waitUntil([&] { return local->apps().size() == 1; }));
        local->setPosition(0.5, local->apps().front());
        ASSERT_TRUE(waitUntil([&] { return audio().pendingCaptureRequests() == 1; }));
        audio().answerCaptureRequests(c.allowed, false);
        audio().captureDecision = c.preflightAfter;
        ASSERT_TRUE(waitUntil([&] { return !local->isAskingAccess(); }));
        EXPECT_EQ(local->access(), c.expected) << c.allowed;
        const bool built =
            c.expected != Access::granted || waitUntil([&] { return !local->active().isEmpty(); });
        EXPECT_TRUE(built);
        settle();
        EXPECT_EQ(local->active().isEmpty(), c.expected == Access::denied);
        local->stop();
        settle();
    }
}

TEST_F(CaptureAccessTest, AnUnansweredRequestTimesOutAndLaterAnswersAreIgnored) {
    mixer->setAccessRequestTimeout(0.05);
    const AudioMixer::App app = startWith(2);
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->askTimedOut(); }));
    // Taps are tried anyway; this one works, which clears any doubt about access.
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    audio().answerCaptureRequests(false, false);
    settle();
    EXPECT_EQ(mixer->access(), Access::unknown);
    EXPECT_TRUE(mixer->active().contains(app.id));
    // No second request after the time-out.
    mixer->setPosition(0.6, app);
    settle();
    EXPECT_EQ(audio().pendingCaptureRequests(), 0);
}

TEST_F(CaptureAccessTest, WithoutARequestFacilityTapsAreTriedAndAFailureRaisesTheHint) {
    audio().captureRequestAvailable = false;
    const AudioMixer::App app = startWith(2);
    audio().failTaps = Platform::ProcessTapFailure::tap;
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    EXPECT_TRUE(mixer->consentHint());

    // A format failure says nothing about access.
    mixer->stop();
    audio().failTaps = Platform::ProcessTapFailure::format;
    startAndWaitFor(1);
    mixer->setPosition(0.4, appFor(app.id));
    ASSERT_TRUE(waitUntil([&] { return mixer->failed().contains(app.id); }));
    EXPECT_FALSE(mixer->consentHint());

    // A build that works clears the hint and the failure.
    audio().failTaps = Platform::ProcessTapFailure::start;
    mixer->setPosition(0.3, appFor(app.id));
    ASSERT_TRUE(waitUntil([&] { return mixer->consentHint(); }));
    audio().failTaps.reset();
    audio().captureDecision = 0;
    mixer->setPosition(0.6, appFor(app.id));
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_FALSE(mixer->consentHint());
    EXPECT_FALSE(mixer->failed().contains(app.id));
    EXPECT_EQ(mixer->access(), Access::granted);  // re-read after a working build
}

TEST_F(CaptureAccessTest, RefreshFollowsTheUsersDecision) {
    const AudioMixer::App app = startWith(0);
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));

    // Granted stays granted when the system reports no decision.
    audio().captureDecision = 2;
    mixer->refreshAccess();
    EXPECT_EQ(mixer->access(), Access::granted);

    // A refusal tears every tap down.
    audio().captureDecision = 1;
    mixer->refreshAccess();
    EXPECT_EQ(mixer->access(), Access::denied);
    EXPECT_TRUE(mixer->active().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return settle() && audio().taps().empty(); }));
    mixer->setPosition(0.6, app);  // nothing is built while refused
    settle();
    EXPECT_TRUE(audio().taps().empty());
    EXPECT_EQ(audio().pendingCaptureRequests(), 0);

    // Leaving the refusal clears the failure marks and rebuilds.
    audio().captureDecision = 2;
    mixer->refreshAccess();
    EXPECT_EQ(mixer->access(), Access::unknown);
    ASSERT_TRUE(waitUntil([&] { return audio().pendingCaptureRequests() == 1; }));
    audio().answerCaptureRequests(true);
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_FLOAT_EQ(audio().effectiveGain(40), 0.36f);
}

TEST_F(CaptureAccessTest, LeavingARefusalClearsTheHintAndFailures) {
    audio().captureRequestAvailable = false;
    const AudioMixer::App app = startWith(2);
    audio().failTaps = Platform::ProcessTapFailure::tap;
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->consentHint(); }));
    audio().captureDecision = 1;
    mixer->refreshAccess();
    EXPECT_TRUE(mixer->consentHint());  // a refusal keeps the hint
    audio().failTaps.reset();
    audio().captureDecision = 0;
    mixer->refreshAccess();
    EXPECT_FALSE(mixer->consentHint());
    ASSERT_TRUE(waitUntil([&] { return mixer->active().contains(app.id); }));
    EXPECT_FALSE(mixer->failed().contains(app.id));
}

TEST_F(CaptureAccessTest, TheNoticeAndTheSettingsRowFollowTheState) {
    const AudioMixer::App app = startWith(1);
    ConsentNotice full(*mixer, false);
    ConsentNotice compact(*mixer, true);
    EXPECT_TRUE(ConsentNotice::wanted(*mixer));
    EXPECT_EQ(full.title()->text(), QStringLiteral("Allow system audio access"));
    EXPECT_TRUE(full.detail()->text().startsWith(QStringLiteral("Quillmar needs system audio access")));
    EXPECT_EQ(compact.title()->text(), QStringLiteral("Allow system audio access"));
    EXPECT_EQ(compact.detail(), nullptr);
    EXPECT_EQ(compact.link()->text(), QStringLiteral("Open privacy settings"));
    EXPECT_FALSE(compact.link()->isHidden());

    compact.link()->click();
    ASSERT_FALSE(workspace().openedURLs().isEmpty());
    EXPECT_EQ(workspace().openedURLs().last(), mixer->accessSettingsURL());

    audio().captureDecision = 0;
    mixer->refreshAccess();
    EXPECT_FALSE(ConsentNotice::wanted(*mixer));

    using Texts = std::pair<QString, QString>;
    EXPECT_EQ(VolumeMixerSettings::accessTexts(Access::granted, true, std::nullopt).first,
              QStringLiteral("Allowed"));
    EXPECT_EQ(VolumeMixerSettings::accessTexts(Access::denied, false, std::nullopt).first,
              QStringLiteral("Not allowed"));
    EXPECT_EQ(VolumeMixerSettings::accessTexts(Access::unknown, true, std::nullopt).first,
              QStringLiteral("Couldn't adjust an app"));
    EXPECT_EQ(VolumeMixerSettings::accessTexts(Access::unknown, false, std::nullopt).first,
              QStringLiteral("Asks the first time you adjust an app"));
    const Texts down =
        VolumeMixerSettings::accessTexts(Access::granted, false, QStringLiteral("No sound server"));
    EXPECT_EQ(down, Texts(QStringLiteral("Not available"), QStringLiteral("No sound server")));
}

TEST_F(CaptureAccessTest, TheHintReadsCouldntAdjustAnApp) {
    audio().captureRequestAvailable = false;
    const AudioMixer::App app = startWith(2);
    ConsentNotice full(*mixer, false);
    audio().failTaps = Platform::ProcessTapFailure::tap;
    mixer->setPosition(0.5, app);
    ASSERT_TRUE(waitUntil([&] { return mixer->consentHint(); }));
    EXPECT_EQ(full.title()->text(), QStringLiteral("Couldn't adjust an app"));
}

}  // namespace
}  // namespace quillmar::test
