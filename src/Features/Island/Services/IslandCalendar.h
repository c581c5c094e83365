#pragma once

#include "Features/Island/Services/IslandMeetingLinks.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace quillmar {

class DefaultsStore;

/// The island's calendar: the user's events of today and tomorrow that have not
/// ended, are not cancelled and were not declined, with their meeting links.
///
/// Where the desktop's calendar service (Evolution Data Server) runs on the
/// session bus, its calendars are read; otherwise the calendar files and folders
/// the user chose (".ics"). Both give iCalendar text, read by one parser with
/// recurrences, all-day events and time zones. Reloads after changes, at midnight
/// and about a second after the next event starts or ends. Main thread only.
class IslandCalendar : public QObject {
    Q_OBJECT
public:
    enum class Access { notDetermined, granted, denied };

    struct Event {
        QString id;  ///< the event's identifier followed by its start in seconds since 1970
        QString title;
        QDateTime start;
        QDateTime end;
        bool isAllDay = false;
        QColor color;  ///< the calendar's colour; the island's accent without one
        QString calendarTitle;
        std::optional<QString> location;
        std::optional<IslandMeetingLinks::Match> meeting;
        std::optional<QUrl> link;  ///< where the event can be opened (its calendar file)
        bool operator==(const Event&) const = default;
    };

    /// One calendar's iCalendar text, with its name, colour and where it lives.
    struct Source {
        QString title;
        QColor color;
        QString ics;
        QUrl link;
    };

    static inline const QString kFilesKey = QStringLiteral("island.calendar.files");
    static constexpr int kLimit = 30;

    explicit IslandCalendar(DefaultsStore& store, QObject* parent = nullptr);
    ~IslandCalendar() override;

    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }

    Access access() const { return m_access; }
    const std::vector<Event>& events() const { return m_events; }
    bool isLoading() const { return m_isLoading; }
    /// `events` without all-day ones.
    std::vector<Event> upcoming() const;
    /// The first timed event that has not ended.
    std::optional<Event> next(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    /// Where the desktop has no calendar service: lets the user choose calendar files.
    void requestAccess();
    /// Re-reads which calendars are there; loads when they just became available.
    void refreshAccess();
    /// Opens the event's calendar, or the calendar application.
    void open(const Event& event);
    void openCalendarApp();

    /// The calendar files and folders the user chose.
    QStringList chosenFiles() const;
    void setChosenFiles(const QStringList& paths);

    /// The events of `sources` overlapping `[from, to)` that have not ended at
    /// `now`, sorted all-day first, then by start, at most 30. `userAddresses`
    /// tell which attendee is the user (for declined invitations).
    static std::vector<Event> parse(const std::vector<Source>& sources, const QDateTime& from,
                                    const QDateTime& to, const QDateTime& now,
                                    const QStringList& userAddresses = {});
    /// The delay before the next timed reload: a second after the next start or
    /// end of `upcoming`, at least 5 s and at most an hour.
    static int refreshDelayMs(const std::vector<Event>& upcoming, const QDateTime& now);

Q_SIGNALS:
    void changed();

private:
    void begin();
    void reload();
    void apply(std::vector<Event> events);
    void scheduleRefresh();
    std::vector<Source> readSources() const;
    bool hasDesktopService() const;

    DefaultsStore& m_store;
    Access m_access = Access::notDetermined;
    std::vector<Event> m_events;
    bool m_isLoading = false;
    bool m_isRunning = false;
    quint64 m_generation = 0;
    QTimer* m_refresh = nullptr;
    std::unique_ptr<QFileSystemWatcher> m_files;
};

}  // namespace quillmar
