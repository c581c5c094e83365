#include "Features/Island/Services/IslandClock.h"

#include <QTimer>

namespace quillmar {

IslandClock::~IslandClock() = default;

WallClock::WallClock() = default;
WallClock::~WallClock() = default;

QDateTime WallClock::now() const { return QDateTime::currentDateTimeUtc(); }

quint64 WallClock::after(int ms, std::function<void()> work) {
    const quint64 ticket = ++m_next;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, ticket, work = std::move(work)] {
        auto it = m_timers.find(ticket);
        if (it == m_timers.end()) return;
        it->second->deleteLater();
        m_timers.erase(it);
        work();
    });
    m_timers[ticket] = timer;
    timer->start(ms);
    return ticket;
}

void WallClock::cancel(quint64 ticket) {
    auto it = m_timers.find(ticket);
    if (it == m_timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

}  // namespace quillmar
