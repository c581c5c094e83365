#include "e2e/WaylandSession.h"

#include "e2e/NotificationRecorder.h"
#include "e2e/Session.h"
#include "e2e/SessionParts.h"

#include "Core/Preferences.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <functional>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The share of `area`'s pixels where `a` and `b` differ by more than `tolerance` in any channel.
double differingShare(const QImage& a, const QImage& b, const QRect& area, int tolerance = 8) {
    if (area.isEmpty() || !a.rect().contains(area) || !b.rect().contains(area)) return 1;
    qint64 off = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                ++off;
        }
    return double(off) / (qint64(area.width()) * area.height());
}

/// How far a movie's picture is from a screenshot of the same size: the share of pixels that
/// differ by more than the video's compression and colour conversion change them, both halved
/// in size so that the sharp edges of text, which compression blurs, count for little.
double movieDifference(const QImage& frame, const QImage& screen) {
    if (frame.size() != screen.size()) return 1;
    const QSize half = frame.size() / 2;
    const QImage a = frame.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = screen.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return differingShare(a, b, a.rect(), 40);
}

/// Settings for capture cases: nothing opens or sounds after a capture, the movie keeps 30
/// frames a second and records no sound (this desktop runs no sound server).
void seedCapture(WaylandSession& s) {
    s.preferences().panelTab.set(u"tools"_s);
    s.settings().set(u"capture.showThumbnail"_s, false);
    s.settings().set(u"capture.playSound"_s, false);
    s.settings().set(u"capture.record.countdown"_s, false);
    s.settings().set(u"capture.record.openEditor"_s, false);
    s.settings().set(u"capture.record.fps"_s, qint64(30));
    s.settings().set(u"capture.record.systemAudio"_s, false);
}

/// Opens the panel and clicks its Record the screen, as a person does, on a desktop where the
/// start fails; where the notice that the recording couldn't start shows its title, low in the
/// middle of the screen as our notices do (null when none came).
QPoint clickRecordUntilItCannot(WaylandSession& s) {
    const QSize screen = s.screenshot().size();
    const WaylandWindow panel = s.openPanel();
    const QPoint tile = panel.title.isEmpty() ? QPoint() : s.waitForWord(panel.rect, u"Record"_s);
    if (tile.isNull()) {
        ADD_FAILURE() << "the panel shows no Record the screen";
        return {};
    }
    s.click(tile);
    return s.waitForWord(QRect(0, screen.height() / 2, screen.width(), screen.height() / 2), u"Couldn"_s,
                         30000);
}

/// A terminal with a line of text and a coloured block: something on the screen worth comparing.
WaylandWindow subjectTerminal(WaylandSession& s) {
    s.launch(u"foot"_s, {u"--title"_s, u"capture subject"_s, u"sh"_s, u"-c"_s,
                         u"printf 'portal capture subject\\n\\033[42m          \\033[0m\\n'; sleep 600"_s});
    const WaylandWindow subject = s.waitForWindow(u"capture subject"_s, 15000);
    if (subject.id == 0 || s.waitForWord(subject.rect, u"subject"_s).isNull()) return {};
    return s.waitForWindow(u"capture subject"_s);
}

/// Starts the desktop and the application with the capture settings (and `settings`' changes
/// to them), and opens the subject terminal (`subject`).
::testing::AssertionResult startWithSubject(WaylandSession& s, WaylandWindow* subject,
                                            const std::function<void()>& settings = {}) {
    if (!s.start()) return ::testing::AssertionFailure() << "the desktop did not start";
    seedCapture(s);
    if (settings) settings();
    if (!s.startApp()) return ::testing::AssertionFailure() << "the application did not start";
    *subject = subjectTerminal(s);
    if (subject->id == 0) return ::testing::AssertionFailure() << "the terminal did not open with its text";
    return ::testing::AssertionSuccess();
}

/// The selector over the desktop's still: a window of ours that covers the whole output.
WaylandWindow waitForSelector(WaylandSession& s, QSize screen, std::vector<QImage>* seen = nullptr) {
    WaylandWindow selector;
    s.waitUntil(
        [&] {
            if (seen) {
                seen->push_back(s.screenshot());
                if (seen->size() > 40) seen->erase(seen->begin());
            }
            for (const WaylandWindow& w : s.appWindows())
                if (w.rect.size() == screen) selector = w;
            return selector.id != 0;
        },
        60000);
    return selector;
}

