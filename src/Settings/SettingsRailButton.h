#pragma once

#include "Design/PressableButton.h"

#include <QColor>
#include <QWidget>

namespace quillmar {

/// A button of the settings rail: a symbol in a 46 × 38 frame, a faint fill
/// while hovered and an orange dot when something needs attention. The
/// selected button's accent highlight is drawn by the rail beneath it, so it
/// can slide from button to button.
class SettingsRailButton : public PressableButton {
    Q_OBJECT
public:
    SettingsRailButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadge(bool badge);
    bool hasBadge() const { return m_badge; }
    QString title() const { return m_title; }
    QSize sizeHint() const override { return QSize(46, 38); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    QString m_symbolName;
    QString m_title;
    bool m_selected = false;
    bool m_badge = false;
};

/// A symbol in white on a rounded square of a colour's gradient, for settings
/// pages that list things of their own.
class SidebarIcon : public QWidget {
    Q_OBJECT
public:
    SidebarIcon(const QString& symbol, const QColor& color, double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    double m_size;
};

}  // namespace quillmar
