#include "Features/Input/Engine/GlideClock.h"

#include "Features/Input/Logic/InputBasics.h"

#include <QTimer>
#include <cmath>

namespace quillmar {
namespace {

/// Timers may end from inside their own timeout, so they go later, on their thread.
void dispose(std::unique_ptr<QTimer>& timer) {
    if (!timer) return;
    timer->stop();
    timer.release()->deleteLater();
}

}  // namespace

GlideLink::~GlideLink() { dispose(m_timer); }

void GlideLink::attach(std::function<void()> tick) {
    if (m_silent || m_timer) return;
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(std::max(1, int(std::lround(m_interval * 1000))));
    QObject::connect(m_timer.get(), &QTimer::timeout, std::move(tick));
    if (!m_paused) m_timer->start();
}

void GlideLink::setPaused(bool paused) {
    m_paused = paused;
    if (!m_timer) return;
    if (paused)
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}

void GlideLink::invalidate() {
    m_paused = true;
    dispose(m_timer);
}

GlideClock::GlideClock() = default;

GlideClock::~GlideClock() {
    dispose(m_fallback);
    dispose(m_backup);
}

double GlideClock::mediaTime() { return double(EventClock::now()) / 1e9; }

void GlideClock::tick() {
    lastTick = mediaTime();
    stalls = 0;
    onFrame();
}

std::unique_ptr<QTimer> GlideClock::makeTimer(double interval, std::function<void()> fn) {
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(1, int(std::lround(interval * 1000))));
    QObject::connect(timer.get(), &QTimer::timeout, std::move(fn));
    timer->start();
    return timer;
}

void GlideClock::attach(std::unique_ptr<GlideLink> link, uint32_t display) {
    if (!link) return;
    if (linkBroken) {
        link->invalidate();
        displayID = display;
        return;
    }
    if (m_link) m_link->invalidate();
    link->setPaused(!isRunning);
    link->attach([this] { tick(); });
    m_link = std::move(link);
    displayID = display;
    if (isRunning) {
        dispose(m_fallback);
        lastTick = mediaTime();
        startBackup();
    }
}

void GlideClock::stop() {
    isRunning = false;
    if (m_link) m_link->setPaused(true);
    dispose(m_fallback);
    dispose(m_backup);
}

void GlideClock::invalidate() {
    stop();
    if (m_link) m_link->invalidate();
    m_link.reset();
    displayID = 0;
}

void GlideClock::startFallback() {
    if (!m_fallback) m_fallback = makeTimer(1.0 / 120.0, [this] { onFrame(); });
}

void GlideClock::startBackup() {
    if (!m_backup) m_backup = makeTimer(1.0 / 30.0, [this] { checkLink(); });
}

void GlideClock::checkLink() {
    if (!isRunning || !m_link) return;
    if (mediaTime() - lastTick > 0.04) {
        ++stalls;
        onFrame();
    }
    if (stalls >= 2) {
        linkBroken = true;
        m_link->invalidate();
        m_link.reset();
        dispose(m_backup);
        if (isRunning) startFallback();
    }
}

}  // namespace quillmar
