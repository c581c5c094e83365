#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Design/ConfirmationDialog.h"
#include "Platform/Notifications/SimNotifications.h"
#include "support/QuillmarTest.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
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
    const QString longer = QStringLiteral("A much longer message that widens the capsule");
    const QString detail = QStringLiteral("with a detail line");
    hud.present(longer, QStringLiteral("checkmark.circle"), detail);
    EXPECT_GT(hud.panel()->width(), narrow);  // grows to fit, never wraps
    EXPECT_EQ(hud.generation(), 2);
    EXPECT_TRUE(hud.isHidePending());

    // Its own reading time after the second message (not the first) it fades and leaves.
    const int stay = HUD::stayMs(HUD::Stay::brief, longer, detail);
    EXPECT_GT(hud.remainingStayMs(), stay - 500);
    QTest::qWait(700);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !hud.panel()->isVisible(); }, stay + 2000));
}

TEST_F(HUDTest, ALongMessageStaysLongEnoughToBeRead) {
    const QString path = QStringLiteral("/usr/lib/x86_64-linux-gnu/libtesseract.so.5 can't be loaded");
    struct Case {
        const char* what;
        HUD::Stay stay;
        QString message;
        std::optional<QString> detail;
        int atLeastMs;
        int atMostMs;
    };
    const Case cases[] = {
        {"a short confirmation keeps its glance", HUD::Stay::brief, QStringLiteral("Copied"), std::nullopt,
         HUD::kStayMs, HUD::kStayMs},
        {"a short failure keeps its own time", HUD::Stay::failure, QStringLiteral("Failed"), std::nullopt,
         HUD::kFailureStayMs, HUD::kFailureStayMs},
        // About 80 characters: some four seconds, at 250 words a minute.
        {"a long path in the detail is read through", HUD::Stay::brief,
         QStringLiteral("Text recognition failed"), path, 4000, 6000},
        {"however long, a message goes in the end", HUD::Stay::result, path.repeated(20), std::nullopt,
         HUD::kLongestStayMs, HUD::kLongestStayMs},
    };
    for (const Case& c : cases) {
        const int ms = HUD::stayMs(c.stay, c.message, c.detail);
        EXPECT_GE(ms, c.atLeastMs) << c.what;
        EXPECT_LE(ms, c.atMostMs) << c.what;
    }
    // A longer text never stays less.
    EXPECT_GT(
        HUD::stayMs(HUD::Stay::brief, QStringLiteral("Text recognition failed"), path),
        HUD::stayMs(HUD::Stay::brief, QStringLiteral("Text recognition failed"), QStringLiteral("No text")));

    // The panel is given that time.
    HUD hud;
    hud.present(QStringLiteral("Text recognition failed"), QStringLiteral("exclamationmark.triangle"), path);
    EXPECT_GT(hud.remainingStayMs(), 3500);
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

TEST_F(HUDTest, WhereAWindowWouldTakeTheKeyboardTheMessageIsAPassingDesktopNotification) {
    HUD hud;
    hud.showsAsNotification = [] { return true; };
    auto& posted = machine().notifications->posted;
    hud.present(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"),
                QStringLiteral("Press Ctrl+V to paste"), HUD::Stay::result);
    EXPECT_EQ(hud.panel(), nullptr) << "a window of ours showed beside the notification";
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].title, QStringLiteral("Copied"));
    EXPECT_EQ(posted[0].body, QStringLiteral("Press Ctrl+V to paste"));
    EXPECT_TRUE(posted[0].transient);
    EXPECT_GE(posted[0].expireMs, HUD::kResultStayMs);

    // The next message replaces it (one identifier), without a detail it has no body, and a
    // message with the notices turned off is not posted at all.
    hud.present(QStringLiteral("Saved"), QStringLiteral("checkmark.circle"), std::nullopt);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].identifier, posted[0].identifier);
    EXPECT_TRUE(posted[1].body.isEmpty());
    EXPECT_LT(posted[1].expireMs, posted[0].expireMs);
    hud.isEnabled = [] { return false; };
    hud.present(QStringLiteral("Hidden"), QStringLiteral("checkmark.circle"), std::nullopt);
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(hud.panel(), nullptr);
}

TEST_F(HUDTest, OnAnX11DesktopTheMessageStaysAPanelOfItsOwn) {
    HUD hud;  // the offscreen platform, like X11, is no Wayland desktop
    hud.present(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), std::nullopt);
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_TRUE(machine().notifications->posted.isEmpty());
}

// The message leaves a window of ours that stands at its place whole: below the window where the
// screen has room, above it otherwise, and on the window's foot, off its rows, over a window
// that fills the screen.
TEST_F(HUDTest, TheMessageKeepsOffOurWindowWhereTheScreenHasRoom) {
    HUD hud;
    hud.present(QStringLiteral("Moved 1 file"), QStringLiteral("folder"), QStringLiteral("Archive"));
    ASSERT_NE(hud.panel(), nullptr);
    const QRect place = hud.panel()->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(screen.contains(place));
    const struct {
        QRect window;
        const char* expected;  // where the message goes
    } cases[] = {
        {QRect(screen.left() + 20, place.top() - 200, screen.width() - 40, 220), "below"},
        {QRect(screen.left() + 20, place.top() - 10, screen.width() - 40, screen.bottom() - place.top() + 10),
         "above"},
        {screen, "on its foot"},
    };
    for (const auto& [frame, expected] : cases) {
        QWidget window;
        window.setGeometry(frame);
        window.show();
        ASSERT_TRUE(
            test::waitUntil([&] { return window.isVisible() && window.frameGeometry().intersects(place); }));
        hud.present(QStringLiteral("Moved 1 file"), QStringLiteral("folder"), QStringLiteral("Archive"));
        const QRect at = hud.panel()->geometry();
        EXPECT_TRUE(screen.contains(at)) << expected;
        if (QLatin1String(expected) == QLatin1String("on its foot")) {
            EXPECT_EQ(at.bottom(), window.frameGeometry().bottom() - 8) << at.y();
            EXPECT_EQ(at.x(), place.x());
            continue;
        }
        EXPECT_FALSE(at.intersects(window.frameGeometry())) << expected << " at " << at.y();
        EXPECT_EQ(at.x(), place.x());
        EXPECT_EQ(QLatin1String(expected) == QLatin1String("below"), at.top() > frame.bottom()) << at.y();
    }
}

}  // namespace
