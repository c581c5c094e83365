#include "Platform/X11/ServerPixels.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace quillmar::Platform::X11 {

QPoint fromServerPixels(QPoint point, const std::vector<ScaledScreen>& screens) {
    if (screens.empty()) return point;
    const ScaledScreen* on = &screens.front();
    for (const ScaledScreen& screen : screens) {
        const QRect served(screen.geometry.topLeft(), screen.geometry.size() * screen.ratio);
        if (served.contains(point)) {
            on = &screen;
            break;
        }
    }
    if (on->ratio == 1) return point;
    // Rounded down, so the last server pixel of a screen stays on that screen.
    const QPoint origin = on->geometry.topLeft();
    const QPoint offset = point - origin;
    return origin + QPoint(int(std::floor(offset.x() / on->ratio)), int(std::floor(offset.y() / on->ratio)));
}

namespace {

std::vector<ScaledScreen> applicationScreens() {
    std::vector<ScaledScreen> screens;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

}  // namespace

QPoint fromServerPixels(QPoint point) { return fromServerPixels(point, applicationScreens()); }

QPoint toServerPixels(QPoint point, const std::vector<ScaledScreen>& screens) {
    if (screens.empty()) return point;
    const ScaledScreen* on = &screens.front();
    for (const ScaledScreen& screen : screens)
        if (screen.geometry.contains(point)) {
            on = &screen;
            break;
        }
    const QPoint origin = on->geometry.topLeft();
    return origin + (point - origin) * on->ratio;
}

QPoint toServerPixels(QPoint point) { return toServerPixels(point, applicationScreens()); }

}  // namespace quillmar::Platform::X11
