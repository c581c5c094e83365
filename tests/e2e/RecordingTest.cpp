#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "e2e/ScreenGrab.h"
#include "e2e/Session.h"
#include "e2e/TaskBar.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string_view>
#include <tuple>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// What `ffprobe` says of a movie: the container, each stream's codec and size, the length.
struct Probe {
    QString format;
    QString videoCodec;
    QString videoTag;  ///< the container's tag of the video, such as avc1 or hvc1
    QString colour;    ///< the video's range, matrix, transfer and primaries, joined by "/"
    QSize size;
    int audioStreams = 0;
    double duration = 0;
    QString streamLengths;  ///< each stream's own length, for failure messages
};

/// How ffprobe names the screen's sRGB in a movie: video range, BT.709 matrix, the sRGB curve,
/// BT.709 primaries.
const QString kScreenColour = u"tv/bt709/iec61966-2-1/bt709"_s;

Probe probe(e2e::Session& s, const QString& file) {
    const QString json = s.run(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_format"_s, u"-show_streams"_s,
                                              u"-of"_s, u"json"_s, file});
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    Probe p;
    p.format = root.value(u"format"_s).toObject().value(u"format_name"_s).toString();
    p.duration = root.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
    for (const QJsonValue& v : root.value(u"streams"_s).toArray()) {
        const QJsonObject stream = v.toObject();
        p.streamLengths += stream.value(u"codec_type"_s).toString() + u" "_s +
                           stream.value(u"duration"_s).toString() + u" s; "_s;
        if (stream.value(u"codec_type"_s).toString() == u"video"_s) {
            p.videoCodec = stream.value(u"codec_name"_s).toString();
            p.videoTag = stream.value(u"codec_tag_string"_s).toString();
            QStringList colour;
            for (const QString key :
                 {u"color_range"_s, u"color_space"_s, u"color_transfer"_s, u"color_primaries"_s})
                colour << stream.value(key).toString();
            p.colour = colour.join(u'/');
            p.size = QSize(stream.value(u"width"_s).toInt(), stream.value(u"height"_s).toInt());
        } else if (stream.value(u"codec_type"_s).toString() == u"audio"_s) {
            ++p.audioStreams;
        }
    }
    return p;
}

/// The middle of the thumbnail bar's button whose help text reads `help`, found by sight:
/// the bar is what the pointer brings up along the foot of `image`, its buttons are the
/// icons on it, and each one pointed at shows its help text beside the pointer. A null
/// point when none says so.
QPoint barButton(e2e::Session& s, const QRect& image, const QString& help) {
    // The thumbnail as it rests without the pointer (once it has come in).
    QImage plain = s.screenshot();
    e2e::Session::waitUntil([&] {
        const QImage next = s.screenshot();
        const bool still = !e2e::pixels::differ(plain, next, image, 0.001);
        plain = next;
        return still;
    });
    const QPoint aside = image.center() - QPoint(0, image.height() / 4);
    s.movePointer(aside);
    const QRect foot(image.left(), image.center().y(), image.width(), image.height() / 2);
    QImage shown;
    if (!e2e::Session::waitUntil([&] {
            shown = s.screenshot();
            return e2e::pixels::differ(plain, shown, foot, 0.05);
        }))
        return {};
    // The bar: what came up plainly in the lower half of the image (the image's own edge
    // brightens a little too).
    QRect bar;
    for (int y = foot.top(); y <= foot.bottom(); ++y)
        for (int x = foot.left(); x <= foot.right(); ++x)
            if (std::abs(qGray(plain.pixel(x, y)) - qGray(shown.pixel(x, y))) > 60) bar |= QRect(x, y, 1, 1);
    // Its icons: columns holding pixels far from the capsule's own shade, inside its round ends.
    const QRect inner = bar.adjusted(bar.height() / 2, 4, -bar.height() / 2, -4);
    const int shade = qGray(shown.pixel(inner.left(), inner.top()));
    std::vector<std::pair<int, int>> icons;  // first and last column of each
    for (int x = inner.left(); x <= inner.right(); ++x) {
        bool ink = false;
        for (int y = inner.top(); y <= inner.bottom() && !ink; ++y)
            ink = std::abs(qGray(shown.pixel(x, y)) - shade) > 70;
        if (!ink) continue;
        if (!icons.empty() && x - icons.back().second <= 5)
            icons.back().second = x;
        else
            icons.emplace_back(x, x);
    }
    for (const auto& [first, last] : icons) {
        const QPoint middle((first + last) / 2, bar.center().y());
        // The help text shows below the pointer, or above it at the foot of the screen: a box
        // that stands out where the bar with the pointer aside showed none (the button pointed
        // at only lights up within the bar).
        const QRect near = QRect(middle - QPoint(40, 70), QSize(260, 140)).intersected(shown.rect());
        const auto helpShown = [&](const QImage& now) {
            int changed = 0;
            for (int y = near.top(); y <= near.bottom(); ++y)
                for (int x = near.left(); x <= near.right(); ++x)
                    if (!bar.contains(x, y) &&
                        std::abs(qGray(now.pixel(x, y)) - qGray(shown.pixel(x, y))) > 60)
                        ++changed;
            return changed >= 300;
        };
        // The pointer goes aside until no help text shows, so that the one read next is this
        // button's own and not the last one's lingering; a text shows for some seconds only, and
        // a reading on a busy machine takes seconds too: it is read as soon as it has come up.
        s.movePointer(aside);
        if (!e2e::Session::waitUntil([&] { return !helpShown(s.screenshot()); })) return {};
        s.movePointer(middle);
        QImage tip;
        QImage before;
        if (!e2e::Session::waitUntil([&] {
                tip = s.screenshot();
                const bool drawn =
                    helpShown(tip) && !before.isNull() && !e2e::pixels::differ(tip, before, near, 0);
                before = tip;
                return drawn;
            }))
            continue;
        if (s.shows(tip, near, help)) return middle;
    }
    return {};
}

/// Where the application's window `window` rests once it has come in: fully faded in, as a
/// compositing desktop shows it (the capture thumbnail slides in and fades in at once), and
/// in one place for a moment. Empty when it does not come to rest.
QRect restingGeometry(e2e::Session& s, const QString& window) {
    QRect last;
    QElapsedTimer since;
    const bool rested = e2e::Session::waitUntil(
        [&] {
            // Without the property a window shows opaque from the start.
            const QString opacity = s.property(window, u"_NET_WM_WINDOW_OPACITY"_s);
            const bool opaque =
                !opacity.contains(u'=') || opacity.section(u'=', 1).trimmed() == u"4294967295"_s;
            const QRect now = s.geometry(window);
            if (!opaque || now.isEmpty() || now != last) {
                last = opaque ? now : QRect();
                since.start();
                return false;
            }
            return since.elapsed() >= 250;
        },
        20000);
    return rested ? last : QRect();
}

/// The recordings in the desktop folder.
QStringList movies(e2e::Session& s) {
    return QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s}, QDir::Files, QDir::Name);
}

/// Whether a segment of a running recording exists in the private folder (the moment
/// the picture starts to be written, as near as the file system shows it).
bool segmentExists(e2e::Session& s) {
    return !QDir(s.homePath(u".cache/Quillmar/Recording"_s))
                .entryList({u"segment-*.mov"_s}, QDir::Files)
                .isEmpty();
}

/// A recording without the countdown, saved without opening the editor.
void seed(e2e::Session& s) {
    s.settings().set(u"capture.record.countdown"_s, false);
    s.settings().set(u"capture.record.openEditor"_s, false);
    s.settings().set(u"capture.showThumbnail"_s, false);
    s.settings().set(u"capture.playSound"_s, false);
    s.settings().set(u"capture.record.fps"_s, qint64(30));
}

/// An xterm that counts, fast enough to change every frame or two.
QString counter(e2e::Session& s) {
    s.launch(u"xterm"_s, {u"-T"_s, u"counter"_s, u"-geometry"_s, u"50x16+120+140"_s, u"-e"_s, u"sh"_s,
                          u"-c"_s, u"i=0; while :; do i=$((i+1)); echo $i; sleep 0.05; done"_s});
    return s.waitForWindow(u"counter"_s);
}

/// The recording's controls as a person sees them: the small pill at the top of the screen.
struct Pill {
    QString window;
    QRect frame;
};

/// What the pill tells a person: "Starting…" where the clock will stand until the picture
/// is recorded (as good as a pill not drawn yet), the clock beside a red dot while
/// recording, an orange dot while paused, and nothing once the recording is over.
enum class PillShows { nothing, starting, recording, paused };

PillShows pillShows(e2e::Session& s, const Pill& pill) {
    if (!s.appWindows().contains(pill.window)) return PillShows::nothing;
    const QImage screen = s.screenshot();
    const QRect capsule = pill.frame.adjusted(8, 8, -8, -8);
    const QRect dot(capsule.left() + 12, capsule.center().y() - 4, 9, 9);
    // The dot breathes while recording, down to a third of its strength: still far redder
    // than the capsule.
    if (e2e::pixels::count(screen, dot,
                           [](QRgb c) { return qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40; }) < 12)
        return PillShows::starting;
    if (e2e::pixels::count(screen, dot, [](QRgb c) {
            return qRed(c) > 200 && qGreen(c) > 110 && qGreen(c) < 200 && qBlue(c) < 100;
        }) >= 20)
        return PillShows::paused;
    // "Starting…" reaches past the clock's "0:00": ink there, against the capsule above it.
    const QRect clock(dot.right() + 9, capsule.top() + 10, 42, capsule.height() - 20);
    const QRect pastClock(clock.right() + 1, clock.top(), 12, clock.height());
    const int shade = qGray(screen.pixel(pastClock.left(), capsule.top() + 5));
    const auto ink = [shade](QRgb c) { return std::abs(qGray(c) - shade) > 60; };
    if (e2e::pixels::count(screen, pastClock, ink) > 4) return PillShows::starting;
    // A pill still fading in under a compositor shows its text too faint to read: not yet
    // the clock, whatever it will say.
    return e2e::pixels::count(screen, clock, ink) > 12 ? PillShows::recording : PillShows::starting;
}

/// Times in milliseconds on one clock of what a person did and saw: each action's time is
/// taken before it is sent (so it is no later than the application acts on it), and each
/// sight's time after it is seen (so it is no earlier than what it shows happened).
struct Watch {
    QElapsedTimer clock;
    Watch() { clock.start(); }
    qint64 now() const { return clock.elapsed(); }
    void waitUntil(qint64 ms) const {
        e2e::Session::waitUntil([&] { return clock.elapsed() >= ms; },
                                int(std::max<qint64>(0, ms - now())) + 1000);
    }
    /// The time the pill is first seen to show `what`; -1 when it did not within 20 s.
    qint64 sight(e2e::Session& s, const Pill& pill, PillShows what) const {
        return e2e::Session::waitUntil([&] { return pillShows(s, pill) == what; }, 20000) ? now() : -1;
    }
};

/// A recording started as a person starts one, and what they saw of its start.
struct Started {
    Pill pill;              ///< none when no recording started
    qint64 returnAt = 0;    ///< when Return was pressed
    qint64 startSeen = -1;  ///< when the pill first showed the recording
    std::string why;        ///< what was missing, when none started
};

Started pressReturnToRecord(e2e::Session& s, const Watch& watch, const std::function<void()>& pillCame = {});

/// Ctrl+Alt+R, a drag over `area` and Return: a recording of that area starts; without an
/// area, Return alone: a recording of the whole screen. `pillCame` runs as soon as the pill is seen.
Started startRecording(e2e::Session& s, const std::optional<QRect>& area, const Watch& watch,
                       const std::function<void()>& pillCame = {}) {
    Started started;
    if (!s.openRecordingSelector()) {
        started.why = "the recording key showed no selector";
        return started;
    }
    if (area) s.drag(area->topLeft(), area->bottomRight() + QPoint(1, 1));
    return pressReturnToRecord(s, watch, pillCame);
}

/// Return in the selector (open): the recording starts, and its pill shows it.
Started pressReturnToRecord(e2e::Session& s, const Watch& watch, const std::function<void()>& pillCame) {
    Started started;
    const QStringList selecting = s.appWindows();
    started.returnAt = watch.now();
    s.key(u"Return"_s);
    // The pill: the application's new small window at the top of the screen (at its foot when
    // the area takes in the top). Another new small window there (the island's own, with the
    // island on) is not it: the pill is the one that shows the recording.
    const int screenHeight = s.screenshot().height();
    std::vector<Pill> candidates;
    const auto look = [&] {
        candidates.clear();
        // The island, where it is on, hides over the selection and comes back.
        const QString island = s.window(u"Quillmar island"_s);
        for (const QString& w : s.appWindows()) {
            if (selecting.contains(w) || w == island) continue;
            const QRect g = s.geometry(w);
            if ((g.top() < 80 || g.bottom() > screenHeight - 80) && g.height() < 80 && g.width() < 300)
                candidates.push_back({w, g});
        }
        return !candidates.empty();
    };
    if (!e2e::Session::waitUntil(look, 15000)) {
        started.why = "no small window of ours came at the top or foot of the screen";
        s.keep(s.screenshot(), u"E2ERecording-no-pill"_s);
        return started;
    }
    if (pillCame) pillCame();
    Pill pill;
    const bool recording = e2e::Session::waitUntil(
        [&] {
            look();
            for (const Pill& c : candidates)
                if (pillShows(s, c) == PillShows::recording) {
                    pill = c;
                    return true;
                }
            return false;
        },
        20000);
    if (!recording) {
        started.why = "no new small window of ours showed a recording";
        return started;
    }
    started.startSeen = watch.now();
    started.pill = pill;
    return started;
}

/// Stops the recording `started` with its key as a person does, and gives the movie it left on
/// the desktop; fails the case when the controls stay or no movie comes.
void stopForTheMovie(e2e::Session& s, const Watch& watch, const Started& started, QString& movie) {
    s.key(u"ctrl+alt+r"_s);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::nothing), 0) << "the pill stayed after the stop key";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << "no movie on the desktop:\n"
        << s.appLog().toStdString();
    movie = s.homePath(u"Desktop/"_s + movies(s).first());
}

/// Records `area` (the whole screen when none) for `ms` after its controls first showed, and
/// gives the movie; fails the case when no recording starts or no movie comes.
void recordFor(e2e::Session& s, const std::optional<QRect>& area, int ms, QString& movie) {
    const Watch watch;
    const Started started = startRecording(s, area, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + ms);
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
}

/// The application started with `seed`, a counting terminal and a recording of 200 × 120
/// over it running.
Started recordCounter(e2e::Session& s, const Watch& watch) {
    seed(s);
    if (!s.startApp()) return {};
    const QString term = counter(s);
    if (term.isEmpty()) return {};
    const QRect frame = s.geometry(term);
    return startRecording(s, QRect(frame.left() + 10, frame.top() + 10, 200, 120), watch);
}

/// What ffmpeg and ffprobe make of a movie, read straight from the file.
QString mediaTool(const QString& tool, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, arguments);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAll());
}

/// The video frames in a movie, each one decoded and counted.
long long countedFrames(const QString& movie) {
    return mediaTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-count_frames"_s,
                                    u"-show_entries"_s, u"stream=nb_read_frames"_s, u"-of"_s,
                                    u"default=nw=1:nk=1"_s, movie})
        .trimmed()
        .toLongLong();
}

