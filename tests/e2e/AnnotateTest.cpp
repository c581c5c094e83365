#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

#include <unistd.h>
#include <vector>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// The picture part of an editor window: the bounding box of its pure white pixels below the
/// bars (the page around the picture is grey, the bars are off-white).
QRect whitePicture(const QImage& screen, const QRect& window) {
    QRect found;
    for (int y = window.top() + 100; y < window.bottom(); ++y)
        for (int x = window.left(); x < window.right(); ++x) {
            const QRgb c = screen.pixel(x, y);
            if (qRed(c) >= 252 && qGreen(c) >= 252 && qBlue(c) >= 252) found |= QRect(x, y, 1, 1);
        }
    return found;
}

/// Where the panel's "Tools" item and one of its tiles are, from the panel's top left.
struct PanelPlaces {
    QPoint tools, tile;
};

/// Opens the panel from the status item, turns to its tools and returns where the tile whose
/// title holds `word` is; a null point when there is none. Reading light text on a dark panel
/// fails, so the places read once (in light) can be given for the next time in `known`.
/// Copies the file named in `uriFile` (a text/uri-list) as a file manager does, and waits until
/// it is on offer: a panel tile clicked at once would find the clipboard still empty.
bool offerCopiedFile(e2e::Session& s, const QString& uriFile) {
    s.launch(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, u"text/uri-list"_s, u"-i"_s, uriFile});
    return e2e::Session::waitUntil(
        [&] {
            return s.run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"TARGETS"_s})
                .contains(u"text/uri-list"_s);
        },
        15000);
}

QPoint panelTile(e2e::Session& s, const QString& word, PanelPlaces* known = nullptr) {
    QString panel;
    // A click that lands while the application is still settling opens nothing: click again.
    e2e::Session::waitUntil(
        [&] {
            s.clickStatusItem();
            panel = s.waitForWindow(u"Quillmar"_s, 4000);
            return !panel.isEmpty();
        },
        15000);
    if (panel.isEmpty()) {
        ADD_FAILURE() << "a click on the status item opened no panel";
        return {};
    }
    QRect g = s.geometry(panel);
    if (known && !known->tools.isNull()) {
        const QImage before = s.screenshot();
        s.click(g.topLeft() + known->tools);
        if (!e2e::Session::waitUntil([&] { return e2e::pixels::differ(before, s.screenshot(), g, 0.1); }))
            ADD_FAILURE() << "the panel did not turn to its tools";
        // The tab glides in: its tiles are where they were read once it has come to rest with
        // the word drawn there (a busy machine can hold the glide still before the tiles show).
        const QPoint tile = g.topLeft() + known->tile;
        const QRect word(tile - QPoint(30, 8), QSize(60, 16));
        QImage last = s.screenshot();
        e2e::Session::waitUntil([&] {
            const QImage now = s.screenshot();
            const QRgb ground = now.pixel(word.topLeft());
            const int ink = e2e::pixels::count(now, word, [ground](QRgb c) { return c != ground; });
            return !e2e::pixels::differ(std::exchange(last, now), now, g, 0.001) && ink > 20;
        });
        return tile;
    }
    QPoint at;
    // Reading the panel can take long on a busy machine: more than one reading must fit.
    const auto find = [&](const QString& text, bool sidebar) {
        return e2e::Session::waitUntil(
            [&] {
                g = s.geometry(panel);
                at = s.findWord(sidebar ? QRect(g.left(), g.top(), 90, g.height()) : g, text);
                return !at.isNull();
            },
            60000);
    };
    if (!find(u"Tools"_s, true)) {
        ADD_FAILURE() << "the panel shows no \"Tools\"";
        return {};
    }
    const QPoint tools = at - g.topLeft();
    s.click(at);
    if (!find(word, false)) return {};
    if (known) *known = {tools, at - g.topLeft()};
    return at;
}

}  // namespace

