#include "Core/HUD.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Ports/PortsStore.h"
#include "Panel/PortsSection.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QMenu>

#include <QSemaphore>
#include <QTest>
#include <atomic>

using namespace quillmar;

namespace {

// lsof's field output for: postgres on loopback 5432, node on all interfaces
// (two ports) and a second node port.
const char* kListing =
    "p812\ncpostgres\nLdev\nf7\nPTCP\nn127.0.0.1:5432\n"
    "p901\ncnode\nLdev\nf20\nPTCP\nn*:3000\nf21\nPTCP\nn*:3001\n";

class PortsSectionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store = std::make_unique<PortsStore>(defaults());
    }
    void answer(PortsStore::ToolResult result) {
        store->setRunner([result](const QString&, const QStringList&, double) { return result; });
    }
    void refreshAndWait() {
        store->refresh();
        ASSERT_TRUE(test::waitUntil([&] { return !store->isLoading(); }));
        QCoreApplication::processEvents();
    }
    std::unique_ptr<PortsStore> store;
};

}  // namespace

TEST_F(PortsSectionTest, ListsListenersWithTheirReach) {
    answer({0, QString::fromUtf8(kListing), {}, false});
    PortsSection section(*store);
    refreshAndWait();
    const auto rows = section.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(section.emptyLabel()->isHidden());
    EXPECT_TRUE(section.errorLabel()->isHidden());

    EXPECT_EQ(rows[0]->listener().port, 3000);
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("node"));
    EXPECT_EQ(rows[1]->nameLabel()->text(), QStringLiteral("node"));
    EXPECT_EQ(rows[0]->reachLabel()->text(), QStringLiteral("Reachable from your network"));
    EXPECT_EQ(rows[0]->reachLabel()->resolvedColor(), Theme::orange());
    EXPECT_EQ(rows[2]->listener().port, 5432);
    EXPECT_EQ(rows[2]->reachLabel()->text(), QStringLiteral("This Mac only"));
    EXPECT_EQ(PortRow::link(rows[2]->listener()), QUrl(QStringLiteral("http://localhost:5432")));

    // The buttons show only on hover; the menu works without it.
    EXPECT_TRUE(rows[2]->linkButton()->isHidden());
    EXPECT_TRUE(rows[2]->stopButton()->isHidden());
    rows[2]->setHovering(true);
    EXPECT_FALSE(rows[2]->linkButton()->isHidden());
    EXPECT_FALSE(rows[2]->stopButton()->isHidden());
    EXPECT_EQ(rows[2]->linkButton()->toolTip(), QStringLiteral("Open in browser"));
    rows[2]->resize(300, 34);
    QTest::mouseClick(rows[2]->linkButton(), Qt::LeftButton);
    EXPECT_EQ(machine().workspace().openedURLs(), QList<QUrl>{QUrl(QStringLiteral("http://localhost:5432"))});
    // Nothing to open it with: said, not passed over.
    machine().workspace().setCanOpenURLs(false);
    QTest::mouseClick(rows[2]->linkButton(), Qt::LeftButton);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't open the browser"));
    EXPECT_EQ(machine().workspace().openedURLs().size(), 1);
    QStringList items;
    for (QAction* a : rows[0]->contextMenu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Stop", "Force stop"}));
}

TEST_F(PortsSectionTest, EmptyNoteOnlyAfterAScanThatFoundNothing) {
    // The scan is held until the test lets it go, to look at the running state.
    QSemaphore go;
    store->setRunner([&go](const QString&, const QStringList&, double) {
        go.acquire();
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    PortsSection section(*store);
    store->refresh();
    ASSERT_TRUE(store->isLoading());
    QCoreApplication::processEvents();
    EXPECT_TRUE(section.rows().empty());
    EXPECT_TRUE(section.emptyLabel()->isHidden());
    go.release();
    ASSERT_TRUE(test::waitUntil([&] { return !store->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(section.emptyLabel()->isHidden());
    EXPECT_EQ(section.emptyLabel()->text(), QStringLiteral("Nothing is listening right now"));
    EXPECT_TRUE(section.errorLabel()->isHidden());
}

TEST_F(PortsSectionTest, ToolThatCannotRunShowsTheReasonNotAnEmptyList) {
    answer({-1, {}, QStringLiteral("No such file or directory"), false});
    PortsSection section(*store);
    refreshAndWait();
    EXPECT_TRUE(section.rows().empty());
    EXPECT_TRUE(section.emptyLabel()->isHidden());
    EXPECT_FALSE(section.errorLabel()->isHidden());
    EXPECT_TRUE(section.errorLabel()->text().contains(QStringLiteral("lsof")))
        << section.errorLabel()->text().toStdString();

    // A later scan that works clears the reason.
    answer({1, {}, {}, false});
    refreshAndWait();
    EXPECT_TRUE(section.errorLabel()->isHidden());
    EXPECT_FALSE(section.emptyLabel()->isHidden());
}

TEST_F(PortsSectionTest, RefreshesWhenShownAndFromItsArrow) {
    std::atomic<int> runs = 0;
    store->setRunner([&runs](const QString&, const QStringList&, double) {
        ++runs;
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    PortsSection section(*store);
    section.show();
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1 && !store->isLoading(); }));
    QTest::mouseClick(section.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return runs == 2 && !store->isLoading(); }));
    EXPECT_EQ(section.refreshButton()->toolTip(), QStringLiteral("Refresh"));
}