/// The level (`which`: "mean" or "max") of the movie's first sound track in dB (volumedetect);
/// -1000 without one.
double volume(const QString& movie, const QString& which = u"mean"_s) {
    const QString out =
        mediaTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"info"_s, u"-i"_s, movie, u"-map"_s, u"0:a:0"_s,
                                u"-af"_s, u"volumedetect"_s, u"-f"_s, u"null"_s, u"-"_s});
    const QString key = which + u"_volume: "_s;
    const qsizetype at = out.lastIndexOf(key);
    return at < 0 ? -1000 : out.mid(at + key.size()).section(u' ', 0, 0).toDouble();
}

/// The stretches of silence in the movie's first sound track, as ffmpeg hears them with the
/// track laid against the movie's start (sound that begins late is silence until it does),
/// one "from-to" a stretch in seconds; empty when a tone plays throughout.
QString silences(const QString& movie) {
    const QString out =
        mediaTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"info"_s, u"-i"_s, movie, u"-map"_s, u"0:a:0"_s,
                                u"-af"_s, u"aresample=async=1:first_pts=0,silencedetect=n=-40dB:d=0.05"_s,
                                u"-f"_s, u"null"_s, u"-"_s});
    QString found;
    static const QRegularExpression start(u"silence_start: (-?[0-9.]+)"_s), end(u"silence_end: ([0-9.]+)"_s);
    auto starts = start.globalMatch(out), ends = end.globalMatch(out);
    while (starts.hasNext()) {
        const QString from = starts.next().captured(1);
        found += from + u"-"_s + (ends.hasNext() ? ends.next().captured(1) : u"end"_s) + u" "_s;
    }
    return found;
}

/// The movie's picture at `seconds`, decoded into `png`.
QImage frameAt(const QString& movie, double seconds, const QString& png) {
    mediaTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-ss"_s, QString::number(seconds), u"-i"_s,
                            movie, u"-frames:v"_s, u"1"_s, u"-y"_s, png});
    return QImage(png);
}

}  // namespace

namespace {

/// The permission bits of `path`.
unsigned fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

/// What a person's editor gives a new file here: 0666 under the umask the application inherits.
unsigned documentMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~unsigned(mask);
}

}  // namespace

// A region recorded over the bare desktop shows the desktop's own colour, set the way a
// desktop without a wallpaper program sets it: before, the frame around the area blacked
// out all of it but the windows.
TEST(E2ERecording, AnAreaOverTheBareDesktopShowsItsBackground) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#2f7fbf"_s});
    seed(s);
    ASSERT_TRUE(s.startApp());
    const auto desktopColour = [](QRgb c) {
        return std::abs(qRed(c) - 0x2f) <= 16 && std::abs(qGreen(c) - 0x7f) <= 16 &&
               std::abs(qBlue(c) - 0xbf) <= 16;
    };
    const QRect area(600, 420, 240, 160);
    const int everyPixel = area.width() * area.height();
    // Nothing covers that part of the desktop: a person sees only the colour there.
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return e2e::pixels::count(s.screenshot(), area, desktopColour) == everyPixel; }));
    QString movie;
    ASSERT_NO_FATAL_FAILURE(recordFor(s, area, 2000, movie));
    for (const double at : {0.3, 1.0, 1.7}) {
        const QImage frame = frameAt(movie, at, s.homePath(u"frame.png"_s));
        ASSERT_EQ(frame.size(), area.size()) << at;
        // The movie's colours pass through the encoder's own: near, not exact.
        EXPECT_GE(e2e::pixels::count(frame, frame.rect(), desktopColour), everyPixel * 98 / 100)
            << "at " << at << " s the frame is not the desktop's colour, e.g. " << std::hex
            << frame.pixel(frame.rect().center());
    }
}

// A drag from one corner of a 1920 × 1080 screen to the other, as far as the pointer goes
// (its last pixel), records the whole screen: before, the movie was 1918 × 1078.
TEST(E2ERecording, ADragOverTheWholeScreenRecordsAllOfIt) {
    e2e::Session s(e2e::SessionOptions{.screenSize = u"1920x1080"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#2f7fbf"_s});
    seed(s);
    // The pointer stays where the drag ended, in a corner: it is left out of the movie.
    s.settings().set(u"capture.record.showCursor"_s, false);
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(s.waitForWindow(u"Quillmar menu bar"_s).isEmpty());
    // The screen once the bar is drawn along its top (its window comes before its picture).
    QImage plain;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        plain = s.screenshot();
        return plain.pixel(0, 0) != plain.pixel(0, plain.height() - 1);
    })) << "the bar does not show at the top";
    const Watch watch;
    // The drag ends on the pointer's last pixel, (1919, 1079).
    const Started started = startRecording(s, QRect(0, 0, 1919, 1079), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1500);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    EXPECT_EQ(probe(s, movie).size, QSize(1920, 1080));
    // The screen's own edges are in it: its corners show what the screen shows there (our bar
    // along the top, the desktop's colour at the foot).
    const QImage frame = frameAt(movie, 0.5, s.homePath(u"frame.png"_s));
    ASSERT_FALSE(frame.isNull());
    s.keep(frame, u"E2ERecording-whole-screen-frame"_s);
    for (const QPoint corner : {QPoint(0, 0), QPoint(frame.width() - 1, 0), QPoint(0, frame.height() - 1),
                                QPoint(frame.width() - 1, frame.height() - 1)}) {
        const QRgb c = frame.pixel(corner), seen = plain.pixel(corner);
        EXPECT_TRUE(std::abs(qRed(c) - qRed(seen)) <= 16 && std::abs(qGreen(c) - qGreen(seen)) <= 16 &&
                    std::abs(qBlue(c) - qBlue(seen)) <= 16)
            << corner.x() << "," << corner.y() << " is " << std::hex << c << " where the screen shows "
            << seen;
    }
}

// Return in the recording selector records the whole screen, as its hint says, also with the
// pointer resting on a window that the selector lights up for a click (before, Return recorded
// that window).
TEST(E2ERecording, ReturnOverAWindowRecordsTheWholeScreenAsTheHintSays) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#2f7fbf"_s});
    seed(s);
    ASSERT_TRUE(s.startApp());
    const QString term = counter(s);
    ASSERT_FALSE(term.isEmpty());
    const QRect frame = s.geometry(term);
    const QImage plain = s.screenshot();
    ASSERT_TRUE(s.openRecordingSelector());
    s.movePointer(frame.center());
    // The window under the pointer shows clear in the dimmed screen: it is the one a click takes.
    const QPoint inside(frame.right() - 30, frame.bottom() - 30),
        outside(frame.right() + 60, frame.bottom() + 60);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QImage now = s.screenshot();
        return qGray(now.pixel(outside)) < qGray(plain.pixel(outside)) - 20 &&
               std::abs(qGray(now.pixel(inside)) - qGray(plain.pixel(inside))) < 12;
    })) << "the window under the pointer was not lit";
    const Watch watch;
    const Started started = pressReturnToRecord(s, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1500);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    EXPECT_EQ(probe(s, movie).size, plain.size());
}

namespace {

/// A plain file where the Desktop folder was: no save can go there, nor fall back to it.
void blockTheDesktop(e2e::Session& s) {
    const QString desktop = s.homePath(u"Desktop"_s);
    ASSERT_TRUE(QDir(desktop).removeRecursively());
    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

/// Sets the save folder to one inside a plain file, which no one can make.
void setUnmakeableSaveFolder(e2e::Session& s) {
    const QString blocker = s.homePath(u"not-a-folder"_s);
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    s.settings().set(u"capture.saveFolder"_s, blocker + u"/Recordings"_s);
}

}  // namespace

// A save folder that can't be made sends the recording to the Desktop, and the message says
// so, as a screenshot's does (before, the recording went there without a word).
TEST(E2ERecording, ARecordingWhoseFolderCannotBeMadeGoesToTheDesktopAndSaysSo) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_NO_FATAL_FAILURE(setUnmakeableSaveFolder(s));
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, QRect(200, 200, 320, 200), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1000);
    const QStringList before = s.appWindows();
    s.key(u"ctrl+alt+r"_s);
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    s.keep(last, u"E2ERecording-folder-fallback-hud"_s);
    EXPECT_TRUE(said.contains(u"Saved to Desktop instead"_s)) << said.toStdString();
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << "no movie on the desktop:\n"
        << s.appLog().toStdString();
}

// The message that comes with a saved recording keeps clear of the editor that opens with it, as
// our other notices keep clear of our windows (before, it sat over the editor's trim strip).
TEST(E2ERecording, TheSavedRecordingsNoticeKeepsClearOfTheEditor) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.openEditor"_s, true);
    ASSERT_NO_FATAL_FAILURE(setUnmakeableSaveFolder(s));  // so that the save has a message
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, QRect(200, 200, 320, 200), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1000);
    s.key(u"ctrl+alt+r"_s);
    QString editor, notice;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            editor = s.window(u"Screen Recording"_s, e2e::Session::Title::startingWith);
            notice = s.window(u"Quillmar notice"_s);
            return !editor.isEmpty() && !notice.isEmpty();
        },
        20000))
        << "editor " << editor.toStdString() << ", notice " << notice.toStdString() << "\n"
        << s.appLog().toStdString();
    // Looked at for a while, from a moment after both came: the window manager places the
    // editor after it first shows, and the notice moves aside then.
    int overlapping = 0;
    watch.waitUntil(watch.now() + 250);
    for (int i = 0; i < 8 && !s.window(u"Quillmar notice"_s).isEmpty(); ++i) {
        const QRect shown = s.geometry(notice), under = s.geometry(editor);
        if (shown.intersects(under)) {
            ++overlapping;
            s.keep(s.screenshot(), u"E2ERecording-notice-over-editor"_s);
        }
        watch.waitUntil(watch.now() + 250);
    }
    EXPECT_EQ(overlapping, 0) << "the notice sat over the editor in " << overlapping << " looks";
}

// A whole-screen recording over a window that drew itself once and never again (no background
// of its own, deaf to exposure), under the recording's controls: the movie shows the window as
// drawn, and where the controls cover it never the controls (before, the recorder's copy of
// that window began as a copy of the screen, and under the controls it stayed one).
TEST(E2ERecording, OurControlsStayOutOfAWindowThatNeverRedraws) {
    e2e::Session s(e2e::SessionOptions{.screenSize = u"1920x1080"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.showCursor"_s, false);
    ASSERT_TRUE(s.startApp());
    const QRgb drawn = qRgb(0xc0, 0x30, 0x80);
    const e2e::StillWindow still(s.display(), QRect(0, 0, 1920, 1080), drawn);
    ASSERT_TRUE(still.shown());
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
               std::abs(qBlue(a) - qBlue(b)) <= 24;
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return near(s.screenshot().pixel(960, 540), drawn); }))
        << "the still window never showed";
    const Watch watch;
    const Started started = startRecording(s, QRect(0, 0, 1919, 1079), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    // What a person sees meanwhile: the controls over the window.
    const QImage screen = s.screenshot();
    watch.waitUntil(started.startSeen + 1500);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    const QImage frame = frameAt(movie, 0.5, s.homePath(u"frame.png"_s));
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    s.keep(frame, u"E2ERecording-still-window-frame"_s);
    // Read clear of the middle, where the pointer rested: there the window, which never
    // redraws, keeps what the selector drew over it (its crosshair), and so does the movie.
    EXPECT_TRUE(near(frame.pixel(480, 270), drawn)) << std::hex << frame.pixel(480, 270);
    // The light pixels of the controls' capsule (its clock, its buttons), as the screen showed
    // them, are not in the movie there. (Not around the capsule: there the screen shows what
    // the window kept of the selector's toolbar, and so does the movie.)
    const QRect capsule = started.pill.frame.adjusted(8, 8, -8, -8);
    int light = 0, shown = 0;
    for (int y = capsule.top(); y <= capsule.bottom(); ++y)
        for (int x = capsule.left(); x <= capsule.right(); ++x) {
            const QRgb c = screen.pixel(x, y);
            if (near(c, drawn) || qRed(c) + qGreen(c) + qBlue(c) < 200) continue;
            ++light;
            if (near(frame.pixel(x, y), c)) ++shown;
        }
    ASSERT_GT(light, 50) << "the controls showed no light pixels to look for";
    EXPECT_LE(shown, light / 10) << "the controls show in the movie: " << shown << " of " << light
                                 << " pixels";
}

/// Whether `c` is about as dark as our top bar and the island are (the desktop here is a
/// middling blue).
bool darkAsOurBar(QRgb c) { return qGray(c) < 60; }

// A recording of the whole screen, and one of an area that crosses the top of it, show our
// top bar from the first frame on, as a person sees it, where the desktop's own bar would be;
// the island stays out, as it does of our screenshots, with the recording's controls (before,
// the bar was left out too, and the desktop's background showed in its place).
TEST(E2ERecording, TheScreenIsRecordedWithOurTopBarButNotTheIsland) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#2f7fbf"_s});
    seed(s);
    s.settings().set(u"capture.record.showCursor"_s, false);
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp());
    const QString strip = s.waitForWindow(u"Quillmar menu bar"_s);
    ASSERT_FALSE(strip.isEmpty());
    ASSERT_FALSE(s.waitForWindow(u"Quillmar island"_s).isEmpty());
    const QRect bar = s.geometry(strip);
    // The top of the screen as a person sees it: the bar along it in dark grey and the island
    // over its middle in black, both dark beside the blue desktop.
    const auto black = [](QRgb c) { return qGray(c) < 12; };
    QImage screen;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        screen = s.screenshot();
        return e2e::pixels::count(screen, bar, darkAsOurBar) > bar.width() * bar.height() * 97 / 100 &&
               e2e::pixels::count(screen, bar, black) > 1500;
    })) << "the bar and the island on it do not show";
    s.keep(screen, u"E2ERecording-top-bar-screen"_s);
    // The whole screen, then an area from the top edge taking in the island and some of the bar.
    for (const std::optional<QRect> area :
         {std::optional<QRect>(), std::optional<QRect>(QRect(500, 0, 640, 200))}) {
        const QRect shown = area.value_or(screen.rect());
        const QRect part = bar & shown;
        const int island = e2e::pixels::count(screen, part, black);
        QString movie;
        ASSERT_NO_FATAL_FAILURE(recordFor(s, area, 2000, movie));
        const Probe p = probe(s, movie);
        ASSERT_EQ(p.size, shown.size());
        for (const double at : {0.0, p.duration / 2}) {
            const QImage frame = frameAt(movie, at, s.homePath(u"frame.png"_s));
            ASSERT_EQ(frame.size(), shown.size()) << at;
            s.keep(frame, u"E2ERecording-top-bar-frame"_s);
            // Where the screen shows the bar, so does the movie; where it shows the island, the
            // movie shows the bar beneath it, as our screenshots do (the bar's grey is lighter).
            const int dark = e2e::pixels::count(frame, part.translated(-shown.topLeft()), darkAsOurBar);
            int keptIsland = 0;
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x)
                    if (black(screen.pixel(x, y)) && qGray(frame.pixel(QPoint(x, y) - shown.topLeft())) < 28)
                        ++keptIsland;
            const std::string which = area ? "the area" : "the whole screen";
            EXPECT_GE(dark, part.width() * part.height() * 95 / 100)
                << which << " at " << at << " s shows the bar dark in " << dark << " of its "
                << part.width() * part.height() << " pixels";
            EXPECT_LE(keptIsland, island / 10) << which << " at " << at << " s shows " << keptIsland
                                               << " of the island's " << island << " pixels";
        }
        QFile::remove(movie);
    }
}

