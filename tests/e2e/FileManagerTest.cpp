#include "Features/Snippets/Snippets.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Starts the file manager on `folder` and waits for its window, titled after the folder.
QString openFileManager(e2e::Session& s, const QString& folder) {
    s.launch(u"pcmanfm"_s, {u"--no-desktop"_s, folder});
    return s.waitForWindow(QFileInfo(folder).fileName(), 20000);
}

}  // namespace

// In the file manager, a rename key of the user's choosing starts renaming as F2 does there,
// and an image pasted lands in the folder it shows, which its title does not name: its
// location bar on the accessibility bus does.
TEST(E2EFileManager, TheRenameKeyRenamesAndAPastedImageLandsInTheShownFolder) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::finderShortcuts, true);
    s.settings().set(u"files.finder.renameKey"_s, 99);  // F3
    ASSERT_TRUE(s.startApp());
    const QString folder = s.homePath(u"Pictures"_s);
    QDir().mkpath(folder);
    QFile note(folder + u"/note.txt"_s);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("x");
    note.close();

    const QString window = openFileManager(s, folder);
    ASSERT_FALSE(window.isEmpty()) << "the file manager did not open";
    s.activate(window);
    const QRect frame = s.geometry(window);
    // The one file: select it as a person would, by clicking it.
    const QPoint name = s.waitForWord(frame, u"note.txt"_s, 30000);
    ASSERT_FALSE(name.isNull()) << s.readScreen(frame).toStdString();
    s.click(name);
    s.key(u"F3"_s);
    EXPECT_FALSE(s.waitForWindow(u"Rename File"_s, 10000).isEmpty()) << "F3 did not start renaming";
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(u"Rename File"_s, 5000));

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString png = s.homePath(u"blue.png"_s);
    ASSERT_TRUE(image.save(png));
    s.launch(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s, u"-i"_s, png});
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            return s.run(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s, u"-o"_s})
                .contains(u"image/png"_s);
        },
        5000));
    s.activate(window);
    // The folder view takes the keys, clicked where no file is: a click on the file can open it
    // (loaded runs ended with its "Choose Application" dialog in front, holding the keys).
    s.click(
        QPoint(std::min(name.x() + 200, frame.right() - 30), std::min(name.y() + 150, frame.bottom() - 60)));
    const QStringList before = s.appWindows();
    s.key(u"ctrl+v"_s);
    // What the application says shows only for a moment: its pictures are kept while it shows.
    const std::vector<QImage> said = s.glimpses([&](const QString& w) { return !before.contains(w); }, 15000);
    ASSERT_FALSE(said.empty()) << "nothing was said";
    const auto saidText = [&] {
        QStringList texts;
        for (const QImage& shot : said) texts << s.read(shot, shot.rect());
        texts.removeDuplicates();
        return texts.join(u" | "_s).toStdString();
    };
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [&](const QImage& shot) { return s.shows(shot, shot.rect(), u"Saved image"_s); }))
        << "the app said: " << saidText();
    QStringList files;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return (files = QDir(folder).entryList(QDir::Files)).size() == 2; }, 10000))
        << files.join(u", "_s).toStdString() << "; the app said: " << saidText();
    files.removeAll(u"note.txt"_s);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(u"Image "_s) && files.first().endsWith(u".png"_s))
        << files.first().toStdString();
    EXPECT_EQ(QImage(folder + u'/' + files.first()).pixelColor(0, 0), QColor(Qt::blue));
    // The file manager sees the new file too.
    EXPECT_FALSE(s.waitForWord(frame, u"Image"_s, 20000).isNull()) << s.readScreen(frame).toStdString();
}

// A file cut in the file manager stays cut when a snippet is pasted elsewhere before the file is:
// the clipboard our paste borrowed comes back with the cut mark, so pasting in another folder of
// the same window (reached through its location bar) moves the file instead of copying it.
TEST(E2EFileManager, ACutFileStillMovesAfterASnippetIsPastedMeanwhile) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    TextSnippet signature;
    signature.trigger = u";sig"_s;
    signature.text = u"Best regards\nAda"_s;  // a line break: pasted, not typed
    Snippets(s.settings()).add(signature);
    ASSERT_TRUE(s.startApp());
    const QString folder = s.homePath(u"Work"_s), sub = folder + u"/sub"_s;
    ASSERT_TRUE(QDir().mkpath(sub));
    QFile original(folder + u"/original.txt"_s);
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("x");
    original.close();

    const QString window = openFileManager(s, folder);
    ASSERT_FALSE(window.isEmpty()) << "the file manager did not open";
    s.activate(window);
    const QRect frame = s.geometry(window);
    const QPoint name = s.waitForWord(frame, u"original.txt"_s, 30000);
    ASSERT_FALSE(name.isNull()) << s.readScreen(frame).toStdString();
    s.click(name);
    // Only the list of what is offered is read: reading the cut mark itself ends the cut.
    const auto offered = [&] {
        return s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s});
    };
    ASSERT_TRUE(s.keyUntil(u"ctrl+x"_s, [&] {
        return offered().contains(u"x-special/gnome-copied-files"_s);
    })) << "the cut never reached the clipboard";

    const e2e::TextField field = s.openTextField(u"letter"_s);
    ASSERT_FALSE(field.window.isEmpty());
    s.type(u";sig"_s, 60);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(field.file).contains(u"Best regards"_s);
    })) << "the snippet never arrived; the field holds \""
        << test::readText(field.file).toStdString() << '"';
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return offered().contains(u"x-special/gnome-copied-files"_s);
    })) << "the clipboard never came back: "
        << offered().toStdString();

    // To the other folder as a person goes there: the location bar, its path, Return.
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+l"_s);
    s.type(sub);
    s.key(u"Return"_s);
    ASSERT_FALSE(s.waitForWindow(u"sub"_s, 20000).isEmpty()) << "the window never showed the other folder";
    s.click(QPoint(frame.center().x() + frame.width() / 6, frame.center().y() + frame.height() / 4));
    EXPECT_TRUE(s.keyUntil(
        u"ctrl+v"_s, [&] { return QFile::exists(sub + u"/original.txt"_s); }, 20000))
        << "nothing arrived in the other folder; the clipboard offers: " << offered().toStdString();
    EXPECT_FALSE(QFile::exists(folder + u"/original.txt"_s)) << "the file was copied, not moved";
}