/// Clicks the panel's Record the screen tile and, in the selector over the desktop's still,
/// chooses what to record as a person would: a drag over `area` and Return, or Return alone for
/// the whole screen. The panel that was open goes to `panel`.
::testing::AssertionResult chooseRecording(WaylandSession& s, const std::optional<QRect>& area,
                                           WaylandWindow* panel) {
    const QSize screen = s.screenshot().size();
    *panel = s.openPanel();
    if (panel->title.isEmpty()) return ::testing::AssertionFailure() << "the panel did not open";
    const QPoint tile = s.waitForWord(panel->rect, u"Record"_s);
    if (tile.isNull()) return ::testing::AssertionFailure() << "the panel shows no Record the screen";
    s.click(tile);
    const WaylandWindow selector = waitForSelector(s, screen);
    if (selector.id == 0)
        return ::testing::AssertionFailure() << "no selector covered the screen:\n"
                                             << s.read(s.screenshot()).toStdString();
    if (area) s.drag(area->topLeft(), area->bottomRight() + QPoint(1, 1));
    // Return records the area once it is drawn, the whole screen before.
    s.keys({u"-k"_s, u"Return"_s});
    if (!s.waitUntil(
            [&] {
                const auto windows = s.appWindows();
                return std::none_of(windows.begin(), windows.end(),
                                    [&](const WaylandWindow& w) { return w.id == selector.id; });
            },
            20000))
        return ::testing::AssertionFailure() << "the selector stayed after Return";
    return ::testing::AssertionSuccess();
}

/// The recording's stop button, the red disc of its controls, once they show: the middle of
/// the largest patch of red on the screen (the island's red clock beside them is smaller); null
/// when none showed. `disc` gets the patch's bounds.
QPoint waitForStopButton(WaylandSession& s, QRect* disc = nullptr) {
    QPoint found;
    s.waitUntil(
        [&] {
            const QImage now = s.screenshot();
            const auto red = [&](int x, int y) {
                const QRgb c = now.pixel(x, y);
                return qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100;
            };
            std::vector<bool> seen(size_t(now.width()) * size_t(now.height()));
            int largest = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) {
                    if (seen[size_t(y) * now.width() + x] || !red(x, y)) continue;
                    // One patch: the red pixels joined to this one.
                    std::vector<QPoint> todo{{x, y}};
                    seen[size_t(y) * now.width() + x] = true;
                    QPoint sum;
                    QRect bounds;
                    int count = 0;
                    while (!todo.empty()) {
                        const QPoint p = todo.back();
                        todo.pop_back();
                        sum += p;
                        bounds |= QRect(p, QSize(1, 1));
                        ++count;
                        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                            const QPoint q = p + d;
                            if (!now.rect().contains(q) || seen[size_t(q.y()) * now.width() + q.x()] ||
                                !red(q.x(), q.y()))
                                continue;
                            seen[size_t(q.y()) * now.width() + q.x()] = true;
                            todo.push_back(q);
                        }
                    }
                    if (count > largest) {
                        largest = count;
                        found = sum / count;
                        if (disc) *disc = bounds;
                    }
                }
            return largest > 20;
        },
        30000);
    return found;
}

/// Whether process `pid` has PipeWire, or our library that reads screen casts through it, mapped.
bool mapsScreenCastLibraries(qint64 pid) {
    for (const QString& name : mappedLibraries(pid))
        if (name.startsWith(u"libpipewire-"_s) || name == u"quillmar-screencast.so"_s) return true;
    return false;
}

/// The first picture in `folder` of this kind, null while there is none.
QImage firstPicture(const QString& folder) {
    const QStringList files = QDir(folder).entryList({u"*.png"_s}, QDir::Files);
    return files.isEmpty() ? QImage() : QImage(QDir(folder).filePath(files.first()));
}

