#include "Features/Timer/CountdownTimer.h"

#include "Core/HUD.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"

#include <QUuid>
#include <algorithm>

namespace quillmar {

CountdownTimer::CountdownTimer() {
    m_tick.setInterval(500);
    m_tick.setTimerType(Qt::CoarseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] { updateRemaining(); });
}

void CountdownTimer::start(int minutes, const QString& label) {
    m_total = minutes * 60.0;
    m_remaining = m_total;
    m_label = label;
    m_endsAt = now().addMSecs(qint64(m_total * 1000));
    m_isRunning = true;
    m_isPaused = false;
    startTicking();
    // A refusal only means no notification at the end.
    Platform::services().notifications->requestAuthorization({});
    Q_EMIT changed();
}

void CountdownTimer::startTicking() {
    m_tick.stop();
    m_tick.start();
}

void CountdownTimer::updateRemaining() {
    if (!m_endsAt) return;
    m_remaining = std::max(0.0, now().msecsTo(*m_endsAt) / 1000.0);
    Q_EMIT changed();
    if (m_remaining == 0) finish();
}

void CountdownTimer::pause() {
    if (!m_isRunning) return;
    updateRemaining();
    if (!m_isRunning) return;  // the refresh finished it
    m_isRunning = false;
    m_isPaused = true;
    m_endsAt.reset();
    m_tick.stop();
    Q_EMIT changed();
}

void CountdownTimer::resume() {
    if (!m_isPaused) return;
    m_endsAt = now().addMSecs(qint64(m_remaining * 1000));
    m_isRunning = true;
    m_isPaused = false;
    startTicking();
    Q_EMIT changed();
}

void CountdownTimer::add(int minutes) {
    m_total += minutes * 60.0;
    m_remaining += minutes * 60.0;
    if (m_endsAt) m_endsAt = m_endsAt->addSecs(qint64(minutes) * 60);
    Q_EMIT changed();
}

void CountdownTimer::cancel() {
    m_isRunning = false;
    m_isPaused = false;
    m_remaining = 0;
    m_total = 0;
    m_endsAt.reset();
    m_tick.stop();
    Q_EMIT changed();
}

void CountdownTimer::finish() {
    const QString title = m_label.isEmpty() ? QStringLiteral("Time's up") : m_label;
    cancel();
    HUD::show(title, QStringLiteral("timer"), QStringLiteral("Your timer finished"));
    Platform::Notifications::Request request;
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.title = title;
    request.body = QStringLiteral("Your Quillmar timer finished.");
    request.sound = true;
    Platform::services().notifications->post(request);
}

}  // namespace quillmar
