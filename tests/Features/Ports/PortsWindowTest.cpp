#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Ports/PortsWindow.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <csignal>
#include "Platform/Hardware/SimHardware.h"

using namespace quillmar;
using namespace Qt::StringLiterals;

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

// A port of ours whose process cannot be seen is counted even when nothing else listens:
// the pane never says "Nothing is listening" while one is open.
TEST_F(PortsWindowTest, APortWithoutAVisibleProcessIsCountedWhenItIsTheOnlyOne) {
    machine().hardware->edit([](SimHardwareState& s) {
        s.sockets = std::vector<ListeningSocket>{{QStringLiteral("TCP"), 2024, ::geteuid()}};
    });
    PortsStore store(AppsPreferences::shared());
    store.setRunner([](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{1, {}, {}, false};
    });
    PortsWindowView view(store);
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(store.unownedCount(), 1);
    EXPECT_EQ(view.contentKind(), u"list");
    EXPECT_TRUE(view.findChild<QWidget*>(u"unownedBanner"_s));
    // With no search, no "No matches" (nothing was searched for): what lists ports here instead.
    QStringList shown;
    for (const TextLabel* label : view.findChildren<TextLabel*>())
        if (label->isVisibleTo(&view)) shown << label->text();
    EXPECT_FALSE(shown.contains(u"No matches"_s)) << shown.join(u" | ").toStdString();
    EXPECT_TRUE(shown.contains(PortsView::nothingListeningText(PortsView::runsAsAdministrator())))
        << shown.join(u" | ").toStdString();
}

// The command keeps its program and the end of its arguments when it is cut, in as many lines
// as it is given, and is whole when it fits.
TEST_F(PortsWindowTest, CommandIsCutInTheMiddle) {
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int width = QFontMetrics(mono).horizontalAdvance(QString(20, u'x'));
    const QString command = QStringLiteral("python3 /srv/app/a/very/long/place/server.py --port 8000");
    struct Case {
        QString text;
        int lines;
        bool whole;
    } cases[] = {
        {QStringLiteral("node app.js"), 1, true},
        {command, 1, false},
        {command, 2, false},
        {command, 4, true},
    };
    for (const auto& c : cases) {
        const QStringList lines = PortCommandText::fitted(c.text, mono, width, c.lines);
        const QString shown = lines.join(QString());
        SCOPED_TRACE(shown.toStdString());
        EXPECT_LE(lines.size(), c.lines);
        if (c.whole) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        ASSERT_TRUE(shown.contains(u'…'));
        const QString head = shown.section(u'…', 0, 0), tail = shown.section(u'…', 1);
        EXPECT_TRUE(c.text.startsWith(head) && head.startsWith(u"python"));
        EXPECT_TRUE(c.text.endsWith(tail) && tail.endsWith(u"8000"));
        EXPECT_LE(std::abs(head.size() - tail.size()), 1) << "cut off centre";
        EXPECT_GE(shown.size(), 12 * c.lines) << "lines left unused";
    }
    EXPECT_EQ(PortCommandText::fitted(QStringLiteral("sh -c 'a\nb'"), mono, width, 4),
              QStringList{QStringLiteral("sh -c 'a b'")})
        << "an argument's line break is not a line of its own";
}

// A command cut with "…" is one that would not fit even broken inside its words: a cut that
// stands for a character or two at a wrap reads as a character lost there. Every shown line
// fits its width.
TEST_F(PortsWindowTest, CommandIsCutOnlyWhenItCannotFit) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Theme::font(11).pointSizeF());
    const QFontMetricsF fm(mono);
    const QString command = QStringLiteral(
        "python3 -c import "
        "socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)"
        "\ns.bind(('127.0.0.1',47321))\ns.listen()\ntime.sleep(600) keepalive");
    QStringList bad;
    for (int lines : {1, 2, 3, 4})
        for (int width = 100; width < 700; width += 3) {
            const auto fit = PortCommandText::fit(command, mono, width, lines);
            for (QString line : fit.lines) {
                while (line.endsWith(u' ')) line.chop(1);  // a space at a line's end shows nothing
                if (fm.horizontalAdvance(line) > width)
                    bad << QStringLiteral("%1 lines at %2: [%3] is too wide").arg(lines).arg(width).arg(line);
            }
            // The characters a line of this fixed-width face holds.
            const qsizetype perLine = qsizetype(width / fm.horizontalAdvance(u'x'));
            if (fit.head >= 0 && command.size() <= lines * perLine)
                bad << QStringLiteral("%1 lines at %2: cut to %3")
                           .arg(lines)
                           .arg(width)
                           .arg(fit.lines.join(u'|'));
        }
    EXPECT_TRUE(bad.isEmpty()) << bad.size() << ": "
                               << bad.mid(0, 6).join(QStringLiteral(" ## ")).toStdString();
}

