#include "Core/DefaultsStore.h"
#include "Features/AppUpdates/AppImageFixture.h"
#include "Features/Cleaner/FlatpakStandIn.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Opens a window of the apps tools from the command bar, as a person types its action's title.
QString openFromCommandBar(e2e::Session& s, const QString& action, const QString& title) {
    QString window;
    s.chooseInCommandBar(action, action, [&] { return !(window = s.window(title)).isEmpty(); });
    return window;
}

/// Starts a program that listens on 127.0.0.1 at each of `ports` until the case ends; `prelude`
/// (Python, with ctypes and signal imported) runs first, e.g. to rename or hide itself.
QProcess& listenOn(e2e::Session& s, const QList<int>& ports, const QString& prelude = {},
                   const QStringList& extra = {}) {
    QStringList list;
    for (int p : ports) list << QString::number(p);
    const QString script =
        u"import ctypes,signal,socket,time\n%1\nkeep=[]\nfor p in [%2]:\n"
        " s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
        " s.bind(('127.0.0.1',p)); s.listen(); keep.append(s)\n"
        "time.sleep(600)\n"_s.arg(prelude, list.join(u','));
    return s.launch(u"python3"_s, QStringList{u"-c"_s, script} + extra);
}

/// Whether the socket table lists a listener on 127.0.0.1:`port`.
bool listening(e2e::Session& s, int port) {
    return s.run(u"ss"_s, {u"-tlnH"_s}).contains(u"127.0.0.1:%1 "_s.arg(port));
}

/// Opens the Port manager from the command bar and searches it for `query`, as a person would;
/// empty when it did not open.
QString openPortManagerSearching(e2e::Session& s, const QString& query) {
    const QString window = openFromCommandBar(s, u"Port manager"_s, u"Port manager"_s);
    if (window.isEmpty() || !s.activate(window)) return {};
    // Read back: keys typed while the closing bar still had the keyboard went elsewhere.
    const QRect g = s.geometry(window);
    for (int tries = 0; tries < 3; ++tries) {
        s.key(u"ctrl+f"_s);
        s.key(u"ctrl+a"_s);
        s.type(query);
        if (e2e::Session::waitUntil([&] { return s.readScreen(g).contains(query); }, 10000)) break;
        s.activate(window);
    }
    return window;
}

/// Answers the confirmation that asks `question` with its `button` ("Move" to the Trash by
/// default), as a person reads it.
void confirmMoveToTrash(e2e::Session& s, const QString& question, const QString& button = u"Move"_s) {
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, question, 10000)) << s.readScreen(a).toStdString();
    const QPoint confirm =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), button);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    s.click(confirm);
}

/// Starts the session's desktop with the programs in `folder` ahead of the machine's on its PATH
/// (stand-ins for tools the test machines lack); this process's PATH stays as it was.
bool startWithToolsFrom(e2e::Session& s, const QString& folder) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", folder.toUtf8() + ':' + path);
    const bool started = s.start();
    qputenv("PATH", path);
    return started;
}

/// A stand-in for the Flatpak tool (not installed on the test machines): it offers version 2.0
/// of the one Flatpak fixture and records how it was asked to update it.
void writeFlatpakStandIn(const QString& folder) {
    const QString path = folder + u"/flatpak"_s;
    test::writeText(path,
                    u"#!/bin/sh\n"
                    "if [ \"$1\" = remote-ls ]; then printf 'org.example.Lumen\\t2.0\\n'; exit 0; fi\n"
                    "echo \"$@\" > \"$(dirname \"$0\")/update-args\"\n"
                    "echo 'Updating org.example.Lumen 100%'\n"
                    "exit 0\n"_s);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

/// `area` of `screen` with its light greys stretched to the full range (as a person leans in to
/// read a faint caption), so the rows' small grey captions (process number, user) keep their
/// anti-aliased shapes for OCR; a hard black-and-white cut loses them.
QImage stretched(QImage screen, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int v = std::clamp((qGray(screen.pixel(x, y)) - 178) * 255 / (242 - 178), 0, 255);
            screen.setPixel(x, y, qRgb(v, v, v));
        }
    return screen;
}

/// `area` of `screen` in ink and paper: every pixel clearly darker than the light row behind it
/// black, the rest white.
QImage inked(QImage screen, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            screen.setPixel(x, y, qGray(screen.pixel(x, y)) < 215 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return screen;
}

/// Starts the session and the app with the user's own brew, a stand-in that replays recorded
/// answers and notes its calls in `out` (where its switches are files), installed where a
/// Homebrew in the home folder keeps it. `prepare` runs before the app starts (the home exists).
void startWithBrew(e2e::Session& s, const QTemporaryDir& out, const std::function<void()>& prepare = {}) {
    const QByteArray data = qgetenv("BREW_STANDIN_DATA"), calls = qgetenv("BREW_STANDIN_OUT");
    qputenv("BREW_STANDIN_DATA", QUILLMAR_BREW_RECORDINGS);
    qputenv("BREW_STANDIN_OUT", out.path().toUtf8());
    const bool started = s.start();
    qputenv("BREW_STANDIN_DATA", data);
    qputenv("BREW_STANDIN_OUT", calls);
    ASSERT_TRUE(started);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".linuxbrew/bin"_s)));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/brew"), s.homePath(u".linuxbrew/bin/brew"_s)));
    s.setFeature(FeatureID::homebrew, true);
    if (prepare) prepare();
    ASSERT_TRUE(s.startApp());
}

}  // namespace

// The updates window lists the installed apps by where their updates come from: a Flatpak
// app with an update (updated from its row, the operation's bar showing how it went), and the
// apps whose developer feeds cannot be reached from here named as not checked.
TEST(E2EApps, UpdatesWindowListsTheAppsByChannelAndUpdatesAFlatpak) {
    QTemporaryDir bin;
    writeFlatpakStandIn(bin.path());
    e2e::Session s;
    ASSERT_TRUE(startWithToolsFrom(s, bin.path()));

    // A Flatpak app installed for the user, version 1.0.
    const QString lumen =
        s.homePath(u".local/share/flatpak/app/org.example.Lumen/current/active/files/share"_s);
    ASSERT_TRUE(QDir().mkpath(lumen + u"/metainfo"_s));
    test::writeText(lumen + u"/metainfo/org.example.Lumen.metainfo.xml"_s,
                    u"<component><id>org.example.Lumen</id><releases><release version=\"1.0\"/></releases>"
                    "</component>"_s);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/flatpak/exports/share/applications"_s)));
    test::writeText(
        s.homePath(u".local/share/flatpak/exports/share/applications/org.example.Lumen.desktop"_s),
        u"[Desktop Entry]\nType=Application\nName=Lumen Draw\nExec=lumen\nX-Flatpak=org.example.Lumen\n"_s);
    // An app with its developer's appcast feed.
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(
        s.homePath(u".local/share/applications/org.example.Zephyr.desktop"_s),
        u"[Desktop Entry]\nType=Application\nName=Zephyr Notes\nExec=zephyr\n"
        "X-AppImage-Version=1.0\nX-AppcastURL=https://updates.zephyr-notes.example/appcast.xml\n"_s);
    // An AppImage that says where its updates are published.
    QTemporaryDir work;
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Applications"_s)));
    const QString image =
        test::makeAppImage(work.path(), u"Fixture-1.0-x86_64.AppImage"_s, u"1.0"_s,
                           u"zsync|https://downloads.fixture.example/Fixture-latest.AppImage.zsync"_s);
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
    ASSERT_TRUE(QFile::copy(image, s.homePath(u"Applications/Fixture-1.0-x86_64.AppImage"_s)));
    s.setFeature(FeatureID::appUpdates, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open App updates";
    // Opening the window checks; the Flatpak app is listed with its versions and its source.
    QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"Lumen Draw"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"Flatpak"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"2.0"_s)) << shown.toStdString();
    // Offline feeds are named, never passed off as current.
    EXPECT_TRUE(s.waitForText(g, u"Couldn't check 2 apps"_s, 30000)) << s.readScreen(g).toStdString();
    const QString banner = s.readScreen(g);
    EXPECT_TRUE(banner.contains(u"Zephyr Notes"_s)) << banner.toStdString();
    EXPECT_TRUE(banner.contains(u"Fixture App"_s)) << banner.toStdString();

    // Its row's Update button runs Flatpak for that one app; the bar at the bottom tells how it went.
    const QPoint name = s.findWord(g, u"Lumen"_s);
    ASSERT_FALSE(name.isNull());
    const QPoint button = s.findWord(QRect(name.x(), name.y() - 24, g.right() - name.x(), 48), u"Update"_s);
    ASSERT_FALSE(button.isNull()) << "the row shows no Update button";
    s.click(button);
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return QFile::exists(bin.filePath(u"update-args"_s)); }, 15000));
    EXPECT_EQ(test::readText(bin.filePath(u"update-args"_s)).trimmed(),
              u"update -y --noninteractive --user org.example.Lumen"_s);
    g = s.geometry(window);
    EXPECT_TRUE(s.waitForText(g, u"Update Lumen Draw"_s, 15000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"Finished"_s, 15000)) << s.readScreen(g).toStdString();
    // It sits at the bottom of the pane, under the list.
    const QPoint finished = s.findWord(g, u"Finished"_s);
    EXPECT_GT(finished.y(), g.top() + g.height() * 3 / 4) << "the operation's bar is not at the bottom";
    // So are the column's switches, under its list.
    const QPoint daily = s.findWord(QRect(g.left(), g.top(), 280, g.height()), u"every"_s);
    ASSERT_FALSE(daily.isNull()) << s.readScreen(g).toStdString();
    EXPECT_GT(daily.y(), g.top() + g.height() * 3 / 4) << "the switches are not at the column's foot";
    s.keep(s.screenshot(), u"E2EApps-updates"_s);
}

// Without unsquashfs an AppImage cannot be looked into: App updates says which could not be
// read and why, and never that everything is up to date.
TEST(E2EApps, UpdatesSayWhichAppImagesCouldNotBeReadWithoutUnsquashfs) {
    QTemporaryDir work;
    const QString image = test::makeAppImage(work.path(), u"Sketch.AppImage"_s, u"1.0"_s, {});
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
    // The desktop's programs, all but unsquashfs, on a search path of their own.
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    for (const QString& folder : QString::fromLocal8Bit(path).split(u':', Qt::SkipEmptyParts))
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Executable))
            if (f.fileName() != u"unsquashfs"_s && !QFileInfo::exists(bin.filePath(f.fileName())))
                QFile::link(f.absoluteFilePath(), bin.filePath(f.fileName()));
    qputenv("PATH", bin.path().toUtf8());
    e2e::Session s;
    const bool started = s.start();
    qputenv("PATH", path);
    ASSERT_TRUE(started);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Applications"_s)));
    ASSERT_TRUE(QFile::copy(image, s.homePath(u"Applications/Sketch.AppImage"_s)));
    s.setFeature(FeatureID::appUpdates, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open App updates";
    const QRect g = s.geometry(window);
    EXPECT_TRUE(s.waitForText(g, u"Couldn't read 1 App"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"Sketch"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"unsquashfs isn't installed"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"up to date"_s)) << shown.toStdString();
    s.keep(s.screenshot(), u"E2EApps-updates-unread"_s);
}

// The port manager lists what the desktop's socket tool lists for the case's own listeners,
// with their processes and selectable command lines, says when a search matches nothing, and
// drops a listener once it has closed.
TEST(E2EPortManager, PortManagerMatchesTheSocketTable) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    QProcess* first = &listenOn(s, {47321}, {}, {u"keepalive"_s});
    listenOn(s, {47322}, {}, {u"keepalive"_s});
    // What ss says: both ports listen, each with its process id.
    QMap<int, QString> pids;
    QString table;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            pids.clear();
            table = s.run(u"ss"_s, {u"-tlnpH"_s});
            static const QRegularExpression row(u"127\\.0\\.0\\.1:(4732[12])\\s.*pid=(\\d+)"_s);
            for (auto it = row.globalMatch(table); it.hasNext();) {
                const auto m = it.next();
                pids.insert(m.captured(1).toInt(), m.captured(2));
            }
            return pids.size() == 2;
        },
        60000))
        << "the listeners did not come up: " << table.toStdString();

    // The search narrows the list to the two, as a person would look for them.
    const QString window = openPortManagerSearching(s, u"4732"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    // Each port is read whole, and its row's process is the one ss names for it.
    for (auto it = pids.cbegin(); it != pids.cend(); ++it) {
        const QPoint port = s.waitForWord(g, QString::number(it.key()), 15000);
        ASSERT_FALSE(port.isNull()) << it.key() << " is not shown whole: " << s.readScreen(g).toStdString();
        const QRect row(port.x() - 40, port.y() - 16, g.right() - port.x() + 40, 32);
        // The number after "PID" (OCR takes the small capitals for "FID" now and then).
        const QRegularExpression pid(u"\\b"_s + it.value() + u"\\b"_s);
        QString line;
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                // Read with the greys stretched, in black and white and as drawn: the small
                // grey digits go missing or wrong in one reading now and then (a 9 read as a
                // 3), seldom in all.
                const QImage shot = s.screenshot();
                for (const QImage& image : {stretched(shot, row), inked(shot, row), shot}) {
                    line = s.read(image, row);
                    if (line.contains(pid) && line.contains(u"python3"_s)) return true;
                }
                return false;
            },
            10000))
            << it.key() << " " << it.value().toStdString() << ": " << line.toStdString();
    }

    // The command line can be selected like any text: a drag across its end (the row chosen
    // first, so that it shows all its lines) puts what it covers in the primary selection, where
    // another program pastes it from.
    s.click(s.findWord(g, u"47321"_s));
    const QPoint words = s.waitForWord(g, u"keepalive"_s, 10000);
    ASSERT_FALSE(words.isNull()) << "no end of the command line shown: " << s.readScreen(g).toStdString();
    s.drag(words - QPoint(100, 0), words + QPoint(20, 0));
    QString selected;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            selected = s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s});
            return selected.contains(u"keep"_s);
        },
        10000))
        << "the command's text was not selected: " << selected.toStdString();

    // A search that matches nothing says so, and the column still counts every listener.
    const QRect column(g.left(), g.top(), 248, 120);
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+f"_s);
    s.key(u"ctrl+a"_s);
    s.type(u"nothing-listens-here"_s);
    EXPECT_FALSE(s.waitForWord(g, u"matches"_s, 15000).isNull()) << s.readScreen(g).toStdString();
    static const QRegularExpression open(u"(\\d+)\\s+ports\\s+open"_s);
    const QRegularExpressionMatch counted = open.match(s.readScreen(column));
    ASSERT_TRUE(counted.hasMatch()) << s.readScreen(column).toStdString();
    EXPECT_GE(counted.captured(1).toInt(), 2) << "the search changed the count";
    s.key(u"ctrl+a"_s);
    s.type(u"4732"_s);

    // The note at the column's foot says whose processes are listed, as true for the user the
    // app runs as: an administrator sees every user's.
    const QRect foot(g.left(), g.bottom() - 130, 248, 130);
    const QString expected = ::geteuid() == 0 ? u"every user"_s : u"Only your own processes"_s;
    QString note;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage shot = s.screenshot();
            note = s.read(stretched(shot, foot), foot).simplified();
            return note.contains(expected);
        },
        10000))
        << note.toStdString();
    if (::geteuid() == 0) EXPECT_FALSE(note.contains(u"Only your own"_s)) << note.toStdString();

    first->kill();
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return !s.run(u"ss"_s, {u"-tlnH"_s}).contains(u"127.0.0.1:47321"_s); }, 30000));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.findWord(g, u"47321"_s).isNull(); }, 20000))
        << "the closed listener is still listed";
    EXPECT_FALSE(s.findWord(g, u"47322"_s).isNull()) << "the open one is gone too";
    s.keep(s.screenshot(), u"E2EApps-ports"_s);
}