// The first frame of a recording shows what lies under its controls, here a white terminal
// (before, the first frames showed a black blob there: the recorder's image of the window
// beneath is made as the recording starts and was taken before the window drew it).
TEST(E2ERecording, TheFirstFrameShowsTheWindowUnderTheControls) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.showCursor"_s, false);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xterm"_s, {u"-T"_s, u"white"_s, u"-bg"_s, u"white"_s, u"-fg"_s, u"white"_s, u"-geometry"_s,
                          u"80x24+0+0"_s});
    const QString white = s.waitForWindow(u"white"_s);
    ASSERT_FALSE(white.isEmpty());
    s.run(u"wmctrl"_s, {u"-r"_s, u"white"_s, u"-b"_s, u"add,maximized_vert,maximized_horz"_s});
    // The controls of a whole-screen recording sit at the top of the screen, below the bar:
    // over the terminal.
    QRect client;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        client = s.geometry(white);
        const QRect top(client.left(), client.top(), client.width(), 100);
        return client.width() > 1000 && e2e::pixels::count(s.screenshot(), top, [](QRgb c) {
                                            return qGray(c) > 230;
                                        }) == top.width() * top.height();
    })) << "the terminal does not cover the top of the screen";
    const Watch watch;
    const Started started = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    const QRect under = started.pill.frame & client;
    ASSERT_GT(under.height(), 20) << "the controls are not over the terminal";
    watch.waitUntil(started.startSeen + 1000);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    const QImage first = frameAt(movie, 0, s.homePath(u"first.png"_s));
    ASSERT_FALSE(first.isNull());
    s.keep(first, u"E2ERecording-first-frame-under-controls"_s);
    const int black = e2e::pixels::count(first, under, [](QRgb c) { return qGray(c) < 100; });
    const int light = e2e::pixels::count(first, under, [](QRgb c) { return qGray(c) > 200; });
    EXPECT_EQ(black, 0) << black << " dark pixels where the controls sit in the first frame";
    EXPECT_GE(light, under.width() * under.height() * 95 / 100) << "the terminal does not show there";
}

// Under a compositor that draws the bare desktop in a colour of its own (xcompmgr's grey, over
// the root's blue), what lies under the controls of a whole-screen recording is that colour in
// every frame, as the screen shows it around them (before, a black block).
TEST(E2ERecording, UnderACompositorTheDesktopUnderTheControlsKeepsItsColour) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#2f7fbf"_s});
    seed(s);
    s.settings().set(u"capture.record.showCursor"_s, false);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xcompmgr"_s, {});
    const auto blue = [](QRgb c) { return qBlue(c) > qRed(c) + 60; };
    const QRect low(0, 600, 200, 100);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return e2e::pixels::count(s.screenshot(), low, blue) == 0; }))
        << "the compositor does not draw the desktop";
    const Watch watch;
    const Started started = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    // The desktop's colour as the screen shows it just below the controls.
    const QImage screen = s.screenshot();
    const QRect pill = started.pill.frame;
    const QRgb desktop = screen.pixel(pill.center().x(), std::min(pill.bottom() + 20, screen.height() - 1));
    watch.waitUntil(started.startSeen + 1500);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    const auto near = [desktop](QRgb c) {
        return std::abs(qRed(c) - qRed(desktop)) < 24 && std::abs(qGreen(c) - qGreen(desktop)) < 24 &&
               std::abs(qBlue(c) - qBlue(desktop)) < 24;
    };
    for (const double at : {0.0, 1.0}) {
        const QImage frame = frameAt(movie, at, s.homePath(u"frame.png"_s));
        ASSERT_FALSE(frame.isNull()) << at;
        s.keep(frame, u"E2ERecording-controls-under-compositor"_s);
        const int same = e2e::pixels::count(frame, pill, near);
        EXPECT_GE(same, pill.width() * pill.height() * 95 / 100)
            << "at " << at << " s only " << same << " of the " << pill.width() * pill.height()
            << " pixels under the controls show the desktop's colour " << std::hex << desktop;
    }
}

// The computer's sound is recorded without Quillmar's own: with nothing else playing, the
// recording's sound track stays silent, its start sound left out (before, it was in the first
// second, at about -31 dB).
TEST(E2ERecording, TheComputersSoundIsRecordedWithoutOurOwnSounds) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.playSound"_s, true);
    s.settings().set(u"capture.record.systemAudio"_s, true);
    ASSERT_TRUE(s.startApp());
    QString movie;
    ASSERT_NO_FATAL_FAILURE(recordFor(s, QRect(100, 200, 320, 200), 2000, movie));
    const double loudest = volume(movie, u"max"_s);
    EXPECT_GT(loudest, -999) << "the recording has no sound track";
    EXPECT_LT(loudest, -60) << "the sound track is not silent: its loudest is " << loudest << " dB";
}

// Ten seconds of an area over a terminal that scrolls without pause, with a tone playing:
// the movie keeps every frame of 30 a second (as ffprobe counts them, decoding each) and
// its sound track carries the tone.
TEST(E2ERecording, ABusyScreenKeepsEveryFrameAndItsSound) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xterm"_s, {u"-T"_s, u"busy"_s, u"-geometry"_s, u"120x40+40+60"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                          u"while :; do ls -l /usr/lib /usr/bin; done"_s});
    const QString term = s.waitForWindow(u"busy"_s);
    ASSERT_FALSE(term.isEmpty());
    s.run(u"pactl"_s, {u"load-module"_s, u"module-sine"_s, u"frequency=440"_s});
    const QRect frame = s.geometry(term);
    const QRect area(frame.left() + 10, frame.top() + 10, 640, 320);
    const Watch watch;
    const Started started = startRecording(s, area, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 10000);
    s.key(u"ctrl+alt+r"_s);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::nothing), 0) << "the pill stayed after the stop key";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 30000))
        << "no movie on the desktop:\n"
        << s.appLog().toStdString();
    const QString movie = s.homePath(u"Desktop/"_s + movies(s).first());
    EXPECT_GE(countedFrames(movie), 295) << probe(s, movie).streamLengths.toStdString();
    EXPECT_GT(volume(movie), -50.0);  // silence reads about -91 dB
    // The tone from the first picture on, without a break (before, it began 0.3-1.3 s late and
    // dropped out for 0.1-0.2 s in about half the recordings).
    const QString quiet = silences(movie);
    EXPECT_TRUE(quiet.isEmpty()) << "silent from-to (s): " << quiet.toStdString() << "\n"
                                 << probe(s, movie).streamLengths.toStdString();
}

// A 5 s recording of an area over a counting terminal, with a tone playing: one QuickTime
// movie on the desktop with H.264 of the area's size and with sound, as long as the
// recording ran: no shorter than from the pill's first "recording" to the stop key, no longer
// than from Return to the pill going away (both 5 s on an idle machine).
TEST(E2ERecording, AnAreaIsRecordedWithItsSoundForAsLongAsItRan) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"dark"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(s.startApp());
    const QString term = counter(s);
    ASSERT_FALSE(term.isEmpty());
    // A test tone on the default output, as any program playing sound.
    s.run(u"pactl"_s, {u"load-module"_s, u"module-sine"_s, u"frequency=440"_s});
    const QRect frame = s.geometry(term);
    const QRect area(frame.left() + 10, frame.top() + 10, 240, 160);
    const Watch watch;
    const auto [pill, returnAt, startSeen, why] = startRecording(s, area, watch);
    ASSERT_FALSE(pill.window.isEmpty()) << "no recording started (" << why << "):\n"
                                        << s.appLog().toStdString();
    s.keep(s.screenshot(), u"E2ERecording-recording-dark"_s);
    watch.waitUntil(startSeen + 5000);
    const qint64 stopAt = watch.now();
    s.key(u"ctrl+alt+r"_s);
    const qint64 stopSeen = watch.sight(s, pill, PillShows::nothing);
    ASSERT_GE(stopSeen, 0) << "the pill stayed after the stop key";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << "no movie on the desktop:\n"
        << s.appLog().toStdString();
    const QString movie = s.homePath(u"Desktop/"_s + movies(s).first());
    const Probe p = probe(s, movie);
    EXPECT_TRUE(p.format.contains(u"mov"_s)) << p.format.toStdString();
    EXPECT_EQ(p.videoCodec, u"h264"_s);
    EXPECT_EQ(p.size, area.size());
    EXPECT_EQ(p.colour, kScreenColour) << "the screen's colours, tagged as such";
    EXPECT_EQ(fileMode(movie), documentMode()) << "the recording is the user's document";
    // A frame's length of slack on either side, for where the first and last frames fall.
    EXPECT_GE(p.duration, double(stopAt - startSeen) / 1000 - 0.2) << p.streamLengths.toStdString();
    EXPECT_LE(p.duration, double(stopSeen - returnAt) / 1000 + 0.2) << p.streamLengths.toStdString();
    EXPECT_EQ(p.audioStreams, 1);
    EXPECT_GT(volume(s.homePath(u"Desktop/"_s + movies(s).first())), -50.0);  // the tone, not silence
    const QString quiet = silences(movie);
    EXPECT_TRUE(quiet.isEmpty())
        << "the tone starts with the picture and never drops out; silent from-to (s): " << quiet.toStdString()
        << "\n"
        << p.streamLengths.toStdString();
    // The private parts are gone once the movie is saved.
    EXPECT_FALSE(segmentExists(s));
}

// With the sound asked for (the computer's and the microphone) and no sound server to give
// it, the recording still records the picture, says at once that it has no sound and why,
// and says it again when the movie is saved.
TEST(E2ERecording, WithoutASoundServerTheRecordingSaysItHasNoSound) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true, .soundServer = false});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.systemAudio"_s, true);
    s.settings().set(u"capture.record.microphone"_s, true);
    ASSERT_TRUE(s.startApp());
    const QString term = counter(s);
    ASSERT_FALSE(term.isEmpty());
    const QStringList before = s.appWindows();
    const Watch watch;
    // The whole screen: the message that says so is ours, and stays out of the movie.
    const auto [pill, returnAt, startSeen, why] = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(pill.window.isEmpty()) << "no recording started (" << why << "):\n"
                                        << s.appLog().toStdString();
    // The message: a small window low on the screen (the pill is at the top).
    const int low = s.screenshot().height() / 2;
    const auto message = [&](const QString& w) {
        const QRect g = s.geometry(w);
        return !before.contains(w) && w != pill.window && g.height() < 150 && g.top() > low;
    };
    const QString notice = s.waitForAppWindow(message, 5000);
    ASSERT_FALSE(notice.isEmpty()) << "no message while recording";
    const QRect noticeArea = s.geometry(notice);
    const double noticeSeen = double(watch.now() - startSeen) / 1000;
    // Read until it has gone, so that the saved recording's message is a new one.
    QImage atStart;
    const QString started = s.readGlimpses(message, 5000, &atStart);
    ASSERT_FALSE(atStart.isNull()) << "no message while recording";
    s.keep(atStart, u"E2ERecording-no-sound-server-start"_s);
    EXPECT_TRUE(started.contains(u"without sound"_s)) << started.toStdString();
    EXPECT_TRUE(started.contains(u"sound server"_s)) << started.toStdString();
    EXPECT_EQ(pillShows(s, pill), PillShows::recording) << "the picture is still recorded";
    // The message stays to be read; the saved recording's one comes once it has gone.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QStringList shown = s.appWindows();
            return std::none_of(shown.begin(), shown.end(), message);
        },
        20000));

    const QImage without = s.screenshot();
    const QStringList recording = s.appWindows();
    s.key(u"ctrl+alt+r"_s);
    QImage atSave;
    const QString saved = s.readGlimpses(
        [&](const QString& w) { return !recording.contains(w) && message(w); }, 20000, &atSave);
    s.keep(atSave, u"E2ERecording-no-sound-server-saved"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << "no movie on the desktop:\n"
        << s.appLog().toStdString();
    EXPECT_TRUE(saved.contains(u"Recording saved"_s)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(u"without sound"_s)) << saved.toStdString();
    const QString movie = s.homePath(u"Desktop/"_s + movies(s).first());
    const Probe p = probe(s, movie);
    EXPECT_EQ(p.videoCodec, u"h264"_s);
    EXPECT_EQ(p.audioStreams, 0);
    // Where the message stood while it showed, the movie shows what lies beneath it (as the
    // screen showed once it had gone, but for the movie's own loss).
    const QImage shown = frameAt(movie, std::max(0.5, noticeSeen + 0.5), s.homePath(u"notice-time.png"_s))
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), without.size());
    int unlike = 0;
    for (int y = noticeArea.top(); y <= noticeArea.bottom(); ++y)
        for (int x = noticeArea.left(); x <= noticeArea.right(); ++x) {
            const QRgb a = shown.pixel(x, y), b = without.pixel(x, y);
            unlike += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b)) >
                      60;
        }
    s.keep(shown, u"E2ERecording-no-sound-server-frame"_s);
    EXPECT_LT(unlike, noticeArea.width() * noticeArea.height() / 20)
        << "the message is in the movie: " << s.read(shown, noticeArea).toStdString();
}

// An HEVC recording carries the hvc1 tag that more players take than hev1, and the screen's
// colours, as ffprobe reads them.
TEST(E2ERecording, AnHevcRecordingIsTaggedHvc1) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.hevc"_s, true);
    ASSERT_TRUE(s.startApp());
    const QString term = counter(s);
    ASSERT_FALSE(term.isEmpty());
    const QRect frame = s.geometry(term);
    const Watch watch;
    const Started started = startRecording(s, QRect(frame.left() + 10, frame.top() + 10, 200, 120), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 2000);
    s.key(u"ctrl+alt+r"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << s.appLog().toStdString();
    const Probe p = probe(s, s.homePath(u"Desktop/"_s + movies(s).first()));
    EXPECT_EQ(p.videoCodec, u"hevc"_s);
    EXPECT_EQ(p.videoTag, u"hvc1"_s);
    EXPECT_EQ(p.colour, kScreenColour);
}

// Pausing from the recording's own controls and resuming gives one movie without the pause:
// its length lies between what the clicks and the pill's changes allow for the two stretches
// recorded, and a pause kept in the movie would make it longer than that by the whole pause.
TEST(E2ERecording, PauseAndResumeGiveOneMovie) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"dark"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    const Watch watch;
    const auto [pill, returnAt, startSeen, why] = recordCounter(s, watch);
    ASSERT_FALSE(pill.window.isEmpty()) << "no recording started (" << why << "):\n"
                                        << s.appLog().toStdString();
    // Pause is the first of the two round buttons at the pill's right end.
    const QPoint pause(pill.frame.right() - 8 - 4 - 28 - 8 - 14, pill.frame.center().y());
    watch.waitUntil(startSeen + 2000);
    const qint64 pauseAt = watch.now();
    s.click(pause);
    const qint64 pauseSeen = watch.sight(s, pill, PillShows::paused);
    ASSERT_GE(pauseSeen, 0) << "the pill never showed the pause";
    s.keep(s.screenshot(), u"E2ERecording-paused-dark"_s);
    // The pause outlasts what the machine's delays so far leave open, so that a pause kept in
    // the movie cannot pass for them.
    watch.waitUntil(pauseSeen + 3000 + 2 * ((startSeen - returnAt) + (pauseSeen - pauseAt)));
    const qint64 resumeAt = watch.now();
    s.click(pause);
    const qint64 resumeSeen = watch.sight(s, pill, PillShows::recording);
    ASSERT_GE(resumeSeen, 0) << "the pill never showed the recording again";
    watch.waitUntil(resumeSeen + 2000);
    const qint64 stopAt = watch.now();
    s.key(u"ctrl+alt+r"_s);
    const qint64 stopSeen = watch.sight(s, pill, PillShows::nothing);
    ASSERT_GE(stopSeen, 0) << "the pill stayed after the stop key";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << s.appLog().toStdString();
    e2e::Session::waitUntil([] { return false; }, 1000);  // nothing else comes
    EXPECT_EQ(movies(s).size(), 1);
    const Probe p = probe(s, s.homePath(u"Desktop/"_s + movies(s).first()));
    const double shortest = double((pauseAt - startSeen) + (stopAt - resumeSeen)) / 1000;
    const double longest = double((pauseSeen - returnAt) + (stopSeen - resumeAt)) / 1000;
    EXPECT_GE(p.duration, shortest - 0.2) << p.streamLengths.toStdString();
    EXPECT_LE(p.duration, longest + 0.2) << p.streamLengths.toStdString();
}