// Take a screenshot, from the panel, on a wlroots desktop: the desktop's portal takes the whole
// screen, the selector opens over that picture, and its screen mode saves the picture where
// captures go, pixel for pixel what the compositor showed.
TEST(E2EWayland, AScreenshotThroughThePortalSavesTheWholeScreen) {
    WaylandSession s;
    WaylandWindow subject;
    ASSERT_TRUE(startWithSubject(s, &subject));
    const QSize screen = s.screenshot().size();

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"screenshot"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Take a screenshot";
    s.click(tile);

    // The screen while the portal takes its picture: what the compositor shows from the click on.
    std::vector<QImage> seen;
    const WaylandWindow selector = waitForSelector(s, screen, &seen);
    ASSERT_NE(selector.id, 0) << "no selector covered the screen:\n" << s.read(s.screenshot()).toStdString();
    // The third mode is the whole screen; Return takes it.
    s.type(u"3"_s);
    s.keys({u"-k"_s, u"Return"_s});
    QImage shot;
    ASSERT_TRUE(s.waitUntil([&] { return !(shot = firstPicture(s.homePath(u"Desktop"_s))).isNull(); }, 30000))
        << "no screenshot in the desktop folder:\n"
        << s.read(s.screenshot()).toStdString();
    shot = shot.convertToFormat(QImage::Format_RGB32);
    s.keep(shot, u"E2EWayland-portal-screenshot"_s);
    ASSERT_EQ(shot.size(), screen) << "the picture is not the whole screen";
    double best = 1;
    for (const QImage& before : seen) best = std::min(best, differingShare(shot, before, shot.rect()));
    EXPECT_LT(best, 0.01) << "the saved picture is not what the screen showed (" << best * 100
                          << " % of its pixels differ from the closest of grim's shots)";
    // Not a blank screen that matches anything: the terminal's text is in it.
    EXPECT_GT(pixels::count(shot, subject.rect & shot.rect(), [](QRgb c) { return qGray(c) > 150; }), 50);
    EXPECT_TRUE(s.appRunning());
}

// An area capture on a wlroots desktop: the portal's still of the screen, our selector over it,
// a drag over part of the terminal, and the PNG saved holds exactly that part of what the
// compositor showed. Window mode says why it picks no window here.
TEST(E2EWayland, AnAreaCaptureThroughThePortalSavesThatPartOfTheScreen) {
    WaylandSession s;
    WaylandWindow subject;
    ASSERT_TRUE(startWithSubject(s, &subject));
    const QSize screen = s.screenshot().size();

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"screenshot"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Take a screenshot";
    s.click(tile);
    std::vector<QImage> seen;
    const WaylandWindow selector = waitForSelector(s, screen, &seen);
    ASSERT_NE(selector.id, 0) << "no selector covered the screen:\n" << s.read(s.screenshot()).toStdString();

    // Window mode (the second) says this desktop cannot give one window; the area mode is the first.
    s.type(u"2"_s);
    const QRect middle(0, screen.height() / 3, screen.width(), screen.height() / 3);
    QString said;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            said = s.read(s.screenshot().copy(middle));
            return said.contains(u"single window"_s);
        },
        20000))
        << "window mode does not say why no window can be picked: " << said.toStdString();
    // And the hint under the bar (at the bottom of the screen) agrees: it asks for no click on a
    // window.
    const QRect bottom(0, screen.height() * 3 / 4, screen.width(), screen.height() / 4);
    QString hint;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            hint = s.read(s.screenshot().copy(bottom)).simplified();
            return hint.contains(u"Area or Screen"_s);
        },
        20000))
        << hint.toStdString();
    EXPECT_FALSE(hint.contains(u"Click a window"_s)) << hint.toStdString();
    s.type(u"1"_s);

    // The drag: across the terminal's text and its coloured block, from its top-left corner.
    const QPoint from = subject.rect.topLeft() + QPoint(4, 2);
    const QPoint to = from + QPoint(300, 60);
    s.drag(from, to);
    QImage shot;
    ASSERT_TRUE(s.waitUntil([&] { return !(shot = firstPicture(s.homePath(u"Desktop"_s))).isNull(); }, 30000))
        << "no capture in the desktop folder:\n"
        << s.read(s.screenshot()).toStdString();
    shot = shot.convertToFormat(QImage::Format_RGB32);
    s.keep(shot, u"E2EWayland-portal-area"_s);
    EXPECT_LE(std::abs(shot.width() - 300), 1) << shot.width();
    EXPECT_LE(std::abs(shot.height() - 60), 1) << shot.height();
    const QRect area(from, shot.size());
    double best = 1;
    for (const QImage& before : seen) {
        if (!before.rect().contains(area)) continue;
        best = std::min(best, differingShare(shot, before.copy(area), shot.rect()));
    }
    EXPECT_LT(best, 0.01) << "the saved area is not that part of the screen (" << best * 100
                          << " % of its pixels differ from grim's)";
    // The terminal's text and block are in it, not a plain colour that matches anything.
    EXPECT_GT(pixels::count(shot, shot.rect(), [](QRgb c) { return qGray(c) > 150; }), 30);
    EXPECT_GT(pixels::count(shot, shot.rect(),
                            [](QRgb c) { return qGreen(c) > qRed(c) + 15 && qGreen(c) > qBlue(c) + 15; }),
              100);
    EXPECT_TRUE(s.appRunning());
}

