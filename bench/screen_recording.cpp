// Screen recording and GIF making beside FFmpeg, in one run, on a private X
// server of 1920 × 1080 with scrolling text on it:
//  1. 20 s at 30 fps of the whole screen and then of a 640 x 320 area: the real
//     application, driven as a person records (Ctrl+Alt+R, a drag over the area, Return;
//     Ctrl+Alt+R again), each against `ffmpeg -f x11grab` with the same encoder settings
//     (share of a core, frames in the file, distinct pictures against the frames its
//     length holds, the share of those kept, file size), distinct pictures found by sight for
//     both (mpdecimate: a picture where the text did not move counts as a repeat too);
//  2. a GIF of that recording: our encoder against FFmpeg's palettegen/paletteuse (time,
//     size, likeness to the movie's frames), and what `gifsicle -O3` makes of each.
// The text scrolls by the clock, 240 lines a second (eight a frame) whoever records and
// however busy the processor is, so each recorder gets the same busy screen to grab.
// Usage: bench_screen_recording [seconds] [--no-gif]; bench_screen_recording --gif MOVIE for
// the GIF rows alone, of a movie at hand; bench_screen_recording --same MOVIE for our writer
// and FFmpeg's encoder on that movie's pictures.
// (needs Xvfb, openbox, dbus-daemon, xterm, xdotool, ffmpeg, ffprobe, gifsicle)

#include "Features/Capture/Media/AV.h"
#include "Features/Capture/Media/VideoExport.h"
#include "Features/Capture/Record/MovieWriter.h"
#include "RealApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

using namespace quillmar;
using namespace quillmar::bench;

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Row {
    const char* what;
    double cpuPercent;
    long long frames;    ///< in the file
    long long distinct;  ///< of those, pictures of their own (not repeats of the one before)
    long long expected;  ///< the frames the movie's length holds at 30 fps
    double megabytes;
    double load;           ///< the machine's load average when the recording ended
    double serverPercent;  ///< the X server's share of a core meanwhile (its copies for the grab)
};

/// The machine's load over the last minute (the row's recording ran in it).
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : 0;
}

void line(const Row& r) {
    std::printf(
        "| %-60s | %7.1f %% | %6lld | %6lld / %-6lld | %6lld | %5.1f %% | %8.2f MB | %5.1f | %6.1f %% |\n",
        r.what, r.cpuPercent, r.frames, r.distinct, r.expected, std::max(0LL, r.expected - r.distinct),
        r.expected > 0 ? 100.0 * double(r.distinct) / double(r.expected) : 0.0, r.megabytes, r.load,
        r.serverPercent);
    std::fflush(stdout);
}

double megabytes(const QString& path) { return double(QFileInfo(path).size()) / 1e6; }

/// A measuring tool's output. It may take minutes on a busy processor (a 1080p movie is
/// decoded whole), and output cut short would count too few frames: it runs to its end.
QString measure(const QString& tool, const QStringList& arguments) {
    QElapsedTimer took;
    took.start();
    const QString out = run(tool, arguments, 900000);
    if (took.elapsed() >= 900000)
        std::fprintf(stderr, "%s did not finish: its count is short\n", qPrintable(tool));
    return out;
}