// Killed while recording: the next start asks, and "Recover" saves what was recorded.
TEST(E2ERecording, ARecordingKilledMidwayIsRecoveredAtTheNextStart) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    const Watch watch;
    const Started started = recordCounter(s, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 3500);
    s.run(u"kill"_s, {u"-KILL"_s, QString::number(s.appPid())});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }));
    EXPECT_TRUE(movies(s).isEmpty());
    ASSERT_TRUE(s.startApp());
    const QString question = s.waitForWindow(u"Unfinished recording"_s, 20000);
    ASSERT_FALSE(question.isEmpty()) << s.appLog().toStdString();
    // The application's own question: its panel without a title bar of the window manager's,
    // the question and the choices on it.
    const QRect asked = s.geometry(question);
    EXPECT_EQ(s.frameExtents(question), QMargins())
        << s.property(question, u"_NET_FRAME_EXTENTS"_s).toStdString();
    EXPECT_TRUE(s.waitForText(asked, u"Recover the unfinished recording?"_s))
        << s.readScreen(asked).toStdString();
    EXPECT_TRUE(s.waitForText(asked, u"Discard"_s)) << s.readScreen(asked).toStdString();
    s.keep(s.screenshot(), u"E2ERecording-recovery-asks"_s);
    // A terminal opened after it, right over it, takes the keyboard but does not hide it.
    const e2e::Terminal term = s.openTerminal(u"over the question"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, term.window, u"-e"_s,
                        u"0,%1,%2,-1,-1"_s.arg(asked.left() - 60).arg(asked.top() - 60)});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(term.window).intersects(asked); }));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.isAbove(question, term.window); }))
        << s.property(QString(), u"_NET_CLIENT_LIST_STACKING"_s).toStdString();
    EXPECT_TRUE(s.waitForText(asked, u"Recover the unfinished recording?"_s))
        << s.readScreen(asked).toStdString();
    ASSERT_TRUE(s.activate(question));
    s.key(u"Return"_s);  // "Recover" is the default
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << s.appLog().toStdString();
    const Probe p = probe(s, s.homePath(u"Desktop/"_s + movies(s).first()));
    EXPECT_EQ(p.videoCodec, u"h264"_s);
    EXPECT_GT(p.duration, 2.0);  // all but the last second's fragment at most
    // The pieces go once the movie is whole, which can be a moment after it shows on the desktop.
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !segmentExists(s); }, 10000));
}

// The screenshot shortcut again during a scrolling capture finishes it, as the Screenshots
// page promises, instead of opening a second selector: the stitched picture is saved.
TEST(E2ERecording, TheCaptureShortcutFinishesAScrollingCapture) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.showThumbnail"_s, false);
    s.settings().set(u"capture.playSound"_s, false);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xterm"_s, {u"-T"_s, u"long page"_s, u"-geometry"_s, u"60x20+100+120"_s, u"-e"_s, u"sh"_s,
                          u"-c"_s, u"seq 1 400; sleep 600"_s});
    const QString term = s.waitForWindow(u"long page"_s);
    ASSERT_FALSE(term.isEmpty());
    const QRect frame = s.geometry(term);
    const QStringList before = s.appWindows();
    ASSERT_TRUE(s.openCaptureSelector());
    s.key(u"4"_s);  // scrolling
    s.drag(frame.topLeft() + QPoint(10, 10), frame.topLeft() + QPoint(300, 200));
    s.key(u"Return"_s);
    // The scrolling capture's controls come up; the shortcut then ends it.
    const QDir desktop(s.homePath(u"Desktop"_s));
    e2e::Session::waitUntil([&] { return s.appWindows().size() > before.size(); });
    s.key(u"ctrl+alt+s"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return !desktop.entryList({u"*.png"_s}, QDir::Files).isEmpty(); }, 20000))
        << "nothing was saved:\n"
        << s.appLog().toStdString();
    // No second selector took the screen.
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.appWindows().size() <= before.size() + 1; }));
}

// A window's capture is named with its application when the pattern asks for it.
TEST(E2ERecording, AWindowCapturesFileNameHoldsItsApplication) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.filenamePattern"_s, u"{app} shot"_s);
    s.settings().set(u"capture.showThumbnail"_s, false);
    s.settings().set(u"capture.playSound"_s, false);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"named window"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QRect frame = s.geometry(term.window);
    ASSERT_TRUE(s.openCaptureSelector());
    s.key(u"2"_s);  // window
    s.movePointer(frame.center());
    s.click(frame.center());
    const QDir desktop(s.homePath(u"Desktop"_s));
    QStringList saved;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            saved = desktop.entryList({u"*.png"_s}, QDir::Files);
            return !saved.isEmpty();
        },
        20000))
        << s.appLog().toStdString();
    EXPECT_TRUE(saved.first().contains(u"xterm"_s, Qt::CaseInsensitive)) << saved.first().toStdString();
    EXPECT_TRUE(saved.first().endsWith(u" shot.png"_s)) << saved.first().toStdString();
}

/// A generated clip with sound, made by ffmpeg as a person's own video would be.
QString generatedClip(e2e::Session& s, const QString& name, int seconds) {
    const QString path = s.homePath(name);
    s.run(u"ffmpeg"_s,
          {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
           u"testsrc=size=640x360:rate=30:duration="_s + QString::number(seconds), u"-f"_s, u"lavfi"_s,
           u"-i"_s, u"sine=frequency=440:duration="_s + QString::number(seconds), u"-c:v"_s, u"libx264"_s,
           u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-y"_s, path});
    return path;
}

/// Opens the media tools as a person does: the command bar lists them, their name and
/// Return open the window. The window's id, empty when it did not come.
QString openMediaTools(e2e::Session& s) {
    if (!s.chooseInCommandBar(u"Media tools"_s, u"Media tools"_s,
                              [&] { return !s.window(u"Media tools"_s).isEmpty(); }))
        return {};
    return s.waitForWindow(u"Media tools"_s, 15000);
}

/// Clicks `button` and gives `file` to the chooser it opens, as a person types a path into it.
bool chooseThrough(e2e::Session& s, const QPoint& button, const QString& file);

/// Adds `file` through the tool page's file chooser, as a person types a path into it.
bool addThroughChooser(e2e::Session& s, const QString& window, const QString& file) {
    const QRect area = s.geometry(window);
    const QPoint add = s.waitForWord(area, u"Choose"_s);
    if (add.isNull()) return false;
    return chooseThrough(s, add, file);
}

/// Clicks `button` and waits for the chooser it opens to take the focus: the chooser's window, or
/// empty when none came.
QString openChooser(e2e::Session& s, const QPoint& button) {
    // The chooser is the new window that takes the focus: the application's other windows may
    // come and go meanwhile (the message that a batch has finished fades out by itself), so
    // counting them says nothing. Typed only once it has the focus, a path reaches it whole.
    // (A search of the windows while one is being destroyed finds none: the application always
    // has its menu bar's.)
    QStringList before;
    if (!e2e::Session::waitUntil([&] { return !(before = s.appWindows()).isEmpty(); })) return {};
    s.click(button);
    QString chooser;
    e2e::Session::waitUntil([&] {
        const QString active = s.activeWindow();
        if (!before.contains(active) && s.appWindows().contains(active)) chooser = active;
        return !chooser.isEmpty();
    });
    return chooser;
}

bool chooseThrough(e2e::Session& s, const QPoint& add, const QString& file) {
    const QString chooser = openChooser(s, add);
    if (chooser.isEmpty()) return false;
    s.type(file);
    s.key(u"Return"_s);
    // Asked of the chooser itself: gone, or no longer on the screen.
    return e2e::Session::waitUntil([&] {
        return !s.run(u"xwininfo"_s, {u"-id"_s, chooser}).contains(u"IsViewable"_s);
    });
}

// The media tools compress a video to MP4 and make a GIF of it; the results sit next to the
// original under their own names, as ffprobe reads them.
TEST(E2ERecording, MediaToolsConvertAndMakeGifsOfAClip) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"light"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.gif.fps"_s, qint64(10));
    s.settings().set(u"capture.gif.width"_s, qint64(320));
    ASSERT_TRUE(s.startApp());
    const QString clip = generatedClip(s, u"clip.mov"_s, 3);
    ASSERT_TRUE(QFileInfo::exists(clip));
    const QString window = openMediaTools(s);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(addThroughChooser(s, window, clip));
    // The run button sits in the footer, at the right; the whole row is read, as a crop that cut
    // the output pop-up beside it spoiled the reading of its words.
    const QRect g = s.geometry(window);
    const QRect footer(g.left(), g.bottom() - 60, g.width(), 60);
    const QPoint compress = s.waitForWord(footer, u"Compress"_s);
    ASSERT_FALSE(compress.isNull());
    s.click(compress);
    const QString compressed = s.homePath(u"clip (compressed).mp4"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(compressed); }, 60000))
        << s.appLog().toStdString();
    const Probe mp4 = probe(s, compressed);
    EXPECT_TRUE(mp4.format.contains(u"mp4"_s)) << mp4.format.toStdString();
    EXPECT_TRUE(mp4.videoCodec == u"hevc"_s || mp4.videoCodec == u"h264"_s) << mp4.videoCodec.toStdString();
    EXPECT_NEAR(mp4.duration, 3.0, 0.2);
    EXPECT_EQ(mp4.audioStreams, 1);
    EXPECT_EQ(fileMode(compressed), documentMode());
    s.keep(s.screenshot(), u"E2ERecording-media-tools-light"_s);

    const QPoint gifTool =
        s.findWord(QRect(g.left(), g.top(), 210, g.height() / 2), u"GIF"_s);  // the sidebar
    ASSERT_FALSE(gifTool.isNull());
    s.click(gifTool);
    // The stored rate, which is none of the picker's choices, shows as itself.
    EXPECT_TRUE(s.waitForText(g, u"10 fps"_s)) << "the frame rate picker does not show the stored 10 fps";
    // The hint beside the pickers shows to its end at the window's first size (read on the page
    // alone: a sidebar row level with it would join its line).
    const QRect page(g.left() + 210, g.top(), g.width() - 210, g.height());
    EXPECT_TRUE(s.waitForText(page, u"seconds at this frame rate"_s)) << "the GIF hint is cut";
    ASSERT_TRUE(addThroughChooser(s, window, clip));
    const QPoint make = s.waitForWord(footer, u"Make"_s);
    ASSERT_FALSE(make.isNull());
    s.click(make);
    const QString gif = s.homePath(u"clip.gif"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(gif); }, 60000))
        << s.appLog().toStdString();
    const Probe animated = probe(s, gif);
    EXPECT_EQ(animated.format, u"gif"_s);
    EXPECT_EQ(animated.size, QSize(320, 180));
    EXPECT_NEAR(animated.duration, 3.0, 0.2);
    EXPECT_EQ(fileMode(gif), documentMode());
}

// The watermark tool stamps the text a person types onto a copy of each image: the copy sits
// next to the original under " (watermarked)", as large as it, with the text where the
// preview showed it, as OCR reads it.
// Where finished files go is chosen in the footer: a pop-up button, framed as one in light and
// dark, its right edge a line from top to bottom past the chevron, where plain text with a
// chevron has only the window behind it.
TEST(E2ERecording, TheMediaToolsOutputChoiceLooksLikeAPopUpButton) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::Session s(e2e::SessionOptions{.appearance = appearance});
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        const QString window = openMediaTools(s);
        ASSERT_FALSE(window.isEmpty()) << "the command bar opened no media tools";
        const QRect g = s.geometry(window);
        const QPoint word = s.waitForWord(QRect(g.left(), g.bottom() - 70, g.width(), 70), u"originals"_s);
        ASSERT_FALSE(word.isNull()) << s.readScreen(g).toStdString();
        const QImage shot = s.screenshot();
        s.keep(shot, u"E2ERecording-media-output-"_s + appearance);
        // The footer above the buttons; the run button beside it is framed too, so an edge counts
        // only where the footer shows again just right of it.
        const int behind = qGray(shot.pixel(word.x(), word.y() - 20));
        const auto isBehind = [&](int x, int y) { return std::abs(qGray(shot.pixel(x, y)) - behind) < 8; };
        const auto edgeAt = [&](int x) {
            for (int y = word.y() - 6; y <= word.y() + 6; ++y)
                if (isBehind(x, y)) return false;
            return isBehind(x + 4, word.y());
        };
        bool framed = false;
        for (int x = word.x() + 30; x <= word.x() + 100 && !framed; ++x) framed = edgeAt(x);
        EXPECT_TRUE(framed) << "\"Save next to originals\" reads as plain text: no frame around it";
        ASSERT_EQ(s.stopApp(), 0);
    }
}

TEST(E2ERecording, MediaToolsWatermarkAnImageWithTypedText) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"dark"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString photo = s.homePath(u"photo.png"_s);
    s.run(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                        u"color=c=0x203040:size=1200x800"_s, u"-frames:v"_s, u"1"_s, u"-y"_s, photo});
    ASSERT_TRUE(QFileInfo::exists(photo));
    const QString window = openMediaTools(s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar opened no media tools";
    // The window may still be painting its sidebar when it first maps.
    const QRect g = s.geometry(window);
    const QPoint tool = s.waitForWord(QRect(g.left(), g.top(), 210, g.height() / 2), u"Watermark"_s);
    ASSERT_FALSE(tool.isNull());
    s.click(tool);
    ASSERT_TRUE(addThroughChooser(s, window, photo));

    // The text field shows the starting text; the person replaces it.
    const QPoint field = s.waitForWord(QRect(g.left() + 210, g.top(), g.width() - 210, 160), u"Your"_s);
    ASSERT_FALSE(field.isNull()) << "no watermark text field";
    // Beside it the colour and the position pickers read whole, not cut at their edges.
    // Read with the colours turned round: light words on the dark pickers read badly as they are.
    const QRect options(g.left() + 210, field.y() - 25, g.width() - 210 - 160, 50);
    QString pickers;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            QImage shot = s.screenshot();
            shot.invertPixels();
            pickers = s.read(shot, options);
            return pickers.contains(u"Light"_s) && pickers.contains(u"Bottom right"_s);
        },
        15000))
        << pickers.toStdString();
    s.click(field);
    s.key(u"ctrl+a"_s);
    s.type(u"QUILLMAR"_s);
    // The largest size: the slider right of its label takes the End key once clicked.
    const QPoint size = s.findWord(QRect(g.left() + 210, g.top(), g.width() - 210, 160), u"Size"_s);
    ASSERT_FALSE(size.isNull()) << "no size slider";
    s.click(size + QPoint(80, 0));
    s.key(u"End"_s);
    // The preview above the list draws it in the bottom right of the picture.
    EXPECT_FALSE(
        s.waitForWord(QRect(g.center().x(), g.top() + 120, g.width() / 2, 260), u"QUILLMAR"_s).isNull())
        << "the preview does not show the typed text";
    s.keep(s.screenshot(), u"E2ERecording-watermark-dark"_s);

    const QPoint run = s.findWord(QRect(g.right() - 220, g.bottom() - 60, 220, 60), u"Watermark"_s);
    ASSERT_FALSE(run.isNull());
    s.click(run);
    const QString stamped = s.homePath(u"photo (watermarked).png"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(stamped); }, 30000))
        << s.appLog().toStdString();
    const QImage written(stamped);
    ASSERT_EQ(written.size(), QSize(1200, 800));
    EXPECT_TRUE(s.read(written, QRect(400, 500, 800, 300)).contains(u"QUILLMAR"_s))
        << s.read(written, QRect(400, 500, 800, 300)).toStdString();
    EXPECT_FALSE(s.read(written, QRect(0, 0, 600, 400)).contains(u"QUILLMAR"_s));
}

