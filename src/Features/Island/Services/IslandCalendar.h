#pragma once

#include "Features/Island/Services/IslandMeetingLinks.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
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
/// recurrences, all-day events and time zones. Reloads after changes (of the files, of
/// the service's calendars, of the clock and the time zone, and on waking), at midnight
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
        /// The addresses of the calendar's owner, who is the user (a shared calendar's
        /// service or the file's own name says it); the calendar's "X-WR-CALNAME" is added
        /// when it is an address.
        QStringList ownerAddresses;
    };
    /// Whether `text` is a mail address (as a calendar names its owner).
    static bool isAddress(const QString& text);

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
    /// The last reading hit a limit (a file too large, too many events): some may be missing.
    bool isPartial() const { return m_isPartial; }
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
    /// Whether the desktop has a calendar application to open (`openCalendarApp` does
    /// nothing without one).
    static bool hasCalendarApp();

    /// The calendar files and folders the user chose.
    QStringList chosenFiles() const;
    void setChosenFiles(const QStringList& paths);
    /// Stops showing one chosen calendar (the file itself stays).
    void removeChosenFile(const QString& path);
    /// Whether the desktop's calendar service runs (its calendars are read besides the files).
    bool hasDesktopService() const;

    /// What one reading may take. Calendars come from outside: however large or odd a
    /// file, reading it ends in bounded time, and the quit can stop it.
    struct Limits {
        /// Set from another thread to stop at once (the result is then empty).
        const std::atomic<bool>* cancel = nullptr;
        /// Events read at most, over all sources.
        qsizetype maxEvents = 400'000;
        /// Milliseconds of the reading thread's processor time at most; negative for no limit.
        qint64 timeMs = 10'000;
        /// Called after each event is read, on the reading's thread (lets a test stop it midway).
        std::function<void()> onEvent;
    };
    struct Parsed {
        std::vector<Event> events;
        /// A limit was hit (or a series was too fine-grained to expand): events may be missing.
        bool cut = false;
    };
    /// The events of `sources` overlapping `[from, to)` that have not ended at
    /// `now`, sorted all-day first, then by start, at most 30. `userAddresses`
    /// tell which attendee is the user (for declined invitations). Each event is
    /// read on its own, so the work grows with the file's size and no faster.
    static Parsed parse(const std::vector<Source>& sources, const QDateTime& from, const QDateTime& to,
                        const QDateTime& now, const QStringList& userAddresses, const Limits& limits);
    static std::vector<Event> parse(const std::vector<Source>& sources, const QDateTime& from,
                                    const QDateTime& to, const QDateTime& now,
                                    const QStringList& userAddresses = {});
    /// The most read of one calendar file.
    static constexpr qint64 kMaxFileBytes = qint64(32) << 20;
    /// The delay before the next timed reload: a second after the next start or
    /// end of `upcoming`, at least 5 s and at most an hour.
    static int refreshDelayMs(const std::vector<Event>& upcoming, const QDateTime& now);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    /// The desktop's calendar service told of a change (a calendar, an event, a source).
    void desktopCalendarChanged();
    /// A calendar's or a source's properties changed: a calendar counts only when its
    /// revision moved (its being opened by a reading changes other ones).
    void desktopPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void begin();
    /// Follows what makes the list stale: the desktop's calendars, the clock being set, the
    /// time zone and waking from sleep. `unobserve` lets go of all of them.
    void observe();
    void unobserve();
    /// Follows the desktop calendar service's change signals, or stops.
    void followDesktopService(bool on);
    void reload();
    void apply(Parsed parsed);
    void cancelReading();
    void scheduleRefresh();
    /// The chosen files, folders expanded to their calendars.
    QStringList calendarFiles() const;
    /// Reads calendar files (each up to `kMaxFileBytes`); `cut` is set when one was longer.
    static std::vector<Source> readSources(const QStringList& files, bool* cut);

    DefaultsStore& m_store;
    Access m_access = Access::notDetermined;
    std::vector<Event> m_events;
    bool m_isLoading = false;
    bool m_isPartial = false;
    bool m_isRunning = false;
    /// Stops the reading under way (a newer one or the quit makes it pointless).
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_generation = 0;
    QTimer* m_refresh = nullptr;
    /// Gathers a burst of changes into one reload.
    QTimer* m_soon = nullptr;
    bool m_observing = false;
    std::vector<QMetaObject::Connection> m_observers;
    std::unique_ptr<QFileSystemWatcher> m_files;
};

}  // namespace quillmar
