#pragma once

#include <QImage>
#include <QString>

namespace quillmar {

/// Puts captures on the desktop clipboard.
namespace CapturePasteboard {
/// Encodes the image as PNG off the main thread, then puts it on the clipboard
/// (PNG, and TIFF where this system writes it). With `announce`: the "Copied"
/// toast. Nothing happens when encoding fails. Returns at once.
void copy(const QImage& image, double scale, bool announce);
/// Puts one file on the clipboard and confirms it with the file's name.
void copyFile(const QString& path);
/// Blocks until pending encodings have been queued back (tests).
void drain();
}  // namespace CapturePasteboard

/// The capture and recording sounds, from the desktop's sound theme.
namespace CaptureSound {
/// Plays the sound `name` ("Screen Capture.aif", "begin_record.caf",
/// "end_record.caf"), or the one named `fallback` ("Pop", "Tink") when the
/// first cannot be played. Returns at once; false when neither played.
bool play(const QString& name, const QString& fallback);
}  // namespace CaptureSound

}  // namespace quillmar
