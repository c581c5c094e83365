#include "Features/AppUpdates/Shared/AppsSchedule.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmar {

QString rawValue(ScheduleFrequency frequency) {
    switch (frequency) {
        case ScheduleFrequency::off: return QStringLiteral("off");
        case ScheduleFrequency::daily: return QStringLiteral("daily");
        case ScheduleFrequency::weekly: return QStringLiteral("weekly");
    }
    return {};
}

std::optional<ScheduleFrequency> scheduleFrequencyFromRaw(const QString& raw) {
    for (auto f : {ScheduleFrequency::off, ScheduleFrequency::daily, ScheduleFrequency::weekly})
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

namespace {

/// The moment `date` at `time` in `zone`: the first occurrence of a repeated
/// time, the end of the gap for a skipped one.
QDateTime localMoment(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const qint64 wall = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    std::optional<qint64> best;
    const QDateTime dayStart(date, QTime(0, 0), QTimeZone::utc());
    for (const QDateTime& probe : {dayStart.addSecs(-86400), dayStart.addSecs(2 * 86400)}) {
        const qint64 candidate = wall - qint64(zone.offsetFromUtc(probe)) * 1000;
        const QDateTime back = QDateTime::fromMSecsSinceEpoch(candidate, zone);
        if (back.date() == date && back.time() == time && (!best || candidate < *best)) best = candidate;
    }
    if (best) return QDateTime::fromMSecsSinceEpoch(*best, zone);
    // The time falls in a gap: the first existing moment after it is the transition.
    const auto transition =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(wall - 2 * 86400 * 1000LL, QTimeZone::utc()));
    if (transition.atUtc.isValid()) return transition.atUtc.toTimeZone(zone);
    return QDateTime(date, time, zone);
}

}  // namespace

std::optional<QDateTime> ScheduleRule::nextRun(const QDateTime& after, const QTimeZone& zone) const {
    if (frequency == ScheduleFrequency::off) return std::nullopt;
    const QTime time(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59));
    const int day = std::clamp(weekday, 1, 7);
    const QDate start = after.toTimeZone(zone).date();
    for (int i = 0; i <= 8; ++i) {
        const QDate date = start.addDays(i);
        // Qt numbers Monday 1 … Sunday 7; the rule numbers Sunday 1 … Saturday 7.
        if (frequency == ScheduleFrequency::weekly && date.dayOfWeek() % 7 + 1 != day) continue;
        const QDateTime candidate = localMoment(date, time, zone);
        if (candidate > after) return candidate;
    }
    return std::nullopt;
}

bool ScheduleRule::isOverdue(const std::optional<QDateTime>& anchor, const QDateTime& now,
                             const QTimeZone& zone) const {
    if (!anchor) return false;
    const auto next = nextRun(*anchor, zone);
    return next && *next <= now;
}

// ---- ScheduledJob

ScheduledJob::ScheduledJob(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire early by a share of a long interval; a day's wait must not.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ScheduledJob::timerFired);
}

ScheduledJob::~ScheduledJob() = default;

void ScheduledJob::configure(const ScheduleRule& rule, std::function<std::optional<QDateTime>()> anchor,
                             std::function<void()> action) {
    if (rule.frequency == ScheduleFrequency::off) {
        stop();
        return;
    }
    const bool unchanged = m_rule && *m_rule == rule;
    m_rule = rule;
    m_anchor = std::move(anchor);
    m_action = std::move(action);
    if (!m_wake) {
        if (auto workspace = Platform::services().workspace) {
            QPointer<ScheduledJob> self(this);
            m_wake = connect(workspace.get(), &Platform::Workspace::didWake, this, [self] {
                if (self) self->arm();
            });
        }
    }
    if (!unchanged || !m_timer.isActive()) arm();
}

void ScheduledJob::stop() {
    m_timer.stop();
    if (m_wake) disconnect(m_wake);
    m_wake = {};
    m_rule.reset();
    m_action = nullptr;
    m_anchor = nullptr;
    if (m_nextDate) {
        m_nextDate.reset();
        Q_EMIT nextDateChanged();
    }
}

std::optional<QDateTime> ScheduledJob::effectiveAnchor() const {
    std::optional<QDateTime> anchor = m_anchor ? m_anchor() : std::nullopt;
    if (const auto recorded = lastRecordedRun(); recorded && (!anchor || *recorded > *anchor))
        anchor = recorded;
    return anchor;
}

void ScheduledJob::arm() {
    m_timer.stop();
    if (!m_rule) return;
    const QDateTime now = clock();
    QDateTime fire;
    if (m_rule->isOverdue(effectiveAnchor(), now, zone)) {
        fire = now.addMSecs(qint64(catchUpDelay * 1000));
    } else if (const auto next = m_rule->nextRun(now, zone)) {
        fire = *next;
    } else {
        return;
    }
    if (m_nextDate != fire) {
        m_nextDate = fire;
        Q_EMIT nextDateChanged();
    }
    m_timer.start(int(std::clamp<qint64>(now.msecsTo(fire), 0, std::numeric_limits<int>::max())));
}

void ScheduledJob::timerFired() {
    m_timer.stop();
    if (!m_rule) return;
    const QDateTime now = clock();
    // The moment this run covers: the first scheduled one after the last run.
    const auto anchor = effectiveAnchor();
    std::optional<QDateTime> due = anchor ? m_rule->nextRun(*anchor, zone) : std::nullopt;
    if (!due) {
        // Never ran: the moment just passed, if the timer fired for it.
        const auto next = m_rule->nextRun(now.addSecs(-120), zone);
        if (next && *next <= now) due = next;
    }
    if (due && *due <= now && claim(*due, now) && m_action) {
        const auto action = m_action;  // the action may reconfigure or stop the job
        action();
    }
    arm();
}

QString ScheduledJob::recordPath() const {
    return AppPaths::applicationSupport() + QStringLiteral("/Schedules/") + m_name + QStringLiteral(".run");
}

std::optional<QDateTime> ScheduledJob::lastRecordedRun() const {
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QDateTime recorded = QDateTime::fromString(QString::fromUtf8(file.read(64)).trimmed(), Qt::ISODate);
    return recorded.isValid() ? std::optional<QDateTime>(recorded) : std::nullopt;
}

bool ScheduledJob::claim(const QDateTime& due, const QDateTime& now) const {
    const QString path = recordPath();
    if (!AtomicFile::makePrivateDirectory(QFileInfo(path).absolutePath())) return false;
    // One lock for every instance of the application: read, compare and write as one step.
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool claimed = false;
    if (::flock(fd, LOCK_EX) == 0) {
        const auto recorded = lastRecordedRun();
        if (!recorded || *recorded < due)
            claimed = AtomicFile::write(path, now.toUTC().toString(Qt::ISODateWithMs).toUtf8());
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return claimed;
}

// ---- AppsNotifier

void AppsNotifier::post(const QString& id, const QString& title, const QString& body) {
    if (auto notifications = Platform::services().notifications)
        notifications->post({QStringLiteral("quillmar.apps.") + id, title, body, true});
}

void AppsNotifier::requestAuthorization() {
    if (auto notifications = Platform::services().notifications)
        notifications->requestAuthorization([](bool) {});
}

}  // namespace quillmar
