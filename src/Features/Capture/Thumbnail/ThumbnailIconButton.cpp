#include "Features/Capture/Thumbnail/ThumbnailIconButton.h"
#include "Platform/WindowOpacity.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>

namespace quillmar {

ThumbnailIconButton::ThumbnailIconButton(const QString& symbol, const QString& help,
                                         std::function<void()> action, QWidget* parent)
    : PressableButton(0.9, false, 11, parent) {
    setSymbol(symbol);
    setToolTip(help);
    setAccessibleName(help);
    setAction(std::move(action));
    setFixedSize(22, 22);
    setCursor(Qt::ArrowCursor);
}

void ThumbnailIconButton::paintLabel(QPainter& painter, const QRectF& rect) {
    const bool dark = Theme::isDark();
    WindowGlass::paint(painter, rect, rect.height() / 2, false, WindowGlass::Material::regular, dark);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    Symbols::paint(painter, rect, symbol(), Theme::label(), 10);
}

QPainterPath ThumbnailIconButton::hitShape() const {
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle;
}

BarButton::BarButton(const QString& symbol, const QString& help, std::function<void()> action,
                     QWidget* parent)
    : PressableButton(0.9, true, 13, parent) {
    setSymbol(symbol);
    setToolTip(help);
    setAccessibleName(help);
    // Linux desktops have no haptic trackpad: the tap only runs the action.
    setAction(std::move(action));
    setFixedSize(28, 26);
    setCursor(Qt::ArrowCursor);
}

void BarButton::paintLabel(QPainter& painter, const QRectF& rect) {
    Symbols::paint(painter, rect, symbol(), Theme::label(), 12.5);
}

void fadeWindow(QWidget* window, double to, int ms, std::function<void()> done) {
    if (!window) return;
    for (auto* running : window->findChildren<QVariantAnimation*>(QStringLiteral("quillmar-window-fade"),
                                                                  Qt::FindDirectChildrenOnly)) {
        running->stop();
        running->deleteLater();
    }
    auto* fade = Platform::WindowOpacity::animation(window, window);
    fade->setObjectName(QStringLiteral("quillmar-window-fade"));
    fade->setDuration(std::max(ms, 0));
    fade->setStartValue(Platform::WindowOpacity::of(window));
    fade->setEndValue(to);
    QObject::connect(fade, &QVariantAnimation::finished, window, [fade, done = std::move(done)] {
        fade->deleteLater();
        if (done) done();
    });
    fade->start();
}

}  // namespace quillmar
