#include "Core/CoalescedSave.h"

#include <algorithm>

namespace quillmar {

CoalescedSave::CoalescedSave(int delayMs, int deadlineMs, std::function<void()> save, QObject* parent)
    : QObject(parent), m_save(std::move(save)), m_delayMs(delayMs) {
    for (QTimer* timer : {&m_delay, &m_deadline}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &CoalescedSave::fire);
    }
    m_deadline.setInterval(deadlineMs);
}

void CoalescedSave::schedule() { schedule(m_delayMs); }

void CoalescedSave::schedule(int delayMs) {
    // The deadline runs from the first change not yet saved; later changes only move the delay.
    if (!m_deadline.isActive()) m_deadline.start();
    m_delay.start(std::min(delayMs, m_deadline.remainingTime()));
}

void CoalescedSave::flush() {
    if (isPending()) fire();
}

void CoalescedSave::cancel() {
    m_delay.stop();
    m_deadline.stop();
}

void CoalescedSave::failed() {
    if (isPending()) return;  // a newer change already asked for a save
    m_delay.start(kRetryMs);
}

int CoalescedSave::remainingMs() const {
    if (!isPending()) return -1;
    if (!m_deadline.isActive()) return m_delay.remainingTime();
    return std::min(m_delay.isActive() ? m_delay.remainingTime() : m_deadline.remainingTime(),
                    m_deadline.remainingTime());
}

void CoalescedSave::fire() {
    cancel();
    if (m_save) m_save();
}

}  // namespace quillmar