// At its smallest size (the window manager stops it at 720 × 420) the port manager still shows a
// row's owner, its PID, where it can be reached and its address whole, inside the window.
TEST(E2EPortManager, PortManagerAtItsSmallestSizeShowsARowWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    listenOn(s, {47341});
    QString pid, table;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            table = s.run(u"ss"_s, {u"-tlnpH"_s});
            static const QRegularExpression row(u"127\\.0\\.0\\.1:47341\\s.*pid=(\\d+)"_s);
            pid = row.match(table).captured(1);
            return !pid.isEmpty();
        },
        60000))
        << "the listener did not come up: " << table.toStdString();

    const QString window = openFromCommandBar(s, u"Port manager"_s, u"Port manager"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"100"_s, u"100"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).size() == QSize(720, 420); }, 10000))
        << "the window is " << s.geometry(window).width() << "x" << s.geometry(window).height();
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+f"_s);
    s.type(u"47341"_s);
    const QRect g = s.geometry(window);
    // In the list, right of the column (whose search field holds the number too).
    const QRect pane(g.left() + 200, g.top(), g.width() - 200, g.height());
    const QPoint port = s.waitForWord(pane, u"47341"_s, 15000);
    ASSERT_FALSE(port.isNull()) << s.readScreen(pane).toStdString();
    // The row, from its port to the window's edge: everything in it read whole.
    const QRect row(port.x() - 40, port.y() - 16, g.right() - port.x() + 40, 110);
    const QRegularExpression number(u"\\b"_s + pid + u"\\b"_s);
    QString read;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage shot = s.screenshot();
            for (const QImage& image : {stretched(shot, row), inked(shot, row), shot}) {
                read = s.read(image, row);
                if (read.contains(number) && read.contains(u"python3"_s) &&
                    read.contains(u"computer only"_s) && read.contains(u"127.0.0.1"_s))
                    return true;
            }
            return false;
        },
        15000))
        << "PID " << pid.toStdString() << ": " << read.toStdString();
    s.keep(s.screenshot(), u"E2EApps-ports-smallest"_s);
}

// Time passes while the port manager is open, with its refresh on: a menu left open and the
// scroll position survive refreshes that change the list, and Stop confirmed after a refresh
// that came while its question was open ends the listener (the socket table says so) while the
// app keeps running.
// Every listener of ours that the socket table shows is listed or counted.
TEST(E2EPortManager, PortManagerKeepsWhatIsOpenWhileItRefreshes) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    // One process on many ports (a list to scroll), one to stop, and one that hides its open
    // files from others (it stays visible to an administrator).
    QList<int> many;
    for (int p = 47400; p < 47420; ++p) many << p;
    listenOn(s, many);
    listenOn(s, {47330});
    listenOn(s, {47331}, u"ctypes.CDLL(None).prctl(4, 0)"_s);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return listening(s, 47330) && listening(s, 47331) && listening(s, 47419); }, 60000));

    const QString window = openPortManagerSearching(s, u"474"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    ASSERT_FALSE(s.waitForWord(g, u"47400"_s, 20000).isNull()) << s.readScreen(g).toStdString();
    // The column's "N ports open" counts every listener whatever the search and does not scroll
    // with the list: a new count there shows that a refresh changed the list.
    const QRect column(g.left(), g.top(), 248, 120);
    const auto portsOpen = [&] {
        static const QRegularExpression count(u"(\\d+)\\s+ports?\\s+open"_s);
        const QRegularExpressionMatch m = count.match(s.readScreen(column));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    // Waits for a count other than `was` (other listeners of the machine may come and go too,
    // and any change is a refresh that changed the list).
    const auto countChanges = [&](int was) {
        return e2e::Session::waitUntil(
            [&] {
                const int now = portsOpen();
                return now >= 0 && now != was;
            },
            30000);
    };
    int before = -1;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (before = portsOpen()) > 0; }, 20000))
        << s.readScreen(column).toStdString();

    // Scrolled down, a row's menu open; meanwhile a new listener comes and refreshes pass.
    const QRect pane(g.left() + 260, g.top() + 60, g.width() - 260, g.height() - 60);
    for (int i = 0; i < 6; ++i) s.click(pane.center(), 5);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.findWord(pane, u"47400"_s).isNull(); }, 10000))
        << "the list did not scroll";
    // The rows in sight: the lowest gets the menu (which covers what is below and right of
    // it), the highest tells whether the list moved.
    QMap<int, QPoint> seen;
    for (int p = 47401; p <= 47419; ++p)
        if (const QPoint at = s.findWord(pane, QString::number(p)); !at.isNull()) seen.insert(p, at);
    ASSERT_GE(seen.size(), 2) << s.readScreen(pane).toStdString();
    const int rowPort = seen.firstKey();
    const QPoint row = seen.first();
    s.click(seen.last(), 3);
    const QRect screen(0, 0, 1440, 900);
    ASSERT_FALSE(s.waitForWord(screen, u"Force"_s, 10000).isNull()) << "no menu";
    QProcess* late = &listenOn(s, {47420});
    // A refresh lists the new listener while the menu stays open.
    ASSERT_TRUE(countChanges(before))
        << "no refresh changed the list: " << s.readScreen(column).toStdString();
    EXPECT_FALSE(s.findWord(screen, u"Force"_s).isNull()) << "the open menu vanished";
    const QPoint still = s.findWord(pane, QString::number(rowPort));
    EXPECT_FALSE(still.isNull()) << "the list moved: " << s.readScreen(pane).toStdString();
    EXPECT_LE(std::abs(still.y() - row.y()), 4) << "the list moved";
    EXPECT_TRUE(s.findWord(pane, u"47400"_s).isNull()) << "the list jumped back to the top";
    s.key(u"Escape"_s);
    // The refresh was the one that listed the new listener.
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+f"_s);
    s.key(u"ctrl+a"_s);
    s.type(u"47420"_s);
    EXPECT_FALSE(s.waitForWord(g, u"47420"_s, 20000).isNull()) << s.readScreen(g).toStdString();

    // Stop, answered after a refresh has passed while the question was open.
    s.key(u"ctrl+a"_s);
    s.type(u"4733"_s);
    const QPoint port = s.waitForWord(g, u"47330"_s, 20000);
    ASSERT_FALSE(port.isNull()) << s.readScreen(g).toStdString();
    // Every listener of ours in the table is a row, or counted among those without a process.
    const QString table = s.run(u"ss"_s, {u"-tlnH"_s});
    for (int p : {47330, 47331}) {
        ASSERT_TRUE(table.contains(u"127.0.0.1:%1 "_s.arg(p)));
        EXPECT_TRUE(!s.findWord(g, QString::number(p)).isNull() ||
                    s.readScreen(g).contains(u"no visible process"_s))
            << p << " is neither listed nor counted: " << s.readScreen(g).toStdString();
    }
    const QRect stopRow(port.x(), port.y() - 20, g.right() - port.x(), 40);
    const QPoint stop = s.waitForWord(stopRow, u"Stop"_s, 10000);
    ASSERT_FALSE(stop.isNull()) << s.readScreen(stopRow).toStdString();
    s.click(stop);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no question";
    // The late listener ends while the question is open: a refresh takes it off the list.
    int withLate = -1;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return (withLate = portsOpen()) > 0; }, 20000))
        << s.readScreen(column).toStdString();
    late->kill();
    ASSERT_TRUE(countChanges(withLate))
        << "no refresh while the question was open: " << s.readScreen(column).toStdString();
    ASSERT_TRUE(s.appRunning()) << "the app died while its question was open";
    const QRect a = s.geometry(alert);
    const QPoint confirm =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Stop"_s);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    s.click(confirm);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !listening(s, 47330); }, 20000))
        << "the listener still listens";
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.findWord(g, u"47330"_s).isNull(); }, 20000))
        << "the stopped listener is still listed";
    EXPECT_TRUE(s.appRunning()) << "the app died after the stop: " << s.appLog().right(2000).toStdString();
    EXPECT_TRUE(listening(s, 47331)) << "another listener was stopped";
    s.keep(s.screenshot(), u"E2EApps-ports-stop"_s);
}

// A listener with an odd name that ignores being asked to quit: its row writes out the name's
// invisible direction mark and shows its backslash once; Stop waits ("Stopping…"), then says it
// is still running, and Force stop ends it (the socket table says so).
TEST(E2EPortManager, PortManagerForceStopsAListenerThatIgnoresStop) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    // Its name: "ab", a backslash, "cd", a right-to-left mark, "z".
    listenOn(s, {47351},
             u"signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
             "ctypes.CDLL(None).prctl(15, b'ab\\\\cd\\xe2\\x80\\x8fz', 0, 0, 0)"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return listening(s, 47351); }, 60000))
        << "the listener did not come up";

    const QString window = openPortManagerSearching(s, u"47351"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 250, g.top(), g.width() - 250, g.height());
    const QPoint port = s.waitForWord(pane, u"47351"_s, 20000);
    ASSERT_FALSE(port.isNull()) << s.readScreen(pane).toStdString();
    const QRect row(port.x() - 40, port.y() - 20, g.right() - port.x() + 40, 100);
    // The mark written out, the backslash once (the socket lister's own escapes are gone): the
    // name's line alone, as a long command line beneath would have the reader take both for one.
    const QRect nameLine(port.x() + 60, port.y() - 24, 380, 28);
    QString read;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            read = s.readScreen(nameLine);
            return read.contains(u"200F"_s, Qt::CaseInsensitive) && read.contains(u"ab\\cd"_s);
        },
        10000))
        << read.toStdString();
    EXPECT_FALSE(read.contains(u"xe2"_s, Qt::CaseInsensitive)) << read.toStdString();
    EXPECT_FALSE(read.contains(u"ab\\\\cd"_s)) << "the backslash is doubled: " << read.toStdString();

    // The windows that stay: a notice shown later is not among them, even while a later one reuses it.
    const QStringList steady = s.appWindows();
    const QPoint stop = s.findWord(row, u"Stop"_s);
    ASSERT_FALSE(stop.isNull()) << read.toStdString();
    s.click(stop);
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Stop"_s, u"Stop"_s));
    // While it waits for the process, the row's greyed button says so (pictures kept while it
    // waits, read afterwards in ink and paper).
    std::vector<QImage> shots;
    e2e::Session::waitUntil(
        [&] {
            shots.push_back(inked(s.screenshot(), row));
            return shots.size() >= 12;
        },
        6000);
    EXPECT_TRUE(std::any_of(shots.begin(), shots.end(), [&](const QImage& shot) {
        return s.shows(shot, row, u"Stopping"_s);
    })) << "no \"Stopping…\" while it waited";
    // Then it is still running, and says what ends it (in orange, read in ink and paper).
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            read = s.read(inked(s.screenshot(), row), row);
            return read.contains(u"Still running"_s) && read.contains(u"Force stop ends it at once"_s);
        },
        15000))
        << read.toStdString();
    s.keep(s.screenshot(), u"E2EApps-ports-still-running"_s);
    EXPECT_TRUE(listening(s, 47351)) << "it was meant to ignore Stop";
    const QPoint force = s.findWord(row, u"Force"_s);
    ASSERT_FALSE(force.isNull()) << s.readScreen(row).toStdString();
    s.click(force);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Force stop"_s, u"Force"_s));
    // The message names it as the row does: the mark written out.
    const QString said =
        s.readGlimpses([&](const QString& w) { return w != alert && !steady.contains(w); }, 20000);
    EXPECT_TRUE(said.contains(u"stopped"_s) && said.contains(u"200F"_s, Qt::CaseInsensitive))
        << said.toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !listening(s, 47351); }, 20000)) << "it still listens";
    EXPECT_TRUE(s.appRunning());
}

// A switch to dark while the port manager and App updates are open: the port manager's big count
// and its row's "…" symbol turn light with the window, and App updates' "Couldn't check" card
// reads light on dark.
TEST(E2EPortManager, PortManagerAndUpdatesFollowASwitchToDarkWhileOpen) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-light"_s});
    // An app whose developer feed cannot be reached from here.
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(
        s.homePath(u".local/share/applications/org.example.Zephyr.desktop"_s),
        u"[Desktop Entry]\nType=Application\nName=Zephyr Notes\nExec=zephyr\n"
        "X-AppImage-Version=1.0\nX-AppcastURL=https://updates.zephyr-notes.example/appcast.xml\n"_s);
    s.setFeature(FeatureID::ports, true);
    s.setFeature(FeatureID::appUpdates, true);
    ASSERT_TRUE(s.startApp());
    listenOn(s, {47361});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return listening(s, 47361); }, 60000));

    const QString updates = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(updates.isEmpty()) << "the command bar did not open App updates";
    const QRect u = s.geometry(updates);
    ASSERT_TRUE(s.waitForText(u, u"Couldn't check"_s, 30000)) << s.readScreen(u).toStdString();
    const QString ports = openPortManagerSearching(s, u"47361"_s);
    ASSERT_FALSE(ports.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(ports);
    const QRect pane(g.left() + 250, g.top(), g.width() - 250, g.height());
    const QPoint port = s.waitForWord(pane, u"47361"_s, 20000);
    ASSERT_FALSE(port.isNull()) << s.readScreen(pane).toStdString();
    const QPoint stop =
        s.waitForWord(QRect(port.x(), port.y() - 24, g.right() - port.x(), 48), u"Stop"_s, 10000);
    ASSERT_FALSE(stop.isNull()) << s.readScreen(pane).toStdString();
    // The "…" button right of Stop, and the big count above the rows.
    const QRect more(stop.x() + 36, stop.y() - 10, 40, 20);
    const QRect top(pane.left(), g.top() + 40, pane.width(), port.y() - g.top() - 60);
    static const QRegularExpression count(u"\\d+\\s*ports?\\s+open"_s);
    ASSERT_TRUE(s.readScreen(top).contains(count)) << s.readScreen(top).toStdString();
    s.movePointer(QPoint(g.left() + 20, g.bottom() - 20));  // nothing hovered

    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-dark"_s});
    const QRect patch(pane.left() + 20, g.bottom() - 30, 40, 20);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), patch, [](QRgb c) { return qGray(c) < 90; }) > 700; },
        15000))
        << "the window did not turn dark";
    // Light words on dark read as a person reads them: the picture inverted.
    const auto readsLight = [&](const QRect& area, const auto& text) {
        QImage shot = s.screenshot().copy(area);
        shot.invertPixels();
        return s.read(shot, shot.rect()).contains(text);
    };
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return readsLight(top, count); }, 10000))
        << "the count is dark on the dark pane";
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), more, [](QRgb c) { return qGray(c) >= 0x80; }) > 3; },
        10000))
        << "the row's \"…\" symbol is dark on the dark row";
    s.keep(s.screenshot(), u"E2EApps-ports-dark"_s);

    ASSERT_TRUE(s.activate(updates));
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return readsLight(s.geometry(updates), u"Couldn't check"_s); }, 15000))
        << "App updates' card does not read on dark";
    s.keep(s.screenshot(), u"E2EApps-ports-updates-dark"_s);
}

namespace {

/// Opens the "…" menu of the row at height `y` of the port manager in `g`: the round button right
/// of the row's Stop, as a person finds it. False when no menu showed.
bool openMoreMenu(e2e::Session& s, const QRect& g, int y) {
    const QRect strip(g.left() + g.width() / 2, y - 28, g.width() / 2, 56);
    const QPoint stop = s.waitForWord(strip, u"Stop"_s, 10000);
    if (stop.isNull()) return false;
    const QRect screen(0, 0, 1440, 900);
    for (int dx = 44; dx <= 68; dx += 6) {
        s.click(QPoint(stop.x() + dx, stop.y()));
        if (!s.waitForWord(screen, u"Force"_s, 5000).isNull()) return true;
        s.key(u"Escape"_s);
    }
    return false;
}

}  // namespace

