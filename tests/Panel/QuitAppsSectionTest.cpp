#include "Core/FrontmostApp.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Features/QuitApps/RunningApps.h"
#include "Panel/QuitAppsSection.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace quillmar;

TEST(QuitAppsRules, TenShowUntilExpandedAndTheFooterSaysSo) {
    EXPECT_EQ(QuitAppsSection::shownCount(0, false), 0);
    EXPECT_EQ(QuitAppsSection::shownCount(10, false), 10);
    EXPECT_EQ(QuitAppsSection::shownCount(11, false), 10);
    EXPECT_EQ(QuitAppsSection::shownCount(11, true), 11);
    EXPECT_FALSE(QuitAppsSection::footerTitle(10, false).has_value());
    EXPECT_EQ(QuitAppsSection::footerTitle(11, false), QStringLiteral("Show all 11"));
    EXPECT_EQ(QuitAppsSection::footerTitle(11, true), QStringLiteral("Show less"));
    EXPECT_EQ(QuitAppsSection::exceptTitle({}), QStringLiteral("Quit all except the front app"));
    EXPECT_EQ(QuitAppsSection::exceptTitle(QStringLiteral("Mail")), QStringLiteral("Quit all except Mail"));
}

namespace {
class QuitAppsSectionTest : public test::QuillmarTest {};
}  // namespace

TEST_F(QuitAppsSectionTest, EmptyThenElevenAppsWithExpandAndHoverBadge) {
    RunningApps apps;
    QuitAppsSection section(apps, nullptr, {});
    EXPECT_FALSE(section.emptyLabel()->isHidden());
    EXPECT_EQ(section.emptyLabel()->text(), QStringLiteral("No other apps are open"));
    EXPECT_FALSE(section.quitMenuButton()->isEnabled());
    EXPECT_TRUE(section.footerButton()->isHidden());

    for (int i = 0; i < 11; ++i)
        machine().workspace().launch(QStringLiteral("org.example.app%1").arg(i),
                                     QStringLiteral("App %1").arg(i, 2, 10, QChar(u'0')));
    apps.refresh();
    QCoreApplication::processEvents();
    EXPECT_TRUE(section.emptyLabel()->isHidden());
    EXPECT_TRUE(section.quitMenuButton()->isEnabled());
    EXPECT_EQ(section.tiles().size(), 10u);
    EXPECT_EQ(section.footerButton()->text(), QStringLiteral("Show all 11"));
    section.footerButton()->click();
    EXPECT_EQ(section.tiles().size(), 11u);
    EXPECT_EQ(section.footerButton()->text(), QStringLiteral("Show less"));
    QStringList items;
    for (QAction* a : section.quitMenuButton()->menu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Quit all", "Quit all except the front app"}));

    AppTile* tile = section.tiles()[0];
    EXPECT_TRUE(tile->quitBadge()->isHidden());
    tile->setHovering(true);
    EXPECT_FALSE(tile->quitBadge()->isHidden());
    EXPECT_EQ(tile->quitBadge()->toolTip(), QStringLiteral("Quit App 00"));
    tile->setHovering(false);
    EXPECT_TRUE(tile->quitBadge()->isHidden());

    // Cancelling the force-quit question leaves the application alone.
    QString asked;
    AppTile::s_confirm = [&](const QString& name) {
        asked = name;
        return false;
    };
    for (QAction* a : tile->contextMenu()->actions())
        if (a->text() == QStringLiteral("Force Quit")) a->trigger();
    AppTile::s_confirm = nullptr;
    EXPECT_EQ(asked, QStringLiteral("App 00"));
}

TEST_F(QuitAppsSectionTest, TileMenuShowsHidesAndForceQuitsThroughTheWorkspace) {
    auto& ws = machine().workspace();
    auto editor = ws.launch(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    auto mail = ws.launch(QStringLiteral("org.example.mail"), QStringLiteral("Mail"));
    ws.activate(mail);
    RunningApps apps;
    apps.refresh();
    int closes = 0;
    QuitAppsSection section(apps, nullptr, [&] { ++closes; });
    AppTile* tile = nullptr;
    for (AppTile* t : section.tiles())
        if (t->app().id == editor->processIdentifier()) tile = t;
    ASSERT_NE(tile, nullptr);
    auto item = [&](const QString& title) {
        for (QAction* a : tile->contextMenu()->actions())
            if (a->text() == title) return a;
        return static_cast<QAction*>(nullptr);
    };
    QStringList titles;
    for (QAction* a : tile->contextMenu()->actions()) {
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(titles, (QStringList{"Show", "Hide", "-", "Quit", "Force Quit"}));

    item(QStringLiteral("Hide"))->trigger();
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(ws.frontmostApplication(), mail);
    item(QStringLiteral("Show"))->trigger();
    EXPECT_EQ(ws.frontmostApplication(), editor);
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(closes, 0);  // Show leaves the panel open

    // A click on the tile closes the panel and brings the application forward.
    ws.activate(mail);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, 50));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(ws.frontmostApplication(), editor);

    // Force quit only after the question is answered yes.
    AppTile::s_confirm = [](const QString&) { return true; };
    item(QStringLiteral("Force Quit"))->trigger();
    AppTile::s_confirm = nullptr;
    EXPECT_TRUE(editor->isTerminated());
    ASSERT_EQ(ws.terminations().size(), 1u);
    EXPECT_TRUE(ws.terminations()[0].forced);

    // Gone: every item does nothing.
    item(QStringLiteral("Show"))->trigger();
    item(QStringLiteral("Hide"))->trigger();
    item(QStringLiteral("Quit"))->trigger();
    EXPECT_EQ(ws.terminations().size(), 1u);
    EXPECT_EQ(ws.frontmostApplication(), editor);  // still the last one activated
}

TEST_F(QuitAppsSectionTest, TheFrontAppsDotIsDrawnWhole) {
    RunningApps apps;
    RunningApps::App front;
    front.id = 7;
    front.name = QStringLiteral("Mail");
    front.isFrontmost = true;
    AppTile tile(front, apps, {});
    tile.resize(64, tile.height());
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    tile.render(&image);
    // Below the name: the 4 × 4 dot in the accent, every one of its rows inside the tile.
    int rows = 0;
    for (int y = 62; y < image.height(); ++y) {
        bool dot = false;
        for (int x = 28; x < 36; ++x) dot = dot || qAlpha(image.pixel(x, y)) > 128;
        rows += dot;
    }
    EXPECT_GE(rows, 3);
}

// A desktop that lists no other programs is not a desktop where none are open: the section
// says what the desktop lacks.
TEST_F(QuitAppsSectionTest, ADesktopWithoutAWindowListSaysSoInsteadOfNoneOpen) {
    const QString reason = QStringLiteral("This desktop offers no window list to other programs.");
    machine().workspace().listUnavailable = reason;
    RunningApps apps;
    QuitAppsSection section(apps, nullptr, {});
    EXPECT_FALSE(section.emptyLabel()->isHidden());
    EXPECT_EQ(section.emptyLabel()->text(), reason);
    EXPECT_FALSE(section.quitMenuButton()->isEnabled());
}