// Images picked all at once in the chooser, as a person takes a whole folder of them, are each
// added and converted, names with quotes, spaces and a dollar among them.
TEST(E2ERecording, MediaToolsConvertEveryImagePickedAtOnce) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"light"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString folder = s.homePath(u"odd"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names{u"plain"_s, u"with space"_s, u"quo\"te's"_s, u"dollar $HOME `x`"_s};
    for (const QString& name : names) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(folder + u'/' + name + u".png"_s));
    }
    const QString window = openMediaTools(s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar opened no media tools";
    const QRect g = s.geometry(window);
    const QPoint tool = s.waitForWord(QRect(g.left(), g.top(), 210, g.height() / 2), u"Convert"_s);
    ASSERT_FALSE(tool.isNull());
    s.click(tool);
    const QPoint choose = s.waitForWord(g, u"Choose"_s);
    ASSERT_FALSE(choose.isNull()) << "the page offers no chooser";

    const QString chooser = openChooser(s, choose);
    ASSERT_FALSE(chooser.isEmpty()) << "no chooser opened";
    s.type(folder);
    s.key(u"Return"_s);
    const QPoint first = s.waitForWord(s.geometry(chooser), u"plain.png"_s);
    ASSERT_FALSE(first.isNull()) << "the chooser did not show the folder";
    // A click on one file gives the list the keyboard (the first may only close the path's
    // completions); Ctrl+A then picks every file, and Return takes them. A click is made again
    // only well past a double click's time, which would take that one file alone.
    const QPoint row = first + QPoint(120, 0);
    bool picked = false;
    for (int tries = 0; tries < 3 && !picked; ++tries) {
        s.click(first);
        picked = e2e::Session::waitUntil([&] { return qGray(s.screenshot().pixel(row)) < 128; }, 3000);
    }
    ASSERT_TRUE(picked) << "a click on a file did not pick it";
    s.key(u"ctrl+a"_s);
    s.key(u"Return"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return !s.run(u"xwininfo"_s, {u"-id"_s, chooser}).contains(u"IsViewable"_s);
    })) << "the chooser took none of the files picked";

    const QPoint run = s.waitForWord(QRect(g.right() - 220, g.bottom() - 60, 220, 60), u"Convert"_s);
    ASSERT_FALSE(run.isNull()) << "no Convert button";
    s.click(run);
    for (const QString& name : names) {
        const QString converted = folder + u'/' + name + u".jpg"_s;
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return QImage(converted).size() == QSize(64, 48); }, 30000))
            << "no JPEG for " << name.toStdString();
    }
}

// A finished recording opens in the editor; I and O at two places of the trim bar and
// "Export MP4" write the trimmed range next to the recording.
TEST(E2ERecording, TheEditorTrimsARecordingAndExportsTheRange) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"light"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.openEditor"_s, true);
    ASSERT_TRUE(s.startApp());
    const QString term = counter(s);
    const QRect frame = s.geometry(term);
    const Watch watch;
    const Started started = startRecording(s, QRect(frame.left() + 10, frame.top() + 10, 200, 120), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 4000);
    s.key(u"ctrl+alt+r"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000))
        << s.appLog().toStdString();
    const QString recording = s.homePath(u"Desktop/"_s + movies(s).first());
    const QString title = QFileInfo(recording).completeBaseName();
    const QString editor = s.waitForAppWindow(
        [&](const QString& w) { return s.property(w, u"_NET_WM_NAME"_s).contains(title); }, 20000);
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_TRUE(s.activate(editor));
    const double length = probe(s, recording).duration;
    // The trim bar spans the controls row between the time and the length.
    const QRect g = s.geometry(editor);
    const int barY = g.bottom() - 40;
    const int left = g.left() + 16 + 36 + 12 + 58 + 12, right = g.right() - 16 - 76 - 12;
    auto at = [&](double fraction) { return QPoint(left + int((right - left) * fraction), barY); };
    s.click(at(0.25));
    s.key(u"i"_s);
    s.click(at(0.75));
    s.key(u"o"_s);
    s.keep(s.screenshot(), u"E2ERecording-editor-light"_s);
    // The toolbar along the top, read once the window has drawn it.
    const QPoint exportButton = s.waitForWord(QRect(g.topLeft(), QSize(g.width(), 70)), u"Export"_s);
    ASSERT_FALSE(exportButton.isNull()) << "no \"Export MP4\" in the editor's toolbar";
    s.click(exportButton);
    const QString trimmed = QFileInfo(recording).absolutePath() + u"/"_s + title + u" (trimmed).mp4"_s;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFileInfo::exists(trimmed); }, 60000))
        << s.appLog().toStdString();
    const Probe exported = probe(s, trimmed);
    EXPECT_NEAR(exported.duration, length * 0.5, 0.4);
    EXPECT_EQ(exported.colour, kScreenColour) << "the export keeps the recording's colours";
}

namespace {

/// Captures 200 × 120 of the empty desktop and pins it with the thumbnail's "Pin to screen"
/// button, found as a person finds it; the pin's window, or empty with the reason as a failure.
QString pinACapture(e2e::Session& s) {
    // Its thumbnail is 248 × 149 inside a 16 px margin.
    QStringList before = s.appWindows();
    if (!s.openCaptureSelector()) {
        ADD_FAILURE() << "the capture key opened nothing";
        return {};
    }
    s.drag(QPoint(1100, 200), QPoint(1300, 320));
    const QString thumbnail = s.waitForAppWindow([&](const QString& w) {
        const QRect g = s.geometry(w);
        return std::abs(g.width() - 280) <= 2 && std::abs(g.height() - 181) <= 2;
    });
    if (thumbnail.isEmpty()) {
        ADD_FAILURE() << "no thumbnail came up: " << s.appLog().toStdString();
        return {};
    }
    // It slides in: found by its size, it is looked at only once it rests in its corner.
    const QRect t = restingGeometry(s, thumbnail);
    if (t.isEmpty()) {
        ADD_FAILURE() << "the thumbnail never came to rest";
        return {};
    }
    const QPoint pinButton = barButton(s, t.marginsRemoved(QMargins(16, 16, 16, 16)), u"Pin to"_s);
    if (pinButton.isNull()) {
        ADD_FAILURE() << "no button of the thumbnail says \"Pin to screen\"";
        return {};
    }
    before = s.appWindows();
    s.click(pinButton);
    QString pin;
    if (!e2e::Session::waitUntil(
            [&] {
                for (const QString& w : s.appWindows())
                    if (!before.contains(w) && s.geometry(w).size() == QSize(200, 120)) pin = w;
                return !pin.isEmpty();
            },
            20000))
        ADD_FAILURE() << "no pin came up";
    return pin;
}

}  // namespace

// A pin made click-through lets a click reach the terminal beneath it: the terminal takes the
// focus and what is typed next arrives there. Before, the pin itself catches the click.
// The thumbnail's "Pin to screen" button is found as a person finds it: the icons of the bar
// that comes up on hover, each pointed at until its help text says so.
TEST(E2ERecording, AClickThroughPinLetsClicksReachTheWindowBelow) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.playSound"_s, false);
    s.settings().set(u"capture.thumbnailSeconds"_s, 60.0);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal below = s.openTerminal(u"below the pin"_s);
    const e2e::Terminal other = s.openTerminal(u"elsewhere"_s);
    ASSERT_FALSE(below.window.isEmpty());
    ASSERT_FALSE(other.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, other.window, u"0"_s, u"0"_s});

    const QString pin = pinACapture(s);
    ASSERT_FALSE(pin.isEmpty());
    const QRect p = s.geometry(pin);

    // The terminal moves beneath the pin; the other one keeps the focus.
    const QRect term = s.geometry(below.window);
    s.run(u"xdotool"_s, {u"windowmove"_s, below.window, QString::number(p.center().x() - term.width() / 2),
                         QString::number(p.center().y() - term.height() / 2)});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(below.window).contains(p); }));
    ASSERT_TRUE(s.activate(other.window));
    // Held a moment, as a person clicks: a press on a pin starts moving it.
    s.movePointer(p.center());
    s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
    e2e::Session::waitUntil([] { return false; }, 150);
    s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    e2e::Session::waitUntil([] { return false; }, 500);
    EXPECT_NE(s.activeWindow(), below.window) << "an ordinary pin let the click through";
    // A quick click leaves the pin where it is: the pointer moves on alone, and the click that
    // follows elsewhere would drop a pin that stuck to it there.
    s.movePointer(p.center());
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    for (const QPoint step : {QPoint(60, 40), QPoint(160, 100), QPoint(260, 160)})
        s.movePointer(p.center() + step);
    s.run(u"xdotool"_s, {u"click"_s, u"1"_s});
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(pin) == p; }))
        << "a quick click left the pin on the pointer: " << s.geometry(pin).x() << "," << s.geometry(pin).y();

    s.click(p.center(), 3);
    const QPoint item = s.waitForWord(QRect(p.center(), QSize(320, 360)), u"through"_s);
    ASSERT_FALSE(item.isNull()) << "no \"Click through\" in the pin's menu";
    s.click(item);
    ASSERT_TRUE(s.activate(other.window));
    s.click(p.center());
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == below.window; }))
        << "the click stayed with the pin";
    s.type(u"reached\n"_s);
    QString typed;
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        QFile file(below.file);
        typed = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return typed.contains(u"reached"_s);
    })) << typed.toStdString();
    // The pin is seen where it was, back over the terminal the click raised: the dark desktop
    // it shows, over the white terminal.
    const QRect inside = p.adjusted(12, 12, -12, -12);
    int dark = 0;
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        dark = e2e::pixels::count(s.screenshot(), inside, [](QRgb c) { return qGray(c) < 60; });
        return dark > inside.width() * inside.height() * 9 / 10;
    })) << "the terminal covers the pin: "
        << dark << " dark pixels of " << inside.width() * inside.height();
}

namespace {

/// `area` of `screen`, `enlarge` times its size: the reader, which reads one picture the same
/// way each time, takes a word at one size for another now and then.
QImage resized(const QImage& screen, const QRect& area, double enlarge) {
    const QImage picture = screen.copy(area);
    return enlarge == 1
               ? picture
               : picture.scaled(picture.size() * enlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

/// The clock a person reads in `area` of `screen` ("0:07"); empty when none is read there.
/// Light figures on the island's black read once the picture is turned round.
QString clockIn(e2e::Session& s, const QImage& screen, const QRect& area, bool twice = false) {
    static const QRegularExpression clock(u"\\d+:\\d\\d"_s);
    const auto readAt = [&](double enlarge) -> QString {
        for (const bool inverted : {false, true}) {
            QImage picture = resized(screen, area, enlarge);
            if (inverted) picture.invertPixels();
            const QRegularExpressionMatch found = clock.match(s.read(picture, picture.rect()));
            if (found.hasMatch()) return found.captured();
        }
        return {};
    };
    // At one size the reader takes the pill's 8 for a 5 now and then: read `twice`, a clock
    // counts as read when two sizes agree on it.
    const QString first = readAt(1);
    if (!twice) return first;
    const QString second = readAt(4.0 / 3);
    if (first == second) return first;
    const QString third = readAt(2.0 / 3);
    return third == first || third == second ? third : QString();
}

/// The seconds a clock text counts ("1:05" is 65); -1 for none.
int secondsOf(const QString& clock) {
    const QStringList parts = clock.split(u':');
    if (clock.isEmpty() || parts.size() != 2) return -1;
    return parts[0].toInt() * 60 + parts[1].toInt();
}

/// Where the island's clock is, right of the notch: the island's dark extent along its top,
/// from its middle to its right end.
QRect islandClockArea(const QImage& screen) {
    int right = -1;
    for (int x = 720; x < std::min(screen.width(), 1120); ++x)
        if (qGray(screen.pixel(x, 10)) < 12) right = x;
    return right < 0 ? QRect() : QRect(721 + 30, 0, right - 721 - 30 + 1, 34);
}

/// The island's left ear, where its recording dot is: its dark extent left of the notch.
QRect islandEarArea(const QImage& screen) {
    int left = -1;
    for (int x = 719; x >= std::max(0, 320); --x)
        if (qGray(screen.pixel(x, 10)) < 12) left = x;
    return left < 0 ? QRect() : QRect(left, 0, 720 - 30 - left, 34);
}

/// What the island's dot shows: recording (red, however far its pulse has dimmed it) or
/// paused (orange), as the recording's controls show them.
PillShows islandDot(const QImage& screen) {
    const QRect ear = islandEarArea(screen);
    const int orange = e2e::pixels::count(screen, ear, [](QRgb c) {
        return qRed(c) > 200 && qGreen(c) > 110 && qGreen(c) < 200 && qBlue(c) < 100;
    });
    const int red = e2e::pixels::count(screen, ear, [](QRgb c) {
        return qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40 && qGreen(c) < qRed(c) / 3;
    });
    if (orange >= 20 && red < 5) return PillShows::paused;
    if (red >= 12 && orange < 5) return PillShows::recording;
    return PillShows::nothing;
}

}  // namespace

// The island's clock and the recording controls' clock say the same: taken together in each of
// a run of pictures of the screen, while recording, while paused and after the resume, they
// agree but where one picture fell between the two clocks turning (before, the island counted
// from before the first frame, rounded up and turned on its own schedule: it ran ahead). The
// island's dot says paused while the controls do (before, it stayed a red recording dot).
TEST(E2ERecording, TheIslandsClockAgreesWithTheControls) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.run(u"xsetroot"_s, {u"-solid"_s, u"#8090a0"_s});
    seed(s);
    s.settings().set(u"capture.record.countdown"_s, true);  // as a person records, after 3, 2, 1
    s.setFeature(FeatureID::island, true);
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(s.waitForWindow(u"Quillmar island"_s).isEmpty());
    const Watch watch;
    const Started started = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started:\n" << s.appLog().toStdString();
    const QRect capsule = started.pill.frame.adjusted(8, 8, -8, -8);
    const QRect pillClock(capsule.left() + 12 + 9 + 4, capsule.top() + 2, 58, capsule.height() - 4);

    // Pictures first, quickly one after the other; then reading them (OCR is slow).
    auto film = [&](int pictures, int gapMs) {
        std::vector<QImage> shots;
        for (int i = 0; i < pictures; ++i) {
            shots.push_back(s.screenshot());
            watch.waitUntil(watch.now() + gapMs);
        }
        return shots;
    };
    // The pictures in which the two clocks differ; fails the case where one is not read.
    auto differing = [&](const std::vector<QImage>& shots, const char* when) {
        int differ = 0;
        for (size_t i = 0; i < shots.size(); ++i) {
            const QImage& shot = shots[i];
            QString island = clockIn(s, shot, islandClockArea(shot));
            QString controls = clockIn(s, shot, pillClock);
            if (island != controls) {  // a misreading, or clocks that differ: read with care
                island = clockIn(s, shot, islandClockArea(shot), true);
                controls = clockIn(s, shot, pillClock, true);
            }
            const PillShows dot = islandDot(shot);
            EXPECT_EQ(dot, std::string_view(when) == "paused" ? PillShows::paused : PillShows::recording)
                << when << ", picture " << i << ": the island's dot does not show it";
            if (dot == PillShows::nothing) s.keep(shot, u"E2ERecording-island-dot"_s);
            EXPECT_FALSE(island.isEmpty() || controls.isEmpty())
                << when << ", picture " << i << ": island \"" << island.toStdString() << "\", controls \""
                << controls.toStdString() << "\"";
            if (island.isEmpty() || controls.isEmpty()) {
                s.keep(shot, u"E2ERecording-clocks-unread"_s);
                continue;
            }
            const int apart = std::abs(secondsOf(island) - secondsOf(controls));
            EXPECT_LE(apart, 1) << when << ", picture " << i << ": island " << island.toStdString()
                                << ", controls " << controls.toStdString();
            if (apart != 0) {
                ++differ;
                s.keep(shot, u"E2ERecording-clocks-differ"_s);
            }
        }
        return differ;
    };

    // Recording: 20 pictures over some three seconds, so that the clocks turn in between.
    watch.waitUntil(started.startSeen + 1200);
    EXPECT_LE(differing(film(20, 150), "recording"), 1);

    // Paused: both clocks stand, at the same second.
    const QPoint pause(started.pill.frame.right() - 8 - 4 - 28 - 8 - 14, started.pill.frame.center().y());
    s.click(pause);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::paused), 0) << "the pill never showed the pause";
    watch.waitUntil(watch.now() + 1500);
    EXPECT_EQ(differing(film(4, 400), "paused"), 0);

    // Resumed: they go on together.
    s.click(pause);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::recording), 0) << "the pill never showed the resume";
    watch.waitUntil(watch.now() + 700);
    EXPECT_LE(differing(film(12, 150), "resumed"), 1);
}