// A long command line chosen in its row and selected with the mouse is offered to other programs
// as the command itself (no line breaks where the row wraps it, nothing left out where "…"
// stands), and "Copy command line" gives a line a shell runs as the same command.
TEST(E2EPortManager, PortManagerOffersTheRealCommandLine) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    QString pad;
    for (int i = 0; i < 40; ++i) pad += u"word%1 "_s.arg(i);
    const QString script =
        u"import socket, time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
        "s.bind(('127.0.0.1', 47610)); s.listen(); note='%1'; time.sleep(600)"_s.arg(pad.trimmed());
    const QProcess& server = s.launch(u"python3"_s, {u"-c"_s, script});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return listening(s, 47610); }, 60000));
    // The program as the process table names it (a version manager may start it by its full path).
    QFile cmdline(u"/proc/%1/cmdline"_s.arg(server.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QString program = QString::fromUtf8(cmdline.readAll().split('\0').value(0));
    ASSERT_TRUE(program.endsWith(u"python3"_s)) << program.toStdString();

    const QString window = openPortManagerSearching(s, u"47610"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 250, g.top() + 60, g.width() - 250, g.height() - 60);
    const QPoint port = s.waitForWord(pane, u"47610"_s, 20000);
    ASSERT_FALSE(port.isNull()) << s.readScreen(g).toStdString();
    // Chosen, the row shows more of the command: up to four lines, cut in the middle.
    s.click(port);
    const QRect row(port.x(), port.y() - 30, g.right() - port.x(), 110);
    const QPoint name = s.waitForWord(row, u"python3"_s, 10000);
    ASSERT_FALSE(name.isNull()) << s.readScreen(row).toStdString();
    // From the command's first line, below the name, to past the end of its last line.
    s.drag(name + QPoint(0, 16), QPoint(g.right() - 120, name.y() + 75));
    const QString commandLine = program + u" -c "_s + script;
    QString primary;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            primary = s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s});
            return primary.size() > 20 && commandLine.endsWith(primary);
        },
        10000))
        << "selected: " << primary.toStdString();
    EXPECT_FALSE(primary.contains(u'\n')) << primary.toStdString();
    EXPECT_FALSE(primary.contains(u'…')) << primary.toStdString();
    EXPECT_TRUE(primary.contains(u"word20"_s)) << "what \"…\" hid is left out: " << primary.toStdString();

    // The chosen row is taller now; its buttons sit in its middle.
    const QPoint portNow = s.findWord(pane, u"47610"_s);
    ASSERT_TRUE(openMoreMenu(s, g, portNow.isNull() ? port.y() : portNow.y()))
        << s.readScreen(g).toStdString();
    // The second "Copy" item, below "Copy address".
    const QPoint copy = s.waitForWord(QRect(0, 0, 1440, 900), u"Copy"_s, 10000);
    ASSERT_FALSE(copy.isNull());
    const QPoint copyLine = s.findWord(QRect(copy.x() - 20, copy.y() + 6, 300, 60), u"command"_s);
    ASSERT_FALSE(copyLine.isNull())
        << s.readScreen(QRect(copy.x() - 20, copy.y() - 20, 300, 100)).toStdString();
    s.click(copyLine);
    const QString quoted = program + u" -c '"_s + QString(script).replace(u"'"_s, u"'\\''"_s) + u"'"_s;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == quoted; }, 10000))
        << s.clipboard().toStdString();
    // The copied line, given to a shell, is the same three arguments.
    const QString echoed =
        s.run(u"sh"_s, {u"-c"_s, u"f() { printf '%s\\n' \"$#\" \"$3\"; }; eval \"f $0\""_s, s.clipboard()});
    EXPECT_EQ(echoed, u"3\n"_s + script + u"\n"_s);
}

// A row's open "…" menu stays beside its row when a listener above it ends and a refresh takes
// its rows away.
TEST(E2EPortManager, PortManagerMenuFollowsItsRow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    QProcess* above = &listenOn(s, {47621});
    listenOn(s, {47622, 47623});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return listening(s, 47621) && listening(s, 47623); }, 60000));

    const QString window = openPortManagerSearching(s, u"4762"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 250, g.top() + 60, g.width() - 250, g.height() - 60);
    ASSERT_FALSE(s.waitForWord(pane, u"47621"_s, 20000).isNull()) << s.readScreen(g).toStdString();
    const QPoint row = s.waitForWord(pane, u"47623"_s, 20000);
    ASSERT_FALSE(row.isNull()) << s.readScreen(g).toStdString();
    ASSERT_TRUE(openMoreMenu(s, g, row.y())) << s.readScreen(g).toStdString();
    const QRect screen(0, 0, 1440, 900);
    const QPoint force = s.findWord(screen, u"Force"_s);
    ASSERT_FALSE(force.isNull());

    above->kill();
    // The rows above go; the row moves up, and its menu with it.
    QPoint movedRow;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            movedRow = s.findWord(pane, u"47623"_s);
            return !movedRow.isNull() && movedRow.y() < row.y() - 20;
        },
        30000))
        << "the row did not move up: " << s.readScreen(pane).toStdString();
    QPoint movedForce;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            movedForce = s.findWord(screen, u"Force"_s);
            return !movedForce.isNull() &&
                   std::abs((movedForce.y() - movedRow.y()) - (force.y() - row.y())) <= 6;
        },
        10000))
        << "the menu stayed at " << movedForce.y() << " while its row went from " << row.y() << " to "
        << movedRow.y();
    s.keep(s.screenshot(), u"E2EApps-ports-menu"_s);
    s.key(u"Escape"_s);
}

// A row's "…" shows its hover box only while the pointer is over it: after its menu was open
// and the pointer went elsewhere, the button looks as it did before, like the other rows'.
TEST(E2EPortManager, PortManagerMoreButtonLetsGoOfItsHoverWhenThePointerLeaves) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    ASSERT_TRUE(s.startApp());
    listenOn(s, {47631, 47632});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return listening(s, 47632); }, 60000));
    const QString window = openPortManagerSearching(s, u"4763"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Port manager";
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 250, g.top() + 60, g.width() - 250, g.height() - 60);
    const QPoint row = s.waitForWord(pane, u"47631"_s, 20000);
    ASSERT_FALSE(row.isNull()) << s.readScreen(g).toStdString();
    const QRect strip(g.left() + g.width() / 2, row.y() - 28, g.width() / 2, 56);
    const QPoint stop = s.waitForWord(strip, u"Stop"_s, 10000);
    ASSERT_FALSE(stop.isNull()) << s.readScreen(strip).toStdString();
    // The button's place right of "Stop", before the pointer ever touched it.
    const QRect more(stop.x() + 30, stop.y() - 14, 50, 28);
    const QPoint away(g.left() + 120, g.bottom() - 40);
    s.movePointer(away);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.findWord(pane, u"47632"_s).isNull(); }, 10000));
    const QImage before = s.screenshot();

    ASSERT_TRUE(openMoreMenu(s, g, row.y())) << s.readScreen(g).toStdString();
    // The pointer goes while the menu is open; the menu is then closed from the keyboard.
    s.movePointer(away);
    s.key(u"Escape"_s);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return s.findWord(QRect(0, 0, 1440, 900), u"Force"_s).isNull(); }, 10000));
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return !e2e::pixels::differ(before, s.screenshot(), more, 0.002); }, 10000))
        << "the \"…\" button kept its hover box";
    s.keep(s.screenshot(), u"E2EApps-ports-more-hover"_s);
}

// The chat downloads window lists what chat apps saved into a download folder (by the origin
// each file records, and the folder an app fills itself), suggests the extra copy of a photo,
// and "Move to Trash" puts it in the desktop's Trash with its record.
TEST(E2EChatDownloads, ChatDownloadsListsTheFolderAndMovesTheExtraCopyToTheTrash) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads + u"/Telegram Desktop"_s));
    const auto save = [&](const QString& name, const QByteArray& bytes, const QString& origin) {
        QFile f(downloads + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (!origin.isEmpty()) {
            ASSERT_EQ(QProcess::execute(u"setfattr"_s,
                                        {u"-n"_s, u"user.xdg.origin.url"_s, u"-v"_s, origin, f.fileName()}),
                      0);
        }
    };
    const QByteArray photo(40000, 'p');
    save(u"holiday.jpg"_s, photo, u"https://mmg.whatsapp.net/d/f/1.enc"_s);
    save(u"quarterly-report.pdf"_s, "report", u"https://files.slack.com/files-pri/T1/report.pdf"_s);
    save(u"browser-download.zip"_s, "zip", u"https://example.org/browser-download.zip"_s);
    // The copy Telegram saved later (the earlier download stays): its folder's files count without any
    // record.
    const QString copy = downloads + u"/Telegram Desktop/holiday-copy.jpg"_s;
    save(u"Telegram Desktop/holiday-copy.jpg"_s, photo, {});
    save(u"Telegram Desktop/meeting-notes.txt"_s, "notes", {});
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"quarterly-report.pdf"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"meeting-notes.txt"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"in 4 files from chat apps"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"browser-download"_s)) << "a file from elsewhere is not a chat download";
    // The opening scan selected the extra copy.
    ASSERT_TRUE(s.waitForText(g, u"1 file selected"_s, 15000)) << s.readScreen(g).toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-downloads"_s);

    const QRect column(g.left(), g.top(), 256, 90);
    const QString foundBefore = s.readScreen(column);
    ASSERT_TRUE(foundBefore.contains(u"found"_s)) << foundBefore.toStdString();
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    // Another app's page sums up only its own choice: the Telegram copy is not WhatsApp's.
    const QRect apps(g.left(), g.top() + 60, 256, g.height() - 140);
    const QPoint whatsapp = s.findWord(apps, u"WhatsApp"_s);
    ASSERT_FALSE(whatsapp.isNull()) << s.readScreen(apps).toStdString();
    s.click(whatsapp);
    EXPECT_TRUE(s.waitForText(bar, u"Nothing selected"_s, 15000)) << s.readScreen(bar).toStdString();
    const QPoint all = s.findWord(apps, u"All"_s);
    ASSERT_FALSE(all.isNull()) << s.readScreen(apps).toStdString();
    s.click(all);
    ASSERT_TRUE(s.waitForText(bar, u"1 file selected"_s, 15000)) << s.readScreen(bar).toStdString();
    const QPoint trash = s.findWord(bar, u"Trash"_s);
    ASSERT_FALSE(trash.isNull()) << s.readScreen(bar).toStdString();
    s.click(trash);
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Move 1 file to the Trash?"_s));

    const QString trashFolder = s.homePath(u".local/share/Trash"_s);
    const QString trashed = trashFolder + u"/files/holiday-copy.jpg"_s;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return QFile::exists(trashed); }, 15000));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(downloads + u"/holiday.jpg"_s)) << "the first copy stays";
    const QString info = test::readText(trashFolder + u"/info/holiday-copy.jpg.trashinfo"_s);
    EXPECT_TRUE(info.contains(u"Path="_s)) << info.toStdString();
    EXPECT_TRUE(s.waitForText(g, u"to the Trash"_s, 15000)) << s.readScreen(g).toStdString();
    // The column counts what is left, and the scan's age moves on while the window is open.
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QString now = s.readScreen(column);
        return now.contains(u"found"_s) && now != foundBefore;
    })) << "still "
        << foundBefore.toStdString();
    // Its seconds, or on a loaded machine that took over a minute since the scan, its minutes.
    const QRect header(g.left() + 256, g.top(), g.width() - 256, 90);
    QString age;
    ASSERT_TRUE(s.waitForText(header, u"ago"_s, 15000)) << s.readScreen(header).toStdString();
    const QString ageBefore = s.readScreen(header);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            age = s.readScreen(header);
            return age.contains(u"ago"_s) && age != ageBefore;
        },
        70000))
        << "the scan's age stays \"" << ageBefore.toStdString() << '"';
    // The rows' own ages move on with it, without the list being built again: the files saved
    // under a minute before the move come to read a minute old.
    const QRect rows(g.left() + 256, g.top() + 90, g.width() - 256, g.height() - 170);
    EXPECT_TRUE(s.waitForText(rows, u"min. ago"_s, 80000)) << s.readScreen(rows).toStdString();

    // A new scan gives a new list: the last move's outcome goes with the old one.
    const QPoint scan = s.findWord(header, u"Scan"_s);
    ASSERT_FALSE(scan.isNull()) << s.readScreen(header).toStdString();
    s.click(scan);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QString pane = s.readScreen(rows);
            return pane.contains(u"quarterly-report"_s) && !pane.contains(u"to the Trash"_s);
        },
        30000))
        << s.readScreen(rows).toStdString();
}

// With the Trash folder made a plain file, "Move to Trash" moves nothing: no question promises the
// files can come back; the window and the HUD say so with the reason, in a failure's colours,
// and nothing reads as a success.
TEST(E2EChatDownloads, ChatDownloadsSaysWhyABrokenTrashTookNothing) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads + u"/Telegram Desktop"_s));
    const QByteArray photo(40000, 'p');
    const auto save = [&](const QString& name) {
        QFile f(downloads + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(photo);
    };
    save(u"Telegram Desktop/holiday.jpg"_s);
    save(u"Telegram Desktop/holiday-copy.jpg"_s);
    const QString trashFolder = s.homePath(u".local/share/Trash"_s);
    QDir(trashFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(trashFolder).path()));
    {
        QFile broken(trashFolder);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("x\n");
    }
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    ASSERT_TRUE(s.waitForText(bar, u"1 file selected"_s, 30000)) << s.readScreen(bar).toStdString();
    const QPoint trash = s.findWord(bar, u"Trash"_s);
    ASSERT_FALSE(trash.isNull()) << s.readScreen(bar).toStdString();
    const QStringList before = s.appWindows();
    s.click(trash);
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2EApps-chat-downloads-broken-trash-hud"_s);
    EXPECT_TRUE(said.contains(u"Couldn't move"_s)) << said.toStdString();
    EXPECT_FALSE(said.contains(u"Moved"_s)) << "nothing moved: " << said.toStdString();
    EXPECT_FALSE(said.contains(u"put it back"_s)) << "a question promised it: " << said.toStdString();

    ASSERT_TRUE(s.waitForText(g, u"Couldn't move 1 file"_s, 20000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"Trash folder"_s, 10000)) << "no reason: " << s.readScreen(g).toStdString();
    const QString seen = s.readScreen(g);
    EXPECT_FALSE(seen.contains(u"Moved 0"_s)) << seen.toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-downloads-broken-trash"_s);
    EXPECT_TRUE(QFileInfo(trashFolder).isFile()) << "the broken Trash was replaced";
    EXPECT_EQ(QDir(downloads + u"/Telegram Desktop"_s).entryList(QDir::Files).size(), 2);
}

