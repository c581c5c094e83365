#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Ports/PortsWindow.h"
#include "support/QuillmarTest.h"

#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <csignal>
#include "Platform/Hardware/SimHardware.h"

using namespace quillmar;

namespace {

PortsStore::Listener listener(int32_t pid, const QString& command, int port, QStringList addresses,
                              std::optional<QString> commandLine = std::nullopt) {
    PortsStore::Listener l;
    l.pid = pid;
    l.command = command;
    l.port = port;
    l.proto = QStringLiteral("TCP");
    l.address = addresses.value(0);
    l.addresses = addresses;
    l.commandLine = commandLine;
    return l;
}

class PortsWindowTest : public test::QuillmarTest {};

TEST_F(PortsWindowTest, SearchScopesAndTexts) {
    using S = PortsView::Scope;
    const std::vector<PortsStore::Listener> all = {
        listener(1, QStringLiteral("node"), 30, {QStringLiteral("*")}, QStringLiteral("node server.js")),
        listener(1, QStringLiteral("node"), 3000, {QStringLiteral("127.0.0.1")}),
        listener(2, QStringLiteral("web"), 8030, {QStringLiteral("[::1]")}),
    };
    const auto ports = [](const std::vector<PortsStore::Listener>& ls) {
        std::vector<int> p;
        for (const auto& l : ls) p.push_back(l.port);
        return p;
    };
    EXPECT_EQ(ports(PortsView::filtered(all, S::all, QStringLiteral("30"))), (std::vector<int>{30, 3000}));
    EXPECT_EQ(ports(PortsView::filtered(all, S::all, QStringLiteral("  \t"))),
              (std::vector<int>{30, 3000, 8030}));
    EXPECT_EQ(ports(PortsView::filtered(all, S::all, QStringLiteral("WEB"))), (std::vector<int>{8030}));
    EXPECT_EQ(ports(PortsView::filtered(all, S::all, QStringLiteral("server.js"))), (std::vector<int>{30}));
    EXPECT_TRUE(PortsView::filtered(all, S::all, QStringLiteral("127.0.0.1")).empty())
        << "addresses are not searched";
    EXPECT_EQ(ports(PortsView::filtered(all, S::network, {})), (std::vector<int>{30}));
    EXPECT_EQ(PortsView::count(all, S::local), 2);
    EXPECT_EQ(PortsView::summaryDetail(all), u"2 processes · 1 reachable from your network");
    EXPECT_EQ(PortsView::summaryDetail({all[1]}), u"1 process · 0 reachable from your network");
    EXPECT_EQ(PortsView::openText(1), u"1 port open");
    EXPECT_EQ(PortsView::addressesText({QStringLiteral("*"), QStringLiteral("[::1]")}),
              u"all interfaces, [::1]");
}

TEST_F(PortsWindowTest, PaneShowsLoadingErrorRowsOrNothingAndStopsOnlyConfirmedProcesses) {
    PortsStore store(AppsPreferences::shared());
    PortsStore::ToolResult next{1, {}, {}, false};
    store.setRunner([&](const QString&, const QStringList&, double) { return next; });
    int signals_ = 0;
    store.setSignalSender([&](int32_t, int, const std::function<bool()>&) {
        ++signals_;
        return 0;
    });
    PortsWindowView view(store);
    EXPECT_EQ(view.contentKind(), u"empty");
    store.refresh();
    EXPECT_EQ(view.contentKind(), u"loading");
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(view.contentKind(), u"empty");

    next = {2, {}, QStringLiteral("lsof: boom"), false};
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(view.contentKind(), u"error");

    next = {0, QStringLiteral("p4711\ncserver\nLdev\nn*:8080\n"), {}, false};
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading() && view.contentKind() == u"list"; }));
    ASSERT_EQ(view.rows().size(), 1);
    view.resize(860, 560);
    view.show();
    QCoreApplication::processEvents();
    for (bool dark : {false, true})
        EXPECT_TRUE(test::renderToFile(view, QStringLiteral("ports-window"), dark));
    PortWindowRow* row = view.rows().first();
    EXPECT_FALSE(row->listener().started);
    EXPECT_FALSE(row->stopButton()->isEnabled());
    EXPECT_EQ(row->stopButton()->toolTip(), u"Refresh to confirm which process this is");
    EXPECT_FALSE(row->confirm(true));

    PortsStore::Listener confirmed = row->listener();
    confirmed.started = 1;
    PortWindowRow confirmable(confirmed, false, store);
    int asked = 0;
    PortWindowRow::ask = [&asked](const QString& title, const QString& message, const QString& action) {
        ++asked;
        EXPECT_EQ(title, u"Force stop server?");
        EXPECT_TRUE(message.startsWith(u"It quits immediately on port 8080"));
        EXPECT_EQ(action, u"Force Stop");
        return false;
    };
    EXPECT_FALSE(confirmable.confirm(true));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(signals_, 0) << "Cancel stops nothing";
    PortWindowRow::ask = {};
}

