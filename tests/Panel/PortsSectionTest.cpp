#include "Core/HUD.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Ports/PortsStore.h"

#include <cerrno>
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Panel/PortsSection.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QMenu>

#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <csignal>

#include <unistd.h>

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
        store = std::make_unique<PortsStore>(AppsPreferences::shared());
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
    EXPECT_EQ(rows[2]->reachLabel()->text(), QStringLiteral("This computer only"));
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

TEST_F(PortsSectionTest, RowsHoldTheirPlacesUnderThePointerUntilItLeaves) {
    answer({0, QString::fromUtf8(kListing), {}, false});
    PortsSection section(*store);
    section.resize(320, 200);
    section.show();
    refreshAndWait();
    ASSERT_EQ(section.rows().size(), 3u);
    const auto settleLayout = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };

    // The pointer rests on the first row's Stop; node's port 3000 goes away.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&section, &enter);
    answer({0,
            QStringLiteral("p812\ncpostgres\nn127.0.0.1:5432\np901\ncnode\nn*:3001\np77\ncredis\nn*:6379\n"),
            {},
            false});
    refreshAndWait();
    settleLayout();
    auto rows = section.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(section.isSettling());
    EXPECT_TRUE(rows[0]->isGone());
    EXPECT_EQ(rows[0]->reachLabel()->text(), QStringLiteral("No longer listening"));
    rows[0]->setHovering(true);
    EXPECT_TRUE(rows[0]->stopButton()->isHidden());  // nothing to click where the pointer is
    EXPECT_EQ(rows[1]->listener().port, 3001);
    // The vanished row still takes its slot, so the next one stays where it was.
    EXPECT_TRUE(rows[0]->isVisible());
    EXPECT_EQ(rows[1]->geometry().top(), rows[0]->geometry().bottom() + 1);
    EXPECT_EQ(rows[3]->listener().port, 6379);  // newcomers join at the end

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&section, &leave);
    QCoreApplication::processEvents();
    EXPECT_FALSE(section.isSettling());
    QList<int> ports;
    for (PortRow* row : section.rows()) ports << row->listener().port;
    EXPECT_EQ(ports, (QList<int>{3001, 5432, 6379}));
}

TEST_F(PortsSectionTest, StopButtonFollowsTheOutcomeAndOffersForceStop) {
    // A process that ignores the polite request and keeps listening.
    machine().hardware->edit([](Platform::SimHardwareState& s) {
        s.processes->push_back(
            {812, QStringLiteral("postgres"), QStringLiteral("/usr/bin/postgres"), 100, 0, 0, {}});
    });
    answer({0, QString::fromUtf8(kListing), {}, false});
    std::vector<int> sent;
    store->setSignalSender([&](int32_t, int signal, const std::function<bool()>& listed) {
        if (!listed()) return ESRCH;
        sent.push_back(signal);
        return 0;
    });
    PortsSection section(*store);
    refreshAndWait();
    PortRow* row = section.rows()[2];
    ASSERT_EQ(row->listener().port, 5432);
    ASSERT_TRUE(row->listener().started);
    row->setHovering(true);
    EXPECT_EQ(row->stopButton()->text(), QStringLiteral("Stop"));
    row->resize(300, 34);
    QTest::mouseClick(row->stopButton(), Qt::LeftButton);
    EXPECT_EQ(row->stopButton()->text(), QStringLiteral("Stopping…"));
    EXPECT_FALSE(row->stopButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !store->isStopping(row->listener()); }, 10000));
    QCoreApplication::processEvents();
    row = section.rows()[2];
    EXPECT_EQ(row->stopButton()->text(), QStringLiteral("Force stop"));
    row->setHovering(true);
    row->resize(300, 34);
    QTest::mouseClick(row->stopButton(), Qt::LeftButton);
    EXPECT_EQ(sent, (std::vector<int>{SIGTERM, SIGKILL}));
}

TEST_F(PortsSectionTest, SaysWhenOtherUsersPortsAreHidden) {
    machine().hardware->edit([](Platform::SimHardwareState& s) {
        s.sockets = std::vector<Platform::ListeningSocket>{{QStringLiteral("TCP"), 631, ::geteuid() + 1},
                                                           {QStringLiteral("TCP"), 25, ::geteuid() + 1}};
    });
    answer({0, QString::fromUtf8(kListing), {}, false});
    PortsSection section(*store);
    refreshAndWait();
    EXPECT_FALSE(section.hiddenLabel()->isHidden());
    EXPECT_EQ(section.hiddenLabel()->text(),
              QStringLiteral("2 more ports are open by other users and can't be shown."));
}

// For a person to look at: a row held in place after its listener went away,
// a row whose stop was ignored, and the note about hidden ports, light and dark.
TEST_F(PortsSectionTest, RendersSettlingRowsAndTheHiddenNote) {
    machine().hardware->edit([](Platform::SimHardwareState& s) {
        s.processes->push_back({901, QStringLiteral("node"), QStringLiteral("/usr/bin/node"), 100, 0, 0, {}});
        s.sockets = std::vector<Platform::ListeningSocket>{{QStringLiteral("TCP"), 631, ::geteuid() + 1}};
    });
    answer({0, QString::fromUtf8(kListing), {}, false});
    store->setSignalSender([](int32_t, int, const std::function<bool()>&) { return 0; });
    std::optional<PortsStore::Listener> ignoring;
    for (const bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        PortsSection section(*store);
        section.setAutoFillBackground(true);
        QPalette palette = section.palette();
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 44) : QColor(236, 236, 238));
        section.setPalette(palette);
        section.resize(360, 260);
        section.show();
        refreshAndWait();
        if (!dark) {
            ignoring = section.rows()[1]->listener();
            store->stop(*ignoring, false);  // node ignores it
            ASSERT_TRUE(test::waitUntil([&] { return !store->isStopping(*ignoring); }, 10000));
        }
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&section, &enter);
        answer({0, QStringLiteral("p812\ncpostgres\nn127.0.0.1:5432\np901\ncnode\nn*:3001\n"), {}, false});
        refreshAndWait();
        section.rows()[1]->setHovering(true);
        QCoreApplication::processEvents();
        const QString path = QDir(test::outputDirectory())
                                 .filePath(dark ? QStringLiteral("ports-settling-dark.png")
                                                : QStringLiteral("ports-settling-light.png"));
        EXPECT_TRUE(section.grab().save(path)) << path.toStdString();
        // Which index the row has depends on how long the vanished row is held in
        // place; the row is found by its listener.
        const auto rows = section.rows();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto* r) { return r->listener().id() == ignoring->id(); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ((*row)->stopButton()->text(), QStringLiteral("Force stop"));
        answer({0, QString::fromUtf8(kListing), {}, false});
    }
    Theme::setDarkOverride(std::nullopt);
}