// What a selection of the shown command stands for is the real command line: the wrap's line
// breaks are none of its characters, "…" is everything it hides, and an argument's own line
// break comes back.
TEST_F(PortsWindowTest, SelectedCommandTextIsTheRealCommandLine) {
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int width = QFontMetrics(mono).horizontalAdvance(QString(20, u'x'));
    const QString command = QStringLiteral(
        "python3 -c import socket; s=socket.socket(); s.bind(('',8000))\nwhile 1: pass --tail");
    const auto fit = PortCommandText::fit(command, mono, width, 2);
    ASSERT_GE(fit.head, 0);
    const QString shown = fit.lines.join(u'\n');
    ASSERT_TRUE(shown.contains(u'…'));
    struct Case {
        const char* what;
        qsizetype start, length;
        QString expected;
    } cases[] = {
        {"everything", 0, shown.size(), command},
        {"the first word", 0, 7, QStringLiteral("python3")},
        {"the end", shown.size() - 4, 4, QStringLiteral("tail")},
        {"a wrap's break alone", shown.indexOf(u'\n'), 1, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortCommandText::original(command, fit, c.start, c.length), c.expected) << c.what;
    // On one line: a selection across the cut is the characters around it and all it hides.
    const auto line = PortCommandText::fit(command, mono, width, 1);
    const qsizetype cut = line.lines.value(0).indexOf(u'…');
    ASSERT_GT(cut, 0);
    EXPECT_EQ(PortCommandText::original(command, line, cut - 1, 3),
              command.mid(line.head - 1, command.size() - line.tail - line.head + 2));
    const QString wide = QStringLiteral("sh -c 'a\nb'");
    const auto whole = PortCommandText::fit(wide, mono, width * 4, 1);
    EXPECT_EQ(PortCommandText::original(wide, whole, 0, wide.size()), wide);
}

// "Copy command line" gives a line that a shell runs as the same command.
TEST_F(PortsWindowTest, CopiedCommandLineIsQuotedForTheShell) {
    EXPECT_EQ(PortsView::shellLine({QStringLiteral("python3"), QStringLiteral("-m"),
                                    QStringLiteral("http.server"), QStringLiteral("--bind=127.0.0.1:8000")}),
              QStringLiteral("python3 -m http.server --bind=127.0.0.1:8000"));
    EXPECT_EQ(PortsView::shellLine({QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("it's a $HOME; ls"), QString()}),
              QStringLiteral("sh -c 'it'\\''s a $HOME; ls' ''"));
    auto l = listener(1, QStringLiteral("node"), 3000, {QStringLiteral("*")}, QStringLiteral("node a b.js"));
    EXPECT_EQ(PortsView::copiedCommandLine(l), QStringLiteral("node a b.js")) << "no arguments read";
    l.arguments = {QStringLiteral("node"), QStringLiteral("a b.js")};
    EXPECT_EQ(PortsView::copiedCommandLine(l), QStringLiteral("node 'a b.js'"));
    l.commandLine.reset();
    EXPECT_FALSE(PortsView::copiedCommandLine(l));
}

// The selection is a listener, not a row: it survives refreshes, shows nowhere while its
// listener is gone and again when it is back. The sidebar and the header count every listener
// whatever the search, and a search without matches says so.
TEST_F(PortsWindowTest, SelectionSurvivesRefreshesAndCountsIgnoreTheSearch) {
    PortsStore store(AppsPreferences::shared());
    const QString two = QStringLiteral("p10\ncweb\nLdev\nn*:8080\np11\ncdb\nLdev\nn127.0.0.1:5432\n");
    QString next = two;
    store.setRunner([&](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0, next, {}, false};
    });
    PortsWindowView view(store);
    view.resize(860, 560);
    view.show();
    const auto refreshed = [&] {
        const auto before = store.lastRefresh();
        store.refresh();
        return test::waitUntil([&] { return !store.isLoading() && store.lastRefresh() != before; });
    };
    const auto selectedPorts = [&] {
        std::vector<int> ports;
        for (PortWindowRow* r : view.rows())
            if (r->isSelected()) ports.push_back(r->listener().port);
        return ports;
    };
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(view.rows().size(), 2);
    PortWindowRow* db = view.rows()[0]->listener().port == 5432 ? view.rows()[0] : view.rows()[1];
    const QString dbID = db->listener().id();
    QTest::mouseClick(db->commandLabel(), Qt::LeftButton);
    EXPECT_EQ(selectedPorts(), std::vector<int>{5432}) << "a click on the command chooses the row";
    EXPECT_EQ(db->commandLabel()->maxLines(), 4);
    QTest::mouseClick(db, Qt::LeftButton);
    EXPECT_EQ(selectedPorts(), std::vector<int>{5432}) << "a second click does not deselect";

    next = QStringLiteral("p10\ncweb\nLdev\nn*:8080\n");
    ASSERT_TRUE(refreshed());
    ASSERT_TRUE(test::waitUntil([&] { return view.rows().size() == 1; }));
    EXPECT_TRUE(selectedPorts().empty());
    next = two;
    ASSERT_TRUE(refreshed());
    ASSERT_TRUE(test::waitUntil([&] { return view.rows().size() == 2; }));
    EXPECT_EQ(selectedPorts(), std::vector<int>{5432});

    view.setQuery(QStringLiteral("nothing-like-it"));
    EXPECT_TRUE(view.rows().empty());
    EXPECT_EQ(view.contentKind(), u"list");
    auto* none = view.content()->findChild<EmptyState*>();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisibleTo(view.content()));
    auto* hero = view.content()->findChild<HeroHeader*>();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->detailLabel()->text(), u"2 processes · 1 reachable from your network");
    for (auto [scope, n] : {std::pair{PortsView::Scope::all, u"2"},
                            {PortsView::Scope::network, u"1"},
                            {PortsView::Scope::local, u"1"}})
        EXPECT_EQ(view.scopeRow(scope)->findChild<ColumnCount*>()->text(), n);
    EXPECT_EQ(view.selection(), std::optional<QString>(dbID));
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