// "Move to…" into a folder that takes nothing moves nothing: the HUD and the window name the
// file that stayed and why, in a failure's words, and nothing reads as a success.
TEST(E2EChatDownloads, ChatDownloadsSaysWhichFileAFolderRefusedAndWhy) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads + u"/Telegram Desktop"_s));
    const QByteArray photo(40000, 'p');
    for (const QString& name : {u"holiday.jpg"_s, u"holiday-copy.jpg"_s}) {
        QFile f(downloads + u"/Telegram Desktop/"_s + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(photo);
    }
    const QString archive = s.homePath(u"Archive"_s);
    ASSERT_TRUE(QDir().mkpath(archive));
    // Immutable: it refuses new files whoever runs the case.
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, archive}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] { QProcess::execute(u"chattr"_s, {u"-i"_s, archive}); });
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    ASSERT_TRUE(s.waitForText(bar, u"1 file selected"_s, 30000)) << s.readScreen(bar).toStdString();
    // "Move to…" is the first of the bar's two "Move" buttons.
    QPoint move;
    for (const QString& word : {u"to…"_s, u"to..."_s})
        if (move.isNull()) move = s.findWord(bar, word);
    ASSERT_FALSE(move.isNull()) << s.readScreen(bar).toStdString();
    s.click(move);
    const QString chooser = s.waitForWindow(u"Move here"_s, 15000);
    ASSERT_FALSE(chooser.isEmpty()) << "no folder chooser";
    // The chooser's name field has the keyboard: a person types the folder and presses Return.
    ASSERT_TRUE(s.activate(chooser));
    s.key(u"ctrl+a"_s);
    s.type(archive);
    const QStringList before = s.appWindows();
    s.key(u"Return"_s);
    // The message's own window, not a popup of the chooser's.
    QImage last;
    const QString said = s.readGlimpses(
        [&](const QString& w) { return !before.contains(w) && w == s.window(u"Quillmar notice"_s); }, 20000,
        &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2EApps-chat-downloads-refused-folder-hud"_s);
    EXPECT_TRUE(said.contains(u"Couldn't move"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"holiday-copy.jpg"_s)) << "the file is named: " << said.toStdString();
    EXPECT_TRUE(said.contains(u"permission"_s)) << "the reason is given: " << said.toStdString();

    ASSERT_TRUE(s.waitForText(g, u"Couldn't move 1 file to Archive"_s, 20000))
        << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"permission"_s, 10000)) << "no reason: " << s.readScreen(g).toStdString();
    EXPECT_FALSE(s.readScreen(g).contains(u"Moved 0"_s)) << s.readScreen(g).toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-downloads-refused-folder"_s);
    EXPECT_EQ(QDir(downloads + u"/Telegram Desktop"_s).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QDir(archive).isEmpty());
}

// "Move to…" onto a name the folder already holds keeps both: the moved file takes a numbered
// name, and the window says so beside the count rather than leaving it to be found.
TEST(E2EChatDownloads, ChatDownloadsSaysAMovedFileWasRenamed) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads + u"/Telegram Desktop"_s));
    const QString archive = s.homePath(u"Archive"_s);
    ASSERT_TRUE(QDir().mkpath(archive));
    const QByteArray photo(40000, 'p');
    for (const QString& path :
         {downloads + u"/Telegram Desktop/holiday.jpg"_s, downloads + u"/Telegram Desktop/holiday-copy.jpg"_s,
          archive + u"/holiday-copy.jpg"_s}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(path.startsWith(archive) ? QByteArray("older") : photo);
    }
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    ASSERT_TRUE(s.waitForText(bar, u"1 file selected"_s, 30000)) << s.readScreen(bar).toStdString();
    QPoint move;
    for (const QString& word : {u"to…"_s, u"to..."_s})
        if (move.isNull()) move = s.findWord(bar, word);
    ASSERT_FALSE(move.isNull()) << s.readScreen(bar).toStdString();
    s.click(move);
    const QString chooser = s.waitForWindow(u"Move here"_s, 15000);
    ASSERT_FALSE(chooser.isEmpty()) << "no folder chooser";
    ASSERT_TRUE(s.activate(chooser));
    s.key(u"ctrl+a"_s);
    s.type(archive);
    const QStringList before = s.appWindows();
    s.key(u"Return"_s);
    // "Moved 1 file" shows below the window, where it hides none of the rows it reports on.
    QString notice;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            notice = s.window(u"Quillmar notice"_s);
            return !notice.isEmpty() && !before.contains(notice);
        },
        20000))
        << "no message came";
    const QRect frame = s.frameGeometry(window), said = s.frameGeometry(notice);
    EXPECT_FALSE(said.intersects(frame))
        << "the message at " << said.x() << "," << said.y() << " " << said.width() << "x" << said.height()
        << " covers the window to " << frame.bottom();
    EXPECT_TRUE(s.workArea().contains(said)) << said.y();
    ASSERT_TRUE(s.waitForText(g, u"to Archive"_s, 20000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"renamed"_s, 10000)) << s.readScreen(g).toStdString();
    // With the name it took there, whole.
    EXPECT_TRUE(s.waitForText(g, u"copy 2.jpg"_s, 10000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"name was taken"_s, 10000)) << s.readScreen(g).toStdString();
    s.keep(s.screenshot().copy(g), u"E2EApps-chat-downloads-renamed"_s);
    EXPECT_EQ(test::readText(archive + u"/holiday-copy.jpg"_s), u"older"_s) << "the file there was replaced";
    EXPECT_TRUE(QFile::exists(archive + u"/holiday-copy 2.jpg"_s));
}

// Switched to dark while the window is open, the rows' empty selection rings, the hard-link
// pill and the big total read on the dark pane, as on a window opened in dark.
TEST(E2EChatDownloads, ChatDownloadsMarksAndPillsReadAfterASwitchToDark) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-light"_s});
    const QString folder = s.homePath(u"Downloads/Telegram Desktop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(folder + u"/minutes.txt"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(6000, 'm'));
    }
    ASSERT_EQ(QProcess::execute(u"ln"_s, {folder + u"/minutes.txt"_s, folder + u"/minutes-link.txt"_s}), 0);
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 256, g.top() + 90, g.width() - 256, g.height() - 170);
    const QPoint name = s.waitForWord(pane, u"minutes.txt"_s, 30000);
    ASSERT_FALSE(name.isNull()) << s.readScreen(pane).toStdString();
    s.movePointer(QPoint(g.left() + 20, g.bottom() - 20));  // no row is hovered
    // The row's ring is the first mark left of its name, grey on the light row.
    const QRect band(pane.left(), name.y() - 9, name.x() - pane.left() - 40, 18);
    QRect ring;
    {
        const QImage light = s.screenshot();
        for (int x = band.left(); x <= band.right() && ring.isNull(); ++x)
            for (int y = band.top(); y <= band.bottom(); ++y)
                if (qGray(light.pixel(x, y)) < 200) {
                    ring = QRect(x - 1, band.top(), 20, band.height());
                    break;
                }
    }
    ASSERT_FALSE(ring.isNull()) << "no selection ring left of the row's name";
    // The big total at the top of the pane ("6 KB": the file's two names count once).
    const QRect top(pane.left(), g.top() + 40, pane.width(), name.y() - g.top() - 60);
    const QPoint kb = s.waitForWord(top, u"KB"_s, 10000);
    ASSERT_FALSE(kb.isNull()) << s.readScreen(top).toStdString();
    const QRect total(pane.left(), kb.y() - 26, kb.x() - pane.left() + 40, 52);

    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-dark"_s});
    const QRect patch(pane.left() + pane.width() / 2 - 20, pane.bottom() - 30, 40, 20);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), patch, [](QRgb c) { return qGray(c) < 90; }) > 700; },
        15000))
        << "the window did not turn dark";
    // The empty ring reads light on the dark row...
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return e2e::pixels::count(s.screenshot(), ring, [](QRgb c) { return qGray(c) >= 0x80; }) > 12;
        },
        10000))
        << "the empty ring is lost on the dark row";
    // ...and so do the pill's words, read as a person reads light words on dark.
    const QRect rows(pane.left(), name.y() - 40, pane.width(), 80);
    const auto pillReads = [&] {
        QImage shot = s.screenshot().copy(rows);
        shot.invertPixels();
        return s.shows(shot, shot.rect(), u"Hard link"_s);
    };
    EXPECT_TRUE(e2e::Session::waitUntil(pillReads, 15000)) << "the hard-link pill is dark on dark";
    // The total turns light with the rest of the window.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return e2e::pixels::count(s.screenshot(), total, [](QRgb c) { return qGray(c) >= 0xc0; }) > 150;
        },
        10000))
        << "the total stays dark on the dark pane";
    s.keep(s.screenshot().copy(g), u"E2EApps-chat-downloads-dark"_s);
}

// "Scan again" keeps the files a person chose: two WhatsApp pictures selected stay selected
// after a rescan that also finds a new one.
TEST(E2EChatDownloads, ChatDownloadsKeepsTheChoiceAcrossScanAgain) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads));
    const auto save = [&](const QString& name, char fill) {
        QFile f(downloads + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(30000, fill));
        f.close();
        ASSERT_EQ(QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.xdg.origin.url"_s, u"-v"_s,
                                                    u"https://mmg.whatsapp.net/d/f/"_s + name, f.fileName()}),
                  0);
    };
    save(u"beach.jpg"_s, 'b');
    save(u"sunset.jpg"_s, 's');
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    // Pictures show as tiles without their names: the scan's sum says what it found.
    ASSERT_TRUE(s.waitForText(g, u"in 2 files"_s, 30000)) << s.readScreen(g).toStdString();
    const QRect apps(g.left(), g.top() + 60, 256, g.height() - 140);
    const QPoint whatsapp = s.findWord(apps, u"WhatsApp"_s);
    ASSERT_FALSE(whatsapp.isNull()) << s.readScreen(apps).toStdString();
    s.click(whatsapp);
    const QRect pane(g.left() + 256, g.top() + 60, g.width() - 256, g.height() - 140);
    // The round mark before the pictures' heading chooses them all.
    const QPoint photos = s.waitForWord(pane, u"Photos"_s, 15000);
    ASSERT_FALSE(photos.isNull()) << s.readScreen(pane).toStdString();
    s.click(photos - QPoint(64, 0));
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    ASSERT_TRUE(s.waitForText(bar, u"2 files selected"_s, 15000)) << s.readScreen(bar).toStdString();

    save(u"later.jpg"_s, 'l');
    const QRect header(g.left() + 256, g.top(), g.width() - 256, 90);
    const QPoint scan = s.findWord(header, u"Scan"_s);
    ASSERT_FALSE(scan.isNull()) << s.readScreen(header).toStdString();
    s.click(scan);
    ASSERT_TRUE(s.waitForText(pane, u"in 3 files"_s, 30000))
        << "the rescan did not end: " << s.readScreen(pane).toStdString();
    EXPECT_TRUE(s.waitForText(bar, u"2 files selected"_s, 15000))
        << "the choice was lost: " << s.readScreen(bar).toStdString();
    s.keep(s.screenshot().copy(g), u"E2EApps-chat-downloads-rescan"_s);
}

// Without a Downloads folder the chat downloads window says so in a sentence a person reads
// to its end.
TEST(E2EChatDownloads, ChatDownloadsSaysWholeThatItCannotSeeTheDownloads) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir(s.homePath(u"Downloads"_s)).removeRecursively());
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"can't see your Downloads"_s, 30000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"then scan again."_s, 10000)) << s.readScreen(g).toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-downloads-unreadable"_s);
}

// App updates' header tells the check's age as it grows, like the other windows do. AppImages
// that carry no update information (one without a version) were not checked: "From developers"
// names them and never calls them up to date.
TEST(E2EApps, UpdatesHeaderTellsTheCheckAgeAsItGrows) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QTemporaryDir work;
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Applications"_s)));
    for (const auto& [file, version] :
         {std::pair{u"Sketch.AppImage"_s, u"1.0"_s}, std::pair{u"Doodle.AppImage"_s, QString()}}) {
        const QString image = test::makeAppImage(work.path(), file, version, {});
        ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
        ASSERT_TRUE(QFile::copy(image, s.homePath(u"Applications/"_s + file)));
    }
    s.setFeature(FeatureID::appUpdates, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open App updates";
    const QRect g = s.geometry(window);
    const QRect header(g.left() + 260, g.top(), g.width() - 260, 110);
    ASSERT_TRUE(s.waitForText(header, u"Checked"_s, 60000)) << s.readScreen(header).toStdString();
    EXPECT_TRUE(s.waitForText(header, u"sec. ago"_s, 40000)) << s.readScreen(header).toStdString();

    const QPoint developers = s.findWord(QRect(g.left(), g.top(), 260, g.height()), u"developers"_s);
    ASSERT_FALSE(developers.isNull()) << s.readScreen(g).toStdString();
    s.click(developers);
    const QRect pane(g.left() + 260, g.top(), g.width() - 260, g.height());
    EXPECT_TRUE(s.waitForText(pane, u"Didn't check 2 App"_s, 10000)) << s.readScreen(pane).toStdString();
    const QString shown = s.readScreen(pane);
    EXPECT_TRUE(shown.contains(u"no update information"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"up to date"_s)) << shown.toStdString();
    s.keep(s.screenshot(), u"E2EApps-updates-feedless"_s);
}

// Two names of one file (a hard link made with ln) are one file's space: the window's "found"
// counts it once.
TEST(E2EChatDownloads, ChatDownloadsCountsAFileWithTwoNamesOnce) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads + u"/Telegram Desktop"_s));
    const QString photo = downloads + u"/holiday.jpg"_s;
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(400'000, 'p'));
    }
    ASSERT_EQ(QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.xdg.origin.url"_s, u"-v"_s,
                                                u"https://mmg.whatsapp.net/d/f/1.enc"_s, photo}),
              0);
    ASSERT_EQ(QProcess::execute(u"ln"_s, {photo, downloads + u"/Telegram Desktop/holiday.jpg"_s}), 0);
    // What a person's du says the two names take.
    const QString du = s.run(u"du"_s, {u"-B1"_s, u"-s"_s, downloads});
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"in 2 files from chat apps"_s, 30000)) << s.readScreen(g).toStdString();
    const QRect column(g.left(), g.top(), 256, 90);
    EXPECT_TRUE(s.waitForText(column, u"401 KB found"_s, 10000))
        << "one file of 401 KB under two names (du: " << du.toStdString()
        << "): " << s.readScreen(column).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_FALSE(shown.contains(u"803 KB"_s)) << shown.toStdString();
    // Both photos are tiles, and each tile says it is a hard link, not a copy (light words on
    // the tile's dark badge).
    const QRect pane(g.left() + 256, g.top() + 90, g.width() - 256, g.height() - 170);
    const QPoint photos = s.waitForWord(pane, u"Photos"_s, 10000);
    ASSERT_FALSE(photos.isNull()) << s.readScreen(pane).toStdString();
    const QRect tiles(pane.left(), photos.y() + 12, pane.width(), 150);
    const auto badgeReads = [&] {
        QImage shot = s.screenshot().copy(tiles);
        shot.invertPixels();
        return s.shows(shot, shot.rect(), u"Hard link"_s);
    };
    EXPECT_TRUE(e2e::Session::waitUntil(badgeReads, 15000))
        << "the photo tiles carry no hard-link mark: " << s.readScreen(tiles).toStdString();
    s.keep(s.screenshot().copy(g), u"E2EApps-chat-downloads-hard-link-tiles"_s);
}

