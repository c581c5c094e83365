#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

namespace Platform {
struct TextObservation;
}

/// Copies what a screen selection holds: the payload of a QR code when there is
/// one, otherwise the recognised text in reading order. The result goes on the
/// pasteboard only if nothing else was copied since the grab began; the HUD
/// reports the outcome. Stateless; grabs may overlap.
namespace TextGrab {

/// Images above this many pixels are scaled down before text recognition.
constexpr double maximumRecognitionPixels = 24'000'000;

/// Opens the region selector in text mode; a text selection is recognised and copied.
void start();
/// Reads a code, else text, from `image`; copies it if the pasteboard's change count
/// is still `changeCount`; shows the HUD. Returns at once; `done` (optional) runs
/// on the main thread after the HUD.
void recognize(const QImage& image, qint64 changeCount, std::function<void()> done = {});

/// The recognised text, lines joined by a line feed; nullopt when recognition
/// failed. Blocks while it works; any thread.
std::optional<QString> readText(const QImage& image);
/// Why recognition cannot work here (its library missing); empty when it can.
QString unavailableReason();
/// The first code payload, nullopt inside when there is none; outer nullopt when
/// detection failed. Blocks while it works; any thread.
std::optional<std::optional<QString>> readCode(const QImage& image);

/// The factor by which an image of `size` is scaled before text recognition; none when it fits.
std::optional<double> recognitionScale(QSize size);
/// Line texts in reading order: top to bottom, and left to right within 0.01 of
/// the same height. Lines without text are skipped.
std::vector<QString> readingOrder(std::vector<Platform::TextObservation> lines);
/// Non-empty runs between whitespace (line breaks included).
int wordCount(const QString& text);

}  // namespace TextGrab
}  // namespace quillmar