// After a screenshot on a wlroots desktop the capture's thumbnail shows in its corner over the
// windows, as a layer surface: the compositor tiles no window for it, the terminal keeps its
// size and the keyboard, and the thumbnail goes again after its time.
TEST(E2EWayland, TheThumbnailShowsInItsCornerWithoutRetilingTheWindows) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    seedCapture(s);
    s.settings().set(u"capture.showThumbnail"_s, true);
    s.settings().set(u"capture.thumbnailSeconds"_s, 6.0);
    ASSERT_TRUE(s.startApp());
    const WaylandWindow subject = subjectTerminal(s);
    ASSERT_NE(subject.id, 0) << "the terminal did not open with its text";
    // The pointer where the selector's click will leave it, so that only the thumbnail differs.
    const QPoint click(subject.rect.width() / 3, subject.rect.center().y());
    s.movePointer(click);
    QImage before;
    s.waitUntil([&] { return !(before = s.screenshot()).isNull(); });
    const QRect corner(before.width() / 2, before.height() / 2, before.width() / 2, before.height() / 2);

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"screenshot"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Take a screenshot";
    s.click(tile);
    const WaylandWindow selector = waitForSelector(s, before.size());
    ASSERT_NE(selector.id, 0) << "no selector covered the screen";
    s.type(u"3"_s);  // screen mode: a click takes the whole screen
    ASSERT_TRUE(s.waitUntil([&] { return !s.read(s.screenshot()).contains(u"Drag to select"_s); }, 10000))
        << "the selector stays in area mode";
    s.click(click);
    ASSERT_TRUE(s.waitUntil(
        [&] {
            const auto windows = s.appWindows();
            return std::none_of(windows.begin(), windows.end(),
                                [&](const WaylandWindow& w) { return w.id == selector.id; });
        },
        20000))
        << "the selector stayed after the click";

    // Shown once it has slid in: the corner differs, and no longer moves.
    QImage shown, last;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            last = std::exchange(shown, s.screenshot());
            return differingShare(shown, before, corner) > 0.003 && !last.isNull() &&
                   differingShare(shown, last, corner) < 0.0005;
        },
        30000))
        << "no thumbnail showed in the bottom right corner";
    s.keep(shown, u"E2EWayland-thumbnail"_s);
    // Where it stands: every changed pixel in the corner's quarter, near the screen's right edge.
    QRect changed;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y), q = before.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 30)
                changed |= QRect(x, y, 1, 1);
        }
    EXPECT_TRUE(corner.contains(changed)) << "changed pixels at " << changed.x() << "," << changed.y() << " "
                                          << changed.width() << "x" << changed.height();
    EXPECT_GT(changed.right(), shown.width() - 80);
    // No window for it: the terminal is as it was, with the keyboard.
    for (const WaylandWindow& w : s.windows()) {
        EXPECT_NE(w.title, u"Capture thumbnail"_s) << "the thumbnail is a window the compositor tiles";
        if (w.id == subject.id) {
            EXPECT_EQ(w.rect, subject.rect) << "the terminal was retiled";
            EXPECT_TRUE(w.focused) << "the terminal lost the keyboard";
        }
    }
    EXPECT_TRUE(s.waitUntil([&] { return differingShare(s.screenshot(), before, corner) < 0.0005; }, 30000))
        << "the thumbnail did not go after its time";
    EXPECT_TRUE(s.appRunning());
}