// After an area capture, a click on its thumbnail opens the editor; an arrow, a text and a
// blur drawn there with the mouse and keys are in the saved file, flattened: the text reads,
// the blurred words do not.
TEST(E2EAnnotate, AThumbnailOpensTheEditorAndSaveFlattensTheMarks) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"secret page"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.type(u"PASSWORD hunter2"_s);
    const QRect client = s.geometry(term.window);
    ASSERT_TRUE(s.waitForText(QRect(client.topLeft(), QSize(400, 60)), u"hunter2"_s, 60000));

    const QRect area(client.topLeft() + QPoint(2, 2), QSize(420, 200));
    ASSERT_TRUE(s.openCaptureSelector());
    s.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
    const QDir desktop(s.homePath(u"Desktop"_s));
    QString saved;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QStringList files = desktop.entryList({u"*.png"_s}, QDir::Files);
        if (!files.isEmpty()) saved = desktop.filePath(files.first());
        return !saved.isEmpty();
    })) << "the capture was not saved";
    const QString name = QFileInfo(saved).completeBaseName();

    // The thumbnail sits in the bottom-right corner of the screen.
    const QRect screen = s.screenshot().rect();
    const QString thumbnail = s.waitForAppWindow([&](const QString& w) {
        const QRect g = s.geometry(w);
        return g.width() < 400 && g.center().x() > screen.width() / 2 && g.center().y() > screen.height() / 2;
    });
    ASSERT_FALSE(thumbnail.isEmpty()) << "no thumbnail after the capture";
    s.click(s.geometry(thumbnail).center());
    const QString editor = s.waitForWindow(name, 15000);
    ASSERT_FALSE(editor.isEmpty()) << "a click on the thumbnail opened no editor";

    const QRect window = s.geometry(editor);
    QRect picture;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        picture = whitePicture(s.screenshot(), window);
        return picture.width() > 300;
    })) << "the editor shows no picture";
    const auto at = [&](int x, int y) { return picture.topLeft() + QPoint(x, y); };

    s.drag(at(40, 180), at(220, 110));  // the arrow tool is the first choice
    // Moved by its middle, the arrow shows where it was put down and nowhere else.
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 110 && qBlue(c) < 110; };
    const auto redsIn = [&](const QRect& r) {
        return e2e::pixels::count(s.screenshot(), r.translated(picture.topLeft()), red);
    };
    s.key(u"v"_s);
    s.drag(at(130, 145), at(280, 145));
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return redsIn(QRect(230, 100, 150, 90)) > 150 && redsIn(QRect(30, 100, 150, 90)) < 10;
    })) << "the moved arrow does not show at its new place only";
    s.key(u"t"_s);
    s.click(at(250, 80));
    s.type(u"Hello"_s);
    s.key(u"Return"_s);
    s.key(u"b"_s);
    s.drag(at(0, 0), at(300, 36));
    s.keep(s.screenshot(), u"E2EAnnotate-editor"_s);
    s.key(u"ctrl+s"_s);

    // The capture's file now holds the flattened marks.
    const auto reds = [&](const QImage& image) { return e2e::pixels::count(image, image.rect(), red); };
    QImage file;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        file = QImage(saved);
        return !file.isNull() && reds(file) > 200;
    })) << "the saved file has no arrow";
    s.keep(file, u"E2EAnnotate-saved"_s);
    // A reading cut short on a busy machine is read again.
    QString text;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            text = s.run(u"tesseract"_s, {saved, u"stdout"_s});
            return text.contains(u"Hello"_s);
        },
        60000))
        << text.toStdString();
    EXPECT_FALSE(text.contains(u"hunter2"_s)) << "the blurred words still read: " << text.toStdString();
    EXPECT_FALSE(s.window(name).isEmpty()) << "saving closed the window";
}

