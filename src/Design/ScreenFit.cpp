#include "Design/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace quillmar {

namespace ScreenFit {

namespace {

/// The frame the window manager puts around `w`: measured once it is framed.
QMargins measured(const QWidget* w) {
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

bool framed(const QWidget* w) { return w->isVisible() && w->frameGeometry() != w->geometry(); }

QMargins frameOf(const QWidget* w) {
    if (framed(w)) return measured(w);
    // Not framed yet: what another decorated window of ours has, else a title bar's worth.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != w && framed(other) && !other->windowFlags().testFlag(Qt::FramelessWindowHint))
            return measured(other);
    return {4, 32, 4, 4};
}

/// Shrinks `w` to fit `area` where it must, and places its frame inside it: centred, or moved
/// only as far as it takes.
void fitInto(QWidget* w, const QRect& area, bool centred) {
    const QMargins m = frameOf(w);
    const QSize room = area.size().shrunkBy(m);
    if (!room.isValid()) return;
    // A fixed size keeps its size; only where it is placed changes.
    if (w->minimumSize() != w->maximumSize()) {
        w->setMinimumSize(w->minimumSize().boundedTo(room));
        w->resize(w->size().boundedTo(room));
    }
    QRect frame(QPoint(), w->size().grownBy(m));
    if (centred)
        frame.moveCenter(area.center());
    else
        frame.moveTopLeft(w->frameGeometry().topLeft());
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    // A top-level window's position is its frame's.
    if (w->pos() != frame.topLeft()) w->move(frame.topLeft());
}

void fit(QWidget* w, QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) fitInto(w, screen->availableGeometry(), true);
}

/// Fits the window again once the window manager has framed it, when the guess was short.
class RefitOnceFramed : public QObject {
public:
    RefitOnceFramed(QWidget* window, QScreen* screen) : QObject(window), m_window(window), m_screen(screen) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) return false;
        const auto type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
        if (framed(m_window)) {
            QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
            if (screen && !screen->availableGeometry().contains(m_window->frameGeometry()))
                fit(m_window, m_screen);
            deleteLater();
        } else if (++m_events > 40) {
            deleteLater();  // never framed (no window manager): the guess stands
        }
        return false;
    }

private:
    QWidget* m_window;
    QPointer<QScreen> m_screen;
    int m_events = 0;
};

}  // namespace

void followWorkArea(QWidget* window, std::function<void()> place) {
    if (!window || !place) return;
    auto shared = std::make_shared<std::function<void()>>(std::move(place));
    QPointer<QWidget> w = window;
    const auto watch = [w, shared](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, w, [w, shared] {
            if (w && w->isVisible()) (*shared)();
        });
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, window, watch);
}

void keepOnScreen(QWidget* window) {
    if (!window) return;
    QPointer<QWidget> w = window;
    const auto watch = [w](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, w, [w, screen = QPointer<QScreen>(screen)] {
            if (!w || !screen || !w->isVisible() || w->screen() != screen) return;
            // The desktop may not have shrunk its work area to the new size yet.
            const QRect area = screen->availableGeometry() & screen->geometry();
            if (!area.isEmpty() && !area.contains(w->frameGeometry())) fitInto(w, area, false);
        });
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, window, watch);
}

void centre(QWidget* window, QScreen* screen) {
    if (!window) return;
    fit(window, screen);
    if (!framed(window)) new RefitOnceFramed(window, screen);
}

void openWhole(QWidget* window) {
    // X11 window managers place it by the size the window asks; only a Wayland tiler squeezes it.
    if (QGuiApplication::platformName() != QLatin1String("wayland") || window->isVisible()) return;
    const QSize minimum = window->minimumSize();
    const QSize maximum = window->maximumSize();
    // A tiler takes a window whose least and greatest size agree for one that wants to float,
    // at that size (its minimum size it ignores among the tiles). Once the window is on screen
    // it is resizable again down to its own minimum, floating where the tiler put it.
    window->setFixedSize(window->size());
    window->winId();
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    struct Release : QObject {
        QPointer<QWidget> window;
        QSize minimum, maximum;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed()) return false;
            // After this expose has drawn and committed the first frame, which maps the window.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window) {
                        window->setMinimumSize(minimum);
                        window->setMaximumSize(maximum);
                    }
                    deleteLater();
                },
                Qt::QueuedConnection);
            watched->removeEventFilter(this);
            return false;
        }
    };
    auto* release = new Release;
    release->setParent(handle);
    release->window = window;
    release->minimum = minimum;
    release->maximum = maximum;
    handle->installEventFilter(release);
}

}  // namespace ScreenFit

}  // namespace quillmar
