#include "Design/Theme.h"
#include "Features/QuitApps/ProtectionHUD.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Platform/SimMachine.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

TEST(ProtectionHUDGeometry, CentredAboveTheVisibleBottom) {
    struct Case {
        QRectF visible;
        QRectF frame;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {700, 0.16 * 1080 - 20, 520, 120}},
        // A secondary screen to the right, its visible part above a dock.
        {{1920, 80, 1280, 720}, {1920 + 640 - 260, 80 + 0.16 * 720 - 20, 520, 120}},
    };
    for (const Case& c : cases) EXPECT_EQ(ProtectionHUD::frameIn(c.visible), c.frame) << c.visible.x();
}

TEST(ProtectionHUDModel, RingProgress) {
    struct Case {
        double duration;
        qint64 elapsedMs;
        bool done;
        double progress;
    };
    const Case cases[] = {
        {0.8, 0, false, 0.0},   {0.8, 400, false, 0.5}, {0.8, 2000, false, 1.0},
        {0.8, -50, false, 0.0}, {0.02, 25, false, 0.5},  // a very short hold fills against 0.05 s
        {0.8, 100, true, 1.0},
    };
    for (const Case& c : cases) {
        ProtectionHUDModel m;
        m.setDuration(c.duration);
        m.setStartedAt(10'000);
        m.setDone(c.done);
        EXPECT_DOUBLE_EQ(m.progress(10'000 + c.elapsedMs), c.progress) << c.duration << " " << c.elapsedMs;
    }
}

class ProtectionHUDTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().windows->setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
    }
    void TearDown() override {
        hud.hide();
        test::waitUntil([this] { return !hud.isVisible(); });
        QuillmarTest::TearDown();
    }
    ProtectionHUD& hud = ProtectionHUD::shared();
};

TEST_F(ProtectionHUDTest, ConfirmAndCancelOnlyActWhileShown) {
    hud.hide();
    ASSERT_TRUE(test::waitUntil([this] { return !hud.isVisible() && !hud.hideTimer().isActive(); }));
    int changes = 0;
    auto c = QObject::connect(&hud.model(), &ProtectionHUDModel::changed, [&] { ++changes; });
    hud.confirm();
    hud.cancel(u"Hold Ctrl+Q to quit Editor"_s);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(hud.hideTimer().isActive());
    QObject::disconnect(c);
}

TEST_F(ProtectionHUDTest, HoldThenCancelledKeepsTheKeysUnderTheReminder) {
    hud.showHold(u"Hold to quit Editor"_s, nullptr, u"Ctrl+Q"_s, 0.8);
    ASSERT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.model().style(), ProtectionHUDModel::Style::hold);
    EXPECT_TRUE(hud.model().icon().isNull());  // no app: the hand symbol is drawn
    EXPECT_FALSE(hud.hideTimer().isActive());  // a hold never hides by itself
    hud.cancel(u"Hold Ctrl+Q to quit Editor"_s);
    EXPECT_EQ(hud.model().message(), u"Hold Ctrl+Q to quit Editor"_s);
    EXPECT_EQ(hud.model().keys(), u"Ctrl+Q"_s);
    EXPECT_EQ(hud.model().style(), ProtectionHUDModel::Style::hint);
    EXPECT_GT(hud.hideTimer().remainingTime(), 1000);
    EXPECT_TRUE(test::waitUntil([this] { return !hud.isVisible(); }, 3000));
}

TEST_F(ProtectionHUDTest, ConfirmFillsTheRingAndHidesSoon) {
    hud.showHold(u"Hold to quit Editor"_s, nullptr, u"Ctrl+Q"_s, 0.8);
    hud.confirm();
    EXPECT_TRUE(hud.model().done());
    EXPECT_DOUBLE_EQ(hud.model().progress(hud.model().startedAt()), 1.0);
    EXPECT_LE(hud.hideTimer().remainingTime(), 350);
    EXPECT_TRUE(test::waitUntil([this] { return !hud.isVisible(); }, 2000));
}

TEST_F(ProtectionHUDTest, LooksInBothAppearances) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        hud.showHold(u"Hold to quit Editor"_s, nullptr, u"Ctrl+Q"_s, 0.8);
        hud.model().setStartedAt(QDateTime::currentMSecsSinceEpoch() - 500);  // the ring part full
        QCoreApplication::processEvents();
        const QImage image = hud.panel()->grab().toImage();
        const QString path =
            test::outputDirectory() + (dark ? u"/protection-hud-dark.png"_s : u"/protection-hud-light.png"_s);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // The capsule sits in the middle of the panel, its text below this point; its glass
        // follows the appearance.
        const double middle = test::lightnessAt(image, image.width() / 2, image.height() / 2 - 22);
        if (dark)
            EXPECT_LT(middle, 0.5);
        else
            EXPECT_GT(middle, 0.5);
    }
    Theme::setDarkOverride(std::nullopt);
}

TEST_F(ProtectionHUDTest, AShowDuringAPendingHideKeepsTheDisplayUp) {
    hud.showHint(u"Press Ctrl+Q again to quit Editor"_s, nullptr, u"Ctrl+Q"_s, 1.2);
    hud.hide();
    hud.showHint(u"Press Ctrl+W again to close Editor"_s, nullptr, u"Ctrl+W"_s, 1.2);
    EXPECT_GT(hud.hideTimer().remainingTime(), 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hud.isVisible());
    EXPECT_FALSE(hud.panel()->isInteractive());
}

}  // namespace
}  // namespace quillmar
