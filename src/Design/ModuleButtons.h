#pragma once

#include "Design/PressableButton.h"

namespace quillmar {

class SpringValue;

/// A small capsule text button, 24 points high: filled with the accent when
/// prominent, otherwise with a faint neutral fill.
class ChipButton : public PressableButton {
    Q_OBJECT
public:
    ChipButton(const QString& title, bool isProminent = false, std::function<void()> action = {},
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setProminent(bool on);
    bool isProminent() const { return m_prominent; }

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;

private:
    bool m_prominent;
};

/// A round symbol button of a given diameter, the symbol at 40 % of it.
class CircleIconButton : public PressableButton {
    Q_OBJECT
public:
    CircleIconButton(const QString& symbol, const QString& help, bool isProminent = false, double size = 28,
                     std::function<void()> action = {}, QWidget* parent = nullptr);

    /// Changes the symbol with a short replace transition.
    void setSymbol(const QString& symbol);
    void setProminent(bool on);
    bool isProminent() const { return m_prominent; }

    QSize sizeHint() const override { return QSize(int(m_size), int(m_size)); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;

private:
    bool m_prominent;
    double m_size;
    QString m_previous;
    SpringValue* m_replace;
};

}  // namespace quillmar