// Copy text from screen, from the panel, on a wlroots desktop: the portal's still of the screen,
// our selector over it in its text mode, a drag over the terminal's line, and the clipboard
// holds the words read there.
TEST(E2EWayland, CopyTextFromScreenReadsTheDesktopsStill) {
    WaylandSession s;
    WaylandWindow subject;
    ASSERT_TRUE(startWithSubject(s, &subject));
    const QPoint line = s.waitForWord(subject.rect, u"subject"_s);
    ASSERT_FALSE(line.isNull());
    const QSize screen = s.screenshot().size();

    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    const QPoint tile = s.waitForWord(panel.rect, u"Copy"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Copy text from screen";
    s.click(tile);
    const WaylandWindow selector = waitForSelector(s, screen);
    ASSERT_NE(selector.id, 0) << "no selector covered the screen:\n" << s.read(s.screenshot()).toStdString();
    // Across the terminal's first line, from its left edge to past its last word.
    s.drag(QPoint(subject.rect.left() + 2, line.y() - 10), QPoint(line.x() + 160, line.y() + 10));
    QString copied;
    const bool read = s.waitUntil(
        [&] {
            copied = s.run(u"wl-paste"_s, {u"--no-newline"_s});
            return copied.contains(u"capture subject"_s);
        },
        30000);
    if (!read) s.keep(s.screenshot(), u"E2EWayland-copy-text-not-copied"_s);
    EXPECT_TRUE(read) << "the clipboard holds \"" << copied.toStdString() << "\"; the screen shows:\n"
                      << s.read(s.screenshot()).toStdString();
    EXPECT_TRUE(s.appRunning());
}

/// What ffprobe counts of a movie's video frames, decoding each.
long long countedFrames(WaylandSession& s, const QString& movie) {
    QProcess p;
    p.start(u"ffprobe"_s,
            {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-count_frames"_s, u"-show_entries"_s,
             u"stream=nb_read_frames"_s, u"-of"_s, u"default=nw=1:nk=1"_s, movie});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLongLong();
}

/// The movie's picture at `seconds`, decoded into `png`.
QImage frameAt(const QString& movie, double seconds, const QString& png) {
    QProcess p;
    p.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-ss"_s, QString::number(seconds), u"-i"_s,
                          movie, u"-frames:v"_s, u"1"_s, u"-y"_s, png});
    p.waitForFinished(60000);
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// With the countdown on (as it is unless turned off), its 3, 2, 1 floats whole over the windows
// for its seconds: no window is retiled for it (before, sway tiled it beside the terminal).
TEST(E2EWayland, TheRecordingsCountdownFloatsOverTheWindows) {
    WaylandSession s;
    WaylandWindow subject;
    ASSERT_TRUE(
        startWithSubject(s, &subject, [&] { s.settings().set(u"capture.record.countdown"_s, true); }));
    WaylandWindow panel;
    ASSERT_TRUE(chooseRecording(s, std::nullopt, &panel));
    WaylandWindow countdown;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            for (const WaylandWindow& w : s.appWindows())
                if (w.id != panel.id && w.rect.width() < 400 && w.rect.height() < 400) countdown = w;
            return countdown.id != 0;
        },
        15000))
        << "no countdown of its own size showed:\n"
        << s.read(s.screenshot()).toStdString();
    s.keep(s.screenshot(), u"E2EWayland-countdown"_s);
    EXPECT_EQ(countdown.rect.size(), QSize(220, 220));
    for (const WaylandWindow& w : s.windows())
        if (w.id == subject.id)
            EXPECT_EQ(w.rect, subject.rect) << "the terminal was retiled for the countdown";
    const QPoint stop = waitForStopButton(s);
    ASSERT_FALSE(stop.isNull()) << "no recording controls showed after the countdown";
    s.click(stop);
    EXPECT_TRUE(
        s.waitUntil([&] { return !QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s}).isEmpty(); }, 60000))
        << "no movie in the desktop folder";
    EXPECT_TRUE(s.appRunning());
}