/// The video frames a movie holds and its length, as ffprobe counts them.
std::pair<long long, double> framesAndLength(const QString& movie) {
    const QString out =
        measure(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames:format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1"), movie});
    long long frames = 0;
    double length = 0;
    for (const QString& l : out.split(u'\n')) {
        if (l.startsWith(QStringLiteral("nb_read_frames="))) frames = l.section(u'=', 1).toLongLong();
        if (l.startsWith(QStringLiteral("duration="))) length = l.section(u'=', 1).toDouble();
    }
    return {frames, length};
}

/// The frames of a movie that show a picture of their own: those FFmpeg's mpdecimate keeps
/// (a frame that differs from the one before only by the encoder's noise repeats it). The same
/// measure for both recorders: a frame where the text had not moved yet counts as a repeat too.
/// The H.264 encoder's settings as it wrote them into the movie (its first SEI), or empty.
QByteArray encoderOptions(const QString& movie) {
    QFile file(movie);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(8 << 20);
    const qsizetype at = head.indexOf("options: ");
    if (at < 0) return {};
    const qsizetype end = head.indexOf('\0', at);
    return head.mid(at + 9, end < 0 ? -1 : end - at - 9);
}

/// The settings two encoders differ in, as "name=ours/theirs".
QByteArray optionDifferences(const QByteArray& ours, const QByteArray& theirs) {
    auto settings = [](const QByteArray& line) {
        QMap<QByteArray, QByteArray> out;
        for (const QByteArray& o : line.split(' ')) {
            const qsizetype eq = o.indexOf('=');
            out[o.left(eq)] = eq < 0 ? QByteArray() : o.mid(eq + 1);
        }
        return out;
    };
    const QMap<QByteArray, QByteArray> mine = settings(ours), peer = settings(theirs);
    QByteArray out;
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        if (peer.value(it.key()) != it.value())
            out += ' ' + it.key() + '=' + it.value() + '/' + peer.value(it.key());
    for (auto it = peer.cbegin(); it != peer.cend(); ++it)
        if (!mine.contains(it.key())) out += ' ' + it.key() + "=/" + it.value();
    return out.isEmpty() ? QByteArray(" none") : out;
}

long long distinctFrames(const QString& movie) {
    const QString out =
        measure(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                 QStringLiteral("-i"), movie, QStringLiteral("-vf"), QStringLiteral("mpdecimate"),
                 QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                 QStringLiteral("framemd5"), QStringLiteral("-")});
    long long frames = 0;
    for (const QString& l : out.split(u'\n'))
        if (!l.isEmpty() && !l.startsWith(u'#')) ++frames;
    return frames;
}

/// The application's visible windows.
int appWindows(qint64 pid) {
    const QString out =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)});
    return out.isEmpty() ? 0 : int(out.split(u'\n').size());
}

/// A movie's pictures as packed RGB, one after another, from an ffmpeg of their own.
class RawFrames {
public:
    RawFrames(const QString& movie, QSize size, const QStringList& before, const QString& filters)
        : m_bytes(qint64(size.width()) * size.height() * 3) {
        QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                              QStringLiteral("error")};
        arguments << before << QStringLiteral("-i") << movie;
        if (!filters.isEmpty()) arguments << QStringLiteral("-vf") << filters;
        arguments << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-f")
                  << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("rgb24")
                  << QStringLiteral("-");
        m_process.start(QStringLiteral("ffmpeg"), arguments);
    }
    ~RawFrames() {
        m_process.kill();
        m_process.waitForFinished();
    }
    /// The next picture; empty at the end.
    QByteArray next() {
        while (m_process.bytesAvailable() < m_bytes)
            if (!m_process.waitForReadyRead(10000) && m_process.state() == QProcess::NotRunning) break;
        return m_process.bytesAvailable() < m_bytes ? QByteArray() : m_process.read(m_bytes);
    }

private:
    qint64 m_bytes;
    QProcess m_process;
};

std::vector<float> luma(const QByteArray& rgb) {
    std::vector<float> y(size_t(rgb.size() / 3));
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.constData());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299f * float(p[3 * i]) + 0.587f * float(p[3 * i + 1]) + 0.114f * float(p[3 * i + 2]);
    return y;
}

