#include "Features/Capture/VideoFile.h"

#include "Core/AppPaths.h"
#include "Core/Shell.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::VideoFile {

namespace {

constexpr double kToolTimeout = 15.0;

/// The file as the tools' input: absolute and behind "file:", so that no name
/// is ever read as an option or as another protocol (a network address, a list
/// of other files).
std::optional<QString> input(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return std::nullopt;
    return u"file:"_s + info.absoluteFilePath();
}

}  // namespace

std::optional<double> duration(const QString& path) {
    const QString probe = QStandardPaths::findExecutable(u"ffprobe"_s);
    const std::optional<QString> file = input(path);
    if (probe.isEmpty() || !file) return std::nullopt;
    const Shell::Result result =
        Shell::runBlocking(probe,
                           {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s,
                            u"default=noprint_wrappers=1:nokey=1"_s, *file},
                           std::nullopt, kToolTimeout);
    if (!result.succeeded()) return std::nullopt;
    bool ok = false;
    const double seconds = result.output.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

QImage firstFrame(const QString& path, int maxSide) {
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    const std::optional<QString> file = input(path);
    if (ffmpeg.isEmpty() || !file || maxSide < 1) return {};
    // A private folder of our own: the frame is never written where others can swap it.
    QTemporaryDir dir(AppPaths::temporary() + u"/frame-XXXXXX"_s);
    if (!dir.isValid()) return {};
    const QString out = dir.filePath(u"frame.png"_s);
    // ffmpeg turns the frame upright by the stream's rotation itself; a small
    // frame keeps its size.
    const Shell::Result result = Shell::runBlocking(
        ffmpeg,
        {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-i"_s, *file, u"-frames:v"_s, u"1"_s, u"-vf"_s,
         u"scale=w='min(iw,%1)':h='min(ih,%1)':force_original_aspect_ratio=decrease"_s.arg(maxSide), u"-f"_s,
         u"image2"_s, u"-c:v"_s, u"png"_s, u"-y"_s, u"file:"_s + out},
        std::nullopt, kToolTimeout);
    if (!result.succeeded()) return {};
    return QImage(out, "png");
}

}  // namespace quillmar::VideoFile
