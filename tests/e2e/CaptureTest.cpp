#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace quillmar;
using namespace Qt::StringLiterals;

// The screenshot shortcut, then a drag over the screen: a PNG on the desktop folder with the
// pixels that were under the dragged area.
TEST(E2ECapture, AnAreaDraggedAfterTheShortcutIsSavedWithTheScreensPixels) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"white page"_s);
    ASSERT_FALSE(term.window.isEmpty());
    // Across the terminal's left edge: half dark desktop, half white terminal.
    const QRect frame = s.frameGeometry(term.window);
    const QRect area(frame.left() - 100, frame.top() + 60, 200, 100);
    const QImage expected = s.screenshot().copy(area);
    ASSERT_GT(e2e::pixels::count(expected, expected.rect(), [](QRgb c) { return qGray(c) > 200; }), 5000);

    ASSERT_TRUE(s.openCaptureSelector()) << "Ctrl+Alt+S showed nothing to select with";
    s.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));

    // The name is taken with an empty file first; the picture replaces it whole.
    const QDir desktop(s.homePath(u"Desktop"_s));
    QImage shot;
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QStringList saved = desktop.entryList({u"*.png"_s}, QDir::Files);
        if (!saved.isEmpty()) shot = QImage(desktop.filePath(saved.first()));
        return !shot.isNull();
    })) << "no screenshot in the desktop folder";
    if (shot.isNull()) return;
    shot = shot.convertToFormat(QImage::Format_RGB32);
    s.keep(shot, u"E2ECapture-area"_s);
    EXPECT_EQ(shot.size(), area.size());
    EXPECT_FALSE(e2e::pixels::differ(shot, expected, shot.rect(), 0.02)) << "the file holds other pixels";
}

// A window that names no process (Tk's) is one of the windows to pick: clicking it in window
// mode saves its picture, named after its window class.
TEST(E2ECapture, AWindowWithoutAProcessIsPickedAndNamedByItsClass) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.filenamePattern"_s, u"{app} shot"_s);
    s.settings().set(u"capture.includeShadow"_s, false);
    ASSERT_TRUE(s.startApp());
    const QString tk = s.openTkWindow(u"tk picture"_s);
    ASSERT_FALSE(tk.isEmpty());
    ASSERT_EQ(s.property(tk, u"_NET_WM_PID"_s).contains(u"="_s), false) << "Tk named its process";
    const QRect frame = s.geometry(tk);

    ASSERT_TRUE(s.openCaptureSelector()) << "Ctrl+Alt+S showed nothing to select with";
    s.key(u"2"_s);  // window mode
    s.movePointer(frame.center() + QPoint(0, 60));
    s.movePointer(frame.center() + QPoint(0, 80));
    const QDir desktop(s.homePath(u"Desktop"_s));
    QStringList saved;
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        s.click(frame.center() + QPoint(0, 80));
        return e2e::Session::waitUntil(
            [&] { return !(saved = desktop.entryList({u"*.png"_s}, QDir::Files)).isEmpty(); }, 2000);
    })) << "no window picture in the desktop folder";
    if (saved.isEmpty()) return;
    const QString wmClass = s.property(tk, u"WM_CLASS"_s).section(u'"', 3, 3);
    EXPECT_EQ(saved, QStringList{wmClass + u" shot.png"_s});
    const QImage shot(desktop.filePath(saved.first()));
    EXPECT_EQ(shot.size(), frame.size());
}

// The text copied from a terminal is its words: the cursor waiting on the line below them (a
// hollow box while the area is chosen, cut where the drag ends) is not read as a line of bars,
// in the terminal's own face and in larger outline faces.
TEST(E2ECapture, CopyingATerminalsTextLeavesItsCursorOut) {
    for (const QStringList& face :
         {QStringList{}, QStringList{u"-fa"_s, u"DejaVu Sans Mono"_s, u"-fs"_s, u"14"_s},
          QStringList{u"-fa"_s, u"DejaVu Sans Mono"_s, u"-fs"_s, u"22"_s}}) {
        SCOPED_TRACE(face.join(u' ').toStdString());
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        s.launch(u"xterm"_s,
                 QStringList{u"-T"_s, u"words"_s, u"-geometry"_s, u"40x6+200+200"_s} + face +
                     QStringList{u"-e"_s, u"sh"_s, u"-c"_s,
                                 u"echo HELLO QUILLMAR OCR TEST; echo alpha beta gamma delta; exec cat"_s});
        const QString window = s.waitForWindow(u"words"_s);
        ASSERT_FALSE(window.isEmpty()) << "the terminal did not open";
        const QRect frame = s.geometry(window);
        ASSERT_FALSE(s.waitForWord(frame, u"alpha"_s).isNull()) << "the terminal shows no text";

        const QStringList before = s.appWindows();
        ASSERT_TRUE(s.keyUntil(u"ctrl+alt+o"_s, [&] { return s.appWindows().size() > before.size(); }))
            << "Ctrl+Alt+O showed nothing to select with";
        // The two lines, and the cursor's row cut in the middle, as a hurried drag ends.
        s.drag(frame.topLeft() + QPoint(2, 2),
               QPoint(frame.right() - 2, frame.top() + frame.height() * 5 / 12));
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard().contains(u"alpha"_s); }, 30000))
            << "the clipboard holds: " << s.clipboard().toStdString();
        EXPECT_EQ(s.clipboard().trimmed().toStdString(), "HELLO QUILLMAR OCR TEST\nalpha beta gamma delta");
    }
}