/// The structural similarity of two luma planes, over 8 × 8 windows four pixels apart.
double ssim(const std::vector<float>& a, const std::vector<float>& b, int w, int h) {
    struct Sums {
        double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    };
    const int bw = w / 4, bh = h / 4;
    std::vector<Sums> blocks(size_t(bw) * size_t(bh));
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            Sums& s = blocks[size_t(by) * size_t(bw) + size_t(bx)];
            for (int y = by * 4; y < by * 4 + 4; ++y)
                for (int x = bx * 4; x < bx * 4 + 4; ++x) {
                    const double p = a[size_t(y) * size_t(w) + size_t(x)],
                                 q = b[size_t(y) * size_t(w) + size_t(x)];
                    s.a += p, s.b += q, s.aa += p * p, s.bb += q * q, s.ab += p * q;
                }
        }
    const double c1 = 6.5025, c2 = 58.5225, n = 64;
    double total = 0;
    long windows = 0;
    for (int by = 0; by + 1 < bh; ++by)
        for (int bx = 0; bx + 1 < bw; ++bx) {
            Sums s;
            for (const size_t i :
                 {size_t(by) * size_t(bw) + size_t(bx), size_t(by) * size_t(bw) + size_t(bx) + 1,
                  size_t(by + 1) * size_t(bw) + size_t(bx), size_t(by + 1) * size_t(bw) + size_t(bx) + 1}) {
                const Sums& t = blocks[i];
                s.a += t.a, s.b += t.b, s.aa += t.aa, s.bb += t.bb, s.ab += t.ab;
            }
            const double ma = s.a / n, mb = s.b / n;
            const double va = s.aa / n - ma * ma, vb = s.bb / n - mb * mb, cov = s.ab / n - ma * mb;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / double(windows) : 0;
}

/// A GIF's likeness to the movie it was made of, frame by frame (luma SSIM, averaged). GIF
/// frame i shows [i, i + 1) ÷ 15 s: it is held against the movie's 30 fps frames from half a
/// frame before that interval to its end (an encoder may take any picture of its interval),
/// and the closest of them counts.
double gifLikeness(const QString& gif, const QString& movie, double seconds) {
    const QString probed =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), gif});
    const QSize size(probed.section(u',', 0, 0).toInt(), probed.section(u',', 1, 1).trimmed().toInt());
    if (size.isEmpty()) return 0;
    RawFrames shown(gif, size, {}, {});
    RawFrames source(movie, size, {QStringLiteral("-t"), QString::number(seconds)},
                     QStringLiteral("fps=30,scale=%1:%2:flags=lanczos").arg(size.width()).arg(size.height()));
    std::deque<std::pair<long, std::vector<float>>> window;  // source frames by number
    long read = 0;
    double total = 0;
    long frames = 0;
    for (long i = 0;; ++i) {
        const QByteArray frame = shown.next();
        if (frame.isEmpty()) break;
        while (read <= 2 * i + 2) {
            const QByteArray next = source.next();
            if (next.isEmpty()) break;
            window.emplace_back(read++, luma(next));
        }
        while (!window.empty() && window.front().first < 2 * i - 1) window.pop_front();
        if (window.empty()) break;
        const std::vector<float> y = luma(frame);
        double best = 0;
        for (const auto& [number, plane] : window)
            best = std::max(best, ssim(y, plane, size.width(), size.height()));
        total += best;
        ++frames;
    }
    return frames ? total / double(frames) : 0;
}

