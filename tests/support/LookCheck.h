#pragma once

#include <QImage>
#include <QStringList>

class QWidget;

namespace quillmar::test {

/// Texts under `root` that a person would see cut: labels that had to elide,
/// labels shorter than a line, text that runs past the edge of a parent
/// that clips it, and pickers too narrow for one of their choices. Each entry names the text. Labels marked
/// with the property "elidesOnPurpose" may elide.
QStringList clippedTexts(QWidget* root);

/// What a person could not reach under `root`: buttons cut by a parent that clips them, and
/// scroll areas whose content is wider than their view (a horizontal scroll bar). Each entry
/// names the button's text, tooltip or object name, or the scroll area.
QStringList unreachable(QWidget* root);

/// Texts under `root` that speak of another platform's things ("app bundles", "Finder",
/// "System Settings", "this Mac", "All Spaces", "the Dock", "Secure Input"…), which mean nothing on this
/// desktop. Each entry names the text.
QStringList platformWords(QWidget* root);

/// The mean lightness (0 black ... 1 white) of an image, alpha ignored.
double meanLightness(const QImage& image);

/// The lightness of the pixel at `x`, `y`.
double lightnessAt(const QImage& image, int x, int y);

}  // namespace quillmar::test
