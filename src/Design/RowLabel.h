#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace quillmar {

class TextLabel;

/// A circle tinted at 14 % (or the primary colour at 7 % without a tint) with
/// the symbol centred on it at 48 % of its size.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    IconBadge(const QString& symbol, std::optional<QColor> tint = std::nullopt, double size = 26,
              QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setTint(std::optional<QColor> tint);
    /// The colours in the current appearance.
    QColor fillColor() const;
    QColor symbolColor() const;

    /// Paints a badge into `rect` (a square).
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol,
                      const std::optional<QColor>& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    std::optional<QColor> m_tint;
    double m_size;
};

/// A list row: optional badge, a title with an optional subtitle, and a
/// trailing widget. At least 34 points tall.
class RowLabel : public QWidget {
    Q_OBJECT
public:
    RowLabel(std::optional<QString> symbol, const QString& title,
             std::optional<QString> subtitle = std::nullopt, std::optional<QColor> tint = std::nullopt,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(std::optional<QString> subtitle);
    void setTrailing(QWidget* trailing);
    IconBadge* badge() const { return m_badge; }
    TextLabel* titleLabel() const { return m_title; }
    TextLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* trailing() const { return m_trailing; }

private:
    IconBadge* m_badge = nullptr;
    TextLabel* m_title;
    TextLabel* m_subtitle;
    QWidget* m_trailing = nullptr;
};

}  // namespace quillmar