/// GIFs of the recording (its first 26 s at most: 400 frames at 15 fps), 640 px wide: ours
/// against FFmpeg's palettegen/paletteuse, each also after `gifsicle -O3`.
bool gifRows(const QString& recording, const QTemporaryDir& dir) {
    const double seconds = std::min(26.0, AV::duration(recording).value_or(0));
    if (seconds <= 0) return false;
    std::printf(
        "\nGIF of %.1f s of the recording, 15 fps, 640 px wide (likeness: luma SSIM against the "
        "movie's frames)\n\n",
        seconds);
    std::printf("| %-40s | %9s | %11s | %8s | %14s |\n", "encoder", "time", "file", "SSIM", "gifsicle -O3");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------", "-----------",
                "-------------", "----------", "----------------");
    auto row = [&](const char* what, double took, const QString& gif) {
        const QString smaller = gif + QStringLiteral(".O3.gif");
        QProcess::execute(QStringLiteral("gifsicle"),
                          {QStringLiteral("-O3"), gif, QStringLiteral("-o"), smaller});
        std::printf("| %-40s | %7.2f s | %8.2f MB | %8.4f | %11.2f MB |\n", what, took, megabytes(gif),
                    gifLikeness(gif, recording, seconds), megabytes(smaller));
        std::fflush(stdout);
    };
    {
        const QString out = dir.filePath(QStringLiteral("ours.gif"));
        QElapsedTimer timer;
        timer.start();
        const auto made = GIFEncoder::make(recording, TimeRange{0, seconds}, 15, 640, out, {});
        const double took = double(timer.elapsed()) / 1000;
        if (!made.value) {
            std::fprintf(stderr, "gif: %s\n", qPrintable(made.error.description()));
            return false;
        }
        row("Quillmar", took, *made.value);
    }
    {
        const QString out = dir.filePath(QStringLiteral("ffmpeg.gif"));
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-i"), recording,
             QStringLiteral("-filter_complex"),
             QStringLiteral(
                 "fps=15,scale=640:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse"),
             QStringLiteral("-y"), out});
        row("ffmpeg palettegen + paletteuse", double(timer.elapsed()) / 1000, out);
    }
    return true;
}