// Record the screen from the panel on a wlroots desktop, the whole of it (Return in the selector
// over the desktop's still) and an area dragged over a terminal: the portal casts the output
// through PipeWire, and five seconds of it make a movie with a frame for every thirtieth of a
// second whose pictures are what the compositor showed meanwhile there.
TEST(E2EWayland, ARecordingThroughThePortalKeepsTheScreensFramesAndPixels) {
    for (const bool wholeScreen : {true, false}) {
        SCOPED_TRACE(wholeScreen ? "the whole screen" : "an area");
        WaylandSession s;
        WaylandWindow subject;
        ASSERT_TRUE(startWithSubject(s, &subject));
        const QSize screen = s.screenshot().size();
        // Across the terminal's text and its coloured block, from near its top-left corner.
        const QRect area = wholeScreen ? QRect(QPoint(0, 0), screen)
                                       : QRect(subject.rect.topLeft() + QPoint(4, 2), QSize(320, 120));
        // PipeWire comes with the first recording, not with the start.
        ASSERT_FALSE(mappedLibraries(s.appPid()).isEmpty()) << "the process's maps could not be read";
        EXPECT_FALSE(mapsScreenCastLibraries(s.appPid())) << "PipeWire is mapped before any recording";

        WaylandWindow panel;
        ASSERT_TRUE(chooseRecording(s, wholeScreen ? std::nullopt : std::optional<QRect>(area), &panel));
        QRect disc;
        const QPoint stop = waitForStopButton(s, &disc);
        ASSERT_FALSE(stop.isNull()) << "no recording controls showed:\n" << s.appLog().toStdString();
        // Whole, below the island that rests at the top: not cut off under it.
        EXPECT_GE(disc.height(), disc.width() - 2) << "the stop button shows cut off, at " << disc.y();
        // The controls stand over the windows: none is tiled anew, the terminal keeps its place.
        for (const WaylandWindow& w : s.windows())
            if (w.id == subject.id) EXPECT_EQ(w.rect, subject.rect) << "the terminal was retiled";
        // The screen as grim reads it while the recording runs, for six seconds.
        std::vector<QImage> seen;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 6000) {
            seen.push_back(s.screenshot());
            s.waitUntil([&] { return running.elapsed() >= qint64(seen.size()) * 500; }, 1000);
        }
        const QImage beforeStop = s.screenshot();
        s.click(stop);
        const QDir desktop(s.homePath(u"Desktop"_s));
        QString movie;
        const bool saved = s.waitUntil(
            [&] {
                const QStringList files = desktop.entryList({u"*.mov"_s}, QDir::Files);
                if (!files.isEmpty()) movie = desktop.filePath(files.first());
                return !movie.isEmpty() && countedFrames(s, movie) > 0;
            },
            60000);
        if (!saved) {
            s.keep(beforeStop, u"E2EWayland-recording-before-stop"_s);
            s.keep(s.screenshot(), u"E2EWayland-recording-after-stop"_s);
        }
        ASSERT_TRUE(saved) << "no movie in the desktop folder:\n" << s.appLog().toStdString();
        const long long frames = countedFrames(s, movie);
        EXPECT_GE(frames, 140) << "five seconds and more at 30 frames a second";
        EXPECT_TRUE(mapsScreenCastLibraries(s.appPid())) << "the recording went without PipeWire";
        // Pictures from its first seconds, while grim watched, are what the screen showed there.
        for (double at : {1.5, 3.0, 4.5}) {
            const QImage frame = frameAt(movie, at, s.homePath(u"frame.png"_s));
            ASSERT_EQ(frame.size(), area.size())
                << "the movie is not the " << (wholeScreen ? "output" : "area");
            double best = 1;
            for (const QImage& shown : seen) best = std::min(best, movieDifference(frame, shown.copy(area)));
            if (at == 3.0)
                s.keep(frame, wholeScreen ? u"E2EWayland-portal-recording-frame"_s
                                          : u"E2EWayland-portal-area-recording-frame"_s);
            EXPECT_LT(best, 0.02) << "at " << at << " s the movie is not what the screen showed ("
                                  << best * 100
                                  << " % of its pixels differ from the closest of grim's shots)";
            const QRect text = subject.rect.translated(-area.topLeft()) & frame.rect();
            EXPECT_GT(pixels::count(frame, text, [](QRgb c) { return qGray(c) > 150; }), 50)
                << "at " << at << " s the terminal's text is not in the movie";
        }
        EXPECT_TRUE(s.appRunning());
    }
}

