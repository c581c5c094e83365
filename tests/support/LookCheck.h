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

/// Pop-up buttons under `root` (pickers, the design's pop-up buttons, framed push buttons with a menu)
/// drawn without the chevron at their trailing end, which alone tells them from a field or a
/// plain button. Each entry names the button.
QStringList arrowlessPopUps(QWidget* root);

/// Rows on the settings forms' cards under `root` whose text or control lies closer than the
/// design's row padding to the separator or the card's edge around it. Each entry names the text
/// or control and its row.
QStringList crampedRows(QWidget* root);

/// Parts of the settings forms under `root` that are shown with nothing in them: they take no
/// height but the form's spacing, a band of empty space between the sections.
QStringList emptyBands(QWidget* root);

/// Scroll areas under `root` that scroll inside a view that itself scrolls: a person would turn
/// the wheel and move the wrong one. Areas named in `allowed` (lists meant to scroll) may.
QStringList nestedScrolling(QWidget* root, const QStringList& allowed = {});

/// Scroll areas under `root` that show a vertical scroll bar beside content that fits them
/// whole. Each entry names the area and the heights.
QStringList needlessScrollBars(QWidget* root);

/// Progress bars, separator lines, splitter handles and text views under `root` drawn by the
/// stock style rather than the design's: a bar with a frame round its track, a line far darker or
/// lighter than a separator, a grip of dots, a text view boxed in a line. Each entry names the widget and
/// what it showed.
QStringList stockFrames(QWidget* root);

/// Labels, empty fields' placeholders and icon-only buttons under `root` whose text or icon is
/// hardly apart from the background it is drawn on (colours of the other appearance, dark ink on
/// a dark window). Each entry names the text or the button.
QStringList faintTexts(QWidget* root);

/// How many pixels of `area` in `image` (in the image's own pixels) hold colour: saturated,
/// neither near black nor near white, and of another hue than `background` (a selected row's
/// accent). A colour emoji has many; a glyph drawn in one pen has none.
int colouredPixels(const QImage& image, const QRect& area, const QColor& background);

/// The mean lightness (0 black ... 1 white) of an image, alpha ignored.
double meanLightness(const QImage& image);

/// The lightness of the pixel at `x`, `y`.
double lightnessAt(const QImage& image, int x, int y);

}  // namespace quillmar::test