TEST_F(PortsWindowTest, TheHighestPortShowsWhole) {
    PortsStore store(AppsPreferences::shared());
    PortWindowRow row(listener(4711, QStringLiteral("server"), 65535, {QStringLiteral("*")}), false, store);
    row.resize(800, row.sizeHint().height());
    row.layout()->activate();
    row.grab();
    auto* port = row.findChild<TextLabel*>(QStringLiteral("port"));
    ASSERT_NE(port, nullptr);
    EXPECT_GE(port->width(), port->sizeHint().width());
    EXPECT_FALSE(port->wasElided());
}

}  // namespace

// A refresh changes only what changed: unchanged rows stay the same widgets (so the scroll
// position and an open menu survive), and the row whose question is open is never removed,
// even when its listener left the list meanwhile; the stop asked for still happens.
TEST_F(PortsWindowTest, RefreshesInPlaceAndKeepsTheRowThatIsAsking) {
    machine().hardware->edit([](Platform::SimHardwareState& s) {
        s.processes->push_back(Platform::SimProcess{4711, QStringLiteral("server"),
                                                    QStringLiteral("/srv/server"), 77, 0, 0,
                                                    QStringLiteral("/srv/server")});
    });
    PortsStore store(AppsPreferences::shared());
    QString output;
    for (int port = 8000; port < 8030; ++port)
        output += QStringLiteral("p4711\ncserver\nLdev\nn*:%1\n").arg(port);
    QString next = output;
    store.setRunner([&](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0, next, {}, false};
    });
    std::vector<std::pair<int32_t, int>> sent;
    store.setSignalSender([&](int32_t pid, int signal, const std::function<bool()>&) {
        sent.emplace_back(pid, signal);
        return 0;
    });
    PortsWindowView view(store);
    view.resize(860, 400);
    view.show();
    const auto refreshed = [&] {
        const auto before = store.lastRefresh();
        store.refresh();
        return test::waitUntil([&] { return !store.isLoading() && store.lastRefresh() != before; });
    };
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(view.rows().size(), 30);
    ASSERT_TRUE(view.rows().first()->listener().started) << "the process is confirmed";
    auto* scroll = view.content()->findChild<QScrollArea*>();
    if (!scroll) scroll = qobject_cast<QScrollArea*>(view.content());
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const QList<PortWindowRow*> before = view.rows();

    // Nothing changed: the same rows, the same place; an open menu stays open.
    PortWindowRow* menuRow = before[10];
    menuRow->moreMenu()->popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return menuRow->moreMenu()->isVisible(); }));
    ASSERT_TRUE(refreshed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.rows(), before);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(menuRow->moreMenu()->isVisible());
    // Its listener leaves the list: the row with the open menu stays until the menu closes.
    next = output;
    next.replace(QStringLiteral("n*:8010\n"), QString());
    ASSERT_TRUE(refreshed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.rows().contains(menuRow));
    EXPECT_TRUE(menuRow->moreMenu()->isVisible());
    menuRow->moreMenu()->hide();
    EXPECT_TRUE(test::waitUntil([&] { return view.rows().size() == 29; }));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "a row going does not scroll the list";

    // A narrower search shows its rows where they can be seen, however far the list was scrolled.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    for (const char* typed : {"8", "80", "802", "8029"}) {
        view.setQuery(QString::fromLatin1(typed));
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_TRUE(view.rows()[0]->isVisible());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(
        QRect(view.rows()[0]->mapTo(scroll->viewport(), QPoint(0, 0)), view.rows()[0]->size())))
        << "the row is out of sight: " << scroll->verticalScrollBar()->value() << "/"
        << scroll->verticalScrollBar()->maximum() << " row at "
        << view.rows()[0]->mapTo(scroll->viewport(), QPoint(0, 0)).y() << " size " << view.rows()[0]->height()
        << " body " << scroll->widget()->height();
    view.setQuery({});
    QCoreApplication::processEvents();
    ASSERT_EQ(view.rows().size(), 29);

    // The question stays open across refreshes that drop its listener.
    PortWindowRow* asking = view.rows()[12];
    const PortsStore::Listener asked = asking->listener();
    QPointer<PortWindowRow> guard(asking);
    bool keptWhileAsking = false;
    PortWindowRow::ask = [&](const QString&, const QString&, const QString&) {
        next = QString();
        for (int i = 0; i < 3; ++i) {
            if (!refreshed()) return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        keptWhileAsking = guard && view.rows().contains(guard.data());
        return true;
    };
    EXPECT_TRUE(asking->confirm(false));
    PortWindowRow::ask = {};
    EXPECT_TRUE(keptWhileAsking) << "the row whose question was open was removed";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::pair<int32_t, int>{asked.pid, SIGTERM}));
    // Answered: the view catches up with the empty list.
    EXPECT_TRUE(test::waitUntil([&] { return view.contentKind() == u"empty"; }, 10000));
}
