#pragma once

#include <QWidget>
#include <functional>

namespace quillmar {

class SpringValue;

/// The wide capsule slider of the panel: the accent fill grows from a circle at
/// 0 to the whole track at 1, and a symbol chosen from the value sits in its
/// leading cap. Dragging (or a plain click) writes the value on every change;
/// `onEditingEnded` runs once when the drag ends.
class ModuleSlider : public QWidget {
    Q_OBJECT
public:
    ModuleSlider(double value, std::function<QString(double)> symbol, bool isEnabled = true,
                 std::function<void()> onEditingEnded = {}, double height = 22, QWidget* parent = nullptr);

    double value() const { return m_value; }
    /// Sets the value from the owner (no callbacks).
    void setValue(double value);
    /// Called with every value a drag writes.
    void setOnValueChanged(std::function<void(double)> fn) { m_onValueChanged = std::move(fn); }
    void setOnEditingEnded(std::function<void()> fn) { m_onEditingEnded = std::move(fn); }
    void setSymbolProvider(std::function<QString(double)> symbol);
    QString currentSymbol() const;
    bool isDragging() const { return m_dragging; }
    double sliderHeight() const { return m_height; }

    /// The value for a pointer at `x` on a slider `width` wide and `height` tall.
    static double valueAt(double x, double width, double height);
    /// Width of the fill for `value`.
    static double fillWidth(double value, double width, double height);
    /// Room above and below the track for the drag scale and the fill's shadow.
    static constexpr int kVerticalMargin = 3;
    /// An adjustment from assistive technology: writes the value without ending an edit.
    void writeFromAssistant(double value);

    QSize sizeHint() const override;

Q_SIGNALS:
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void dragTo(double x);
    void endDrag();
    QRectF trackRect() const;

    double m_value;
    std::function<QString(double)> m_symbol;
    std::function<void()> m_onEditingEnded;
    std::function<void(double)> m_onValueChanged;
    double m_height;
    bool m_dragging = false;
    QString m_shownSymbol;
    QString m_previousSymbol;
    SpringValue* m_dragScale;
    SpringValue* m_replace;
};

}  // namespace quillmar