// The capture's thumbnail and a recording's countdown, controls and frame come and go by
// themselves: a task bar lists none of them (xfce4-panel's task list, which has a button for every
// window that asks for one).
TEST(E2ERecording, TheThumbnailAndTheRecordingsControlsHaveNoTaskListButton) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.playSound"_s, false);
    s.settings().set(u"capture.thumbnailSeconds"_s, 60.0);
    s.settings().set(u"capture.record.countdown"_s, true);
    s.settings().set(u"capture.record.openEditor"_s, false);
    const QRect band = e2e::startTaskBar(s, false, false);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    ASSERT_FALSE(s.openTerminal(u"busy"_s).window.isEmpty());
    ASSERT_FALSE(s.waitForWord(band, u"busy"_s).isNull()) << "the task list shows no button for a terminal";
    ASSERT_TRUE(s.startApp());
    const auto listed = [&](const QString& window) {
        return !s.property(window, u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s);
    };

    ASSERT_TRUE(s.openCaptureSelector());
    s.drag(QPoint(1100, 200), QPoint(1300, 320));
    const QString thumbnail = s.waitForAppWindow(
        [&](const QString& w) { return s.property(w, u"_NET_WM_NAME"_s).contains(u"Capture thumbnail"_s); });
    ASSERT_FALSE(thumbnail.isEmpty()) << "no thumbnail came up";
    EXPECT_FALSE(listed(thumbnail)) << "the thumbnail asks the task bar for a button";

    // An area's recording, with its countdown first.
    const QStringList before = s.appWindows();
    ASSERT_TRUE(s.openRecordingSelector());
    s.drag(QPoint(300, 300), QPoint(701, 561));
    s.key(u"Return"_s);
    const QString countdown = s.waitForAppWindow([&](const QString& w) {
        const QRect g = s.geometry(w);
        return !before.contains(w) && g.width() == 220 && g.height() == 220;
    });
    ASSERT_FALSE(countdown.isEmpty()) << "no countdown came";
    EXPECT_FALSE(listed(countdown)) << "the countdown asks the task bar for a button";
    QStringList chrome;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QStringList now = s.appWindows();
            chrome.clear();
            for (const QString& w : now)
                if (!before.contains(w)) chrome << w;
            return !now.contains(countdown) && chrome.size() >= 2;
        },
        20000))
        << "the controls and the area's frame did not come after the countdown";
    for (const QString& w : chrome)
        EXPECT_FALSE(listed(w)) << s.geometry(w).width() << " x " << s.geometry(w).height()
                                << " window of the recording asks the task bar for a button";
    s.keep(s.screenshot(), u"E2ERecording-task-list-while-recording"_s);
    // Stopped once the controls show the clock: a stop while they still say "Starting…" keeps
    // nothing, as nothing was recorded yet.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            for (const QString& w : chrome)
                if (const QRect g = s.geometry(w);
                    g.height() < 80 && pillShows(s, {w, g}) == PillShows::recording)
                    return true;
            return false;
        },
        20000))
        << "the controls never showed the recording";
    s.key(u"ctrl+alt+r"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return !QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s}).isEmpty(); }, 30000))
        << "the recording was not saved";
}

// Quick clicks on a pin that was dragged before leave it where it is, under a compositor too:
// a press and its release with no hold, then at once a jump of the pointer far away, all in one
// burst (before, now and then the pin jumped with the pointer).
TEST(E2ERecording, AQuickClickOnAPinNeverMovesIt) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    s.settings().set(u"capture.playSound"_s, false);
    s.settings().set(u"capture.thumbnailSeconds"_s, 60.0);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xcompmgr"_s, {});

    const QString pin = pinACapture(s);
    ASSERT_FALSE(pin.isEmpty());

    // Dragged once by a hand, to the middle of the screen.
    const QRect first = s.geometry(pin);
    s.drag(first.center() - QPoint(40, 0), QPoint(560, 420));
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.geometry(pin).topLeft() != first.topLeft(); }))
        << "the pin did not follow a drag";
    QRect p;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QRect now = s.geometry(pin);
        const bool still = now == p;
        p = now;
        return still && e2e::Session::staysTrue([&] { return s.geometry(pin) == p; }, 300);
    }));

    // Clicks with no hold, each followed by a jump; far enough apart not to make a double click.
    QElapsedTimer since;
    int moved = 0;
    const int clicks = 12;
    for (int i = 0; i < clicks; ++i) {
        const QPoint at = p.center() + QPoint(-50 + 9 * i, -20 + 3 * i);
        since.start();
        s.run(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"mousedown"_s,
                             u"1"_s, u"mouseup"_s, u"1"_s, u"mousemove"_s, QString::number(at.x() + 300),
                             QString::number(at.y() - 350)});
        // Long enough for a move to show, and past the double-click time before the next click.
        const bool stayed = e2e::Session::staysTrue([&] { return s.geometry(pin) == p; }, 700);
        if (!stayed) {
            ++moved;
            const QRect now = s.geometry(pin);
            ADD_FAILURE() << "click " << i << " moved the pin from " << p.x() << "," << p.y() << " to "
                          << now.x() << "," << now.y();
            p = now;
        }
        e2e::Session::waitUntil([&] { return since.elapsed() > 800; }, 2000);
    }
    EXPECT_EQ(moved, 0) << "of " << clicks << " clicks";
    EXPECT_TRUE(s.appWindows().contains(pin)) << "the clicks closed the pin";
}

// The watermark tool in logo mode: a file that cannot be read as an image, chosen after a good
// logo, takes neither the logo nor the mode away, and the page says why beside the button until
// the next choice (before, the mode fell back to text, the logo was forgotten and nothing on the
// page said so).
TEST(E2ERecording, AnUnreadableLogoKeepsTheLogoAndSaysSoOnThePage) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"light"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString photo = s.homePath(u"photo.png"_s);
    s.run(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                        u"color=c=0x203040:size=1200x800"_s, u"-frames:v"_s, u"1"_s, u"-y"_s, photo});
    const QString logo = s.homePath(u"mark.png"_s);
    QImage mark(240, 120, QImage::Format_RGB32);
    mark.fill(QColor(0xe0, 0x20, 0x20));
    ASSERT_TRUE(mark.save(logo));
    const QString broken = s.homePath(u"broken.jpg"_s);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray noise(60000, 0);
        quint32 x = 2463534242u;
        for (char& c : noise) {  // a fixed run of scrambled bytes, no picture in it
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        file.write(noise);
    }
    ASSERT_TRUE(QFileInfo::exists(photo));
    const QString window = openMediaTools(s);
    ASSERT_FALSE(window.isEmpty()) << "the command bar opened no media tools";
    const QRect g = s.geometry(window);
    const QPoint tool = s.waitForWord(QRect(g.left(), g.top(), 210, g.height() / 2), u"Watermark"_s);
    ASSERT_FALSE(tool.isNull());
    s.click(tool);
    ASSERT_TRUE(addThroughChooser(s, window, photo));
    const QRect options(g.left() + 210, g.top(), g.width() - 210, 160);
    const QRect preview(g.left() + 210, g.top() + 100, g.width() - 210, 280);
    ASSERT_FALSE(s.waitForWord(preview, u"Your"_s).isNull()) << "the preview shows no text watermark";

    const QPoint logoMode = s.waitForWord(options, u"Logo"_s);
    ASSERT_FALSE(logoMode.isNull()) << "no \"Logo\" choice";
    s.click(logoMode);
    const QPoint choose = s.waitForWord(options, u"Choose"_s);
    ASSERT_FALSE(choose.isNull()) << "no \"Choose logo…\" button";

    ASSERT_TRUE(chooseThrough(s, choose, logo));
    const auto redInPreview = [&] {
        return e2e::pixels::count(s.screenshot(), preview, [](QRgb c) {
            return qRed(c) > 110 && qRed(c) - qGreen(c) > 70 && qRed(c) - qBlue(c) > 50;
        });
    };
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return redInPreview() > 200; }, 15000))
        << "the preview does not show the logo";
    const QPoint named = s.waitForWord(options, u"mark.png"_s);
    ASSERT_FALSE(named.isNull()) << "the logo button does not name the logo";

    ASSERT_TRUE(chooseThrough(s, named, broken));
    EXPECT_FALSE(s.waitForWord(options, u"can't"_s).isNull())
        << "the page does not say the logo can't be read";
    EXPECT_TRUE(s.shows(s.screenshot(), options, u"broken.jpg"_s)) << s.readScreen(options).toStdString();
    s.keep(s.screenshot(), u"E2ERecording-logo-unreadable"_s);
    // Still so a while later: the logo, its name and the mode stay, and so does the line.
    EXPECT_TRUE(e2e::Session::staysTrue([&] { return redInPreview() > 200; }, 1500))
        << "the logo was dropped";
    const QString read = s.readScreen(options);
    EXPECT_TRUE(read.contains(u"mark.png"_s)) << read.toStdString();
    EXPECT_TRUE(read.contains(u"broken.jpg"_s)) << read.toStdString();
    EXPECT_FALSE(read.contains(u"Your"_s)) << "back in text mode: " << read.toStdString();
}

namespace {

/// Pixels of ink (far from the capsule's own shade) in the columns `from`..`to` of the pill's
/// capsule, counted from its trailing end, across the middle of its height.
int inkFromTheEnd(const QImage& screen, const QRect& pill, int from, int to) {
    const QRect capsule = pill.adjusted(8, 8, -8, -8);
    const int end = capsule.right() + 1 - 4;  // the stop button's trailing edge
    const QRect band(end - from, capsule.top() + 8, from - to, capsule.height() - 16);
    const int shade = qGray(screen.pixel(band.center().x(), capsule.top() + 4));
    return e2e::pixels::count(screen, band, [shade](QRgb c) { return std::abs(qGray(c) - shade) > 60; });
}

}  // namespace

// While a recording starts, the pill reads "Starting…", wider than its clock: before, the
// label's last dot was drawn over the pause button beside it. Now nothing of it reaches the
// button, in light and in dark.
TEST(E2ERecording, ThePillsStartingLabelKeepsClearOfThePauseButton) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::Session s(e2e::SessionOptions{.appearance = appearance, .roomForRecording = true});
        ASSERT_TRUE(s.start());
        seed(s);
        ASSERT_TRUE(s.startApp());
        // The recording of a tone starts once the sound server hands its sound over: the
        // pill says "Starting…" for a moment a person can see.
        s.run(u"pactl"_s, {u"load-module"_s, u"module-sine"_s, u"frequency=440"_s});
        ASSERT_TRUE(s.openRecordingSelector());
        s.drag(QPoint(300, 300), QPoint(700, 560));
        const QStringList selecting = s.appWindows();
        s.key(u"Return"_s);
        // The pause button's circle is 28 px wide, 36 to 64 px before the capsule's end; its
        // glyph sits in the middle, so its first 8 px are the capsule's own unless a label
        // reaches in.
        int startingSeen = 0, inkInButton = 0;
        std::optional<Pill> pill;
        QImage worst;
        const bool recording = e2e::Session::waitUntil(
            [&] {
                if (!pill)
                    for (const QString& w : s.appWindows()) {
                        const QRect g = s.geometry(w);
                        if (!selecting.contains(w) && g.top() < 80 && g.height() < 80 && g.width() < 300)
                            pill = Pill{w, g};
                    }
                if (!pill) return false;
                const PillShows shows = pillShows(s, *pill);
                if (shows == PillShows::recording) return true;
                if (shows != PillShows::starting) return false;
                const QImage screen = s.screenshot();
                const QRect capsule = pill->frame.adjusted(8, 8, -8, -8);
                // A pill drawn: its red dot shows.
                if (e2e::pixels::count(screen, QRect(capsule.left() + 12, capsule.center().y() - 4, 9, 9),
                                       [](QRgb c) { return qRed(c) - qGreen(c) > 40; }) < 12)
                    return false;
                ++startingSeen;
                const int ink = inkFromTheEnd(screen, pill->frame, 64, 56);
                if (ink > inkInButton || worst.isNull()) {
                    inkInButton = std::max(inkInButton, ink);
                    worst = screen.copy(pill->frame);
                }
                return false;
            },
            30000);
        ASSERT_TRUE(recording) << "no recording started:\n" << s.appLog().toStdString();
        ASSERT_GT(startingSeen, 0) << "\"Starting…\" was never seen";
        s.keep(worst, u"E2ERecording-pill-starting-"_s + appearance);
        EXPECT_EQ(inkInButton, 0) << "the label runs into the pause button";
        // The place looked at is the button's: its glyph is there, in the middle.
        EXPECT_GT(inkFromTheEnd(s.screenshot(), pill->frame, 54, 46), 10);
        s.key(u"ctrl+alt+r"_s);
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 20000));
    }
}

namespace {

/// Waits until `text` is read in `area` of the screen at one of a few sizes; `read` gets the
/// last reading.
bool waitToReadAtSomeSize(e2e::Session& s, const QRect& area, const QString& text, QString& read) {
    return e2e::Session::waitUntil(
        [&] {
            const QImage screen = s.screenshot();
            for (const double enlarge : {1.0, 4.0 / 3, 2.0 / 3}) {
                const QImage picture = resized(screen, area, enlarge);
                read = s.read(picture, picture.rect());
                if (read.contains(text)) return true;
            }
            return false;
        },
        20000);
}

}  // namespace

