#pragma once

#include "Design/PressableButton.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QLocale>
#include <QTime>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace quillmar {

class CountdownTimer;

/// The island's text colours: white, and white at 58 % and 38 %.
namespace IslandColors {
QColor accent();
QColor secondary();
QColor tertiary();
/// White at `opacity`.
QColor white(double opacity);
}  // namespace IslandColors

/// Draws a progress ring in `rect`: a faint track and an arc from the top
/// clockwise, never less than a dot and never more than a full circle.
namespace IslandRing {
void paint(QPainter& painter, const QRectF& rect, double progress, const QColor& color, double lineWidth);
}

/// A countdown's progress ring filling a square of `side` points, its stroke `lineWidth`
/// thick inside the edge; subclasses draw what shows within it.
class IslandTimerRing : public QWidget {
public:
    IslandTimerRing(CountdownTimer& timer, int side, double lineWidth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintInside(QPainter&) {}

    CountdownTimer& m_timer;

private:
    double m_lineWidth;
};

/// The island's capsule button: an optional symbol and a title, black on white when
/// prominent, else white on white at 12 %.
class IslandPillButton : public PressableButton {
    Q_OBJECT
public:
    IslandPillButton(QString title, QString symbol, bool prominent, std::function<void()> action,
                     QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setSymbolName(const QString& symbol);
    QString symbolName() const { return m_symbolName; }
    void setProminent(bool on);
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_title;
    QString m_symbolName;
    bool m_prominent;
};

/// A short text on a faint capsule (timer presets and restarts).
class IslandChip : public PressableButton {
    Q_OBJECT
public:
    IslandChip(QString text, double fillOpacity, double padding, std::function<void()> action,
               QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_text;
    double m_fill;
    double m_padding;
};

/// The island's round icon button.
class IslandIconButton : public PressableButton {
    Q_OBJECT
public:
    IslandIconButton(QString symbol, double size, bool prominent, QString help, std::function<void()> action,
                     QWidget* parent = nullptr);
    void setSymbolName(const QString& symbol);
    QSize sizeHint() const override { return QSize(int(m_size), int(m_size)); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbolName;
    double m_size;
    bool m_prominent;
};

/// A centred message of the island: symbol, title, optional detail and actions
/// below, at most 380 points wide.
class IslandMessage : public QWidget {
    Q_OBJECT
public:
    IslandMessage(const QString& symbol, const QString& title, const QString& detail,
                  const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);
};

/// Bars that bounce while something plays and rest at fixed heights otherwise.
/// Moves only while playing and shown, at the display's pace.
class IslandEqualizer : public QWidget {
    Q_OBJECT
public:
    IslandEqualizer(QColor color, int barCount, QWidget* parent = nullptr);
    void update(const QColor& color, bool playing);
    /// Bar geometry in a view `width` × `height`: the x centres and the bar width.
    static double barWidth(int bars, double width);
    /// The vertical scale of bar `index` at `seconds` while playing, or at rest.
    static double level(int index, double seconds, bool playing);
    /// Paints bars into `rect` (also used by the compact row).
    static void paintBars(QPainter& painter, const QRectF& rect, int bars, const QColor& color, bool playing,
                          double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    int m_bars;
    bool m_playing = false;
    QTimer* m_frame;
    QElapsedTimer m_clock;
};

/// A clock time in `locale`'s short format, always without seconds ("11:03", "11:03 AM").
QString islandClockTime(const QTime& time, const QLocale& locale = QLocale());

/// Island text: a font of the system's family in the island's sizes.
QFont islandFont(double size, QFont::Weight weight, bool rounded = false);

/// A row of tiles (`strip`) that scrolls sideways without scroll bars, as tall as the row.
QWidget* islandTileStrip(QWidget* strip, QWidget* parent);

/// One line of `text` in `font` and `color`, left in `rect` and cut with an ellipsis where
/// it is too long; answers the text as drawn.
QString paintIslandLine(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color,
                        const QString& text);

/// A calendar event's bar in its calendar's `color`, `width` wide and 30 tall at the left of
/// `rect`; answers where its text begins, `gap` after the bar.
double paintIslandEventBar(QPainter& painter, const QRectF& rect, const QColor& color, double width,
                           double gap);

/// A plain-text label in the island's font and `color`.
QLabel* islandLabel(const QString& text, double size, QFont::Weight weight, const QColor& color,
                    QWidget* parent = nullptr, bool rounded = false);

}  // namespace quillmar
