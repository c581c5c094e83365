#include "Features/WindowLayout/OverlayPanel.h"
#include "Platform/WindowOpacity.h"

#include "Base/MainThread.h"
#include "Platform/X11/OverlayWindow.h"

#include <utility>

namespace quillmar {

OverlayPanel::OverlayPanel(Level level, bool interactive)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_level(level),
      m_interactive(interactive) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (!interactive) setWindowFlag(Qt::WindowTransparentForInput);
    setFocusPolicy(Qt::NoFocus);
    resize(10, 10);
    // Above everything on every desktop, full-screen windows included (Alt+Tab out of a video),
    // and no button of its own in task lists: a button there would move the one under the pointer.
    // One that is used (the switcher) takes the keys typed into it where only windows get them.
    Platform::OverlayWindow::makeOverlay(this, interactive);
}

void OverlayPanel::animateOpacity(double to, int ms, QEasingCurve::Type curve, std::function<void()> done) {
    if (m_fade) m_fade->stop();
    // A fade cut short by this one still owes its completion.
    if (auto interrupted = std::exchange(m_interrupted, nullptr)) interrupted();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(Platform::WindowOpacity::of(this));
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { Platform::WindowOpacity::set(this, v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, done = std::move(done)] {
        m_interrupted = nullptr;
        if (done) done();
    });
    m_fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayPanel::fadeIn() {
    ++m_fadeGeneration;
    if (!isVisible()) Platform::WindowOpacity::set(this, 0);
    show();
    raise();
    animateOpacity(1.0, kFadeInMs, QEasingCurve::OutCubic, {});
}

void OverlayPanel::fadeOut(std::function<void()> completion) {
    if (!isVisible()) {
        if (completion) completion();
        return;
    }
    const int generation = ++m_fadeGeneration;
    auto once = std::make_shared<std::function<void()>>(std::move(completion));
    auto finish = [this, generation, once] {
        Q_ASSERT(MainThread::isCurrent());
        if (m_fadeGeneration == generation && Platform::WindowOpacity::of(this) < 0.01) hide();
        if (*once) {
            auto c = std::move(*once);
            *once = nullptr;
            c();
        }
    };
    animateOpacity(0.0, kFadeOutMs, QEasingCurve::InCubic, finish);
    m_interrupted = [once] {
        if (*once) {
            auto c = std::move(*once);
            *once = nullptr;
            c();
        }
    };
}

}  // namespace quillmar
