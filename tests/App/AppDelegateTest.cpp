#include "App/AppDelegate.h"
#include "App/NotificationRouter.h"
#include "App/StatusItemController.h"
#include "AppShellFixture.h"
#include "Core/AppPresence.h"
#include "Core/WindowRouter.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"

#include <QtTest/qtestspontaneevent.h>
#include <QTest>

using namespace quillmar;
using namespace quillmar::test;

namespace {

class DelegateTest : public AppShellTest {
protected:
    void TearDown() override {
        // The delegate first: its onboarding timer must not open a window for the next test
        // while the windows are closed (a slow test outlasts its delay).
        delegate.reset();
        for (auto d : {WindowRouter::Destination::onboarding, WindowRouter::Destination::settings})
            if (QWidget* w = WindowRouter::shared().window(d)) w->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppShellTest::TearDown();
    }
    void launch(const QStringList& arguments = {}) {
        delegate = std::make_unique<AppDelegate>(services.get());
        delegate->onStep = [this](const char* step) { log.push_back(step); };
        delegate->applicationDidFinishLaunching(arguments);
    }
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(DelegateTest, LaunchRunsItsStepsInOrder) {
    launch();
    EXPECT_EQ(log, (std::vector<std::string>{"container", "updater", "presence", "first.apply",
                                             "second.apply", "start", "statusItem", "togglePanel",
                                             "integrations", "notifications", "onboardingScheduled"}));
    ASSERT_NE(delegate->statusItem(), nullptr);
    services->perform(ShortcutAction::togglePanel);
    EXPECT_TRUE(delegate->statusItem()->isPanelShown());
}

TEST_F(DelegateTest, OnboardingOpensAfterADelayOnlyUntilCompleted) {
    launch();
    EXPECT_EQ(WindowRouter::shared().window(WindowRouter::Destination::onboarding), nullptr);
    ASSERT_TRUE(
        waitUntil([] { return WindowRouter::shared().window(WindowRouter::Destination::onboarding); }));
    EXPECT_EQ(AppPresence::shared().policy(), ActivationPolicy::regular);

    // Its close button counts as finishing.
    QWidget* onboarding = WindowRouter::shared().window(WindowRouter::Destination::onboarding);
    QCloseEvent closeButton;
    QSpontaneKeyEvent::setSpontaneous(&closeButton);
    qApp->notify(onboarding, &closeButton);  // keeps the event spontaneous, as the window system would
    ASSERT_TRUE(closeButton.isAccepted());
    onboarding->hide();
    EXPECT_TRUE(preferences->hasCompletedOnboarding.get());
    ASSERT_TRUE(
        waitUntil([] { return !WindowRouter::shared().window(WindowRouter::Destination::onboarding); }));
    EXPECT_EQ(AppPresence::shared().policy(), ActivationPolicy::accessory);

    delegate.reset();
    log.clear();
    launch();
    EXPECT_FALSE(delegate->onboardingScheduled());
    EXPECT_EQ(log.back(), "notifications");
}

TEST_F(DelegateTest, QuittingWithTheOnboardingOpenDoesNotCompleteIt) {
    launch();
    ASSERT_TRUE(
        waitUntil([] { return WindowRouter::shared().window(WindowRouter::Destination::onboarding); }));
    WindowRouter::shared().window(WindowRouter::Destination::onboarding)->close();  // as on the way out
    EXPECT_FALSE(preferences->hasCompletedOnboarding.get());
}

TEST_F(DelegateTest, OnlyTheExactUpdateSwitchSchedulesACheck) {
    launch({QStringLiteral("quillmar"), QStringLiteral("--check-for-updates=now")});
    EXPECT_FALSE(delegate->updateCheckScheduled());
    delegate.reset();
    launch({QStringLiteral("quillmar"), QStringLiteral("--check-for-updates"),
            QStringLiteral("--check-for-updates")});
    EXPECT_TRUE(delegate->updateCheckScheduled());
    // With no updater controller the check does nothing at all.
    EXPECT_EQ(QuillmarUpdater::shared().controller, nullptr);
    QuillmarUpdater::shared().checkForUpdates();
}

TEST_F(DelegateTest, ReopenShowsThePanelOnlyWithoutVisibleWindows) {
    EXPECT_FALSE(AppDelegate(services.get()).applicationShouldHandleReopen(false));  // before launch: nothing
    launch();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_FALSE(delegate->statusItem()->isPanelShown());
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate->statusItem()->isPanelShown());
}

// A later launch is told what was shown: the welcome window while it is up (before, it was told
// the panel opened, which it did not), the panel once no window of ours is on screen.
TEST_F(DelegateTest, AReopenSaysWhatItShowed) {
    EXPECT_EQ(AppDelegate(services.get()).reopen(), QString());  // before launch: nothing to show
    launch();
    ASSERT_TRUE(
        waitUntil([] { return WindowRouter::shared().window(WindowRouter::Destination::onboarding); }));
    QWidget* welcome = WindowRouter::shared().window(WindowRouter::Destination::onboarding);
    ASSERT_TRUE(waitUntil([&] { return welcome->isVisible(); }));
    EXPECT_EQ(delegate->reopen(),
              QStringLiteral("its window \"%1\" was brought to the front").arg(welcome->windowTitle()));
    EXPECT_FALSE(delegate->statusItem()->isPanelShown());
    welcome->hide();
    EXPECT_EQ(delegate->reopen(), QStringLiteral("its panel was opened"));
    EXPECT_TRUE(delegate->statusItem()->isPanelShown());
}

TEST_F(DelegateTest, TerminationStopsSavesAndShutsDownInOrder) {
    launch();
    services->keepAwake.start(KeepAwake::Duration::indefinitely());
    services->scratchpad.update(services->scratchpad.notes().first().id, QStringLiteral("hello"));
    ASSERT_TRUE(services->scratchpad.isSavePending());
    log.clear();
    delegate->applicationWillTerminate();
    // Every module's unsaved work is written before any module shuts down.
    EXPECT_EQ(log, (std::vector<std::string>{"keepAwakeStopped", "clipboardFlushed", "scratchpadSaved",
                                             "first.saveWork", "second.saveWork", "modulesSaved",
                                             "first.shutdown", "second.shutdown", "modulesShutDown"}));
    EXPECT_FALSE(services->keepAwake.isActive());
    EXPECT_TRUE(machine().powerAssertions->held.empty());
    EXPECT_EQ(services->scratchpad.writes(), 1);
    QFile file(services->scratchpad.fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *ScratchpadStore::encode(services->scratchpad.document()));

    // Nothing pending: nothing written.
    log.clear();
    delegate->applicationWillTerminate();
    EXPECT_EQ(services->scratchpad.writes(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "scratchpadSaved"), 0);
}

TEST_F(DelegateTest, ClickedNotificationsRouteByPrefix) {
    launch();
    using Route = NotificationRouter::Route;
    const struct {
        const char* identifier;
        Route route;
    } cases[] = {
        {"quillmar.apps.updates", Route::appsUpdates},
        {"quillmar.apps.updates.42", Route::appsUpdates},
        {"quillmar.apps.messagingDownloads", Route::appsMessaging},
        {"quillmar.apps.cleaner.done", Route::cleaner},
        {"quillmar.agents.limit", Route::agents},
        {"quillmar.agentsXlimit", Route::panel},  // looks like the agents prefix, is not
        {"quillmar.agents", Route::panel},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", Route::panel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationRouter::routeFor(QString::fromLatin1(c.identifier)), c.route) << c.identifier;

    auto& notifications = *machine().notifications;
    bool completed = false;
    notifications.respond(QStringLiteral("quillmar.timer"), false, [&] { completed = true; });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_FALSE(delegate->statusItem()->isPanelShown());  // dismissal routes nothing

    completed = false;
    notifications.respond(QStringLiteral("quillmar.timer"), true, [&] { completed = true; });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_TRUE(delegate->statusItem()->isPanelShown());
}

TEST_F(DelegateTest, TheTimerAnnouncesItsEnd) {
    services->timer.now = [] { return QDateTime::currentDateTimeUtc().addSecs(-59); };
    services->timer.start(1, QString());
    services->timer.now = [] { return QDateTime::currentDateTimeUtc().addSecs(2); };
    services->timer.updateRemaining();
    EXPECT_FALSE(services->timer.isRunning());
    ASSERT_EQ(machine().notifications->posted.size(), 1);
    EXPECT_EQ(machine().notifications->posted[0].title, QStringLiteral("Time's up"));
    EXPECT_EQ(machine().notifications->posted[0].body, QStringLiteral("Your Quillmar timer finished."));
}

}  // namespace