// Two photos to the Trash, one of them with another name outside the downloads: the question says
// both go, and that only the other one's size frees space.
TEST(E2EChatDownloads, ChatDownloadsTrashQuestionSaysWhatAHardLinkKeeps) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString folder = s.homePath(u"Downloads/Telegram Desktop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : {u"beach.jpg"_s, u"party.jpg"_s}) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(40'000, name.front().toLatin1()));
    }
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Pictures"_s)));
    ASSERT_EQ(QProcess::execute(u"ln"_s, {folder + u"/party.jpg"_s, s.homePath(u"Pictures/party.jpg"_s)}), 0);
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"in 2 files"_s, 30000)) << s.readScreen(g).toStdString();
    const QRect pane(g.left() + 256, g.top() + 60, g.width() - 256, g.height() - 140);
    // The round mark before the pictures' heading chooses them all.
    const QPoint photos = s.waitForWord(pane, u"Photos"_s, 15000);
    ASSERT_FALSE(photos.isNull()) << s.readScreen(pane).toStdString();
    s.click(photos - QPoint(64, 0));
    const QRect bar(g.left(), g.bottom() - 80, g.width(), 80);
    ASSERT_TRUE(s.waitForText(bar, u"2 files selected"_s, 15000)) << s.readScreen(bar).toStdString();
    const QPoint trash = s.findWord(bar, u"Trash"_s);
    ASSERT_FALSE(trash.isNull()) << s.readScreen(bar).toStdString();
    s.click(trash);
    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "no question";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Move 2 files to the Trash?"_s, 10000)) << s.readScreen(a).toStdString();
    EXPECT_TRUE(s.waitForText(a, u"82 KB"_s, 10000)) << "both go: " << s.readScreen(a).toStdString();
    EXPECT_TRUE(s.waitForText(a, u"Only 41 KB"_s, 10000)) << s.readScreen(a).toStdString();
    EXPECT_TRUE(s.waitForText(a, u"under its other names"_s, 10000)) << s.readScreen(a).toStdString();
    s.keep(s.screenshot().copy(a), u"E2EApps-chat-downloads-hard-link-question"_s);
    // Moved: the HUD gives what went to the Trash, both files, not the part that freed space.
    const QStringList before = s.appWindows();
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Move 2 files to the Trash?"_s));
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2EApps-chat-downloads-hard-link-moved"_s);
    EXPECT_TRUE(said.contains(u"Moved 82 KB"_s)) << said.toStdString();
    EXPECT_FALSE(said.contains(u"41 KB"_s)) << said.toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !QFile::exists(folder + u"/party.jpg"_s); }, 15000));
    EXPECT_TRUE(QFile::exists(s.homePath(u"Pictures/party.jpg"_s))) << "the other name stays";
}

// At its smallest size (760 × 480) the chat downloads window shows its rules whole, "Any rule"
// included: they wrap to the width they have rather than run off the window's edge.
TEST(E2EChatDownloads, ChatDownloadsAtItsSmallestSizeShowsItsRulesWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString folder = s.homePath(u"Downloads/Telegram Desktop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 24; ++i) test::writeText(folder + u"/notes-%1.pdf"_s.arg(i), QString(2000 + i, u'n'));
    s.settings().set(u"apps.messaging.ageOn"_s, true);
    s.settings().set(u"apps.messaging.sizeOn"_s, true);
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Messaging downloads"_s, u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Messaging downloads";
    ASSERT_TRUE(s.waitForText(s.geometry(window), u"from chat apps"_s, 30000))
        << s.readScreen(s.geometry(window)).toStdString();
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"760"_s, u"480"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).size() == QSize(760, 480); }, 10000))
        << "the window is " << s.geometry(window).width() << "x" << s.geometry(window).height();
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 256, g.top(), g.width() - 256, g.height());
    EXPECT_TRUE(s.waitForText(pane, u"Any rule"_s, 15000)) << s.readScreen(pane).toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-downloads-smallest"_s);
}

// The chat downloads page keeps the daily clean-up switch greyed until a scan has read the
// Downloads folder, saying so; after the window's first scan it turns on and names the next run.
TEST(E2EChatDownloads, ChatDownloadsPageOffersTheDailyCleanupOnceAScanReadTheDownloads) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString downloads = s.homePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads));
    QFile photo(downloads + u"/holiday.jpg"_s);
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(QByteArray(40000, 'p'));
    photo.close();
    ASSERT_EQ(QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.xdg.origin.url"_s, u"-v"_s,
                                                u"https://mmg.whatsapp.net/d/f/1.enc"_s, photo.fileName()}),
              0);
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Messaging downloads"_s));
    const auto scroll = [&](const QString& button) {
        s.movePointer(w.inspector.center());
        s.run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"12"_s, u"--delay"_s, u"40"_s, button});
    };
    const auto daily = [&] {
        const QPoint at = s.waitForWord(w.inspector, u"9:00"_s);
        return at.isNull() ? at : QPoint(w.inspector.right() - 44, at.y());
    };
    const QString plist = s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s);
    const auto automatic = [&] { return DefaultsStore(plist).boolValue(u"apps.messaging.automatic"_s); };

    scroll(u"5"_s);
    ASSERT_TRUE(s.waitForText(w.inspector, u"Scan once in the Messaging downloads window first"_s))
        << s.readScreen(w.inspector).toStdString();
    QPoint toggle = daily();
    ASSERT_FALSE(toggle.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(toggle);
    s.keep(s.screenshot(), u"E2EApps-chat-page-before-scan"_s);
    EXPECT_NE(automatic(), std::optional<bool>(true)) << "the greyed switch turned on";

    // The page's own button opens the window, whose first scan reads the folder.
    scroll(u"4"_s);
    const QPoint review = s.waitForWord(w.inspector, u"Review"_s);
    ASSERT_FALSE(review.isNull()) << s.readScreen(w.inspector).toStdString();
    const QPoint open =
        s.findWord(QRect(w.inspector.left(), review.y() - 14, w.inspector.width(), 28), u"Open"_s);
    ASSERT_FALSE(open.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(open);
    const QString window = s.waitForWindow(u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the page did not open the window";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"in 1 file from chat apps"_s, 30000)) << s.readScreen(g).toStdString();

    ASSERT_TRUE(s.activate(w.id));
    scroll(u"5"_s);
    ASSERT_TRUE(s.waitForText(w.inspector, u"Matching files go to the Trash"_s))
        << s.readScreen(w.inspector).toStdString();
    toggle = daily();
    ASSERT_FALSE(toggle.isNull());
    s.click(toggle);
    EXPECT_TRUE(s.waitForText(w.inspector, u"Next cleanup"_s)) << s.readScreen(w.inspector).toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-page-after-scan"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return automatic() == std::optional<bool>(true); }));
}

// The chat downloads page and window follow the apps that are on: without a Messages app
// keeping attachments here, "Include message attachments" can't be switched on (the stored
// choice stays), and the empty window names only the apps that are on.
TEST(E2EChatDownloads, ChatDownloadsNameOnlyTheAppsThatAreOn) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Downloads"_s)));
    s.settings().set(u"apps.messaging.apps"_s, QStringList{u"whatsapp"_s, u"signal"_s, u"messages"_s});
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Messaging downloads"_s));
    const QString plist = s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s);
    const QPoint label = s.waitForWord(w.inspector, u"attachments"_s);
    ASSERT_FALSE(label.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(QPoint(w.inspector.right() - 44, label.y()));
    // A switch that could turn on would have saved the choice by now; the page's other switches
    // still save theirs (Signal off), after this click.
    const QPoint signal = s.findWord(w.inspector, u"Signal"_s);
    ASSERT_FALSE(signal.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(QPoint(w.inspector.right() - 44, signal.y()));
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const auto apps = DefaultsStore(plist).stringArray(u"apps.messaging.apps"_s);
        return apps && !apps->isEmpty() && !apps->contains(u"signal"_s);
    })) << "the page saved nothing";
    EXPECT_NE(DefaultsStore(plist).boolValue(u"apps.messaging.includeMessages"_s), std::optional<bool>(true))
        << "the attachments switch turned on";

    const QPoint review = s.waitForWord(w.inspector, u"Review"_s);
    ASSERT_FALSE(review.isNull()) << s.readScreen(w.inspector).toStdString();
    const QPoint open =
        s.findWord(QRect(w.inspector.left(), review.y() - 14, w.inspector.width(), 28), u"Open"_s);
    ASSERT_FALSE(open.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(open);
    const QString window = s.waitForWindow(u"Messaging downloads"_s);
    ASSERT_FALSE(window.isEmpty()) << "the page did not open the window";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"No chat downloads"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"WhatsApp"_s)) << shown.toStdString();
    for (const QString& off : {u"Telegram"_s, u"Signal"_s, u"Slack"_s, u"Discord"_s})
        EXPECT_FALSE(shown.contains(off)) << off.toStdString() << " is named: " << shown.toStdString();
    s.keep(s.screenshot(), u"E2EApps-chat-empty"_s);
}

// The cleaner's page: a daily schedule chosen from its menu names the next clean, and the
// never-clean list says how to fill it while it is empty.
TEST(E2EAppCleanup, CleanerPageSchedulesADailyCleanAndNamesTheNextOne) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Cleaner"_s));
    ASSERT_TRUE(s.waitForText(w.inspector, u"Right-click an item in the Cleaner"_s))
        << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(s.readScreen(w.inspector).contains(u"Next clean"_s));
    const QPoint row = s.waitForWord(w.inspector, u"automatically"_s);
    ASSERT_FALSE(row.isNull()) << s.readScreen(w.inspector).toStdString();
    const QRect rowArea(w.inspector.left(), row.y() - 14, w.inspector.width(), 28);
    const QPoint menu = s.waitForWord(rowArea, u"Off"_s);
    ASSERT_FALSE(menu.isNull()) << s.readScreen(rowArea).toStdString();
    s.click(menu);
    QPoint daily;
    ASSERT_TRUE(s.waitUntil([&] { return !(daily = s.findWord(QRect(0, 0, 1440, 900), u"day"_s)).isNull(); }))
        << "the menu did not open";
    s.click(daily);
    EXPECT_TRUE(s.waitForText(w.inspector, u"Next clean"_s)) << s.readScreen(w.inspector).toStdString();
    EXPECT_TRUE(s.waitForText(w.inspector, u"Notify me when it's done"_s));
    s.keep(s.screenshot(), u"E2EApps-cleaner-page"_s);
    const QString plist = s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return DefaultsStore(plist).string(u"apps.cleaner.frequency"_s) == u"daily"_s; }));
}

// The cleaner measures a home's caches, recommends the apps' caches and the user's crash
// reports and leaves the package managers' unless chosen; "Clean" moves the recommended
// caches' contents and the reports to the desktop's Trash (the folders stay) and touches
// nothing else.
TEST(E2EAppCleanup, CleanerScansTheHomeAndCleansTheAppCaches) {
    QTemporaryDir crash;
    const QString report = crash.filePath(u"_usr_bin_fixture_app.1000.crash"_s);
    test::writeText(report, u"ProblemType: Crash\nExecutablePath: /usr/bin/fixture_app\n"_s);
    const QByteArray reports = qgetenv("APPORT_REPORT_DIR");
    qputenv("APPORT_REPORT_DIR", crash.path().toUtf8());
    e2e::Session s;
    const bool started = s.start();
    if (reports.isNull())
        qunsetenv("APPORT_REPORT_DIR");
    else
        qputenv("APPORT_REPORT_DIR", reports);
    ASSERT_TRUE(started);
    const auto fill = [&](const QString& relative, int bytes) {
        const QString path = s.homePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'c'));
    };
    fill(u".cache/org.example.Viewer/tiles/0001.bin"_s, 3'000'000);
    fill(u".cache/org.example.Viewer/index"_s, 20'000);
    fill(u".cache/pip/http/wheel.bin"_s, 2'000'000);
    fill(u".gradle/caches/modules/lib.jar"_s, 1'500'000);
    // The thumbnail cache, whose size folders a file manager makes once when it starts.
    fill(u".cache/thumbnails/normal/0a1b2c.png"_s, 30'000);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".cache/thumbnails/large"_s)));
    // The app's own cache, the running window manager's, and one a running program holds open.
    fill(u".cache/Quillmar/DiskImages/icon.png"_s, 40'000);
    fill(u".cache/openbox/state"_s, 30'000);
    fill(u".cache/org.example.Busy/db.bin"_s, 50'000);
    const QString held = s.homePath(u".cache/org.example.Busy/db.bin"_s);
    s.launch(u"/bin/sh"_s, {u"-c"_s, u"exec 3<\"$1\"; exec sleep 600"_s, u"sh"_s, held});
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs))
                for (const QString& fd :
                     QDir(u"/proc/"_s + pid + u"/fd"_s).entryList(QDir::Files | QDir::System))
                    if (QFile::symLinkTarget(u"/proc/"_s + pid + u"/fd/"_s + fd) == held) return true;
            return false;
        },
        10000))
        << "the holder did not open its file";
    ASSERT_FALSE(s.run(u"pgrep"_s, {u"-x"_s, u"openbox"_s}).trimmed().isEmpty()) << "no window manager runs";
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Cleaner"_s, u"Cleaner"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Cleaner";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"Package managers"_s, 30000)) << s.readScreen(g).toStdString();
    ASSERT_TRUE(s.waitForText(g, u"found"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"App caches"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"Developer caches"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"crash reports"_s)) << shown.toStdString();
    // Its own row, read alone: the whole column's small grey figures read poorly at once.
    const QRect column(g.left(), g.top(), 280, g.height());
    const QPoint flatpak = s.findWord(column, u"Flatpak"_s);
    ASSERT_FALSE(flatpak.isNull()) << s.readScreen(column).toStdString();
    const QRect row(column.left(), flatpak.y() - 14, column.width(), 28);
    EXPECT_TRUE(s.shows(s.screenshot(), row, u"Unavailable"_s))
        << "without Flatpak its category offers nothing and says so: " << s.readScreen(row).toStdString();
    s.keep(s.screenshot(), u"E2EApps-cleaner"_s);

    // The bar's button, read alone at the bar's trailing end: beside the bar's other words its
    // light label on the dark fill reads poorly.
    const QRect bar(g.right() - 300, g.bottom() - 80, 300, 80);
    const QPoint clean = s.waitForWord(bar, u"Clean"_s, 15000);
    ASSERT_FALSE(clean.isNull()) << s.readScreen(bar).toStdString();
    s.click(clean);
    ASSERT_FALSE(s.waitForWindow(u"Quillmar"_s, 10000).isEmpty()) << "no confirmation";
    const QStringList before = s.appWindows();
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"to the Trash?"_s));
    // What went to the Trash is still on the disk: the message says it was moved, not freed.
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 30000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2EApps-cleaner-moved"_s);
    EXPECT_TRUE(said.contains(u"Moved"_s) && said.contains(u"to the Trash"_s)) << said.toStdString();
    EXPECT_FALSE(said.contains(u"Freed"_s)) << "nothing left the disk: " << said.toStdString();

    const QString trash = s.homePath(u".local/share/Trash"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(trash + u"/files/tiles/0001.bin"_s); },
                                        20000));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/tiles.trashinfo"_s));
    EXPECT_TRUE(QFileInfo(s.homePath(u".cache/org.example.Viewer"_s)).isDir())
        << "the cache folder itself stays";
    EXPECT_FALSE(QFileInfo::exists(s.homePath(u".cache/org.example.Viewer/index"_s)));
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".cache/pip/http/wheel.bin"_s))) << "not chosen, not cleaned";
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".gradle/caches/modules/lib.jar"_s)));
    // The categories are cleaned one after another: the reports may follow the caches.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return QFileInfo::exists(trash + u"/files/_usr_bin_fixture_app.1000.crash"_s) &&
                   !QFileInfo::exists(report);
        },
        20000))
        << "the crash report is in the Trash, no longer where it was";
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".cache/Quillmar/DiskImages/icon.png"_s)))
        << "the app's own cache stays";
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".cache/openbox/state"_s)))
        << "a running program's cache stays";
    EXPECT_TRUE(QFileInfo::exists(held)) << "a cache a running program holds open stays";
    EXPECT_FALSE(QFileInfo::exists(trash + u"/files/DiskImages"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/0a1b2c.png"_s)) << "the thumbnails went to the Trash";
    for (const QString& folder : {u"normal"_s, u"large"_s})
        EXPECT_TRUE(QFileInfo(s.homePath(u".cache/thumbnails/"_s + folder)).isDir())
            << "the thumbnail folder " << folder.toStdString() << " stays for the file manager";
}

// At its smallest size (520 × 400) the Cleaner keeps its bar at the foot, whole: the selection
// count and Clean are there to read and click.
TEST(E2EAppCleanup, CleanerAtItsSmallestSizeKeepsItsBar) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString cache = s.homePath(u".cache/org.example.Viewer/tiles/0001.bin"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    test::writeText(cache, QString(300'000, u'c'));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Cleaner"_s, u"Cleaner"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Cleaner";
    ASSERT_TRUE(s.waitForText(s.geometry(window), u"found"_s, 30000))
        << s.readScreen(s.geometry(window)).toStdString();
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"520"_s, u"400"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).size() == QSize(520, 400); }, 10000))
        << "the window is " << s.geometry(window).width() << "x" << s.geometry(window).height();
    const QRect g = s.geometry(window);
    const QRect bar(g.left() + 180, g.bottom() - 70, g.width() - 180, 70);
    EXPECT_TRUE(s.waitForText(bar, u"selected"_s, 15000))
        << "the selection count: " << s.readScreen(bar).toStdString();
    EXPECT_FALSE(s.waitForWord(bar, u"Clean"_s, 15000).isNull()) << s.readScreen(bar).toStdString();
    s.keep(s.screenshot(), u"E2EApps-cleaner-smallest"_s);
}