// Record the screen where it cannot be: the person does not allow it in the desktop's dialog,
// or the application was installed without its screen-cast library. The start ends with the
// reason, the controls go, the panel offers recording again, and no movie is made.
TEST(E2EWayland, ARecordingThatCannotBeMadeSaysWhyAndRecordsNothing) {
    enum class Why { refusedInTheDialog, castFails, libraryMissing };
    struct Case {
        const char* what;
        Why why;
        QString notice;
    };
    const std::vector<Case> cases{
        {"the person does not allow it", Why::refusedInTheDialog, u"not allowed"_s},
        // Not a refusal: nobody was asked.
        {"the desktop's cast fails", Why::castFails, u"screen-cast service failed"_s},
        {"the screen-cast library is missing", Why::libraryMissing, u"screen-cast library"_s},
    };
    const QByteArray givenBinary = qgetenv("QUILLMAR_E2E_APP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaylandSession s;
        ASSERT_TRUE(s.start());
        seedCapture(s);
        ASSERT_TRUE(s.recordNotifications());
        if (c.why != Why::libraryMissing) ASSERT_TRUE(s.refuseScreenCasts(c.why == Why::castFails));
        const auto restoreBinary = qScopeGuard([&] {
            if (givenBinary.isNull())
                qunsetenv("QUILLMAR_E2E_APP");
            else
                qputenv("QUILLMAR_E2E_APP", givenBinary);
        });
        if (c.why == Why::libraryMissing) {
            // A copy of the application with every library of ours beside it but that one.
            const QFileInfo built(applicationBinary());
            const QString bin = s.homePath(u"bin"_s);
            ASSERT_TRUE(QDir().mkpath(bin));
            const QString copy = bin + u"/quillmar"_s;
            ASSERT_TRUE(QFile::copy(built.filePath(), copy));
            ASSERT_TRUE(QFile::setPermissions(
                copy, QFile::permissions(copy) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
            for (const QString& library : QDir(built.path()).entryList({u"quillmar-*.so"_s}, QDir::Files))
                if (library != u"quillmar-screencast.so"_s)
                    ASSERT_TRUE(QFile::link(built.dir().filePath(library), bin + u'/' + library));
            qputenv("QUILLMAR_E2E_APP", QFile::encodeName(copy));
        }
        ASSERT_TRUE(s.startApp());

        WaylandWindow panel;
        ASSERT_TRUE(chooseRecording(s, std::nullopt, &panel));
        const Notification said =
            s.waitForNotification([&](const Notification& n) { return n.body.contains(c.notice); }, 30000);
        ASSERT_FALSE(said.body.isEmpty()) << "no notice says why nothing is recorded:\n"
                                          << s.appLog().toStdString();
        EXPECT_FALSE(said.summary.isEmpty());
        // Nothing of a recording is left: no controls, the panel offers to record again, no movie.
        EXPECT_TRUE(s.waitUntil(
            [&] {
                const auto windows = s.appWindows();
                return std::none_of(windows.begin(), windows.end(), [&](const WaylandWindow& w) {
                    return w.id != panel.id && w.title == panel.title;
                });
            },
            15000))
            << "the recording's controls stayed";
        const WaylandWindow again = s.openPanel();
        ASSERT_FALSE(again.title.isEmpty());
        EXPECT_FALSE(s.waitForWord(again.rect, u"Record"_s).isNull())
            << "the panel does not offer to record again";
        EXPECT_TRUE(s.findWord(again.rect, u"Stop"_s).isNull()) << "the panel offers to stop a recording";
        EXPECT_TRUE(QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s}, QDir::Files).isEmpty());
        EXPECT_TRUE(s.appRunning());
    }
}