/// Our writer and FFmpeg's encoder on the very same pictures: `movie`'s first frames as
/// 32-bit pixels, fed to each at 30 a second as a recording would, three times over; the
/// processor time each took for them.
bool samePictures(const QString& movie, QTemporaryDir& dir) {
    const QString probed =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
             QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie})
            .trimmed();
    const QSize size(probed.section(u',', 0, 0).toInt(), probed.section(u',', 1, 1).toInt());
    if (size.isEmpty()) return false;
    const int frames = 100, rounds = 3;
    const QString raw = dir.filePath(QStringLiteral("pictures.bgr0"));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-i"), movie, QStringLiteral("-frames:v"), QString::number(frames),
                       QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                       QStringLiteral("bgr0"), QStringLiteral("-y"), raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    std::vector<QByteArray> pictures;
    for (QByteArray p = file.read(bytes); p.size() == bytes; p = file.read(bytes)) pictures.push_back(p);
    if (pictures.empty()) return false;
    const qint64 total = qint64(pictures.size()) * rounds;
    std::printf("\nThe same %lld pictures of %d x %d at 30 a second (libx264 veryfast, crf 23)\n\n", total,
                size.width(), size.height());
    std::printf("| %-30s | %12s | %12s |\n", "encoder", "processor", "per picture");
    std::printf("|%s|%s|%s|\n", "--------------------------------", "--------------", "--------------");
    {
        MovieWriter::Settings settings;
        settings.path = dir.filePath(QStringLiteral("same.mov"));
        settings.width = size.width();
        settings.height = size.height();
        settings.framesPerSecond = 30;
        settings.queueDepth = 6;
        QString error;
        auto writer = MovieWriter::open(settings, &error);
        if (!writer) return false;
        const double before = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        for (qint64 i = 0; i < total; ++i) {
            const QByteArray& p = pictures[size_t(i) % pictures.size()];
            while (wall.nsecsElapsed() < i * 1000000000LL / 30) QThread::usleep(500);
            // Held as the stream holds its buffers: the writer reads them where they are.
            writer->addFrame({reinterpret_cast<const uchar*>(p.constData()), size.width() * 4, size.width(),
                              size.height(), Platform::streamClockNs(), std::make_shared<QByteArray>(p)});
        }
        std::atomic<bool> done{false};
        writer->finish([&](std::optional<QString>) { done = true; });
        while (!done) QThread::msleep(5);
        const double used = cpuSeconds(RUSAGE_SELF) - before;
        std::printf("| %-30s | %8.1f %% | %9.2f ms | %lld left out\n", "Quillmar's writer",
                    100.0 * used / (double(wall.elapsed()) / 1000), 1000 * used / double(total),
                    writer->droppedFrames());
    }
    {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer wall;
        wall.start();
        QStringList arguments{
            QStringLiteral("-nostdin"),     QStringLiteral("-loglevel"),
            QStringLiteral("error"),        QStringLiteral("-re"),
            QStringLiteral("-stream_loop"), QString::number(rounds - 1),
            QStringLiteral("-f"),           QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"),     QStringLiteral("bgr0"),
            QStringLiteral("-video_size"),  QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
            QStringLiteral("-framerate"),   QStringLiteral("30"),
            QStringLiteral("-i"),           raw,
            QStringLiteral("-c:v"),         QStringLiteral("libx264"),
            QStringLiteral("-preset"),      QStringLiteral("veryfast"),
            QStringLiteral("-crf"),         QStringLiteral("23"),
            QStringLiteral("-g"),           QStringLiteral("60"),
            QStringLiteral("-bf"),          QStringLiteral("0"),
            QStringLiteral("-pix_fmt"),     QStringLiteral("yuv420p"),
            QStringLiteral("-y"),           dir.filePath(QStringLiteral("same.mp4"))};
        QProcess::execute(QStringLiteral("ffmpeg"), arguments);
        const double used = cpuSeconds(RUSAGE_CHILDREN) - before;
        std::printf("| %-30s | %8.1f %% | %9.2f ms |\n", "ffmpeg (rawvideo in)",
                    100.0 * used / (double(wall.elapsed()) / 1000), 1000 * used / double(total));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Options meant for the Google benchmarks (scripts/bench passes a filter) are not ours.
    int seconds = 20;
    bool noGif = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') seconds = std::max(10, atoi(argv[i]));
        if (std::strcmp(argv[i], "--no-gif") == 0) noGif = true;
    }
    // `--gif MOVIE [--keep]`: only the GIF rows, of a movie at hand (with --keep, the GIFs stay
    // in a folder named at the end, for a person to look at).
    // `--same MOVIE`: only our writer against FFmpeg's encoder on that movie's pictures.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--same") == 0) {
            QTemporaryDir dir;
            return samePictures(QString::fromLocal8Bit(argv[i + 1]), dir) ? 0 : 1;
        }
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--gif") == 0) {
            QTemporaryDir dir;
            const bool keep = i + 2 < argc && std::strcmp(argv[i + 2], "--keep") == 0;
            dir.setAutoRemove(!keep);
            const bool made = gifRows(QString::fromLocal8Bit(argv[i + 1]), dir);
            if (keep) std::printf("\nThe GIFs are in %s\n", qPrintable(dir.path()));
            return made ? 0 : 1;
        }
    for (const char* tool :
         {"Xvfb", "openbox", "dbus-daemon", "xterm", "xdotool", "ffmpeg", "ffprobe", "gifsicle"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is missing\n", tool);
            return 1;
        }
    QString binary = qEnvironmentVariable("QUILLMAR_BINARY");
    if (binary.isEmpty()) binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../quillmar");
    if (!QFile::exists(binary)) {
        std::fprintf(stderr, "no application at %s\n", qPrintable(binary));
        return 1;
    }
    QTemporaryDir dir;
    // A private X server of the benchmark's size, with text scrolling on it.
    int display = 150;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) ++display;
    const QString name = QStringLiteral(":%1").arg(display);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    for (int i = 0; i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
        QThread::msleep(50);
    // The application's own home: the recording starts without a countdown, silent, without
    // the pointer, at 30 fps, and is saved to the desktop folder without the editor.
    const QString desktop = dir.filePath(QStringLiteral("Desktop"));
    if (!preparePrivateHome(
            dir,
            {{QStringLiteral("capture.record.countdown"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.openEditor"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.showThumbnail"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.playSound"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.systemAudio"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.microphone"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.showCursor"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.highlightClicks"), QStringLiteral("<false/>")},
             {QStringLiteral("capture.record.fps"), QStringLiteral("<integer>30</integer>")},
             {QStringLiteral("capture.saveFolder"), QStringLiteral("<string>%1</string>").arg(desktop)}}))
        return 1;
    env().insert(QStringLiteral("DISPLAY"), name);
    QProcess bus;
    bus.setProcessEnvironment(env());
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    bus.waitForReadyRead(5000);
    env().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine()).trimmed());
    QProcess wm;
    wm.setProcessEnvironment(env());
    wm.start(QStringLiteral("openbox"), {});
    // The lines due by the clock, 240 a second, are printed whatever the loop's pace: text
    // scrolled as fast as the terminal can went far less while the recorder that left it the
    // less processor recorded, and that recorder then had less to grab (and its server less
    // to draw).
    QProcess text;
    text.setProcessEnvironment(env());
    text.start(
        QStringLiteral("xterm"),
        {QStringLiteral("-geometry"), QStringLiteral("320x83+0+0"), QStringLiteral("-e"),
         QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("ls -l /usr/lib /usr/bin > \"$HOME/lines\"; n=$(wc -l < \"$HOME/lines\"); "
                        "start=$(date +%s%N); shown=0; while :; do "
                        "due=$(( ($(date +%s%N) - start) / 4166667 )); "
                        "if [ $due -gt $shown ]; then from=$(( shown % n + 1 )); "
                        "to=$(( from + due - shown - 1 )); [ $to -gt $n ] && to=$n; "
                        "sed -n \"${from},${to}p\" \"$HOME/lines\"; shown=$(( shown + to - from + 1 )); "
                        "fi; sleep 0.02; done")});
    QProcess quillmar;
    quillmar.setProcessEnvironment(env());
    quillmar.setProcessChannelMode(QProcess::MergedChannels);
    quillmar.setStandardOutputFile(dir.filePath(QStringLiteral("app.log")));
    quillmar.start(binary, {});
    auto stop = [&](const char* why) {
        std::fprintf(
            stderr, "%s\n%s\n", why,
            qPrintable(QString::fromUtf8(readProc(dir.filePath(QStringLiteral("app.log")))).right(2000)));
        for (QProcess* p : {&quillmar, &text, &wm, &bus, &xvfb}) {
            p->kill();
            p->waitForFinished();
        }
        return 1;
    };
    if (!quillmar.waitForStarted(10000) ||
        !waitUntil([&] { return !window(QStringLiteral("Quillmar menu bar")).isEmpty(); }, 30000))
        return stop("the application did not start");
    const qint64 pid = quillmar.processId();

    std::printf("Recording at 30 fps for %d s over text scrolling eight lines a frame (H.264, %s)\n\n",
                seconds, qPrintable(MovieWriter::encoderName(false)));
    std::printf("| %-60s | %9s | %6s | %15s | %6s | %7s | %11s | %5s | %8s |\n", "recorder", "processor",
                "frames", "distinct / due", "missed", "kept", "file", "load", "X server");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n",
                "--------------------------------------------------------------", "-----------", "--------",
                "-----------------", "--------", "---------", "-------------", "-------", "----------");

    // The application: the shortcut brings up the selector, a drag over the area and Return
    // start the recording; its first segment on disk is the start.
    const QDir saved(desktop);
    auto recordApp = [&](const QRect& area) -> QString {
        const QStringList before = saved.entryList({QStringLiteral("*.mov")}, QDir::Files);
        const int windows = appWindows(pid);
        bool shown = false;
        for (int tries = 0; tries < 5 && !shown; ++tries) {
            key(QStringLiteral("ctrl+alt+r"));
            shown = waitUntil([&] { return appWindows(pid) > windows; }, 3000);
        }
        if (!shown) return {};
        QThread::msleep(500);  // the selector takes the pointer once it is on the screen
        auto xdotool = [](const QStringList& arguments) {
            run(QStringLiteral("xdotool"), arguments);
            QThread::msleep(100);
        };
        auto point = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
        xdotool(QStringList{QStringLiteral("mousemove")} + point(area.topLeft()));
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        xdotool(QStringList{QStringLiteral("mousemove")} + point(area.center()));
        xdotool(QStringList{QStringLiteral("mousemove")} + point(area.bottomRight() + QPoint(1, 1)));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        key(QStringLiteral("Return"));
        const QDir segments(dir.filePath(QStringLiteral(".cache/Quillmar/Recording")));
        if (!waitUntil(
                [&] { return !segments.entryList({QStringLiteral("segment-*.mov")}, QDir::Files).isEmpty(); },
                15000))
            return {};
        const long long ticks = cpuTicks(pid), serverTicks = cpuTicks(xvfb.processId());
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(unsigned(seconds));
        const double used = double(cpuTicks(pid) - ticks) / double(sysconf(_SC_CLK_TCK));
        const double elapsed = double(wall.elapsed()) / 1000;
        const double server = double(cpuTicks(xvfb.processId()) - serverTicks) / double(sysconf(_SC_CLK_TCK));
        const double load = loadAverage();
        key(QStringLiteral("ctrl+alt+r"));
        QString movie;
        waitUntil(
            [&] {
                for (const QString& name : saved.entryList({QStringLiteral("*.mov")}, QDir::Files))
                    if (!before.contains(name)) movie = saved.filePath(name);
                return !movie.isEmpty();
            },
            60000);
        if (movie.isEmpty()) return {};
        // The segments are gone once the movie is saved: the recorder is idle again.
        waitUntil(
            [&] { return segments.entryList({QStringLiteral("segment-*.mov")}, QDir::Files).isEmpty(); },
            10000);
        const auto [frames, length] = framesAndLength(movie);
        // A frame time the grab missed repeats the picture before: those are found by sight.
        const QByteArray what = QStringLiteral("Quillmar %1 x %2 (libx264 veryfast, crf 23)")
                                    .arg(area.width())
                                    .arg(area.height())
                                    .toUtf8();
        line({what.constData(), 100.0 * used / elapsed, frames, distinctFrames(movie),
              std::llround(length * 30), megabytes(movie), load, 100.0 * server / elapsed});
        return movie;
    };

    // FFmpeg's own grabber with the same encoder settings.
    auto recordFFmpeg = [&](const QRect& area) {
        const QString out = dir.filePath(QStringLiteral("ffmpeg-%1.mp4").arg(area.width()));
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                                QStringLiteral("-loglevel"),
                                                QStringLiteral("info"),
                                                QStringLiteral("-f"),
                                                QStringLiteral("x11grab"),
                                                QStringLiteral("-draw_mouse"),
                                                QStringLiteral("0"),
                                                QStringLiteral("-framerate"),
                                                QStringLiteral("30"),
                                                QStringLiteral("-video_size"),
                                                QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
                                                QStringLiteral("-i"),
                                                name + QStringLiteral(".0+%1,%2").arg(area.x()).arg(area.y()),
                                                QStringLiteral("-t"),
                                                QString::number(seconds),
                                                QStringLiteral("-c:v"),
                                                QStringLiteral("libx264"),
                                                QStringLiteral("-preset"),
                                                QStringLiteral("veryfast"),
                                                QStringLiteral("-crf"),
                                                QStringLiteral("23"),
                                                QStringLiteral("-g"),
                                                QStringLiteral("60"),
                                                QStringLiteral("-bf"),
                                                QStringLiteral("0"),
                                                QStringLiteral("-pix_fmt"),
                                                QStringLiteral("yuv420p"),
                                                QStringLiteral("-y"),
                                                out});
        // Its share is read from the process as it records, as ours is (what the finished
        // child's usage says came out a quarter lower than the process's own count).
        QByteArray early;
        waitUntil(
            [&] {
                ffmpeg.waitForReadyRead(200);
                early += ffmpeg.readAll();
                return early.contains("frame=") || ffmpeg.state() != QProcess::Running;
            },
            15000);
        const long long liveTicks = cpuTicks(ffmpeg.processId()),
                        liveServerTicks = cpuTicks(xvfb.processId());
        QElapsedTimer live;
        live.start();
        QThread::sleep(unsigned(std::max(1, seconds / 2)));
        const double liveSeconds = double(live.elapsed()) / 1000;
        const double liveShare = 100.0 * double(cpuTicks(ffmpeg.processId()) - liveTicks) /
                                 double(sysconf(_SC_CLK_TCK)) / liveSeconds;
        // The server's share over the same time (its start and end, when it grabs nothing, left out).
        const double liveServer = 100.0 * double(cpuTicks(xvfb.processId()) - liveServerTicks) /
                                  double(sysconf(_SC_CLK_TCK)) / liveSeconds;
        ffmpeg.waitForFinished(seconds * 1000 + 60000);
        const QString log = QString::fromUtf8(early + ffmpeg.readAll());
        std::printf("(ffmpeg's share of a core read from its process while it recorded: %.1f %%)\n",
                    liveShare);
        const double load = loadAverage();
        // FFmpeg keeps a constant rate by repeating and dropping frames: its own counts say how many.
        auto count = [&log](const QString& what) {
            const auto at = log.lastIndexOf(what + u'=');
            return at < 0 ? 0LL : log.mid(at + what.size() + 1).trimmed().section(u' ', 0, 0).toLongLong();
        };
        const auto [frames, length] = framesAndLength(out);
        const long long repeated = count(QStringLiteral("dup"));
        const QByteArray what = QStringLiteral("ffmpeg -f x11grab %1 x %2 (libx264 veryfast, crf 23)")
                                    .arg(area.width())
                                    .arg(area.height())
                                    .toUtf8();
        line({what.constData(), liveShare, frames, distinctFrames(out), std::llround(length * 30),
              megabytes(out), load, liveServer});
        return std::tuple{repeated, count(QStringLiteral("drop")), out};
    };

    // The whole screen, then a small area, each beside FFmpeg's grabber.
    const QString recording = recordApp(QRect(0, 0, 1920, 1080));
    if (recording.isEmpty()) return stop("the whole screen was not recorded");
    const auto [repeated, dropped, peerMovie] = recordFFmpeg(QRect(0, 0, 1920, 1080));
    // The encoders' own account of their settings: the same but for what the files don't need.
    std::printf("\nEncoder settings at 1920 x 1080, ours: %s\nffmpeg's: %s\ndiffering (ours/ffmpeg's):%s\n",
                encoderOptions(recording).constData(), encoderOptions(peerMovie).constData(),
                optionDifferences(encoderOptions(recording), encoderOptions(peerMovie)).constData());
    const QRect small(320, 240, 640, 320);
    if (recordApp(small).isEmpty()) return stop("the small area was not recorded");
    const auto [smallRepeated, smallDropped, smallPeerMovie] = recordFFmpeg(small);
    Q_UNUSED(smallPeerMovie);
    std::printf(
        "\nffmpeg keeps a constant rate: of its frames %lld (whole screen) and %lld (small area) repeat the "
        "one before, and %lld and %lld grabbed pictures were dropped for coming too early.\n",
        repeated, smallRepeated, dropped, smallDropped);

    if (!noGif && !gifRows(recording, dir)) return stop("no GIF was made");
    quillmar.terminate();
    quillmar.waitForFinished();
    for (QProcess* p : {&text, &wm, &bus, &xvfb}) {
        p->terminate();
        p->waitForFinished();
    }
    return 0;
}
