#pragma once

#include <QImage>
#include <QString>

#include <optional>

/// What capture reads of a recording's file: its length and its first frame.
/// Both decode the file with FFmpeg's libraries and block while they work, so
/// callers use them off the main thread. For a file that cannot be read, the
/// answers are empty.
namespace quillmar::VideoFile {

/// The length in seconds; none when it cannot be read.
std::optional<double> duration(const QString& path);
/// The frame at time zero, at most `maxSide` pixels on its longer side; a null
/// image when it cannot be made.
QImage firstFrame(const QString& path, int maxSide);

}  // namespace quillmar::VideoFile