// Flatpak's unused runtimes (a stand-in Flatpak on the path) are a category of their own, sized
// as Flatpak sizes them; chosen and cleaned, Flatpak itself removes the user's with one argument
// list, and the system's stay with the command an administrator would run.
TEST(E2EAppCleanup, CleanerHasFlatpakRemoveTheUnusedRuntimes) {
    QTemporaryDir bin;
    test::writeFlatpakRuntimesStandIn(bin.path(),
                                      u"user\torg.gnome.Platform/x86_64/45\t1.1 GB\tunused\n"
                                      "user\torg.gnome.Platform/x86_64/46\t1.2 GB\tused\n"
                                      "system\torg.kde.Platform/x86_64/5.15-23.08\t600.0 MB\tunused\n"_s);
    e2e::Session s;
    ASSERT_TRUE(startWithToolsFrom(s, bin.path()));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Cleaner"_s, u"Cleaner"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Cleaner";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 280, g.height());
    const QPoint category = s.waitForWord(column, u"Flatpak"_s, 30000);
    ASSERT_FALSE(category.isNull()) << s.readScreen(g).toStdString();
    ASSERT_TRUE(s.waitForText(column, u"1.7 GB"_s, 30000))
        << "Flatpak's own sizes: " << s.readScreen(column).toStdString();
    s.click(category);
    const QRect page(g.left() + 280, g.top(), g.width() - 280, g.height());
    ASSERT_TRUE(s.waitForText(page, u"Unused system runtimes"_s, 15000)) << s.readScreen(page).toStdString();
    EXPECT_TRUE(s.waitForText(page, u"flatpak uninstall --unused --system"_s, 5000))
        << s.readScreen(page).toStdString();
    s.keep(s.screenshot(), u"E2EApps-cleaner-runtimes"_s);
    // Nothing else chosen, then the user's runtimes from their row, as a person ticks them.
    const QPoint select = s.waitForWord(page, u"Select"_s, 10000);
    ASSERT_FALSE(select.isNull()) << s.readScreen(page).toStdString();
    s.click(select);
    const QPoint nothing = s.waitForWord(g.adjusted(0, 0, 0, 200), u"nothing"_s, 10000);
    ASSERT_FALSE(nothing.isNull()) << s.readScreen(g).toStdString();
    s.click(nothing);
    ASSERT_TRUE(s.waitForText(page, u"0 bytes selected"_s, 10000)) << s.readScreen(page).toStdString();
    const QPoint mine = s.waitForWord(page, u"downloaded"_s, 10000);
    ASSERT_FALSE(mine.isNull()) << s.readScreen(page).toStdString();
    s.click(mine);

    const QRect bar(g.left() + 280, g.bottom() - 80, g.width() - 280, 80);
    ASSERT_TRUE(s.waitForText(bar, u"Flatpak removes"_s, 10000)) << s.readScreen(bar).toStdString();
    const QPoint clean = s.waitForWord(bar, u"Clean"_s, 15000);
    ASSERT_FALSE(clean.isNull()) << s.readScreen(bar).toStdString();
    s.click(clean);
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Remove unused Flatpak runtimes?"_s, u"Remove"_s));

    const QString table = bin.filePath(u"runtimes"_s);
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return !test::readText(table).contains(u"x86_64/45"_s); }, 20000))
        << test::readText(table).toStdString();
    EXPECT_TRUE(test::readText(table).contains(u"5.15-23.08"_s)) << "the system's runtimes stay";
    EXPECT_TRUE(test::readText(bin.filePath(u"calls"_s))
                    .contains(u"uninstall\n--unused\n--user\n-y\n--noninteractive\n--\n"_s))
        << test::readText(bin.filePath(u"calls"_s)).toStdString();
}

// A quit that comes while the Cleaner's scan reads Flatpak's answer (a long one: thousands of
// unused runtimes) ends the application cleanly; it once destroyed the scan's patterns under it
// and crashed on the heap they left.
TEST(E2EAppCleanup, AQuitDuringTheCleanersScanEndsCleanly) {
    QTemporaryDir bin;
    QString table;
    for (int i = 0; i < 5000; ++i)
        table += u"user\torg.example.Runtime%1/x86_64/1\t%2.0 MB\tunused\n"_s.arg(i).arg(1 + i % 90);
    // The stand-in in a folder of its own, behind a wrapper that notes when it has answered.
    ASSERT_TRUE(QDir(bin.path()).mkdir(u"tool"_s));
    test::writeFlatpakRuntimesStandIn(bin.filePath(u"tool"_s), table);
    const QString wrapper = bin.filePath(u"flatpak"_s);
    test::writeText(wrapper,
                    u"#!/bin/sh\n"
                    "here=$(dirname \"$0\")\n"
                    "\"$here/tool/flatpak\" \"$@\"; rc=$?\n"
                    "[ \"$1\" = uninstall ] && touch \"$here/answered\"\n"
                    "exit $rc\n"_s);
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    e2e::Session s;
    ASSERT_TRUE(startWithToolsFrom(s, bin.path()));
    s.setFeature(FeatureID::cleaner, true);
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(openFromCommandBar(s, u"Cleaner"_s, u"Cleaner"_s).isEmpty())
        << "the command bar did not open the Cleaner";
    // Flatpak has answered what it would remove: the scan is reading the answer now.
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFile::exists(bin.filePath(u"answered"_s)); }, 60000))
        << test::readText(bin.filePath(u"tool/calls"_s)).toStdString();
    EXPECT_EQ(s.stopApp(), 0) << s.appLog().toStdString();
    EXPECT_FALSE(s.appLog().contains(u"invalid QRegularExpression"_s)) << s.appLog().toStdString();
}

// The uninstaller lists the user's own app, finds what it left in the home folder's settings and
// cache folders and its file associations, and "Uninstall" moves the app with those leftovers to
// the desktop's Trash; the app leaves the list and the other app's association stays.
TEST(E2EAppCleanup, UninstallerRemovesAnAppWithItsLeftovers) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // The entry starts an AppImage of its own: one app, and both go.
    QTemporaryDir work;
    const QString image = test::makeAppImage(work.path(), u"Example-Editor.AppImage"_s, u"1.0"_s, {});
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs make the AppImage";
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"Applications"_s)));
    const QString appImage = s.homePath(u"Applications/Example-Editor.AppImage"_s);
    ASSERT_TRUE(QFile::copy(image, appImage));
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(
        s.homePath(u".local/share/applications/org.example.Editor.desktop"_s),
        u"[Desktop Entry]\nType=Application\nName=Example Editor\nExec=\""_s + appImage + u"\" %F\n"_s);
    const auto fill = [&](const QString& relative, int bytes) {
        const QString path = s.homePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'e'));
    };
    fill(u".config/org.example.Editor/settings.ini"_s, 4000);
    fill(u".cache/org.example.Editor/blob.bin"_s, 2'000'000);
    // The associations live in a dotfiles folder, linked in, written with CRLF and no final newline;
    // a line the removal edits has no final ";" and keeps none.
    const QString dotfiles = s.homePath(u"dotfiles/mimeapps.list"_s);
    const QByteArray associationsBefore =
        "[Default Applications]\r\ntext/plain=org.example.Editor.desktop\r\n"
        "text/html=org.other.Viewer.desktop;org.example.Editor.desktop\r\nimage/png=org.other.Viewer.desktop";
    ASSERT_TRUE(QDir().mkpath(s.homePath(u"dotfiles"_s)));
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".config"_s)));
    {
        QFile f(dotfiles);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(associationsBefore);
    }
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;  // 0640
    ASSERT_TRUE(QFile::setPermissions(dotfiles, mode));
    ASSERT_TRUE(QFile::link(u"../dotfiles/mimeapps.list"_s, s.homePath(u".config/mimeapps.list"_s)));
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 280, g.height());
    const QPoint row = s.waitForWord(column, u"Example"_s, 30000);
    ASSERT_FALSE(row.isNull()) << s.readScreen(g).toStdString();
    // The AppImage the entry starts has no row of its own.
    EXPECT_FALSE(s.readScreen(column).contains(u"Fixture"_s)) << s.readScreen(column).toStdString();
    s.click(row);
    ASSERT_TRUE(s.waitForText(g, u"Leftovers"_s, 20000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"org.example.Editor"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"File associations"_s)) << shown.toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller"_s);

    const QRect bar(g.left() + 280, g.bottom() - 80, g.width() - 280, 80);
    const QPoint uninstall = s.waitForWord(bar, u"Uninstall"_s, 15000);
    ASSERT_FALSE(uninstall.isNull()) << s.readScreen(bar).toStdString();
    s.click(uninstall);
    ASSERT_NO_FATAL_FAILURE(confirmMoveToTrash(s, u"Move Example Editor to the Trash?"_s));

    // Everything checked goes: the entry, both folders (the Trash names the second one apart).
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return !QFileInfo::exists(s.homePath(u".config/org.example.Editor"_s)) &&
                   !QFileInfo::exists(s.homePath(u".cache/org.example.Editor"_s)) &&
                   !QFileInfo::exists(
                       s.homePath(u".local/share/applications/org.example.Editor.desktop"_s)) &&
                   !QFileInfo::exists(appImage);
        },
        20000));
    const QString trash = s.homePath(u".local/share/Trash"_s);
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/org.example.Editor.desktop"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/Example-Editor.AppImage"_s));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/org.example.Editor.desktop.trashinfo"_s));
    QStringList kept;
    for (QDirIterator it(trash + u"/files"_s, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        kept << QFileInfo(it.next()).fileName();
    EXPECT_TRUE(kept.contains(u"settings.ini"_s)) << kept.join(u' ').toStdString();
    EXPECT_TRUE(kept.contains(u"blob.bin"_s)) << kept.join(u' ').toStdString();
    // The link's target loses the app's line and keeps its endings and mode; the link stays, and
    // the Trash holds the old contents as a file of their own.
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return bytes(dotfiles) ==
                   "[Default Applications]\r\ntext/html=org.other.Viewer.desktop\r\n"
                   "image/png=org.other.Viewer.desktop";
        },
        10000))
        << bytes(dotfiles).toStdString();
    EXPECT_TRUE(QFileInfo(s.homePath(u".config/mimeapps.list"_s)).isSymLink());
    EXPECT_EQ(QFileInfo(dotfiles).permissions() & 0x7077, mode & 0x7077);
    EXPECT_FALSE(QFileInfo(trash + u"/files/mimeapps.list"_s).isSymLink());
    EXPECT_EQ(bytes(trash + u"/files/mimeapps.list"_s), associationsBefore);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.findWord(column, u"Example"_s).isNull(); }, 15000))
        << "the removed app is still listed";
}

// An app whose menu entry is deleted while the uninstaller shows it leaves the list and its
// page: nothing stays there that an Uninstall press would silently ignore.
TEST(E2EAppCleanup, UninstallerDropsAnAppRemovedWhileItIsOpen) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    const QString entry = s.homePath(u".local/share/applications/org.example.Editor.desktop"_s);
    test::writeText(entry,
                    u"[Desktop Entry]\nType=Application\nName=Example Editor\nExec=example-editor\n"_s);
    test::writeText(s.homePath(u".local/share/applications/org.example.Viewer.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Example Viewer\nExec=example-viewer\n"_s);
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 280, g.height());
    const QPoint row = s.waitForWord(column, u"Editor"_s, 30000);
    ASSERT_FALSE(row.isNull()) << s.readScreen(g).toStdString();
    s.click(row);
    const QRect detail(g.left() + 280, g.top(), g.width() - 280, g.height());
    ASSERT_TRUE(s.waitForText(detail, u"will move to the Trash"_s, 20000))
        << s.readScreen(detail).toStdString();
    ASSERT_TRUE(s.readScreen(detail).contains(u"Example Editor"_s)) << s.readScreen(detail).toStdString();

    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return !s.readScreen(column).contains(u"Example Editor"_s); }, 15000))
        << "the deleted app is still listed: " << s.readScreen(column).toStdString();
    EXPECT_TRUE(
        e2e::Session::waitUntil([&] { return !s.readScreen(detail).contains(u"Example Editor"_s); }, 15000))
        << "the deleted app's page still shows: " << s.readScreen(detail).toStdString();
    EXPECT_FALSE(s.findWord(column, u"Viewer"_s).isNull()) << "the other app went too";
}

namespace {

/// Clicks "Uninstall", the dark button at the uninstaller's bar's right end in the window at
/// `g` (its light label on the dark fill reads poorly here: its middle, found by its fill), and
/// returns the confirmation it opens; empty when none opened. A click while the bar is still
/// being laid out on a loaded machine may land beside the button: as a person would, it looks
/// again and clicks again when nothing opened.
QString clickUninstall(e2e::Session& s, const QRect& g) {
    const QRect corner(g.right() - 240, g.bottom() - 70, 240, 70);
    for (int attempt = 0; attempt < 3; ++attempt) {
        QRect dark;
        const bool found = e2e::Session::waitUntil(
            [&] {
                const QImage shot = s.screenshot();
                dark = {};
                for (int y = corner.top(); y <= corner.bottom(); ++y)
                    for (int x = corner.left(); x <= corner.right(); ++x)
                        if (qGray(shot.pixel(x, y)) < 50) dark |= QRect(x, y, 1, 1);
                return dark.width() > 60 && dark.height() > 16;
            },
            15000);
        if (!found) {
            ADD_FAILURE() << "no Uninstall button at the bar's end";
            return {};
        }
        s.click(dark.center());
        const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
        if (!alert.isEmpty()) return alert;
    }
    return {};
}

}  // namespace

