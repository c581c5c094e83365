#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "support/AppImageFixture.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// A disk image that another program opens on the desktop is offered at once; Install puts
// its app into ~/Applications with a desktop entry that the desktop's launcher starts, and
// the image is ejected. The disk service is a stand-in on the session's system bus.
TEST(E2EDiskImages, AnOpenedImageIsOfferedAndItsAppInstalled) {
    e2e::SessionOptions options;
    options.systemBus = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::diskImageInstaller, true);
    ASSERT_TRUE(s.startApp());

    const QString content = s.homePath(u"image-content"_s);
    ASSERT_FALSE(
        test::makeAppImage(content, u"Tool.AppImage"_s, u"Lumen Tool"_s, u"3.0"_s, s.homePath(u"work"_s))
            .isEmpty());
    const QString iso = s.homePath(u"Downloads/Tool.iso"_s);
    QDir().mkpath(QFileInfo(iso).absolutePath());
    ASSERT_EQ(
        test::runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-R"_s, u"-o"_s, iso, content}),
        0);
    const QString media = s.homePath(u"media"_s);
    QDir().mkpath(media);
    s.launch(u"/usr/bin/python3"_s,
             {QStringLiteral(QUILLMAR_SOURCE_DIR) + u"/tests/support/udisks-standin.py"_s, media, u"--bus"_s,
              s.systemBusAddress(), u"--mount"_s, iso});
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            return s
                .run(u"dbus-send"_s,
                     {u"--bus="_s + s.systemBusAddress(), u"--print-reply"_s,
                      u"--dest=org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                      u"org.freedesktop.DBus.NameHasOwner"_s, u"string:org.freedesktop.UDisks2"_s})
                .contains(u"true"_s);
        },
        20000))
        << "the disk service's stand-in did not start";

    const QString prompt = s.waitForWindow(u"Install from disk image"_s, 20000);
    ASSERT_FALSE(prompt.isEmpty()) << "no offer came";
    const QRect area = s.geometry(prompt);
    ASSERT_TRUE(s.waitForText(area, u"Lumen Tool"_s, 30000)) << s.readScreen(area).toStdString();
    s.keep(s.screenshot().copy(area), u"disk-image-prompt"_s);
    // The app's size reads in the units every other window of the app uses: "115 KB", never "kB".
    const QString offered = s.readScreen(area);
    EXPECT_TRUE(offered.contains(u" KB"_s) && !offered.contains(u"kB"_s)) << offered.toStdString();
    // "Install" is the dark button in the bottom right corner, right of "Not now".
    const QRect buttons(area.left() + area.width() / 2, area.bottom() - 50, area.width() / 2, 50);
    const QPoint notNow = s.waitForWord(buttons, u"Not"_s, 20000);
    ASSERT_FALSE(notNow.isNull()) << s.readScreen(buttons).toStdString();
    const QPoint install(area.right() - 48, notNow.y());
    s.click(install);

    const QString installed = s.homePath(u"Applications/Tool.AppImage"_s);
    const QString entry = s.homePath(u".local/share/applications/quillmar-Tool.desktop"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(entry); }, 30000))
        << "nothing was installed";
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return QDir(media).isEmpty(); }, 20000))
        << "the image stayed mounted";
    EXPECT_TRUE(s.waitForText(s.geometry(prompt), u"is in Applications"_s, 20000));
    const QString marker = s.homePath(u"started"_s);
    s.run(u"gio"_s, {u"launch"_s, entry, marker});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(marker); }, 10000))
        << "the entry starts nothing";
}