// An image opened from a folder nobody may write to: Save says why it failed, the window stays
// with its marks, and closing it still asks about them.
TEST(E2EAnnotate, ASaveIntoAReadOnlyFolderKeepsTheWindowOpenAndSaysWhy) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // A desktop of its own colour, so that black around the message can only be ours: the
    // message may stand beyond the editor's window, over the bare desktop.
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#8090a0"_s});
    const QString folder = s.homePath(u"Locked"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // As root, permissions do not stop a write: a read-only file system does.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(
            QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=4m"_s, u"tmpfs"_s, folder}),
            0);
    }
    struct Unmount {
        bool on;
        QString folder;
        ~Unmount() {
            if (on) QProcess::execute(u"umount"_s, {folder});
        }
    } unmount{root, folder};
    QImage photo(480, 320, QImage::Format_RGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(folder + u"/photo.png"_s));
    if (root) {
        ASSERT_EQ(QProcess::execute(u"mount"_s, {u"-o"_s, u"remount,ro"_s, folder}), 0);
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    ASSERT_TRUE(s.startApp());
    // The file is on the clipboard, as a file manager's copy puts it there.
    const QString uri = s.homePath(u"uri.txt"_s);
    {
        QFile f(uri);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QUrl::fromLocalFile(folder + u"/photo.png"_s).toEncoded() + "\r\n");
    }
    ASSERT_TRUE(offerCopiedFile(s, uri)) << "xclip never offered the copied file";

    const QPoint tile = panelTile(s, u"copied"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel offers no \"Annotate copied image\"";
    s.click(tile);
    const QString editor = s.waitForWindow(u"photo"_s, 15000);
    ASSERT_FALSE(editor.isEmpty()) << "the copied file opened no editor";

    const QRect window = s.geometry(editor);
    QRect picture;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        picture = whitePicture(s.screenshot(), window);
        return picture.width() > 300;
    }));
    s.drag(picture.topLeft() + QPoint(60, 250), picture.topLeft() + QPoint(300, 80));

    // The message shows for a moment; each Save that fails shows it again. Its pictures are
    // kept while it shows and read afterwards.
    const QString reason =
        root ? u"only file"_s : u"ermission"_s;  // "Read-only file system", "Permission denied"
    QString message;
    int black = -1;
    for (int tries = 0; tries < 3 && !(message.contains(u"save"_s) && message.contains(reason)); ++tries) {
        const QStringList before = s.appWindows();
        s.key(u"ctrl+s"_s);
        const std::vector<QImage> shots =
            s.glimpses([&](const QString& w) { return !before.contains(w); }, 15000);
        for (const QImage& shot : shots) {
            message = s.read(shot, shot.rect());
            if (message.contains(u"save"_s) && message.contains(reason)) break;
        }
        // Without a compositor nothing around the message's capsule is painted black, in any
        // picture of it, fading in or out.
        for (const QImage& shot : shots) {
            const int here =
                e2e::pixels::blackOutside(shot, shot.rect(), shot.rect().adjusted(14, 14, -14, -14));
            if (here > black) s.keep(shot, u"E2EAnnotate-couldnt-save"_s);
            black = std::max(black, here);
        }
    }
    EXPECT_TRUE(message.contains(u"save"_s) && message.contains(reason))
        << "no message says why the save failed; read: " << message.toStdString();
    EXPECT_EQ(black, 0) << "black pixels around the message";
    EXPECT_FALSE(QFileInfo::exists(folder + u"/photo (annotated).png"_s));
    EXPECT_FALSE(s.window(u"photo"_s).isEmpty()) << "the failed save closed the window";

    // The marks are still unsaved: closing asks about them.
    s.key(u"ctrl+w"_s);
    EXPECT_TRUE(s.waitForText(s.geometry(editor), u"Save your changes"_s, 60000))
        << "closing did not ask about the marks";
    s.key(u"Escape"_s);
    EXPECT_FALSE(s.window(u"photo"_s).isEmpty());
}

