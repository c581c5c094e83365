#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <optional>

namespace quillmar {

/// Announces appearance changes (system palette switch or a changed override).
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void appearanceChanged();
};

/// Foreground levels of text and symbols; they follow light and dark appearance.
enum class TextStyle { primary, secondary, tertiary, accent, onAccent, custom };

/// The design vocabulary: monochrome ink, foreground levels, named fonts,
/// threshold colours and the continuous-corner shape. Every colour resolves
/// against the current appearance when it is asked for, so views that read
/// it while painting switch with light and dark mode without being rebuilt.
class Theme {
public:
    enum class Design { standard, rounded };

    // Appearance.
    /// Whether the current appearance is dark: the override when one is set,
    /// otherwise the desktop's colour scheme when it states one, otherwise the
    /// lightness of the palette the platform started with.
    static bool isDark();
    /// Whether a palette describes a dark appearance (window colour lightness below half).
    static bool isDark(const QPalette& palette);
    /// Forces light (false) or dark (true); nullopt follows the palette again.
    /// Every widget repaints. The variable QUILLMAR_APPEARANCE=light|dark sets it at start.
    static void setDarkOverride(std::optional<bool> dark);
    static std::optional<bool> darkOverride();
    /// What the desktop's colour scheme asks for (nullopt: no preference stated).
    /// Every widget repaints when the resulting appearance changes.
    static void setDesktopDark(std::optional<bool> dark);
    static std::optional<bool> desktopDark();
    /// Remembers the platform's own palette before the application replaces it,
    /// so that the fallback keeps reading the platform rather than ourselves.
    static void setPlatformPalette(const QPalette& palette);
    static ThemeNotifier& notifier();

    // Ink.
    static QColor accent() { return accent(isDark()); }
    static QColor onAccent() { return onAccent(isDark()); }
    static QColor accent(bool dark);
    static QColor onAccent(bool dark);
    /// Text that acts as a link. The ink is monochrome, so a link drawn in it reads as plain
    /// text (near-white on dark): links take a blue of their own, lighter on dark backgrounds so
    /// it keeps its contrast there.
    static QColor link() { return link(isDark()); }
    static QColor link(bool dark);

    // Foreground levels.
    /// Pure black (light) or white (dark) at `opacity`: neutral fills and borders.
    static QColor primary(double opacity = 1.0) { return primary(isDark(), opacity); }
    static QColor primary(bool dark, double opacity);
    static QColor label() { return style(TextStyle::primary); }
    static QColor secondaryLabel() { return style(TextStyle::secondary); }
    static QColor tertiaryLabel() { return style(TextStyle::tertiary); }
    static QColor style(TextStyle s, const QColor& custom = {});
    static QColor separator();
    /// The track of a switch that is off: dark enough on a white card that the switch reads
    /// as a control, not as a blank.
    static QColor switchTrack() { return switchTrack(isDark()); }
    static QColor switchTrack(bool dark);

    // Status colours.
    static QColor red();
    static QColor orange();
    static QColor green();
    /// Red at or above `dangerAt`, orange at or above `warnAt`, otherwise the accent.
    static QColor thresholdColor(double value, double warnAt, double dangerAt);

    /// The standard gradient of one colour over `rect`: a touch lighter at the top.
    static QBrush gradient(const QColor& color, const QRectF& rect);

    // Fonts (sizes in points, which are logical pixels here).
    static QFont font(double size, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
    /// The family of the design's text face; empty when it is not installed and
    /// the system font serves.
    static QString textFamily();
    /// The size of a font made by font(), in points (logical pixels).
    static double sizeOf(const QFont& font);
    static QFont heroNumber();
    static QFont statNumber();
    static QFont sectionTitle();
    static QFont rowTitle();
    static QFont rowSubtitle();
    static QFont caption();
    static QFont windowTitle();
    static QFont moduleTitle();
    static QFont tileTitle();
    /// `font` with digits of one width, so a changing figure keeps its width: the
    /// same face where its digits already share one width, otherwise the system
    /// face (the design's text face has proportional digits by default, and this
    /// Qt cannot switch on a face's tabular figures).
    static QFont monospacedDigits(QFont font);
    /// Whether every digit of `font`'s face has the same advance.
    static bool hasTabularDigits(const QFont& font);
    /// A face for emoji at `pixelSize`: the colour emoji face first, so pictures keep
    /// their colours; other text falls back to the usual faces.
    static QFont emoji(int pixelSize);
    /// A face for `text`, one emoji, at `pixelSize`: the colour face alone where it draws the
    /// whole text, so that a sequence joined with U+200D (the heart on fire) is shaped into its
    /// one picture; faces drawn one after the other split it at the joiner. Otherwise `emoji`.
    static QFont emojiFor(const QString& text, int pixelSize);

    /// A rounded rectangle with continuous (smoothly joined) corners. Radii at
    /// or beyond half the short side give a capsule.
    static QPainterPath continuousRect(const QRectF& rect, double radius);
    static QPainterPath capsule(const QRectF& rect);
};

}  // namespace quillmar
