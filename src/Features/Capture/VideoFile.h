#pragma once

#include <QImage>
#include <QString>

#include <optional>

/// What capture reads of a recording's file: its length and its first frame.
/// Both ask the system's media tools (ffprobe and ffmpeg) and block while they
/// run, so callers use them off the main thread. Without the tools, or for a
/// file they cannot read, the answers are empty.
namespace quillmar::VideoFile {

/// The length in seconds; none when it cannot be read.
std::optional<double> duration(const QString& path);
/// The frame at time zero, at most `maxSide` pixels on its longer side and
/// upright as the file's rotation says; a null image when it cannot be made.
QImage firstFrame(const QString& path, int maxSide);

}  // namespace quillmar::VideoFile