// An image whose app is already installed is offered as a replacement: the prompt is tall
// enough for its buttons, which a person reads whole and clicks; confirmed, the new copy
// takes the old one's place and the old one is in the Trash, recorded where it stood.
TEST(E2EDiskImages, AReplaceOfferShowsWholeButtonsAndSwapsTheCopies) {
    e2e::SessionOptions options;
    options.systemBus = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::diskImageInstaller, true);
    const QString installed = s.homePath(u"Applications/Tool.AppImage"_s);
    ASSERT_FALSE(test::makeAppImage(s.homePath(u"Applications"_s), u"Tool.AppImage"_s, u"Lumen Tool"_s,
                                    u"2.0"_s, s.homePath(u"old-work"_s))
                     .isEmpty());
    const qint64 oldSize = QFileInfo(installed).size();
    ASSERT_TRUE(s.startApp());

    const QString content = s.homePath(u"image-content"_s);
    ASSERT_FALSE(
        test::makeAppImage(content, u"Tool.AppImage"_s, u"Lumen Tool"_s, u"3.0"_s, s.homePath(u"work"_s))
            .isEmpty());
    // The new copy is told apart by its size: one byte more in its payload.
    {
        QFile f(content + u"/Tool.AppImage"_s);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n");
    }
    const qint64 newSize = QFileInfo(content + u"/Tool.AppImage"_s).size();
    const QString iso = s.homePath(u"Downloads/Tool.iso"_s);
    QDir().mkpath(QFileInfo(iso).absolutePath());
    ASSERT_EQ(
        test::runTool(u"xorriso"_s, {u"-as"_s, u"mkisofs"_s, u"-quiet"_s, u"-R"_s, u"-o"_s, iso, content}),
        0);
    const QString media = s.homePath(u"media"_s);
    QDir().mkpath(media);
    s.launch(u"/usr/bin/python3"_s,
             {QStringLiteral(QUILLMAR_SOURCE_DIR) + u"/tests/support/udisks-standin.py"_s, media, u"--bus"_s,
              s.systemBusAddress(), u"--mount"_s, iso});

    const QString prompt = s.waitForWindow(u"Install from disk image"_s, 30000);
    ASSERT_FALSE(prompt.isEmpty()) << "no offer came";
    QRect area;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            area = s.geometry(prompt);
            return s.readScreen(area).contains(u"Install Lumen Tool"_s);
        },
        30000))
        << s.readScreen(s.geometry(prompt)).toStdString();
    s.keep(s.screenshot().copy(area), u"disk-image-replace-prompt"_s);
    // Both buttons read whole in the prompt's lowest strip, inside the window.
    const QRect strip(area.left(), area.bottom() - 70, area.width(), 70);
    const QString buttons = s.readScreen(strip);
    EXPECT_TRUE(buttons.contains(u"Not now"_s)) << buttons.toStdString();
    QPoint replace;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            for (const QString& word : {u"Replace\u2026"_s, u"Replace..."_s, u"Replace"_s})
                if (!(replace = s.findWord(strip, word)).isNull()) return true;
            return false;
        },
        20000))
        << s.readScreen(strip).toStdString();
    const QPoint notNow = s.findWord(strip, u"now"_s);
    ASSERT_FALSE(notNow.isNull()) << buttons.toStdString();
    EXPECT_LT(replace.y() + 10, area.bottom()) << "the button's lower half is inside the prompt";
    EXPECT_LT(replace.x() + 20, area.right());
    s.click(replace);

    const QString alert = s.waitForWindow(u"Quillmar"_s, 15000);
    ASSERT_FALSE(alert.isEmpty()) << "no confirmation";
    const QRect a = s.geometry(alert);
    ASSERT_TRUE(s.waitForText(a, u"Replace Lumen Tool?"_s, 15000)) << s.readScreen(a).toStdString();
    EXPECT_TRUE(s.readScreen(a).contains(u"2.0"_s)) << "the installed copy's version is named";
    const QPoint confirm = s.waitForWord(QRect(a.left(), a.top() + a.height() / 2, a.width(), a.height() / 2),
                                         u"Replace"_s, 15000);
    ASSERT_FALSE(confirm.isNull()) << s.readScreen(a).toStdString();
    s.click(confirm);

    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo(installed).size() == newSize; }, 30000))
        << "the new copy did not take the old one's place";
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    const QString trash = s.homePath(u".local/share/Trash"_s);
    // The old copy goes to the Trash after the swap: wait for it there.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return QFileInfo(trash + u"/files/Tool.AppImage"_s).size() == oldSize; }, 20000))
        << "the old copy is in the Trash";
    EXPECT_TRUE(test::readText(trash + u"/info/Tool.AppImage.trashinfo"_s)
                    .contains(u"Path="_s + QString::fromLatin1(QUrl::toPercentEncoding(installed, "/"))))
        << "recorded where it stood, to be put back there";
    EXPECT_TRUE(s.waitForText(s.geometry(prompt), u"is in Applications"_s, 20000));
}

// The page's own button stands on a row of its own at the card's leading edge, at its own width
// and clear of the note above it, as the form's other buttons stand: not stretched across the card.
TEST(E2EDiskImages, ThePagesInstallButtonStandsAtItsOwnWidth) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::diskImageInstaller, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Disk image installer"_s));
    const QPoint note = s.waitForWord(w.inspector, u"copied"_s);
    ASSERT_FALSE(note.isNull()) << s.readScreen(w.inspector).toStdString();
    // The button's label, in the band under the note.
    const QRect below(w.inspector.left(), note.y() + 8, w.inspector.width(), 40);
    const QPoint label = s.waitForWord(below, u"from"_s);
    s.keep(s.screenshot().copy(w.inspector), u"E2EDiskImages-page"_s);
    ASSERT_FALSE(label.isNull()) << s.readScreen(below).toStdString();
    EXPECT_LT(label.x(), w.inspector.left() + w.inspector.width() / 3)
        << "the button's label sits at " << label.x() << " in " << w.inspector.left() << "+"
        << w.inspector.width() << ": the button runs across the card";
    EXPECT_GE(label.y() - note.y(), 24) << "the button lies against the note above it";
}