// Record the screen on a desktop whose screen-cast service fails every start (a backend that
// cannot cast here), with no notification service to draw our notices and no stills to select
// over: each try, the first and the ones after it, puts the reason on the screen.
TEST(E2EWayland, EveryFailedStartOfARecordingShowsItsReason) {
    WaylandSession s;
    s.offerNoScreenshots();
    ASSERT_TRUE(s.start());
    seedCapture(s);
    // Started as by default, after the countdown, while which the cast is asked for and fails.
    s.settings().set(u"capture.record.countdown"_s, true);
    ASSERT_TRUE(s.refuseScreenCasts(true));
    ASSERT_TRUE(s.startApp());
    const QSize screen = s.screenshot().size();
    // Our notices show low in the middle of the screen.
    const QRect lower(0, screen.height() / 2, screen.width(), screen.height() / 2);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const QPoint title = clickRecordUntilItCannot(s);
        ASSERT_FALSE(title.isNull()) << "no notice on the screen says the recording couldn't start:\n"
                                     << s.read(s.screenshot()).toStdString();
        // Its small second line says why.
        const QRect notice(0, title.y() - 30, screen.width(), 60);
        EXPECT_FALSE(s.findWord(notice, u"screen-cast"_s, 3).isNull())
            << "the notice does not name the screen-cast service: "
            << s.read(s.screenshot().copy(notice)).toStdString();
        // The next try starts once this notice has gone, so that what shows then is its own.
        ASSERT_TRUE(s.waitUntil([&] { return s.findWord(lower, u"Couldn"_s).isNull(); }, 30000))
            << "the notice stayed";
    }
    EXPECT_TRUE(QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s}, QDir::Files).isEmpty());
    EXPECT_TRUE(s.appRunning());
}

// Record the screen on a desktop whose portal takes stills but casts nothing: the notice says
// why, and no selector opens over a still, whose drag would save a screenshot instead.
TEST(E2EWayland, RecordingWhereThePortalCastsNothingSaysWhyAndTakesNoStill) {
    WaylandSession s;
    s.offerNoScreenCasts();
    ASSERT_TRUE(s.start());
    seedCapture(s);
    ASSERT_TRUE(s.startApp());
    const QSize screen = s.screenshot().size();
    const QPoint title = clickRecordUntilItCannot(s);
    EXPECT_FALSE(title.isNull()) << "no notice says why nothing is recorded:\n"
                                 << s.read(s.screenshot()).toStdString();
    if (!title.isNull()) {
        const QRect notice(0, title.y() - 30, screen.width(), 60);
        EXPECT_FALSE(s.findWord(notice, u"ScreenCast"_s, 3).isNull())
            << "the notice does not say the desktop offers no screen cast: "
            << s.read(s.screenshot().copy(notice)).toStdString();
    }
    // What a person then does where the selector had opened: drag an area.
    s.drag(QPoint(100, 100), QPoint(400, 400));
    const auto shots = [&] { return QDir(s.homePath(u"Desktop"_s)).entryList({u"*.png"_s}, QDir::Files); };
    EXPECT_FALSE(s.waitUntil([&] { return !shots().isEmpty(); }, 5000))
        << "a screenshot was saved in place of a recording: " << shots().join(u", "_s).toStdString();
    for (const WaylandWindow& w : s.appWindows())
        EXPECT_NE(w.rect.size(), screen) << "a selector covers the screen: " << w.title.toStdString();
    EXPECT_TRUE(s.appRunning());
}

/// Opens the settings from the tray item's menu, as a person does, then the page found by
/// searching for `name`; what its column reads once it shows `ready` (empty when it did not open).
QString readSettingsPage(WaylandSession& s, const QString& name, const QString& ready) {
    if (s.openSettings().id == 0) return {};
    return s.readSettingsPage(name, name.section(u' ', -1), ready);
}

// Record the screen where the desktop's screen-cast service fails, then quit and start again: the
// recording page's card still says the portal could not record when last asked, rather than
// promising recording again until the next failure.
TEST(E2EWayland, AFailedScreenCastIsStillToldAfterARestart) {
    WaylandSession s;
    s.offerNoScreenshots();
    ASSERT_TRUE(s.start());
    seedCapture(s);
    ASSERT_TRUE(s.refuseScreenCasts(true));
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(clickRecordUntilItCannot(s).isNull()) << "no notice says the recording couldn't start";
    s.stopApp();

    ASSERT_TRUE(s.startApp());
    const QString page = readSettingsPage(s, u"Screen recording"_s, u"last asked"_s);
    s.keep(s.screenshot(), u"E2EWayland-recording-card-after-restart"_s);
    EXPECT_TRUE(page.contains(u"could not record the screen when Quillmar last asked"_s))
        << page.toStdString();
    EXPECT_FALSE(page.contains(u"captures or records"_s)) << page.toStdString();
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e