// A user's own menu entry that stands in for a system app (renamed by the user) leaves the
// system app's files unchecked and names that app by its own name; uninstalling it quits nothing
// and takes only Mousepad's lines out of the shared associations.
TEST(E2EAppCleanup, UninstallerNamesTheSystemAppAUserEntryStandsFor) {
    const QString system = u"/usr/share/applications/org.xfce.mousepad.desktop"_s;
    if (!QFileInfo::exists(system)) GTEST_SKIP() << "no system Mousepad entry to stand in for";
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    const QString mine = s.homePath(u".local/share/applications/org.xfce.mousepad.desktop"_s);
    test::writeText(mine, u"[Desktop Entry]\nType=Application\nName=Mousepad (mine)\nExec=mousepad\n"_s);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".config/org.xfce.mousepad"_s)));
    test::writeText(s.homePath(u".config/org.xfce.mousepad/settings.ini"_s), u"[state]\nx=1\n"_s);
    const QString list = s.homePath(u".config/mimeapps.list"_s);
    const QString associationsBefore =
        u"[Default Applications]\ntext/plain=org.xfce.mousepad.desktop;org.other.Viewer.desktop;\n"
        "image/png=org.other.Viewer.desktop\n"_s;
    test::writeText(list, associationsBefore);
    const QFile::Permissions mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(list, mode));
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 280, g.height());
    const QPoint row = s.waitForWord(column, u"(mine)"_s, 30000);
    ASSERT_FALSE(row.isNull()) << s.readScreen(g).toStdString();
    s.click(row);
    const QRect detail(g.left() + 280, g.top(), g.width() - 280, g.height());
    EXPECT_TRUE(s.waitForText(detail, u"also the system's Mousepad's"_s, 20000))
        << s.readScreen(detail).toStdString();
    EXPECT_FALSE(s.readScreen(detail).contains(u"(mine)'s"_s)) << s.readScreen(detail).toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller-override"_s);

    // The associations, ticked by hand, lose only Mousepad's entries: the row says how many,
    // the file stays with the other app's, and the file as it was waits in the Trash.
    const QPoint associations = s.waitForWord(detail, u"association"_s, 15000);
    ASSERT_FALSE(associations.isNull())
        << "the row does not say what goes: " << s.readScreen(detail).toStdString();
    EXPECT_TRUE(s.readScreen(detail).contains(u"1 association"_s)) << s.readScreen(detail).toStdString();
    s.click(associations);
    const QString alert = clickUninstall(s, g);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    // Nothing of the user's entry runs, and the system's Mousepad stays: nothing is said to quit.
    EXPECT_TRUE(s.waitForText(a, u"stays installed"_s, 10000)) << s.readScreen(a).toStdString();
    EXPECT_FALSE(s.readScreen(a).contains(u"quits"_s)) << s.readScreen(a).toStdString();
    const QPoint move =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Move"_s);
    ASSERT_FALSE(move.isNull()) << s.readScreen(a).toStdString();
    s.click(move);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !QFileInfo::exists(mine); }, 20000));
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return test::readText(list) ==
                   u"[Default Applications]\ntext/plain=org.other.Viewer.desktop;\nimage/png=org.other.Viewer.desktop\n"_s;
        },
        10000))
        << "the associations are " << (QFileInfo::exists(list) ? test::readText(list).toStdString() : "gone");
    EXPECT_EQ(QFileInfo(list).permissions() & 0x7077, mode & 0x7077) << "the associations lost their mode";
    EXPECT_EQ(test::readText(s.homePath(u".local/share/Trash/files/mimeapps.list"_s)), associationsBefore);
}

// The list follows its folders while the window is open: a menu entry added shows up, and when
// the user's own entry that stood in for a system app is uninstalled, the system app is listed
// again. The confirmation counts only what goes: no leftover was checked, so none is named.
TEST(E2EAppCleanup, UninstallerListFollowsEntriesAddedAndRemoved) {
    const QString system = u"/usr/share/applications/org.xfce.mousepad.desktop"_s;
    if (!QFileInfo::exists(system)) GTEST_SKIP() << "no system Mousepad entry to stand in for";
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString applications = s.homePath(u".local/share/applications"_s);
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString mine = applications + u"/org.xfce.mousepad.desktop"_s;
    test::writeText(mine, u"[Desktop Entry]\nType=Application\nName=Mousepad (mine)\nExec=mousepad\n"_s);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".config/org.xfce.mousepad"_s)));
    test::writeText(s.homePath(u".config/org.xfce.mousepad/settings.ini"_s), u"[state]\nx=1\n"_s);
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());

    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 280, g.height());
    ASSERT_FALSE(s.waitForWord(column, u"(mine)"_s, 30000).isNull()) << s.readScreen(g).toStdString();

    test::writeText(applications + u"/org.example.Sketchbook.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Sketchbook\nExec=sketchbook\n"_s);
    EXPECT_FALSE(s.waitForWord(column, u"Sketchbook"_s, 20000).isNull())
        << "an entry added while the window is open is not listed: " << s.readScreen(column).toStdString();

    s.click(s.findWord(column, u"(mine)"_s));
    const QRect detail(g.left() + 280, g.top(), g.width() - 280, g.height());
    ASSERT_TRUE(s.waitForText(detail, u"also the system's"_s, 20000)) << s.readScreen(detail).toStdString();
    const QRect w = s.geometry(window);  // as it is now, after the list grew
    const QString alert = clickUninstall(s, w);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    EXPECT_TRUE(s.waitForText(a, u"no leftovers selected"_s, 10000)) << s.readScreen(a).toStdString();
    EXPECT_FALSE(s.readScreen(a).contains(u"including leftovers"_s)) << s.readScreen(a).toStdString();
    EXPECT_FALSE(s.readScreen(a).contains(u"quits first"_s)) << s.readScreen(a).toStdString();
    const QPoint move =
        s.findWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2), u"Move"_s);
    ASSERT_FALSE(move.isNull()) << s.readScreen(a).toStdString();
    s.click(move);

    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !QFileInfo::exists(mine); }, 20000));
    EXPECT_TRUE(QFileInfo::exists(s.homePath(u".config/org.xfce.mousepad/settings.ini"_s)));
    // The user's row goes (read without its brackets, which OCR takes for braces at times), and
    // the system's own Mousepad takes its place.
    QString listed;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            listed = s.readScreen(column);
            return !listed.contains(u"mine"_s);
        },
        20000))
        << "the uninstalled entry is still listed: " << listed.toStdString();
    EXPECT_FALSE(s.waitForWord(column, u"Mousepad"_s, 20000).isNull())
        << "the system's Mousepad is not listed again: " << s.readScreen(column).toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller-follows"_s);
}

// At its smallest size (the window manager stops it at 520 × 400) the uninstaller's welcome
// page shows its sentence, its button and the largest apps' sizes whole, in the window.
TEST(E2EAppCleanup, UninstallerAtItsSmallestSizeShowsItsWelcomeWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString applications = s.homePath(u".local/share/applications"_s);
    ASSERT_TRUE(QDir().mkpath(applications));
    test::writeText(applications + u"/org.example.Sketchbook.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Sketchbook\nExec=sketchbook\n"_s);
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    ASSERT_FALSE(s.waitForWord(s.geometry(window), u"Sketchbook"_s, 30000).isNull())
        << s.readScreen(s.geometry(window)).toStdString();
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"100"_s, u"100"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).size() == QSize(520, 400); }, 10000))
        << "the window is " << s.geometry(window).width() << "x" << s.geometry(window).height();
    const QRect g = s.geometry(window);
    const QRect pane(g.left() + 200, g.top(), g.width() - 200, g.height());
    // The sentence's last words, the button and a size: each inside the window.
    EXPECT_TRUE(s.waitForText(pane, u"left behind"_s, 15000)) << s.readScreen(pane).toStdString();
    EXPECT_FALSE(s.waitForWord(pane, u"Choose"_s, 15000).isNull()) << s.readScreen(pane).toStdString();
    EXPECT_TRUE(s.waitForText(pane, u"Largest apps"_s, 15000)) << s.readScreen(pane).toStdString();
    const QRect sizes(g.right() - 120, g.top() + 200, 120, g.height() - 200);
    const QRegularExpression size(u"\\d+(\\.\\d+)? ?(KB|MB|GB)"_s);
    QString read;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return (read = s.readScreen(sizes)).contains(size); }, 15000))
        << "no size at the window's right: " << read.toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller-smallest"_s);
}

// An app added while the uninstaller is open joins its list without moving it: scrolled to the
// bottom, the list stays there and shows the new last row.
TEST(E2EAppCleanup, UninstallerListKeepsItsPlaceWhenAnAppIsAdded) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString applications = s.homePath(u".local/share/applications"_s);
    ASSERT_TRUE(QDir().mkpath(applications));
    for (int i = 0; i < 40; ++i)
        test::writeText(
            applications + u"/org.example.Zz%1.desktop"_s.arg(i, 2, 10, QChar(u'0')),
            u"[Desktop Entry]\nType=Application\nName=Zz Tool %1\nExec=zz\n"_s.arg(i, 2, 10, QChar(u'0')));
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top() + 120, 280, g.height() - 120);
    // To the bottom of the list (below the system's apps), as a person rolls the wheel over it.
    s.movePointer(column.center());
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            for (int i = 0; i < 10; ++i) s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
            return s.readScreen(column).contains(u"Tool 39"_s);
        },
        30000))
        << "the list did not scroll to its end: " << s.readScreen(column).toStdString();

    // The entry comes last: once it is listed (the column's count says 41 of ours and the
    // system's), the rows at the bottom are still the ones in view, and one more roll shows it.
    const QString counted = s.readScreen(QRect(g.left(), g.top(), 280, 120));
    const QRegularExpression apps(u"(\\d+) apps"_s);
    const int before = apps.match(counted).captured(1).toInt();
    ASSERT_GT(before, 40) << counted.toStdString();
    test::writeText(applications + u"/org.example.Zz99.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Zz Tool 99\nExec=zz\n"_s);
    EXPECT_TRUE(
        s.waitForText(QRect(g.left(), g.top(), 280, 120), QString::number(before + 1) + u" apps"_s, 20000))
        << "the new entry is not listed: " << s.readScreen(QRect(g.left(), g.top(), 280, 120)).toStdString();
    const QString shown = s.readScreen(column);
    EXPECT_TRUE(shown.contains(u"Tool 38"_s) && shown.contains(u"Tool 39"_s))
        << "the list moved away from its end: " << shown.toStdString();
    for (int i = 0; i < 5; ++i) s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
    EXPECT_TRUE(s.waitForText(column, u"Tool 99"_s, 15000)) << s.readScreen(column).toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller-keeps-its-place"_s);
}

// An app added above the part of the list in view does not move the list under the pointer:
// the row the pointer is on stays under it.
TEST(E2EAppCleanup, UninstallerListKeepsTheRowUnderThePointerWhenAnAppIsAddedAbove) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString applications = s.homePath(u".local/share/applications"_s);
    ASSERT_TRUE(QDir().mkpath(applications));
    for (int i = 0; i < 40; ++i)
        test::writeText(
            applications + u"/org.example.Zz%1.desktop"_s.arg(i, 2, 10, QChar(u'0')),
            u"[Desktop Entry]\nType=Application\nName=Zz Tool %1\nExec=zz\n"_s.arg(i, 2, 10, QChar(u'0')));
    s.setFeature(FeatureID::uninstaller, true);
    ASSERT_TRUE(s.startApp());
    const QString window = openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open the Uninstaller";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top() + 120, 280, g.height() - 120);
    const QRect heading(g.left(), g.top(), 280, 120);
    // Rolled down into our rows, with the pointer resting on one of them: a turn of the wheel
    // of a few notches between looks.
    s.movePointer(column.center());
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            s.run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"4"_s, u"--delay"_s, u"40"_s, u"5"_s});
            return s.readScreen(column).contains(u"Tool 20"_s);
        },
        30000))
        << "the list did not scroll: " << s.readScreen(column).toStdString();
    // The pointer rests on the middle of that row, where its name is read whole.
    const QPoint number = s.findWord(column, u"20"_s);
    ASSERT_FALSE(number.isNull()) << s.readScreen(column).toStdString();
    s.movePointer(QPoint(column.center().x(), number.y()));
    const QRegularExpression tool(u"Tool (\\d\\d)"_s);
    const QRect pointed(column.left(), number.y() - 14, 280, 28);
    const QString before = tool.match(s.readScreen(pointed)).captured(1);
    ASSERT_FALSE(before.isEmpty()) << "no row under the pointer: " << s.readScreen(pointed).toStdString();
    // The heading counts the apps once the list is read.
    const QRegularExpression apps(u"(\\d+) apps"_s);
    int count = 0;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return (count = apps.match(s.readScreen(heading)).captured(1).toInt()) > 40; }, 15000))
        << s.readScreen(heading).toStdString();

    // "Aaa Notes" sorts first, far above the rows in view.
    test::writeText(applications + u"/org.example.Aaa.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Aaa Notes\nExec=aaa\n"_s);
    ASSERT_TRUE(s.waitForText(heading, QString::number(count + 1) + u" apps"_s, 20000))
        << "the new entry is not listed: " << s.readScreen(heading).toStdString();
    QString after;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return (after = tool.match(s.readScreen(pointed)).captured(1)) == before; }, 5000))
        << "the row under the pointer was Tool " << before.toStdString() << ", now Tool "
        << after.toStdString();
    s.keep(s.screenshot(), u"E2EApps-uninstaller-keeps-the-pointed-row"_s);
}

// The windows are found in the command bar by the names a person types for them: the port
// manager by its settings page's name and its list's heading, Messaging downloads by its
// feature's, and never under another name.
TEST(E2EApps, CommandBarFindsTheWindowsByTheirOtherNames) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::ports, true);
    s.setFeature(FeatureID::messagingDownloads, true);
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(s.chooseInCommandBar(u"Ports"_s, u"Port manager"_s, [&] {
        return !s.window(u"Port manager"_s).isEmpty();
    })) << "typing Ports did not open the port manager";
    EXPECT_TRUE(s.chooseInCommandBar(u"Messaging"_s, u"Messaging downloads"_s, [&] {
        return !s.window(u"Messaging downloads"_s).isEmpty();
    })) << "typing Messaging did not open Messaging downloads";
    // The port manager by the heading of its list, too; and one name for the chat downloads,
    // the window's: the command bar never offers them under another.
    for (const auto& [typed, offered] : {std::pair{u"Listening ports"_s, u"Port manager"_s},
                                         std::pair{u"downloads"_s, u"Messaging downloads"_s}}) {
        ASSERT_TRUE(s.openCommandBar());
        s.type(typed, 40);
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        EXPECT_TRUE(s.waitForText(bar, offered, 10000))
            << typed.toStdString() << ": " << s.readScreen(bar).toStdString();
        EXPECT_FALSE(s.readScreen(bar).contains(u"Chat downloads"_s)) << s.readScreen(bar).toStdString();
        s.key(u"Escape"_s);
        ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));
    }
}