// A recording whose save fails says so once, as a failed save. Its parts are kept: the next
// start offers to save them as a recording that couldn't be saved, not as one a crash cut
// short (before: "Quillmar stopped while it was recording"), and a recording made meanwhile
// is saved on its own, leaving them be.
// A save that fails says that the recording is kept and asks at once where to save it; a
// question left unanswered comes again at the next start.
TEST(E2ERecording, ARecordingThatCouldNotBeSavedIsOfferedAgainAsThat) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_NO_FATAL_FAILURE(blockTheDesktop(s));
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, QRect(200, 200, 320, 200), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 2000);
    const QStringList before = s.appWindows();
    s.key(u"ctrl+alt+r"_s);
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    ASSERT_FALSE(last.isNull()) << "no message came";
    EXPECT_TRUE(said.contains(u"Couldn't save"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"is kept"_s)) << "not said that nothing is lost: " << said.toStdString();
    s.keep(last, u"E2ERecording-unsaved-notice"_s);
    // And the way to save it comes at once, not only at the next start (before, nothing more).
    {
        const QString question = s.waitForWindow(u"Unsaved recording"_s, 10000);
        ASSERT_FALSE(question.isEmpty()) << "windows: " << s.appWindows().join(u", "_s).toStdString();
        const QRect asked = s.geometry(question);
        EXPECT_TRUE(s.waitForText(asked, u"can still be saved"_s)) << s.readScreen(asked).toStdString();
        EXPECT_TRUE(s.waitForText(asked, u"Choose a Folder"_s)) << s.readScreen(asked).toStdString();
        s.keep(s.screenshot(), u"E2ERecording-unsaved-asks-at-once"_s);
        ASSERT_TRUE(s.activate(question));
        s.key(u"Escape"_s);  // not answered: kept for the next start
        ASSERT_TRUE(s.waitForNoWindow(u"Unsaved recording"_s));
    }

    const QString desktop = s.homePath(u"Desktop"_s);
    ASSERT_TRUE(QFile::remove(desktop));
    ASSERT_TRUE(QDir().mkpath(desktop));
    QString movie;
    ASSERT_NO_FATAL_FAILURE(recordFor(s, QRect(200, 200, 320, 200), 1500, movie));
    // Its own parts go once it is saved; the failed one's stay.
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            return QDir(s.homePath(u".cache/Quillmar/Recording"_s))
                       .entryList({u"segment-*.mov"_s}, QDir::Files)
                       .size() == 1;
        },
        10000));
    EXPECT_EQ(s.stopApp(), 0);
    ASSERT_TRUE(s.startApp());
    const QString question = s.waitForWindow(u"Unsaved recording"_s, 20000);
    ASSERT_FALSE(question.isEmpty()) << "windows: " << s.appWindows().join(u", "_s).toStdString() << "\n"
                                     << s.appLog().toStdString();
    const QRect asked = s.geometry(question);
    // Read at more than one size, as the reason is: one size can misread the title ("Save the be").
    QString title;
    EXPECT_TRUE(waitToReadAtSomeSize(s, asked, u"Save the recording again?"_s, title)) << title.toStdString();
    QString reason;
    EXPECT_TRUE(waitToReadAtSomeSize(s, asked, u"be made"_s, reason))
        << "no reason given: " << reason.toStdString();
    s.keep(s.screenshot(), u"E2ERecording-unsaved-asks"_s);
    ASSERT_TRUE(s.activate(question));
    s.key(u"Return"_s);  // "Save" is the default
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 2; }, 20000))
        << s.appLog().toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !segmentExists(s); }, 10000));
    // Asked once: the next start has nothing to offer.
    EXPECT_EQ(s.stopApp(), 0);
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(e2e::Session::staysTrue(
        [&] {
            return s.window(u"Unsaved recording"_s).isEmpty() &&
                   s.window(u"Unfinished recording"_s).isEmpty();
        },
        4000));
}

// The recording a failed save kept goes to the folder chosen from the question that comes with
// the failure, there and then, and nothing of it stays behind.
TEST(E2ERecording, ARecordingWhoseSaveFailedIsSavedInTheFolderChosen) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_NO_FATAL_FAILURE(blockTheDesktop(s));
    const QString chosen = s.homePath(u"Movies"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, QRect(200, 200, 320, 200), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1500);
    s.key(u"ctrl+alt+r"_s);
    const QString question = s.waitForWindow(u"Unsaved recording"_s, 20000);
    ASSERT_FALSE(question.isEmpty()) << s.appLog().toStdString();
    const QPoint choose = s.waitForWord(s.geometry(question), u"Choose"_s);
    ASSERT_FALSE(choose.isNull()) << s.readScreen(s.geometry(question)).toStdString();
    s.click(choose);
    const QString dialog = s.waitForWindow(u"Save the Recording In"_s, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "windows: " << s.appWindows().join(u", "_s).toStdString();
    ASSERT_TRUE(s.activate(dialog));
    s.type(chosen);
    s.key(u"Return"_s);
    // A folder typed in is opened first where the dialog does so; then chosen as it stands.
    if (!e2e::Session::waitUntil([&] { return s.window(u"Save the Recording In"_s).isEmpty(); }, 2000))
        s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] { return QDir(chosen).entryList({u"*.mov"_s}, QDir::Files).size() == 1; }, 20000))
        << s.appLog().toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !segmentExists(s); }, 10000));
    EXPECT_TRUE(s.window(u"Unsaved recording"_s).isEmpty());
}

namespace {

/// Leaves a recording that a crash cut short in the recorder's folder, as the next start finds
/// it: a short movie of its one part and the record that lists it.
bool leaveUnfinishedRecording(e2e::Session& s) {
    const QString folder = s.homePath(u".cache/Quillmar/Recording"_s);
    if (!QDir().mkpath(folder)) return false;
    const QString segment = u"segment-7D3A0C2E-1B4F-4E55-9C1A-3F2B8E6D5A10.mov"_s;
    mediaTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"testsrc=size=320x240:rate=30"_s, u"-t"_s, u"2"_s, u"-pix_fmt"_s, u"yuv420p"_s,
                            u"-y"_s, folder + u"/"_s + segment});
    QFile record(folder + u"/recording-2b9c6f1e-55aa-4c1d-8e0f-6a7b3c2d1e0f.json"_s);
    if (!record.open(QIODevice::WriteOnly)) return false;
    record.write(QJsonDocument(QJsonObject{{u"segments"_s, QJsonArray{segment}},
                                           {u"startedAt"_s, u"2026-03-04T05:06:07Z"_s}})
                     .toJson(QJsonDocument::Compact));
    return QFileInfo(folder + u"/"_s + segment).size() > 0;
}

/// The records and parts of recordings left in the recorder's folder.
QStringList keptParts(e2e::Session& s) {
    return QDir(s.homePath(u".cache/Quillmar/Recording"_s))
        .entryList({u"recording-*.json"_s, u"segment-*.mov"_s}, QDir::Files);
}

/// Starts the application again and whether it then asks about no recording.
bool nothingOfferedAtTheNextStart(e2e::Session& s) {
    EXPECT_EQ(s.stopApp(), 0);
    if (!s.startApp()) return false;
    return e2e::Session::staysTrue(
        [&] {
            return s.window(u"Unsaved recording"_s).isEmpty() &&
                   s.window(u"Unfinished recording"_s).isEmpty();
        },
        4000);
}

}  // namespace

// The recovery question taken away from outside (its window destroyed, as a close that never
// reaches the application as one) leaves that recording for the next start, and a save that
// fails later still asks where to save the new one: before, only the notice came.
TEST(E2ERecording, AfterTheRecoveryQuestionIsClosedAFailedSaveStillAsks) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(leaveUnfinishedRecording(s));
    ASSERT_TRUE(s.startApp());
    const QString unfinished = s.waitForWindow(u"Unfinished recording"_s, 20000);
    ASSERT_FALSE(unfinished.isEmpty()) << s.appLog().toStdString();
    s.run(u"xdotool"_s, {u"windowclose"_s, unfinished});
    ASSERT_TRUE(s.waitForNoWindow(u"Unfinished recording"_s));

    ASSERT_NO_FATAL_FAILURE(blockTheDesktop(s));
    const Watch watch;
    const Started started = startRecording(s, QRect(200, 200, 320, 200), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1500);
    s.key(u"ctrl+alt+r"_s);
    const QString question = s.waitForWindow(u"Unsaved recording"_s, 20000);
    ASSERT_FALSE(question.isEmpty()) << "windows: " << s.appWindows().join(u", "_s).toStdString() << "\n"
                                     << s.appLog().toStdString();
    EXPECT_TRUE(s.waitForText(s.geometry(question), u"Save the recording again?"_s))
        << s.readScreen(s.geometry(question)).toStdString();
    // The one closed unanswered is still there for the next start.
    EXPECT_TRUE(QFileInfo::exists(
        s.homePath(u".cache/Quillmar/Recording/recording-2b9c6f1e-55aa-4c1d-8e0f-6a7b3c2d1e0f.json"_s)));
}

// A recording kept from an earlier save with too little in it to make a movie (a part of 0.03 s):
// its Save says that nothing was recorded and clears it away. Before, Save said that what was
// recorded is kept, wrote nothing and left it to be offered at every start.
TEST(E2ERecording, ASavedRecordingWithNothingInItIsClearedAwayAndSaysSo) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    const QString folder = s.homePath(u".cache/Quillmar/Recording"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString segment = u"segment-0B6E2C1A-7F3D-4A5B-8C9D-1E2F3A4B5C6D.mov"_s;
    mediaTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"testsrc=size=320x240:rate=30"_s, u"-frames:v"_s, u"1"_s, u"-pix_fmt"_s,
                            u"yuv420p"_s, u"-y"_s, folder + u"/"_s + segment});
    ASSERT_TRUE(QFileInfo(folder + u"/"_s + segment).size() > 0);
    {
        QFile record(folder + u"/recording-5d1c7a2e-0f3b-4c8d-9e6a-2b7f1c3d4e5a.json"_s);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(QJsonDocument(QJsonObject{{u"segments"_s, QJsonArray{segment}},
                                               {u"startedAt"_s, u"2026-03-04T05:06:07Z"_s},
                                               {u"saveFailed"_s, u"Nothing was recorded."_s}})
                         .toJson(QJsonDocument::Compact));
    }
    ASSERT_TRUE(s.startApp());
    const QString question = s.waitForWindow(u"Unsaved recording"_s, 20000);
    ASSERT_FALSE(question.isEmpty()) << s.appLog().toStdString();
    ASSERT_TRUE(s.activate(question));
    const QStringList before = s.appWindows();
    s.key(u"Return"_s);  // "Save" is the default
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    s.keep(last, u"E2ERecording-nothing-to-save"_s);
    EXPECT_TRUE(said.contains(u"Nothing was recorded"_s)) << said.toStdString();
    EXPECT_FALSE(said.contains(u"is kept"_s)) << said.toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return keptParts(s).isEmpty(); }, 10000))
        << keptParts(s).join(u", "_s).toStdString();
    EXPECT_TRUE(movies(s).isEmpty());
    // Not asked again, neither now nor at the next start.
    EXPECT_TRUE(nothingOfferedAtTheNextStart(s));
}

// The whole screen's recording stopped while its controls still say "Starting…": either it
// holds something and is saved, or it holds nothing, says so, and leaves nothing behind to be
// offered at the next start (before, it was kept as a failed save and offered at every start).
TEST(E2ERecording, AStopWhileTheRecordingStartsLeavesNothingToOfferAgain) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(s.startApp());
    // The recording of a tone starts once the sound server hands its sound over: "Starting…"
    // stays for a moment a person can act in.
    s.run(u"pactl"_s, {u"load-module"_s, u"module-sine"_s, u"frequency=440"_s});
    ASSERT_TRUE(s.openRecordingSelector());
    const QStringList selecting = s.appWindows();
    s.key(u"Return"_s);  // the whole screen
    // Stopped as soon as its controls come, while they say "Starting…".
    std::optional<Pill> pill;
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            for (const QString& w : s.appWindows()) {
                const QRect g = s.geometry(w);
                if (!selecting.contains(w) && g.top() < 80 && g.height() < 80 && g.width() < 300)
                    pill = Pill{w, g};
            }
            return pill.has_value();
        },
        20000))
        << "no controls came:\n"
        << s.appLog().toStdString();
    const QStringList before = s.appWindows();
    s.key(u"ctrl+alt+r"_s);
    QImage last;
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 20000, &last);
    const bool saved = e2e::Session::waitUntil([&] { return !movies(s).isEmpty(); }, 3000);
    s.keep(last, saved ? u"E2ERecording-stopped-while-starting-saved"_s
                       : u"E2ERecording-stopped-while-starting-nothing"_s);
    if (saved) {
        // Something was recorded: saved as any recording, and nothing of it stays behind.
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return keptParts(s).isEmpty(); }, 10000))
            << keptParts(s).join(u", "_s).toStdString();
    } else {
        EXPECT_TRUE(said.contains(u"Nothing was recorded"_s)) << said.toStdString();
        EXPECT_FALSE(said.contains(u"is kept"_s)) << said.toStdString();
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return keptParts(s).isEmpty(); }, 10000))
            << keptParts(s).join(u", "_s).toStdString();
        EXPECT_TRUE(s.window(u"Unsaved recording"_s).isEmpty());
    }
    EXPECT_TRUE(nothingOfferedAtTheNextStart(s));
}

// A quit moments after a recording is stopped waits for its save: the movie is on the desktop,
// whole, and nothing of it is left to offer again. Before, the save could finish as the process
// ended with its record still in place, and the next start saved a second copy.
TEST(E2ERecording, AQuitRightAfterTheStopSavesTheRecordingOnce) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    const QString folder = s.homePath(u".cache/Quillmar/Recording"_s);
    const auto leftBehind = [&] {
        return QDir(folder).entryList({u"recording-*.json"_s, u"segment-*.mov"_s}, QDir::Files);
    };
    ASSERT_FALSE(counter(s).isEmpty());  // a screen that changes: a movie with something to join
    // A person quits a moment after the stop key, sooner or later; at once, the stop is still
    // waiting to be made as the quit comes.
    for (const int afterMs : {0, 150, 300, 500, 800}) {
        SCOPED_TRACE(afterMs);
        ASSERT_TRUE(s.startApp());
        const QStringList before = movies(s);
        const Watch watch;
        const Started started = startRecording(s, QRect(100, 120, 480, 320), watch);
        ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                    << s.appLog().toStdString();
        watch.waitUntil(started.startSeen + 3000);
        const qint64 stopAt = watch.now();
        s.key(u"ctrl+alt+r"_s);
        if (afterMs > 0) watch.waitUntil(stopAt + afterMs);
        EXPECT_EQ(s.stopApp(), 0) << s.appLog().toStdString();
        const QStringList after = movies(s);
        ASSERT_EQ(after.size(), before.size() + 1) << after.join(u", "_s).toStdString();
        QString movie;
        for (const QString& name : after)
            if (!before.contains(name)) movie = s.homePath(u"Desktop/"_s + name);
        EXPECT_GT(probe(s, movie).duration, 2.5) << movie.toStdString();
        EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(u", "_s).toStdString();
    }
    // The next start has nothing to offer, and no copy comes.
    const QStringList saved = movies(s);
    ASSERT_TRUE(s.startApp());
    EXPECT_TRUE(e2e::Session::staysTrue(
        [&] {
            return s.window(u"Unfinished recording"_s).isEmpty() &&
                   s.window(u"Unsaved recording"_s).isEmpty();
        },
        4000));
    EXPECT_EQ(movies(s), saved);
}

// Tab in the area picker goes to the buttons under the drawn area (a ring shows where) and the
// area stays: Return then records that area. Before, Tab threw the area away for the next mode.
TEST(E2ERecording, TabInTheAreaPickerKeepsTheDrawnArea) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(s.startApp());
    const QRect area(300, 260, 320, 200);
    ASSERT_TRUE(s.openRecordingSelector());
    s.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
    // The bar under the area, drawn: the screen at rest.
    QImage drawn = s.screenshot();
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QImage next = s.screenshot();
        const bool still = !e2e::pixels::differ(drawn, next, next.rect(), 0);
        drawn = next;
        return still;
    }));
    s.key(u"Tab"_s);
    const QRect under(area.left() - 100, area.bottom(), area.width() + 200, 80);
    QImage focused;
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        focused = s.screenshot();
        return e2e::pixels::differ(drawn, focused, under, 0);
    })) << "Tab showed nothing under the area";
    s.keep(focused, u"E2ERecording-picker-tab"_s);
    const Watch watch;
    const Started started = pressReturnToRecord(s, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 1000);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    EXPECT_EQ(probe(s, movie).size, area.size()) << "not the area drawn";
}

