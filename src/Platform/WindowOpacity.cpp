#include "Platform/WindowOpacity.h"

#include "Platform/Wayland/WaylandLayerSurface.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace quillmar::Platform::WindowOpacity {
namespace {

constexpr const char* kKept = "quillmar.windowOpacity";

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

bool applies(const QWidget* window) {
    return window && (!onWayland() || WaylandLayerSurface::of(const_cast<QWidget*>(window)));
}

void set(QWidget* window, double opacity) {
    if (!window) return;
    if (!onWayland()) return window->setWindowOpacity(opacity);
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (window->property(kKept).toDouble() == opacity && window->property(kKept).isValid()) return;
    window->setProperty(kKept, opacity);
    // A layer surface of ours draws the opacity into its buffer, when it repaints.
    if (WaylandLayerSurface::of(window)) window->update();
}

double of(const QWidget* window) {
    if (!window) return 1.0;
    if (!onWayland()) return window->windowOpacity();
    const QVariant kept = window->property(kKept);
    return kept.isValid() ? kept.toDouble() : 1.0;
}

namespace {

/// As a property animation of the window's opacity: without a start value of its own it starts
/// from the opacity the window has when it starts.
class OpacityAnimation : public QVariantAnimation {
public:
    OpacityAnimation(QWidget* window, QObject* parent) : QVariantAnimation(parent), m_window(window) {}

protected:
    void updateState(State newState, State oldState) override {
        if (newState == Running && oldState == Stopped && (m_defaultStart || !startValue().isValid())) {
            m_defaultStart = true;
            setStartValue(of(m_window));
        }
        QVariantAnimation::updateState(newState, oldState);
    }
    void updateCurrentValue(const QVariant& value) override {
        if (m_window && value.isValid()) set(m_window, value.toDouble());
    }

private:
    QPointer<QWidget> m_window;
    bool m_defaultStart = false;
};

}  // namespace

QVariantAnimation* animation(QWidget* window, QObject* parent) {
    return new OpacityAnimation(window, parent);
}

}  // namespace quillmar::Platform::WindowOpacity
