#include "Core/AppPresence.h"
#include "Core/WindowRouter.h"
#include "support/QuillmarTest.h"

#include <QGuiApplication>
#include <QScreen>

using namespace quillmar;
using namespace quillmar::test;

namespace {

class RouterTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        router = std::make_unique<WindowRouter>();
        // Every destination has a view here; the areas install their own.
        for (int d = 0; d <= int(WindowRouter::Destination::onboarding); ++d)
            router->setRootFactory(WindowRouter::Destination(d), [] { return new QWidget; });
        router->beginPermissionWatch = [this] { ++watches; };
        router->endPermissionWatch = [this] { --watches; };
        AppPresence::start();
    }
    void TearDown() override {
        router.reset();
        QCoreApplication::processEvents();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<WindowRouter> router;
    int watches = 0;
};

TEST_F(RouterTest, OneWindowPerDestinationAndAFreshOneAfterClosing) {
    using D = WindowRouter::Destination;
    router->open(D::settings);
    QWidget* first = router->window(D::settings);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quillmar Settings"));
    // The table's size where the screen holds it whole; a smaller screen gets a smaller window.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool roomy = area.width() >= 1100 && area.height() >= 800;
    if (roomy) EXPECT_EQ(first->minimumSize(), QSize(860, 600));
    EXPECT_TRUE(area.contains(first->frameGeometry()));
    router->open(D::settings);
    EXPECT_EQ(router->window(D::settings), first);
    EXPECT_EQ(watches, 1);

    router->open(D::onboarding);
    EXPECT_EQ(watches, 2);  // settings and onboarding each hold a watch
    EXPECT_EQ(router->window(D::onboarding)->size(), QSize(560, 600));

    router->close(D::cleaner);  // not open: nothing
    first->resize(1000, 700);
    router->close(D::settings);
    ASSERT_TRUE(waitUntil([&] { return !router->window(D::settings); }));
    EXPECT_EQ(watches, 1);
    router->open(D::settings);
    const QSize reopened = router->window(D::settings)->size();
    if (roomy) EXPECT_EQ(reopened, QSize(1000, 700));  // the remembered size
    EXPECT_TRUE(area.contains(router->window(D::settings)->frameGeometry()));
    router->close(D::settings);
    router->close(D::onboarding);
    ASSERT_TRUE(waitUntil([&] { return !router->window(D::onboarding) && !router->window(D::settings); }));
    EXPECT_EQ(watches, 0);
}

TEST_F(RouterTest, ClosingAndReopeningInOneTurnKeepsTheWindowAndItsWatch) {
    using D = WindowRouter::Destination;
    router->open(D::settings);
    QPointer<QWidget> window = router->window(D::settings);
    router->close(D::settings);
    router->open(D::settings);  // before the close has been handled
    // Let every queued close and deletion run.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(window) << "the reopened window was deleted";
    EXPECT_EQ(router->window(D::settings), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(watches, 1);

    router->close(D::settings);
    ASSERT_TRUE(waitUntil([&] { return !router->window(D::settings); }));
    EXPECT_EQ(watches, 0);
}

TEST_F(RouterTest, PresenceStaysRegularWhileAnOwnWindowIsOpen) {
    using D = WindowRouter::Destination;
    router->open(D::scratchpad);
    router->open(D::cleaner);
    EXPECT_EQ(AppPresence::shared().policy(), ActivationPolicy::regular);
    int reactivations = 0;
    AppPresence::shared().reactivatePrevious = [&] { ++reactivations; };

    router->close(D::cleaner);
    ASSERT_TRUE(waitUntil([&] { return !router->window(D::cleaner); }));
    EXPECT_EQ(AppPresence::shared().policy(), ActivationPolicy::regular);
    router->close(D::scratchpad);
    ASSERT_TRUE(waitUntil([&] { return AppPresence::shared().policy() == ActivationPolicy::accessory; }));
    EXPECT_EQ(reactivations, 1);
    AppPresence::shared().reactivatePrevious = {};
}

TEST(AppPresenceRules, PanelsAndRaisedWindowsDoNotCount) {
    QWidget titled;
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QWidget raised(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(AppPresence::counts(&titled));
    EXPECT_FALSE(AppPresence::counts(&panel));
    EXPECT_FALSE(AppPresence::counts(&raised));
}

}  // namespace
