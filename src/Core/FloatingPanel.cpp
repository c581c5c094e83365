#include "Core/FloatingPanel.h"
#include "Platform/WindowOpacity.h"

#include "Design/ConfirmationDialog.h"

#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/X11/KeyboardFocusWatch.h"
#include "Platform/X11/OverlayWindow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace quillmar {

FloatingPanel::FloatingPanel(const QRect& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(contentRect.size());
    // A panel over the app in use: above it, and out of task lists and pagers.
    Platform::OverlayWindow::makeFloating(this);
    m_keyboard = std::make_unique<Platform::KeyboardFocusWatch>(this);
    m_keyboard->onLost = [this] {
        if (!waitsForOwnQuestion() && onResignKey) onResignKey();
    };
}

bool FloatingPanel::waitsForOwnQuestion() {
    // A question the panel asks takes the keyboard: that is no click elsewhere. The panel
    // stays and takes the keyboard back once the question is answered.
    auto* question = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!question || !question->parentWidget() || question->parentWidget()->window() != this) return false;
    if (question->property("quillmarReturnsKeyboard").toBool()) return true;
    question->setProperty("quillmarReturnsKeyboard", true);
    QPointer<FloatingPanel> self(this);
    connect(
        question, &QDialog::finished, this,
        [self] {
            // After the question's window went away, so the window manager hands the keyboard back.
            QTimer::singleShot(0, self, [self] {
                if (!self || !self->isVisible()) return;
                self->raise();
                self->activateWindow();
            });
        },
        Qt::SingleShotConnection);
    return true;
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On X11 the X server's focus events tell the losses (the watch made in the constructor).
    if (event->type() != QEvent::ActivationChange || m_keyboard->isAvailable()) return;
    const bool active = isActiveWindow();
    // Only a real transition from key to not key counts as one resignation.
    if (m_wasActive && !active && onResignKey) {
        m_wasActive = active;
        if (!waitsForOwnQuestion()) onResignKey();
        return;
    }
    m_wasActive = active;
}

void FloatingPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && onHidden) onHidden();
}

void FloatingPanel::releaseWindow() {
    if (isVisible() || !testAttribute(Qt::WA_WState_Created)) return;
    destroy();
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
    m_drag.press(*event);
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
    // Movable by its background: only presses that no child control took arrive here.
    m_drag.follow(*event);
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool moved = m_drag.release(*event);
    QWidget::mouseReleaseEvent(event);
    if (moved && onMovedByHand) onMovedByHand();
}

void FloatingPanel::routeKeysFrom(QObject* source) { source->installEventFilter(this); }

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (!onKey || !isActiveWindow()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the panel handles must reach it, not application shortcuts.
        if (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier) event->accept();
        return false;
    }
    // An input method that is composing gets every key.
    if (event->type() != QEvent::KeyPress || m_composing) return false;
    return onKey(static_cast<QKeyEvent*>(event));
}

void FloatingPanel::animateOpacity(double to, int ms, bool easeOut) {
    if (m_fade) m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(ms);
    fade->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    fade->setStartValue(Platform::WindowOpacity::of(this));
    fade->setEndValue(to);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { Platform::WindowOpacity::set(this, v.toDouble()); });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingPanel::setContent(QWidget* view, Qt::Alignment alignment) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    if (!column) {
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    column->addWidget(view, 0, alignment);
}

void FloatingPanel::showEvent(QShowEvent* event) {
    // Where the desktop is shown, the window manager keeps a window that comes up hidden: the
    // panel asked for would not show, and the next press of its key would close it unseen.
    if (const auto& server = Platform::services().windowServer) server->leaveShowDesktop();
    QWidget::showEvent(event);
}

void FloatingPanel::fadeIn(int ms, bool takeKeyboard) {
    ++m_fadeGeneration;
    if (m_fade) m_fade->stop();
    Platform::WindowOpacity::set(this, 0);
    show();
    raise();
    if (takeKeyboard) activateWindow();
    animateOpacity(1, ms, true);
}

void FloatingPanel::fadeOut(int ms) {
    if (!isVisible()) return;
    const quint64 generation = m_fadeGeneration;
    animateOpacity(0, ms, false);
    connect(m_fade, &QVariantAnimation::finished, this, [this, generation] {
        // A fade-in during the fade wins: its generation is newer.
        if (generation == m_fadeGeneration) hide();
    });
}

void FloatingPanel::hideNow() {
    ++m_fadeGeneration;
    if (m_fade) m_fade->stop();
    hide();
}

bool confirmDestructive(const QString& title, const QString& message, const QString& action) {
    ConfirmationDialog alert(title, message, action);
    return alert.ask();
}

FloatingPanel::KeepClear FloatingPanel::keepClearOf(QWindow* window) {
    KeepClear parts;
    // Where a control shows on the screen, less what its scrolling parents hide of it.
    const auto shown = [](QWidget* w) {
        const QRect r = w->visibleRegion().boundingRect();
        return QRectF(QRect(w->mapToGlobal(r.topLeft()), r.size()));
    };
    const auto isControl = [](QWidget* w) {
        return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
               qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
               qobject_cast<QAbstractSpinBox*>(w);
    };
    // The window's view may sit inside a host window: any widget of it may name the parts.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!window || top->windowHandle() != window) continue;
        QList<QWidget*> holders = top->findChildren<QWidget*>();
        holders.prepend(top);
        for (QWidget* holder : holders) {
            for (const QString& name : holder->property(kKeepClearProperty).toStringList())
                if (auto* part = holder->findChild<QWidget*>(name); part && part->isVisible())
                    parts.keep |= QRectF(QRect(part->mapToGlobal(QPoint(0, 0)), part->size()));
            // Every window of ours with controls, whatever its page: all of them count.
            if (isControl(holder) && holder->isVisible())
                if (const QRectF r = shown(holder); !r.isEmpty()) parts.controls.push_back(r);
        }
    }
    // The title bar the window manager drew, with its buttons: Qt reads the frame from
    // _NET_FRAME_EXTENTS. Covered, the window can no longer be moved, maximised or closed.
    if (window) {
        const QRect frame = window->frameGeometry();
        const QRect inner = window->geometry();
        if (inner.top() > frame.top())
            parts.controls.emplace_back(frame.left(), frame.top(), frame.width(), inner.top() - frame.top());
    }
    return parts;
}

}  // namespace quillmar