// At every width a row keeps its PID (a cut one would read as another process), its user, where
// it can be reached and its addresses whole, and its buttons in reach. At the default size each
// text sits beside the others, a row a few lines high; at the smallest, what does not fit beside
// takes a line of its own, and only a long owner's name is cut, in its middle, whole in its tooltip.
TEST_F(PortsWindowTest, RowsKeepEveryTextWholeAndCompactAtEveryWidth) {
    PortsStore store(AppsPreferences::shared());
    const QString longOwner = u"org.example.NotificationRelayDaemonService"_s;
    store.setRunner([&](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0,
                                      u"p4194301\ncpython3\nLdeveloper\nn127.0.0.1:8000\nn[::1]:8000\n"
                                      u"p4194302\nc"_s +
                                          longOwner + u"\nLbuild-automation-account\nn*:3000\n"_s,
                                      {},
                                      false};
    });
    PortsWindowView view(store);
    view.resize(860, 560);
    view.show();
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading() && view.rows().size() == 2; }));
    const auto label = [](PortWindowRow* row, const char* name) {
        return row->findChild<TextLabel*>(QString::fromLatin1(name));
    };
    const auto whole = [&](PortWindowRow* row, const char* name) {
        const TextLabel* l = label(row, name);
        return l && l->isVisibleTo(row) && l->width() >= l->sizeHint().width() && !l->isCut();
    };
    const auto sameLine = [&](PortWindowRow* row, const char* a, const char* b) {
        const auto band = [&](const char* name) {
            const TextLabel* l = label(row, name);
            return QRect(0, l->mapTo(row, QPoint()).y(), 1, l->height());
        };
        return band(a).intersects(band(b));
    };
    // No text drawn over another, and a row a few lines high.
    const auto overlaps = [](PortWindowRow* row) {
        QStringList found;
        const QList<TextLabel*> texts = row->findChildren<TextLabel*>();
        for (TextLabel* a : texts)
            for (TextLabel* b : texts)
                if (a < b && a->isVisibleTo(row) && b->isVisibleTo(row) &&
                    QRect(a->mapTo(row, QPoint()), a->size())
                        .intersects(QRect(b->mapTo(row, QPoint()), b->size())))
                    found << a->text() + u" over "_s + b->text();
        if (row->height() > 130) found << row->listener().id() + u" is %1 high"_s.arg(row->height());
        return found;
    };
    for (const QSize size : {QSize(860, 560), QSize(720, 420)}) {
        view.resize(size);
        for (bool dark : {false, true}) {
            Theme::setDarkOverride(dark);
            QStringList problems;
            test::waitUntil(
                [&] {
                    problems = test::clippedTexts(&view) + test::unreachable(&view);
                    for (PortWindowRow* row : view.rows()) problems += overlaps(row);
                    return problems.isEmpty();
                },
                5000);
            EXPECT_EQ(view.size(), size) << "the content asks for a larger window";
            EXPECT_TRUE(problems.isEmpty()) << size.width() << ": " << problems.join(u", "_s).toStdString();
            for (PortWindowRow* row : view.rows()) {
                const QString id = row->listener().id();
                for (const char* name : {"pid", "reach"})
                    EXPECT_TRUE(whole(row, name)) << size.width() << " " << id.toStdString() << " " << name;
                // The owner and the user whole, or cut in their middle and whole in their tooltip.
                for (const char* name : {"name", "user"}) {
                    const auto* l = row->findChild<MiddleElidedLabel*>(QString::fromLatin1(name));
                    ASSERT_NE(l, nullptr) << name;
                    EXPECT_FALSE(l->isCut()) << l->text().toStdString();
                    if (l->text() == l->fullText()) {
                        EXPECT_EQ(l->toolTip(), QString()) << name;
                    } else {
                        EXPECT_TRUE(l->text().contains(u"…"_s)) << l->text().toStdString();
                        EXPECT_EQ(l->text().front(), l->fullText().front());
                        EXPECT_EQ(l->text().back(), l->fullText().back());
                        EXPECT_EQ(l->toolTip(), l->fullText());
                    }
                }
                // The addresses whole, beside the reach or on lines of their own under it.
                QString addresses = label(row, "addresses")->isVisibleTo(row)
                                        ? label(row, "addresses")->text().mid(2)
                                        : QString();
                for (TextLabel* line : row->findChildren<TextLabel*>(u"addressLine"_s))
                    if (line->isVisibleTo(row)) {
                        EXPECT_FALSE(line->isCut()) << line->text().toStdString();
                        addresses += (addresses.isEmpty() ? u""_s : u" "_s) + line->text();
                    }
                EXPECT_EQ(addresses, PortsView::addressesText(row->listener().addresses)) << size.width();
            }
            EXPECT_TRUE(test::renderToFile(view, u"ports-%1"_s.arg(size.width()), dark));
        }
        PortWindowRow* python =
            view.rows()[0]->listener().command == u"python3" ? view.rows()[0] : view.rows()[1];
        PortWindowRow* daemon = python == view.rows()[0] ? view.rows()[1] : view.rows()[0];
        auto* owner = daemon->findChild<MiddleElidedLabel*>(u"name"_s);
        ASSERT_NE(owner, nullptr);
        if (size.width() == 860) {
            // Everything of the short owner on one line beside the others.
            EXPECT_TRUE(sameLine(python, "name", "pid"));
            EXPECT_TRUE(sameLine(python, "reach", "addresses"));
            EXPECT_LE(python->height(), 80);
            EXPECT_EQ(label(python, "name")->toolTip(), QString());
        } else {
            // The long owner alone on its line, cut in its middle, whole in its tooltip.
            EXPECT_FALSE(sameLine(daemon, "name", "pid"));
            EXPECT_TRUE(owner->text().startsWith(u"org.ex"_s) && owner->text().endsWith(u"ice"_s))
                << owner->text().toStdString();
            EXPECT_TRUE(owner->text().contains(u"…"_s)) << owner->text().toStdString();
            EXPECT_EQ(owner->toolTip(), longOwner);
        }
        EXPECT_EQ(label(python, "name")->text(), u"python3"_s);
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace

// A refresh changes only what changed: unchanged rows stay the same widgets (so the scroll
// position and an open menu survive), and the row whose question is open is never removed,
// even when its listener left the list meanwhile; the stop asked for still happens.
// A process that ignores Stop: once its grace is over, its row says it still runs and offers
// Force stop, which sends the kill.
TEST_F(PortsWindowTest, ARowWhoseProcessIgnoredStopOffersForceStop) {
    machine().hardware->edit([](Platform::SimHardwareState& s) {
        s.processes->push_back(Platform::SimProcess{4711, QStringLiteral("server"),
                                                    QStringLiteral("/srv/server"), 77, 0, 0,
                                                    QStringLiteral("/srv/server")});
    });
    PortsStore store(AppsPreferences::shared());
    store.setRunner([&](const QString&, const QStringList&, double) {
        return PortsStore::ToolResult{0, QStringLiteral("p4711\ncserver\nLdev\nn*:8000\n"), {}, false};
    });
    std::vector<int> sent;
    store.setSignalSender([&](int32_t, int signal, const std::function<bool()>&) {
        sent.push_back(signal);
        return 0;  // delivered, and ignored: the process stays
    });
    PortsWindowView view(store);
    view.resize(860, 560);
    view.show();
    store.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading() && view.rows().size() == 1; }));
    PortWindowRow::ask = [](const QString&, const QString&, const QString&) { return true; };
    ASSERT_TRUE(view.rows()[0]->confirm(false));
    EXPECT_EQ(view.rows()[0]->stopButton()->text(), QStringLiteral("Stopping…"));
    EXPECT_FALSE(view.rows()[0]->stopButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return view.rows().size() == 1 && view.rows()[0]->stopButton()->text() == u"Force stop" &&
                   view.rows()[0]->stillRunningLine()->isVisible();
        },
        15000));
    EXPECT_TRUE(view.rows()[0]->stopButton()->isEnabled());
    view.rows()[0]->stopButton()->click();
    PortWindowRow::ask = {};
    EXPECT_EQ(sent, (std::vector<int>{SIGTERM, SIGKILL}));
}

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