// Every control of the editor that Tab reaches shows it: each Tab press changes how the window
// looks (the focus ring moves). Before, the play button, the tool buttons and the link showed no
// mark at all; only "Export MP4" did.
TEST(E2ERecording, EveryControlTabReachesInTheEditorShowsTheFocus) {
    e2e::Session s(e2e::SessionOptions{.appearance = u"light"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    s.settings().set(u"capture.record.openEditor"_s, true);
    ASSERT_TRUE(s.startApp());
    QString recording;
    ASSERT_NO_FATAL_FAILURE(recordFor(s, QRect(200, 200, 320, 200), 1500, recording));
    const QString title = QFileInfo(recording).completeBaseName();
    const QString editor = s.waitForAppWindow(
        [&](const QString& w) { return s.property(w, u"_NET_WM_NAME"_s).contains(title); }, 20000);
    ASSERT_FALSE(editor.isEmpty());
    ASSERT_TRUE(s.activate(editor));
    const QRect g = s.geometry(editor);
    // The pointer away from it: no hover or help text to change it meanwhile.
    const QImage screen = s.screenshot();
    s.movePointer(QPoint(screen.width() - 3, screen.height() - 3));
    // The window at rest first: the filmstrip and the poster drawn.
    QImage before = s.screenshot();
    ASSERT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage next = s.screenshot();
            const bool still = !e2e::pixels::differ(before, next, g, 0);
            before = next;
            return still;
        },
        20000));
    for (int press = 1; press <= 10; ++press) {
        s.key(u"Tab"_s);
        QImage after;
        const bool marked = e2e::Session::waitUntil(
            [&] {
                after = s.screenshot();
                return e2e::pixels::differ(before, after, g, 0);
            },
            5000);
        if (!marked) s.keep(after, u"E2ERecording-editor-no-focus-mark"_s);
        ASSERT_TRUE(marked) << "Tab press " << press << " showed no focus anywhere in the editor";
        if (press == 1) s.keep(after, u"E2ERecording-editor-focus"_s);
        // Drawn to the end before the next press.
        e2e::Session::waitUntil([&] {
            const QImage next = s.screenshot();
            const bool still = !e2e::pixels::differ(after, next, g, 0);
            after = next;
            return still;
        });
        before = after;
    }
}

// Where frames came too late on a busy screen, the saved recording says how many of the
// movie's frames show the one before again, out of all the frames the file holds as a peer
// tool counts them (before: a count of frame times passed over, the paused and trailing ones
// too, and no total; and its own message gave way to "Recording saved" at once).
TEST(E2ERecording, TheFramesABusyRecordingLeftOutAreCountedAgainstTheFile) {
    e2e::Session s(e2e::SessionOptions{.screenSize = u"1920x1080"_s, .roomForRecording = true});
    ASSERT_TRUE(s.start());
    seed(s);
    ASSERT_TRUE(s.startApp());
    s.launch(u"xterm"_s,
             {u"-T"_s, u"busy"_s, u"-maximized"_s, u"-e"_s, u"sh"_s, u"-c"_s, u"base64 /dev/urandom"_s});
    ASSERT_FALSE(s.waitForWindow(u"busy"_s).isEmpty());
    const Watch watch;
    const Started started = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(started.startSeen + 8000);
    const QStringList before = s.appWindows();
    s.key(u"ctrl+alt+r"_s);
    const QString said = s.readGlimpses([&](const QString& w) { return !before.contains(w); }, 30000);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return movies(s).size() == 1; }, 30000))
        << s.appLog().toStdString();
    const QString movie = s.homePath(u"Desktop/"_s + movies(s).first());
    if (!said.contains(u"recorded in time"_s))
        GTEST_SKIP() << "every frame came in time in this run: nothing to count (" << said.toStdString()
                     << ")";
    static const QRegularExpression count(u"(\\d+) of (\\d+) frames"_s);
    const QRegularExpressionMatch m = count.match(said);
    ASSERT_TRUE(m.hasMatch()) << "no count out of the movie's frames: " << said.toStdString();
    const long long inFile = countedFrames(movie);
    EXPECT_EQ(m.captured(2).toLongLong(), inFile) << said.toStdString();
    EXPECT_GT(m.captured(1).toLongLong(), 0);
    EXPECT_LT(m.captured(1).toLongLong(), inFile) << said.toStdString();
}

namespace {

/// Each frame's time and the colour of the middle of its picture (an eighth of each side,
/// averaged), decoded from the movie.
std::vector<std::pair<double, QRgb>> middleColours(const QString& movie) {
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, movie, u"-map"_s, u"0:v:0"_s,
                               u"-vf"_s, u"crop=iw/4:ih/4:iw*3/8:ih*3/8,scale=1:1,format=rgb24"_s,
                               u"-fps_mode"_s, u"passthrough"_s, u"-f"_s, u"rawvideo"_s, u"-"_s});
    ffmpeg.waitForFinished(120000);
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    const QStringList times =
        mediaTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
                                 u"frame=pts_time"_s, u"-of"_s, u"csv=p=0"_s, movie})
            .split(u'\n', Qt::SkipEmptyParts);
    std::vector<std::pair<double, QRgb>> out;
    for (qsizetype i = 0; i < times.size() && 3 * i + 2 < pixels.size(); ++i)
        out.emplace_back(QString(times[i]).remove(u',').toDouble(),
                         qRgb(uchar(pixels[3 * i]), uchar(pixels[3 * i + 1]), uchar(pixels[3 * i + 2])));
    return out;
}

/// The times at which each stretch of `colour` begins in `frames`.
std::vector<double> colourStarts(const std::vector<std::pair<double, QRgb>>& frames,
                                 const std::function<bool(QRgb)>& colour) {
    std::vector<double> starts;
    bool in = false;
    for (const auto& [time, rgb] : frames) {
        if (colour(rgb) && !in) starts.push_back(time);
        in = colour(rgb);
    }
    return starts;
}

/// Where a tone begins in the movie's first sound track (after quiet), in seconds from the
/// track's start laid against the movie's; and the track's length.
struct Tones {
    std::vector<double> onsets;
    double length = 0;
};

Tones tones(const QString& movie) {
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-i"_s, movie, u"-map"_s, u"0:a:0"_s,
                               u"-af"_s, u"aresample=async=1:first_pts=0"_s, u"-ac"_s, u"1"_s, u"-ar"_s,
                               u"48000"_s, u"-f"_s, u"f32le"_s, u"-"_s});
    ffmpeg.waitForFinished(120000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype count = bytes.size() / qsizetype(sizeof(float));
    Tones out;
    out.length = double(count) / 48000;
    constexpr int kBlock = 48;  // a millisecond: a 1 kHz tone peaks in every one
    bool on = false;
    int quietMs = 0;
    for (qsizetype i = 0; i + kBlock <= count; i += kBlock) {
        float loudest = 0;
        for (int k = 0; k < kBlock; ++k) loudest = std::max(loudest, std::abs(samples[i + k]));
        if (loudest > 0.05f) {
            if (!on) out.onsets.push_back(double(i) / 48000);
            on = true;
            quietMs = 0;
        } else if (on && ++quietMs >= 20) {
            on = false;
        }
    }
    return out;
}

bool red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool yellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }

/// The desktop's plain colour, as the root's background.
void paintDesktop(e2e::Session& s, const QString& colour) { s.run(u"xsetroot"_s, {u"-solid"_s, colour}); }

}  // namespace

// With the countdown, over a quiet sound server (whose output renders long blocks while no
// one listens): what the desktop shows the moment the controls come is in the movie, and the
// movie lasts as long as the controls showed. Before, the first 2 s after they came were missing.
TEST(E2ERecording, TheMovieBeginsWhenTheControlsCome) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    paintDesktop(s, u"#33aa77"_s);
    seed(s);
    s.settings().set(u"capture.record.countdown"_s, true);
    s.settings().set(u"capture.record.systemAudio"_s, true);
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    // Red for half a second as soon as the controls are seen.
    qint64 pillSeen = 0, redPainted = 0;
    const Started started = startRecording(s, QRect(500, 300, 320, 240), watch, [&] {
        pillSeen = watch.now();
        paintDesktop(s, u"#ff0000"_s);
        redPainted = watch.now();
    });
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    watch.waitUntil(pillSeen + 500);
    paintDesktop(s, u"#33aa77"_s);
    watch.waitUntil(pillSeen + 3000);
    const qint64 stopAt = watch.now();
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    const std::vector<double> reds = colourStarts(middleColours(movie), red);
    ASSERT_FALSE(reds.empty()) << "the red shown as the controls came is not in the movie";
    // Half a second from the controls to the red, and on top the time the painting itself took
    // (starting a program on a busy machine): a movie that began with the countdown has its
    // red seconds in.
    EXPECT_LT(reds.front(), 0.5 + double(redPainted - pillSeen) / 1000)
        << "the red is not among the first frames (painting it took " << redPainted - pillSeen << " ms)";
    const Probe p = probe(s, movie);
    // The controls' own start (drawn, then the first frame taken) is a moment, not seconds.
    EXPECT_GE(p.duration, double(stopAt - pillSeen) / 1000 - 0.6) << p.streamLengths.toStdString();
}

// A recording of the whole screen leaves the desktop live: a new colour of the desktop shows
// on the screen and in the movie. Before, a window of ours over the desktop froze it for the
// whole recording.
TEST(E2ERecording, AWholeScreenRecordingKeepsTheDesktopLive) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    paintDesktop(s, u"#33aa77"_s);
    seed(s);
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, std::nullopt, watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    paintDesktop(s, u"#ff0000"_s);
    const QImage screen = s.screenshot();
    const QRect desktop(40, screen.height() - 140, 100, 100);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return e2e::pixels::count(s.screenshot(), desktop, red) == desktop.width() * desktop.height();
    })) << "the screen did not turn red";
    watch.waitUntil(watch.now() + 1000);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    EXPECT_FALSE(colourStarts(middleColours(movie), red).empty()) << "the movie shows no red";
}

// A tone and a flash that begin together are together in the movie, before a pause and after
// it, and the pause cuts the sound where it cuts the picture. Before, the sound came 0.6-0.7 s
// ahead of the picture until the first pause and went on 0.6 s into it.
TEST(E2ERecording, ATonePlayedWithAFlashIsHeardWithIt) {
    e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
    ASSERT_TRUE(s.start());
    paintDesktop(s, u"#33aa77"_s);
    seed(s);
    s.settings().set(u"capture.record.systemAudio"_s, true);
    ASSERT_TRUE(s.startApp());
    const Watch watch;
    const Started started = startRecording(s, QRect(500, 300, 320, 240), watch);
    ASSERT_FALSE(started.pill.window.isEmpty()) << "no recording started (" << started.why << "):\n"
                                                << s.appLog().toStdString();
    // A tone and a flash shown the moment the sound server plays the tone's first sample (its
    // own clock says when); the seconds the flash came after the tone (a busy machine's delay).
    const auto toneWithFlash = [&](const QString& colour) {
        const QString said = s.run(QStringLiteral(QUILLMAR_E2E_FLASHTONE), {colour, u"#33aa77"_s, u"400"_s});
        bool ok = false;
        const double ms = said.trimmed().toDouble(&ok);
        EXPECT_TRUE(ok) << "no tone with a flash: " << said.toStdString();
        return ok ? ms / 1000 : 0.0;
    };
    watch.waitUntil(started.startSeen + 1000);
    std::vector<double> redsLate, yellowsLate;
    for (int i = 0; i < 3; ++i) {
        redsLate.push_back(toneWithFlash(u"#ff0000"_s));
        watch.waitUntil(watch.now() + 500);
    }
    const QPoint pause(started.pill.frame.right() - 8 - 4 - 28 - 8 - 14, started.pill.frame.center().y());
    // The pause starts with a tone that must not be heard in the movie beyond the pause.
    const QString during =
        s.run(u"pactl"_s, {u"load-module"_s, u"module-sine"_s, u"frequency=1000"_s}).trimmed();
    watch.waitUntil(watch.now() + 200);
    s.click(pause);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::paused), 0) << "the pill never showed the pause";
    watch.waitUntil(watch.now() + 1000);
    s.run(u"pactl"_s, {u"unload-module"_s, during});
    s.click(pause);
    ASSERT_GE(watch.sight(s, started.pill, PillShows::recording), 0) << "the recording never resumed";
    watch.waitUntil(watch.now() + 800);
    for (int i = 0; i < 2; ++i) {
        yellowsLate.push_back(toneWithFlash(u"#ffff00"_s));
        watch.waitUntil(watch.now() + 500);
    }
    watch.waitUntil(watch.now() + 300);
    QString movie;
    ASSERT_NO_FATAL_FAILURE(stopForTheMovie(s, watch, started, movie));
    const auto frames = middleColours(movie);
    const std::vector<double> reds = colourStarts(frames, red), yellows = colourStarts(frames, yellow);
    const Tones heard = tones(movie);
    ASSERT_EQ(reds.size(), 3u);
    ASSERT_EQ(yellows.size(), 2u);
    // Tones: the reds', the one the pause cut, the yellows'.
    ASSERT_EQ(heard.onsets.size(), 6u) << "tones heard: " << heard.onsets.size();
    // A flash was shown between the last frame without it and the first with it, and its tone,
    // dated by when it was played, starts there too: each within that frame (the onset is found
    // to the millisecond, a busy machine's grab takes a little), and on average half a frame
    // before the first frame that shows the flash. Before, the sound came 30 to 70 ms early.
    const auto frameBefore = [&](double at) {
        double before = 0;
        for (const auto& [time, rgb] : frames)
            if (time < at) before = time;
        return before;
    };
    struct Pair {
        double tone, flash, late;
    };
    const std::vector<Pair> pairs = {{heard.onsets[0], reds[0], redsLate[0]},
                                     {heard.onsets[1], reds[1], redsLate[1]},
                                     {heard.onsets[2], reds[2], redsLate[2]},
                                     {heard.onsets[4], yellows[0], yellowsLate[0]},
                                     {heard.onsets[5], yellows[1], yellowsLate[1]}};
    // The tone's player and the recording read the sound server's clock apart, each between
    // the output's blocks: the two agree to about a hundredth of a second, so a tone can be
    // found up to that much after the first frame with its flash (10 ms seen in 50 pairs).
    constexpr double kFrame = 1.0 / 30, kSlack = 0.006, kClocks = 0.015;
    double lead = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        EXPECT_GE(p.tone, frameBefore(p.flash) - p.late - kFrame / 2 - kSlack)
            << "tone " << i << " comes " << (p.flash - p.tone) * 1000 << " ms before its picture";
        EXPECT_LE(p.tone, p.flash + kClocks)
            << "tone " << i << " comes " << (p.tone - p.flash) * 1000 << " ms after its picture";
        lead += (p.flash - p.tone - p.late) / double(pairs.size());
    }
    EXPECT_LT(lead, kFrame / 2 + 0.012)
        << "the sound comes " << lead * 1000 << " ms before the picture on average, half a frame expected";
    // Each part's sound ends with its picture (the sound's last block is padded a little).
    const double videoLength = frames.back().first + 1.0 / 30;
    EXPECT_NEAR(heard.length, videoLength, 0.1) << probe(s, movie).streamLengths.toStdString();
}