// The marks of every tool, drawn with the mouse and keys, show whole in the window, also those
// that reach the picture's lower edge, in light and in dark; the looks inspector and crop open.
// The screens are kept for a person to look at.
TEST(E2EAnnotate, MarksOfEveryToolShowWholeInLightAndDark) {
    PanelPlaces places;
    struct {
        QPoint background, watermark;
    } switches;  // from the window's top left
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::Session s({.appearance = appearance});
        ASSERT_TRUE(s.start());
        const QString path = s.homePath(u"Pictures/page.png"_s);
        ASSERT_TRUE(QDir().mkpath(s.homePath(u"Pictures"_s)));
        // A page: a blue title bar, lines of text and an orange box.
        QImage page(640, 400, QImage::Format_RGB32);
        page.fill(QColor(246, 246, 248));
        {
            QPainter p(&page);
            p.fillRect(0, 0, 640, 40, QColor(52, 120, 246));
            for (int r = 0; r < 14; ++r)
                p.fillRect(30, 64 + r * 22, 260 + (r * 53) % 260, 9, QColor(60, 60, 66));
            p.fillRect(420, 220, 180, 140, QColor(230, 120, 60));
        }
        ASSERT_TRUE(page.save(path));
        ASSERT_TRUE(s.startApp());
        const QString uri = s.homePath(u"uri.txt"_s);
        {
            QFile f(uri);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QUrl::fromLocalFile(path).toEncoded() + "\r\n");
        }
        ASSERT_TRUE(offerCopiedFile(s, uri)) << "xclip never offered the copied file";

        const QPoint tile = panelTile(s, u"copied"_s, &places);
        ASSERT_FALSE(tile.isNull()) << "the panel offers no \"Annotate copied image\"";
        s.keep(s.screenshot(), u"E2EAnnotate-panel-"_s + appearance);
        s.click(tile);
        const QString editor = s.waitForWindow(u"page"_s, 15000);
        ASSERT_FALSE(editor.isEmpty()) << "the copied file opened no editor";
        const QRect w = s.geometry(editor);

        // The picture is where its blue title bar is on the screen.
        QRect picture;
        ASSERT_TRUE(e2e::Session::waitUntil([&] {
            const QImage shot = s.screenshot();
            picture = QRect();
            for (int y = w.top() + 92; y < w.bottom(); ++y)
                for (int x = w.left(); x < w.right(); ++x)
                    if (shot.pixel(x, y) == qRgb(52, 120, 246)) picture |= QRect(x, y, 1, 1);
            return picture.width() == 640;
        })) << "the editor does not show the picture at its size";
        const auto at = [&](int x, int y) { return picture.topLeft() + QPoint(x, y); };

        // The line tool's hint stands on the style bar's middle line, beside the drag chip.
        s.key(u"l"_s);
        const QRect bars(w.left(), w.top(), w.width(), picture.top() - w.top());
        const QPoint hint = s.waitForWord(bars, u"angles"_s), drag = s.waitForWord(bars, u"Drag"_s);
        ASSERT_FALSE(hint.isNull() || drag.isNull()) << "the line tool's hint or the drag chip is not read";
        EXPECT_LE(std::abs(hint.y() - drag.y()), 3)
            << "the hint stands " << drag.y() - hint.y() << " px above the drag chip's middle";

        // Each dragged tool, chosen by its key; the spotlight last, as it dims what is below it.
        struct Drag {
            QString key;
            QPoint from, to;
        };
        const auto drawAll = [&](const std::vector<Drag>& drags) {
            for (const Drag& d : drags) {
                s.key(d.key);
                s.drag(at(d.from.x(), d.from.y()), at(d.to.x(), d.to.y()));
            }
        };
        drawAll({{u"a"_s, {60, 392}, {300, 250}},
                 {u"r"_s, {410, 210}, {610, 390}},
                 {u"l"_s, {330, 394}, {400, 394}},
                 {u"o"_s, {470, 52}, {620, 130}}});
        s.key(u"p"_s);
        s.movePointer(at(330, 170));
        s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
        for (int i = 1; i <= 8; ++i) s.movePointer(at(330 + i * 10, 170 + (i % 2 ? -14 : 14)));
        s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
        s.key(u"t"_s);
        s.click(at(420, 192));
        s.type(u"Look here"_s);
        s.key(u"Return"_s);
        s.key(u"n"_s);
        s.click(at(360, 60));
        s.click(at(410, 60));
        drawAll({{u"x"_s, {30, 60}, {240, 100}},
                 {u"b"_s, {30, 106}, {240, 130}},
                 {u"h"_s, {30, 250}, {330, 252}},
                 {u"s"_s, {20, 140}, {320, 230}}});
        s.key(u"v"_s);
        s.click(at(200, 180));

        // Red where the arrow's tail, the rectangle's lower edge and the line run along the
        // bottom of the picture (dimmed by the spotlight, so a dark red).
        const auto red = [](QRgb c) {
            return qRed(c) > 90 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c);
        };
        const auto redNear = [&](const QImage& shot, QPoint p) {
            return e2e::pixels::count(shot, QRect(p - QPoint(4, 4), QSize(9, 9)), red) > 4;
        };
        QImage shot;
        EXPECT_TRUE(e2e::Session::waitUntil([&] {
            shot = s.screenshot();
            return redNear(shot, at(64, 390)) && redNear(shot, at(510, 390)) && redNear(shot, at(380, 394)) &&
                   redNear(shot, at(545, 52));
        })) << "a mark near the picture's edges is cut off";
        EXPECT_TRUE(s.shows(shot, QRect(at(410, 175), QSize(130, 30)), u"Look here"_s))
            << "the text does not show";
        s.keep(shot, u"E2EAnnotate-editor-"_s + appearance);

        // The looks inspector, with a background and a watermark. Light text on dark reads
        // when turned dark on light; the switches are where they were in light.
        const bool dark = appearance == u"dark"_s;
        const auto shows = [&](const QString& text) {
            return e2e::Session::waitUntil(
                [&] {
                    QImage screen = s.screenshot();
                    if (dark) screen.invertPixels();
                    return s.shows(screen, w, text);
                },
                60000);
        };
        s.click(QPoint(w.right() - 190, w.top() + 24));
        EXPECT_TRUE(shows(u"Add a background"_s)) << "the looks inspector did not open";
        const auto toggle = [&](const QString& word, QPoint& known) {
            if (known.isNull()) {
                const QPoint at = s.findWord(w, word);
                if (at.isNull()) return false;
                known = QPoint(w.right() - 45, at.y()) - w.topLeft();
            }
            s.click(w.topLeft() + known);
            return true;
        };
        ASSERT_TRUE(toggle(u"background"_s, switches.background));
        EXPECT_TRUE(shows(u"Padding"_s)) << "the background's settings did not open";
        ASSERT_TRUE(toggle(u"watermark"_s, switches.watermark));
        EXPECT_TRUE(shows(u"Your name"_s)) << "no watermark";
        s.keep(s.screenshot(), u"E2EAnnotate-inspector-"_s + appearance);
        // Ctrl+S saves while the inspector's text field has the keys.
        s.key(u"ctrl+s"_s);
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] { return QFileInfo::exists(s.homePath(u"Pictures/page (annotated).png"_s)); }, 20000))
            << "Ctrl+S in the looks inspector saved nothing";

        // The watermark's text field has the keys now: a click on the page gives them back.
        s.click(QPoint(w.left() + 12, w.bottom() - 12));
        s.key(u"c"_s);
        EXPECT_TRUE(shows(u"Drag the frame"_s)) << "crop did not start";
        s.keep(s.screenshot(), u"E2EAnnotate-crop-"_s + appearance);
    }
}
