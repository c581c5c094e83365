#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

namespace quillmar {

/// Named symbol images. Each symbol name that views use maps to one glyph of
/// the Material Icons font (loaded once), or to a drawing of our own where the
/// font has none; either is tinted like text. An unknown name, or a missing
/// font for a glyph, draws a dashed outline where the symbol belongs (and logs the
/// name once): a missing icon font never shows a wrong picture or a blank.
namespace Symbols {

/// Every name the table knows.
QStringList names();
/// Whether `name` is in the table.
bool has(const QString& name);
/// The glyph's code point, if `name` is a glyph of the font (a drawn symbol has none).
std::optional<char32_t> codepoint(const QString& name);
/// Names that were drawn but have no glyph (each once, in order); each is also
/// logged as a warning the first time.
QStringList missingNames();
void clearMissingNames();
/// Whether the icon font could be loaded.
bool fontAvailable();
/// The loaded icon font's family, empty when it is missing.
QString fontFamily();
/// The icon font at a pixel size that makes a glyph look like a symbol set in
/// a text font of `pointSize`.
QFont font(double pointSize);

/// Draws the symbol centred in `rect`, about as large as text of `pointSize`.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color, double pointSize);
/// The symbol on a transparent square pixmap of `size` logical pixels.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
/// The symbol as an icon (normal mode tinted `color`, disabled mode faded).
QIcon icon(const QString& name, int size, const QColor& color);

/// For tests: load the font from another path (a missing path leaves no font).
void reloadFontForTesting(const QString& path);

}  // namespace Symbols
}  // namespace quillmar
