#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <functional>
#include <optional>

namespace quillmar {

/// How often a maintenance job runs by itself. Raw values "off", "daily", "weekly".
enum class ScheduleFrequency { off, daily, weekly };
QString rawValue(ScheduleFrequency frequency);
std::optional<ScheduleFrequency> scheduleFrequencyFromRaw(const QString& raw);

/// A daily or weekly time of day. The fields keep what the caller stored; they
/// are clamped (hour 0…23, minute 0…59, weekday 1…7 with 1 for Sunday) only
/// when a date is worked out.
struct ScheduleRule {
    ScheduleFrequency frequency = ScheduleFrequency::off;
    int hour = 0;
    int minute = 0;
    int weekday = 1;

    /// The first matching moment after `after` in `zone`; none for off. A time
    /// that a daylight-saving change skips gives the first existing time after
    /// it; a time that occurs twice matches its first occurrence.
    std::optional<QDateTime> nextRun(const QDateTime& after,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    /// Whether a scheduled moment has passed since `anchor` (false without one).
    bool isOverdue(const std::optional<QDateTime>& anchor, const QDateTime& now,
                   const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    bool operator==(const ScheduleRule&) const = default;
};

/// Runs an action daily or weekly at a set time. A run missed while the
/// machine slept or the application was not running is caught up a little
/// later, and every wake from sleep arms the job again.
///
/// Each run is recorded, under the job's name, before its action starts: the
/// time it started, written durably under a file lock. A due moment with a run
/// recorded at or after it is never run again, so a slow action, a restart in
/// the middle of one, or a second instance of the application cannot run the
/// same due time twice.
class ScheduledJob : public QObject {
    Q_OBJECT
public:
    /// `name` keys the run record ("cleaner", "messaging"); it must be a plain file name.
    explicit ScheduledJob(QString name, QObject* parent = nullptr);
    ~ScheduledJob() override;

    /// Sets or changes the schedule. `anchor` gives the owner's record of its
    /// last run (or of when the schedule began). Off stops the job; an
    /// unchanged rule with a pending timer keeps that timer.
    void configure(const ScheduleRule& rule, std::function<std::optional<QDateTime>()> anchor,
                   std::function<void()> action);
    /// Ends the schedule and forgets the closures.
    void stop();

    double catchUpDelay = 180;
    /// When the armed timer fires; none while stopped.
    const std::optional<QDateTime>& nextDate() const { return m_nextDate; }
    bool isArmed() const { return m_timer.isActive(); }
    std::optional<ScheduleRule> rule() const { return m_rule; }
    /// When the last recorded run started, in any instance.
    std::optional<QDateTime> lastRecordedRun() const;

    /// The clock and zone (tests move them).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QTimeZone zone = QTimeZone::systemTimeZone();

    /// What the timer does when it fires: runs the due work once, then arms again.
    void timerFired();
    /// Works out the next fire date and starts the timer (a wake does this too).
    void arm();

Q_SIGNALS:
    /// The next fire date changed, or the job stopped.
    void nextDateChanged();

private:
    /// The later of the owner's anchor and the recorded run.
    std::optional<QDateTime> effectiveAnchor() const;
    /// Records a run at `now` for the moment `due`, unless a run at or after
    /// `due` is already recorded; true when this call recorded it.
    bool claim(const QDateTime& due, const QDateTime& now) const;
    QString recordPath() const;

    QString m_name;
    QTimer m_timer;
    QMetaObject::Connection m_wake;
    std::optional<ScheduleRule> m_rule;
    std::function<std::optional<QDateTime>()> m_anchor;
    std::function<void()> m_action;
    std::optional<QDateTime> m_nextDate;
};

/// The maintenance tools' user notifications, under identifiers that begin
/// with "quillmar.apps." so a click opens the right window.
namespace AppsNotifier {
/// Posts now, with the default sound; a later post with the same id replaces it.
void post(const QString& id, const QString& title, const QString& body);
/// Asks once for permission to show notifications; the answer is not used.
void requestAuthorization();
}  // namespace AppsNotifier

}  // namespace quillmar
