#pragma once

#include "Features/WindowLayout/SwitcherLogic.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillmar {

class SwitcherModel;

/// The switcher drawn over the whole visible frame: a glass panel in the middle
/// with the applications as trays of window cards, a search header while typing and
/// a line of key hints. It draws the model and reports clicks and hovers.
class SwitcherView : public QWidget {
    Q_OBJECT
public:
    SwitcherView(SwitcherModel& model, QWidget* parent = nullptr);

    static constexpr double kCornerRadius = 28;

    std::function<void()> onBackdropClick;
    std::function<void(const QString& id)> onCardClick;
    std::function<void(const SwitcherItem& item)> onHover;

    /// The panel's rectangle and each card's, as last laid out (for tests and hit tests).
    QRectF panelRect() const { return m_panel; }
    std::optional<QRectF> cardRect(const QString& id) const;
    /// The hint texts shown now, left to right, and the trailing text.
    QStringList hints() const;
    QString trailingHint() const;
    /// The key-hint line as drawn: each text with its place, font and colour. Hints that
    /// would run into the trailing text are left out, from the last.
    struct FooterItem {
        QString text;
        QRectF rect;
        QFont font;
        QColor color;
    };
    std::vector<FooterItem> footer() const;

Q_SIGNALS:
    /// The glass panel moved or changed size (a window that cannot be translucent
    /// follows it).
    void panelRectChanged(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Card {
        SwitcherItem item;
        QRectF rect;
    };
    struct Tray {
        SwitcherGroup group;
        QRectF rect;
        bool single = false;
    };
    void relayout();
    void paintCard(class QPainter& p, const Card& card);

    SwitcherModel& m_model;
    QRectF m_panel;
    QRectF m_groupsArea;
    double m_scroll = 0;
    std::vector<Tray> m_trays;
    std::vector<Card> m_cards;
    QString m_hovered;
};

}  // namespace quillmar
