#pragma once

#include "Design/PressableButton.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace quillmar {

/// The small round glass button of thumbnails and pins: a bold symbol in a
/// 22-point circle; only the circle takes clicks.
class ThumbnailIconButton : public PressableButton {
    Q_OBJECT
public:
    ThumbnailIconButton(const QString& symbol, const QString& help, std::function<void()> action,
                        QWidget* parent = nullptr);

    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
    QPainterPath hitShape() const override;
};

/// A button of the thumbnail's action bar: a medium symbol in a 28 × 26 frame
/// with a hover background; a tap gives haptic feedback while it is switched on.
class BarButton : public PressableButton {
    Q_OBJECT
public:
    BarButton(const QString& symbol, const QString& help, std::function<void()> action,
              QWidget* parent = nullptr);

    QSize sizeHint() const override { return {28, 26}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;
};

/// Fades a top-level window's opacity to `to` over `ms`; `done` runs when the
/// fade ends. A fade already running on the window is replaced.
void fadeWindow(QWidget* window, double to, int ms, std::function<void()> done = {});

}  // namespace quillmar
