#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "support/QuillmarTest.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

using namespace quillmar;
using namespace quillmar::test;

namespace {

using HUDTest = QuillmarTest;

TEST_F(HUDTest, ASecondMessageReplacesTheFirstAndResetsTheStay) {
    HUD hud;
    hud.present(QStringLiteral("Copied #FF0000"), QStringLiteral("checkmark.circle"), std::nullopt);
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_TRUE(hud.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    const int narrow = hud.panel()->width();

    QTest::qWait(500);
    hud.present(QStringLiteral("A much longer message that widens the capsule"),
                QStringLiteral("checkmark.circle"), QStringLiteral("with a detail line"));
    EXPECT_GT(hud.panel()->width(), narrow);  // grows to fit, never wraps
    EXPECT_EQ(hud.generation(), 2);
    EXPECT_TRUE(hud.isHidePending());

    // 1.1 s after the second message (not the first) it fades and leaves.
    QTest::qWait(700);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !hud.panel()->isVisible(); }, 2000));
}

TEST_F(HUDTest, AMessageDuringTheFadeOutKeepsThePanel) {
    HUD hud;
    hud.present(QStringLiteral("One"), QStringLiteral("checkmark.circle"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !hud.isHidePending(); }, 3000));  // the fade-out has begun
    hud.present(QStringLiteral("Two"), QStringLiteral("checkmark.circle"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return hud.panel()->windowOpacity() > 0.99; }, 2000));
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_EQ(hud.message(), QStringLiteral("Two"));
}

TEST_F(HUDTest, AMessageAfterTheFadeOutsLastFrameKeepsThePanel) {
    HUD hud;
    hud.present(QStringLiteral("One"), QStringLiteral("checkmark.circle"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !hud.isHidePending(); }, 3000));
    QVariantAnimation* fadeOut = hud.fadeAnimation();
    ASSERT_NE(fadeOut, nullptr);
    // The next message lands between the fade's last frame and the panel being
    // ordered out: only the generation check keeps the stale fade from hiding it.
    bool presented = false;
    QObject::connect(fadeOut, &QVariantAnimation::finished, &hud, [&] {
        hud.present(QStringLiteral("Two"), QStringLiteral("checkmark.circle"), std::nullopt);
        presented = true;
    });
    ASSERT_TRUE(waitUntil([&] { return presented; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return hud.panel()->windowOpacity() > 0.99; }, 2000));
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_EQ(hud.message(), QStringLiteral("Two"));

    // Without a newer message the fade does order the panel out.
    ASSERT_TRUE(waitUntil([&] { return !hud.panel()->isVisible(); }, 4000));
}

TEST_F(HUDTest, SwitchedOffShowsNothing) {
    HUD hud;
    defaults().set(QStringLiteral("showHUD"), false);
    hud.present(QStringLiteral("Hidden"), QStringLiteral("checkmark.circle"), std::nullopt);
    EXPECT_EQ(hud.panel(), nullptr);
    EXPECT_EQ(hud.generation(), 0);
}

TEST_F(HUDTest, TheCapsuleLetsClicksThrough) {
    HUD hud;
    hud.present(QStringLiteral("Through"), QStringLiteral("checkmark.circle"), std::nullopt);
    EXPECT_TRUE(hud.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(hud.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

/// Answers the next modal alert with the button titled `title`, or Escape.
void answerAlert(const QString& title) {
    QTimer::singleShot(0, [title] {
        auto* box = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget());
        if (!box) return answerAlert(title);
        if (title.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title) b->click();
    });
}

TEST(ConfirmDestructive, OnlyTheActionButtonConfirms) {
    answerAlert(QStringLiteral("Clear History"));
    EXPECT_TRUE(confirmDestructive(QStringLiteral("Clear the history?"),
                                   QStringLiteral("This can't be undone."), QStringLiteral("Clear History")));
    answerAlert(QStringLiteral("Cancel"));
    EXPECT_FALSE(
        confirmDestructive(QStringLiteral("Clear the history?"), QString(), QStringLiteral("Clear History")));
    answerAlert(QString());
    EXPECT_FALSE(
        confirmDestructive(QStringLiteral("Clear the history?"), QString(), QStringLiteral("Clear History")));
}

TEST(FloatingPanelTest, LosingTheKeyboardTellsTheOwnerOncePerResignation) {
    FloatingPanel panel(QRect(0, 0, 300, 200));
    EXPECT_EQ(panel.size(), QSize(300, 200));
    int resigned = 0;
    panel.onResignKey = [&] { ++resigned; };
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return panel.isActiveWindow(); }));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return resigned == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(resigned, 1);
}

}  // namespace