// An app the package manager installed (a cask that puts its menu entry in place) is an app in
// App updates: listed and counted under "All updates" and the package manager's page, not among
// the command-line tools; and the column's pages read whole at the window's smallest size.
TEST(E2EApps, UpdatesListAPackageManagersAppAmongTheApps) {
    QTemporaryDir out;
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startWithBrew(s, out, [&] {
        const QString entry = s.homePath(u".local/share/applications/lumen-draw.desktop"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
        test::writeText(entry,
                        u"[Desktop Entry]\nType=Application\nName=Lumen Draw\nExec=lumen-draw\n"
                        "X-AppImage-Version=2.0\n"_s);
        // Installed: the recorded packages and the cask whose menu entry that is.
        QByteArray installed =
            test::readText(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/info-installed.json")).toUtf8();
        // Besides it, a cask whose record says nothing of what it installs, as most do here.
        const QByteArray cask =
            R"({"token":"lumen-draw","name":["Lumen Draw"],"version":"2.1","installed":"2.0","desc":"Draws",)"
            R"("artifacts":[{"artifact":["lumen-draw.desktop",{"target":")" +
            entry.toUtf8() +
            R"("}]}]},{"token":"browserx","name":["BrowserX"],"version":"134.0","installed":"133.0",)"
            R"("desc":"Browses"})";
        const qsizetype casks = installed.indexOf(R"("casks":[)");
        ASSERT_GE(casks, 0);
        const qsizetype at = casks + qsizetype(qstrlen(R"("casks":[)"));
        installed.insert(at, cask + (installed.at(at) == ']' ? "" : ","));
        test::writeText(out.filePath(u"info-installed.json"_s), QString::fromUtf8(installed));
        // Outdated: the recorded tools, and that cask.
        QByteArray outdated =
            test::readText(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/outdated.json")).toUtf8();
        ASSERT_TRUE(outdated.contains(R"("casks":[])"));
        outdated.replace(R"("casks":[])",
                         R"("casks":[{"name":"lumen-draw","installed_versions":["2.0"],)"
                         R"("current_version":"2.1","pinned":false,"pinned_version":null},)"
                         R"({"name":"browserx","installed_versions":["133.0"],"current_version":"134.0"}])");
        test::writeText(out.filePath(u"outdated.json"_s), QString::fromUtf8(outdated));
        s.setFeature(FeatureID::appUpdates, true);
    }));

    const QString window = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open App updates";
    // At its smallest size.
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, window, u"100"_s, u"100"_s});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(window).width() <= 740; }, 10000))
        << "the window is " << s.geometry(window).width() << " wide";
    const QRect g = s.geometry(window);
    const QRect column(g.left(), g.top(), 260, g.height());
    const QRect pane(g.left() + 256, g.top(), g.width() - 256, g.height());
    // "All updates" lists the app, with the package manager as its source.
    ASSERT_TRUE(s.waitForText(pane, u"Lumen Draw"_s, 30000)) << s.readScreen(g).toStdString();
    const QString all = s.readScreen(pane);
    EXPECT_TRUE(all.contains(u"2.1"_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"BrowserX"_s) && all.contains(u"134.0"_s)) << all.toStdString();
    EXPECT_FALSE(all.contains(u"No app updates"_s)) << all.toStdString();
    EXPECT_FALSE(all.contains(u"ripgrep"_s)) << "a command-line tool among the apps: " << all.toStdString();
    // The column counts the app and reads its pages whole, the tools' page too.
    QString read;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            read = s.readScreen(column);
            return read.contains(u"Command-line tools"_s) && read.contains(u"All updates"_s) &&
                   read.contains(u"2 ready"_s);
        },
        10000))
        << read.toStdString();
    s.keep(s.screenshot(), u"E2EApps-updates-cask"_s);
    // The tools' page has the tool and not the app.
    const QPoint tools = s.findWord(column, u"Command-line"_s);
    ASSERT_FALSE(tools.isNull()) << read.toStdString();
    s.click(tools);
    ASSERT_TRUE(s.waitForText(pane, u"ripgrep"_s, 10000)) << s.readScreen(pane).toStdString();
    EXPECT_FALSE(s.readScreen(pane).contains(u"Lumen"_s)) << s.readScreen(pane).toStdString();
    EXPECT_FALSE(s.readScreen(pane).contains(u"BrowserX"_s)) << s.readScreen(pane).toStdString();
    // Its title reads whole above the list, the buttons beside or under it.
    const QRect headerArea(pane.left(), g.top(), pane.width(), 120);
    const QString header = s.readScreen(headerArea);
    EXPECT_TRUE(header.contains(u"Command-line tools"_s)) << header.toStdString();
    s.keep(s.screenshot(), u"E2EApps-updates-tools-smallest"_s);

    // The package manager stops answering: the list may be incomplete, and nothing calls the
    // apps up to date, though only the tools' cached list is left.
    test::writeText(out.filePath(u"broken"_s), u"1"_s);
    const QPoint check = s.findWord(headerArea, u"Check"_s);
    ASSERT_FALSE(check.isNull()) << header.toStdString();
    s.click(check);
    ASSERT_TRUE(s.waitForText(pane, u"This list may be incomplete"_s, 30000))
        << s.readScreen(pane).toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return (read = s.readScreen(column)).contains(u"No updates found"_s); }, 10000))
        << read.toStdString();
    EXPECT_FALSE(read.contains(u"Up to date"_s)) << read.toStdString();
    s.keep(s.screenshot(), u"E2EApps-updates-incomplete"_s);
}

// The package manager window lists what the user's brew reports (a stand-in that replays
// recorded answers): the outdated tool under Updates with its versions, and its row's "Update"
// runs brew's upgrade for that one package, the bar at the bottom following it. A switch to dark
// while it and App updates are open leaves their buttons readable; the rest is read in dark.
TEST(E2EApps, HomebrewListsThePackagesAndUpgradesOne) {
    QTemporaryDir out;
    test::writeText(out.filePath(u"slow"_s), u"1"_s);
    // Besides the recorded answer, brew lists two "outdated" packages that offer nothing newer:
    // one without a version and one offered as "latest".
    QString outdated = test::readText(QStringLiteral(QUILLMAR_BREW_RECORDINGS "/outdated.json"));
    ASSERT_TRUE(outdated.contains(u"{\"formulae\":["_s));
    outdated.replace(
        u"{\"formulae\":["_s,
        uR"({"formulae":[{"name":"openssl@3","installed_versions":["3.4.0"],"current_version":"",)"
        uR"("pinned":false,"pinned_version":null},{"name":"fd","installed_versions":["9.0.0"],)"
        uR"("current_version":"latest","pinned":false,"pinned_version":null},)"_s);
    test::writeText(out.filePath(u"outdated.json"_s), outdated);
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startWithBrew(s, out, [&] {
        s.setFeature(FeatureID::appUpdates, true);
        s.run(u"gsettings"_s,
              {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-light"_s});
    }));

    const QString window = openFromCommandBar(s, u"Homebrew"_s, u"Homebrew"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Homebrew";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"ripgrep"_s, 30000)) << s.readScreen(g).toStdString();
    const QString shown = s.readScreen(g);
    EXPECT_TRUE(shown.contains(u"update available"_s)) << shown.toStdString();
    // wget is listed by brew as outdated at the version it has, jq is pinned, openssl@3 has no
    // offered version and fd's is "latest": none is an update, and the count says one.
    EXPECT_FALSE(shown.contains(u"updates available"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QRegularExpression(u"\\bfd\\b"_s))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"openssl"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"Search tool like grep"_s)) << shown.toStdString();
    s.keep(s.screenshot(), u"E2EApps-homebrew-light"_s);

    const QPoint name = s.findWord(g, u"ripgrep"_s);
    const QPoint update = s.findWord(QRect(name.x(), name.y() - 30, g.right() - name.x(), 60), u"Update"_s);
    ASSERT_FALSE(update.isNull()) << "the row shows no Update button";
    s.click(update);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return test::readText(out.filePath(u"calls"_s)).contains(u"upgrade --formula ripgrep"_s); },
        20000));
    EXPECT_TRUE(s.waitForText(g, u"Updating ripgrep"_s, 15000)) << s.readScreen(g).toStdString();
    EXPECT_TRUE(s.waitForText(g, u"Done"_s, 20000)) << s.readScreen(g).toStdString();

    // A switch to dark while this window and App updates, whose bar shows this upgrade too, are
    // open: the bar's "Show output" turns light, and so does the refresh symbol between "Update
    // Homebrew" and "Update all".
    const QRect header(g.left() + 250, g.top(), g.width() - 250, 120);
    const QPoint updateBrew = s.waitForWord(header, u"Homebrew"_s, 10000);
    const QPoint updateAll = s.waitForWord(header, u"all"_s, 10000);
    ASSERT_FALSE(updateBrew.isNull() || updateAll.isNull()) << s.readScreen(header).toStdString();
    // Between the two buttons' words, clear of both buttons: the refresh button alone.
    const QRect refresh(updateBrew.x() + 50, updateBrew.y() - 8, updateAll.x() - updateBrew.x() - 122, 16);
    const QString updates = openFromCommandBar(s, u"App updates"_s, u"App updates"_s);
    ASSERT_FALSE(updates.isEmpty()) << "the command bar did not open App updates";
    const QRect ug = s.geometry(updates);
    const QRect updatesBar(ug.left() + 256, ug.bottom() - 140, ug.width() - 256, 140);
    ASSERT_TRUE(s.waitForText(updatesBar, u"ripgrep"_s, 20000)) << s.readScreen(updatesBar).toStdString();
    const QPoint showOutput = s.waitForWord(updatesBar, u"output"_s, 10000);
    ASSERT_FALSE(showOutput.isNull()) << s.readScreen(updatesBar).toStdString();
    const QRect toggle(showOutput.x() - 60, showOutput.y() - 8, 100, 16);
    s.movePointer(QPoint(ug.left() + 20, ug.top() + 20));  // nothing hovered
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s, u"prefer-dark"_s});
    const QRect patch(ug.left() + 270, ug.top() + 60, 40, 20);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), patch, [](QRgb c) { return qGray(c) < 90; }) > 700; },
        15000))
        << "App updates did not turn dark";
    const auto light = [](QRgb c) { return qGray(c) > 170; };
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), toggle, light) > 20; }, 10000))
        << "the bar's \"Show output\" is dark on the dark bar";
    s.keep(s.screenshot(), u"E2EApps-updates-bar-dark"_s);
    ASSERT_TRUE(s.activate(window));
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), refresh, light) > 8; }, 10000))
        << "the refresh symbol is dark on the dark button";
    s.keep(s.screenshot(), u"E2EApps-homebrew-dark"_s);

    // The installed tools offer only what Updates offers: not wget at the version it has, and
    // not jq, which is pinned and says so.
    const QPoint tools = s.findWord(QRect(g.left(), g.top(), 250, g.height()), u"Command-line"_s);
    ASSERT_FALSE(tools.isNull()) << s.readScreen(g).toStdString();
    s.click(tools);
    // The list, under the header and its "Update Homebrew".
    const QRect list(g.left() + 250, g.top() + 120, g.width() - 250, g.height() - 240);
    ASSERT_TRUE(s.waitForText(list, u"Lightweight"_s, 10000)) << s.readScreen(list).toStdString();
    const QPoint jq = s.findWord(list, u"Lightweight"_s);
    const QRect jqRow(list.left(), jq.y() - 30, list.width(), 60);
    EXPECT_TRUE(s.readScreen(jqRow).contains(u"Pinned"_s)) << s.readScreen(jqRow).toStdString();
    EXPECT_TRUE(s.findWord(jqRow, u"Update"_s).isNull()) << s.readScreen(jqRow).toStdString();
    for (const auto& [summary, offered] : {std::pair{u"Internet"_s, false}, std::pair{u"Searcher"_s, true}}) {
        const QPoint at = s.findWord(list, summary);
        ASSERT_FALSE(at.isNull()) << summary.toStdString() << s.readScreen(list).toStdString();
        const QRect row(list.left(), at.y() - 30, list.width(), 60);
        EXPECT_EQ(!s.findWord(row, u"Update"_s).isNull(), offered) << s.readScreen(row).toStdString();
    }
}

// A failed upgrade in the package manager window, read beside the open inspector: the bar says
// it did not finish and shows its buttons whole, keeps the output folded as the user left it
// when the inspector closes, and "Continue in a terminal" opens a terminal on the screen that
// stays open with the closing line readable after the command ended.
TEST(E2EApps, HomebrewFailedUpgradeContinuesInATerminalThatStaysOpen) {
    QTemporaryDir out;
    test::writeText(out.filePath(u"fail"_s), u"1"_s);
    e2e::Session s;
    ASSERT_NO_FATAL_FAILURE(startWithBrew(s, out));
    const QString window = openFromCommandBar(s, u"Homebrew"_s, u"Homebrew"_s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar did not open Homebrew";
    const QRect g = s.geometry(window);
    ASSERT_TRUE(s.waitForText(g, u"ripgrep"_s, 30000)) << s.readScreen(g).toStdString();
    const QPoint name = s.findWord(g, u"ripgrep"_s);
    const QPoint update = s.findWord(QRect(name.x(), name.y() - 30, g.right() - name.x(), 60), u"Update"_s);
    ASSERT_FALSE(update.isNull()) << "the row shows no Update button";
    s.click(update);
    // The failure bar's buttons, right of its message and above its unfolded output: read
    // apart from the lines of code beneath.
    const QRect buttons(g.right() - 340, g.bottom() - 200, 340, 80);
    ASSERT_TRUE(s.waitForText(buttons, u"Hide output"_s, 20000)) << s.readScreen(g).toStdString();

    // The row's menu opens and closes the inspector; the row moves as the header narrows.
    const auto toggleDetails = [&] {
        const QPoint row = s.findWord(QRect(g.left() + 250, g.top(), 320, g.height() / 2), u"ripgrep"_s);
        ASSERT_FALSE(row.isNull());
        s.click(row, 3);
        QPoint details;
        ASSERT_TRUE(e2e::Session::waitUntil(
            [&] {
                return !(details = s.findWord(QRect(row - QPoint(20, 20), QSize(400, 300)), u"Details"_s))
                            .isNull();
            },
            10000));
        s.click(details);
    };
    ASSERT_NO_FATAL_FAILURE(toggleDetails());
    ASSERT_TRUE(s.waitForText(g, u"Latest version"_s, 10000)) << s.readScreen(g).toStdString();
    const QRect bar(g.left() + 250, g.bottom() - 260, g.width() - 250 - 300, 260);
    EXPECT_TRUE(s.waitForText(bar, u"Continue in a terminal"_s, 10000)) << s.readScreen(bar).toStdString();
    EXPECT_TRUE(s.readScreen(bar).contains(u"Homebrew couldn"_s)) << s.readScreen(bar).toStdString();
    const QPoint hide = s.findWord(bar, u"Hide"_s);
    ASSERT_FALSE(hide.isNull()) << s.readScreen(bar).toStdString();
    s.click(hide);
    ASSERT_TRUE(s.waitForText(bar, u"Show output"_s, 10000)) << s.readScreen(bar).toStdString();
    ASSERT_NO_FATAL_FAILURE(toggleDetails());
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return !s.readScreen(g).contains(u"Latest version"_s); }, 10000));
    const QRect wideBar(g.left() + 250, g.bottom() - 200, g.width() - 250, 200);
    EXPECT_TRUE(s.waitForText(wideBar, u"Show output"_s, 10000)) << s.readScreen(wideBar).toStdString();
    EXPECT_FALSE(s.readScreen(wideBar).contains(u"Hide output"_s)) << "the folded output unfolded again";

    const QPoint terminal = s.findWord(wideBar, u"Continue"_s);
    ASSERT_FALSE(terminal.isNull()) << s.readScreen(wideBar).toStdString();
    // The terminal is whichever the desktop offers: the window that was not there before.
    const auto windows = [&] {
        QStringList ids;
        for (const QString& line : s.run(u"wmctrl"_s, {u"-l"_s}).split(u'\n', Qt::SkipEmptyParts))
            ids << line.section(u' ', 0, 0);
        return ids;
    };
    const QStringList before = windows();
    s.click(terminal);
    QString term;
    e2e::Session::waitUntil(
        [&] {
            for (const QString& id : windows())
                if (!before.contains(id)) term = id;
            return !term.isEmpty();
        },
        20000);
    ASSERT_FALSE(term.isEmpty()) << "no terminal opened";
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return test::readText(out.filePath(u"calls"_s)).count(u"upgrade --formula ripgrep"_s) >= 2; },
        20000))
        << "the terminal did not run the upgrade";
    const QRect t = s.geometry(term);
    EXPECT_TRUE(s.waitForText(t, u"did not finish"_s, 20000)) << s.readScreen(t).toStdString();
    EXPECT_TRUE(windows().contains(term)) << "the terminal closed when the command ended";
    EXPECT_TRUE(QRect(QPoint(0, 0), QSize(1440, 900)).contains(s.frameGeometry(term)))
        << "the terminal is partly off the screen";
}
