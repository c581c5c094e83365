#pragma once

#include <QAbstractButton>
#include <functional>

namespace quillmar {

class SpringValue;

/// A button with press and hover feedback: it shrinks to `scale` while held,
/// can show a faint rounded hover background, and fades to 45 % when disabled.
/// The whole rounded area responds to clicks. Subclasses draw their own label
/// by overriding paintLabel(); the default label is an optional symbol and text.
/// While it holds the focus Tab gave it, an accent ring follows its shape (not for the focus
/// a window hands its first button when it opens).
class PressableButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PressableButton(QWidget* parent = nullptr);
    PressableButton(double scale, bool hoverBackground, double cornerRadius, QWidget* parent = nullptr);
    ~PressableButton() override;

    void setScale(double scale) { m_scale = scale; }
    double scale() const { return m_scale; }
    void setHoverBackground(bool on) { m_hoverBackground = on; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    double cornerRadius() const { return m_cornerRadius; }
    /// Runs once per completed click.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    /// The default label: a symbol before the text (either may be empty).
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setLabelFont(const QFont& font);
    /// A button on a surface that stays dark in either appearance: the default label and the
    /// hover background are drawn in white, in `labelOpacity` for the label.
    void setOnDarkSurface(bool on, double labelOpacity = 1.0);
    /// The default label's colour.
    QColor labelColor() const;

    bool isHovering() const { return m_hovering; }
    /// The scale the label is drawn at right now (animated).
    double currentScale() const;
    /// The opacity the button is drawn at (1, or 0.45 when disabled).
    double contentOpacity() const { return isEnabled() ? 1.0 : 0.45; }

    QSize sizeHint() const override;

protected:
    /// Draws the label into `rect` (already scaled and faded).
    virtual void paintLabel(QPainter& painter, const QRectF& rect);
    /// The shape that takes clicks and holds the hover background.
    virtual QPainterPath hitShape() const;

    void paintEvent(QPaintEvent* event) override;
    /// Paints, then the focus ring over whatever face the button drew.
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool on);

    double m_scale = 0.94;
    bool m_hoverBackground = false;
    double m_cornerRadius = 10;
    bool m_onDark = false;
    double m_darkLabelOpacity = 1.0;
    bool m_hovering = false;
    bool m_keyboardFocus = false;  ///< the focus came by Tab: the ring shows
    QString m_symbol;
    std::function<void()> m_action;
    SpringValue* m_press = nullptr;  // 0 released, 1 held
    SpringValue* m_hover = nullptr;  // 0 away, 1 hovering
};

/// A text button drawn like a link, in the link colour.
class LinkButton : public PressableButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
};

}  // namespace quillmar
