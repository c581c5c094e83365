// Reading iCalendar text into the island's events. Apart from the service so that
// it builds on its own (Qt Core and Gui, libical) for the parsers' checks.

#include "Features/Island/Services/IslandCalendar.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <libical/ical.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QDateTime fromTimeT(time_t t) { return QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC); }

/// An all-day date as local midnight.
QDateTime localMidnight(const QDate& date) { return QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC(); }

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

bool declinedByUser(icalcomponent* event, const QStringList& userAddresses) {
    if (userAddresses.isEmpty()) return false;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        QString address = text(icalproperty_get_attendee(p)).trimmed();
        if (address.startsWith(u"mailto:"_s, Qt::CaseInsensitive)) address = address.mid(7);
        if (!userAddresses.contains(address, Qt::CaseInsensitive)) continue;
        icalparameter* stat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
        if (stat && icalparameter_get_partstat(stat) == ICAL_PARTSTAT_DECLINED) return true;
    }
    return false;
}

/// A time of the calendar as seconds since 1970, the way occurrences are counted.
time_t secondsOf(const icaltimetype& t) {
    return icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
}

/// When an entry's RECURRENCE-ID says the occurrence it replaces began, in that time's own zone
/// (the calendar's VTIMEZONE of its TZID, else the zone of that name).
time_t replacedStart(icalcomponent* root, icalproperty* recurrenceID) {
    icaltimetype t = icalproperty_get_recurrenceid(recurrenceID);
    if (!t.zone && !t.is_date)
        if (icalparameter* tz = icalproperty_get_first_parameter(recurrenceID, ICAL_TZID_PARAMETER)) {
            const char* tzid = icalparameter_get_tzid(tz);
            icaltimezone* zone = tzid ? icalcomponent_get_timezone(root, tzid) : nullptr;
            if (!zone && tzid) zone = icaltimezone_get_builtin_timezone(tzid);
            if (zone) t = icaltime_set_timezone(&t, zone);
        }
    return secondsOf(t);
}

struct Occurrences {
    std::vector<std::pair<time_t, time_t>> spans;
};

void collect(icalcomponent*, struct icaltime_span* span, void* data) {
    static_cast<Occurrences*>(data)->spans.emplace_back(span->start, span->end);
}

/// The text of one calendar cut into its parts in one pass: the calendar's own lines with
/// its time zones (small), and where each event's lines are. Each event is then read on
/// its own, so the work is the same for every byte however large the file.
struct Split {
    QByteArray head;                                      ///< a VCALENDAR of the properties and time zones
    std::vector<std::pair<qsizetype, qsizetype>> events;  ///< [begin, end) of each VEVENT
    bool cut = false;                                     ///< more events than are read
};

bool startsWithName(const char* line, qsizetype length, const char* name) {
    const qsizetype n = qsizetype(std::strlen(name));
    return length >= n && qstrnicmp(line, name, n) == 0;
}

Split split(const QByteArray& bytes, qsizetype maxEvents) {
    Split out;
    out.head = "BEGIN:VCALENDAR\r\n";
    int depth = 0;
    bool inTimeZone = false;
    qsizetype eventStart = -1, timeZoneStart = -1;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        const char* found = static_cast<const char*>(std::memchr(data + at, '\n', size_t(size - at)));
        const qsizetype next = found ? (found - data) + 1 : size;
        qsizetype length = next - at;
        while (length > 0 && (data[at + length - 1] == '\n' || data[at + length - 1] == '\r')) --length;
        const char* line = data + at;
        const bool folded = length > 0 && (line[0] == ' ' || line[0] == '\t');
        if (!folded && startsWithName(line, length, "BEGIN:")) {
            ++depth;
            const bool event = startsWithName(line, length, "BEGIN:VEVENT");
            // A VEVENT of the calendar (or a file that is one bare event).
            if (event && eventStart < 0 && !inTimeZone && depth <= 2) eventStart = at;
            if (startsWithName(line, length, "BEGIN:VTIMEZONE") && eventStart < 0 && depth == 2) {
                inTimeZone = true;
                timeZoneStart = at;
            }
        } else if (!folded && startsWithName(line, length, "END:")) {
            if (eventStart >= 0 && startsWithName(line, length, "END:VEVENT") && depth <= 2) {
                if (qsizetype(out.events.size()) >= maxEvents)
                    out.cut = true;
                else
                    out.events.emplace_back(eventStart, next);
                eventStart = -1;
            } else if (inTimeZone && startsWithName(line, length, "END:VTIMEZONE") && depth == 2) {
                out.head += bytes.mid(timeZoneStart, next - timeZoneStart);
                inTimeZone = false;
            }
            depth = std::max(0, depth - 1);
        } else if (depth == 1 && eventStart < 0 && !inTimeZone) {
            out.head.append(line, length).append("\r\n");  // the calendar's own properties
        }
        at = next;
    }
    out.head += "END:VCALENDAR\r\n";
    return out;
}

/// One event's component, parsed from its lines; null when they do not read.
icalcomponent* parseEvent(const QByteArray& bytes, const std::pair<qsizetype, qsizetype>& range) {
    const QByteArray text = bytes.mid(range.first, range.second - range.first);
    icalcomponent* c = icalparser_parse_string(text.constData());
    if (c && icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT) {
        icalcomponent_free(c);
        return nullptr;
    }
    return c;
}

/// A series whose rule would be stepped through more often than this before the window
/// (every second since 1970, say) is not expanded: it is the one rule that makes reading
/// take far longer than the file is large.
constexpr double kMaxStepsBeforeWindow = 2'000'000;

bool tooManySteps(icalcomponent* c, const icaltimetype& dtstart, time_t windowStart) {
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        double step = 0;
        switch (rule.freq) {
            case ICAL_SECONDLY_RECURRENCE: step = 1; break;
            case ICAL_MINUTELY_RECURRENCE: step = 60; break;
            case ICAL_HOURLY_RECURRENCE: step = 3600; break;
            case ICAL_DAILY_RECURRENCE: step = 86400; break;
            default: step = 7 * 86400; break;
        }
        step *= std::max<short>(1, rule.interval);
        const double before = double(windowStart) - double(secondsOf(dtstart));
        if (before / step > kMaxStepsBeforeWindow) return true;
    }
    return false;
}

/// One occurrence found in the window, before its event's texts are read.
struct Candidate {
    QString id;
    QDateTime start, end;
    bool allDay = false;
    size_t source = 0, event = 0;
};

}  // namespace

std::vector<IslandCalendar::Event> IslandCalendar::parse(const std::vector<Source>& sources,
                                                         const QDateTime& from, const QDateTime& to,
                                                         const QDateTime& now,
                                                         const QStringList& userAddresses) {
    return parse(sources, from, to, now, userAddresses, Limits{}).events;
}

bool IslandCalendar::isAddress(const QString& text) {
    static const QRegularExpression address(u"^[^@\\s<>]+@[^@\\s<>]+\\.[^@\\s<>]+$"_s);
    return address.match(text).hasMatch();
}

IslandCalendar::Parsed IslandCalendar::parse(const std::vector<Source>& sources, const QDateTime& from,
                                             const QDateTime& to, const QDateTime& now,
                                             const QStringList& userAddresses, const Limits& limits) {
    Parsed parsed;
    // The reading's own processor time, not the wall clock: a busy machine that gives this
    // thread less of a core must not cut a calendar short, while a file that would keep a core
    // busy for long still is.
    const auto threadMs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    };
    const qint64 startMs = threadMs();
    const auto stopped = [&] { return limits.cancel && limits.cancel->load(std::memory_order_relaxed); };
    const auto outOfTime = [&] { return limits.timeMs >= 0 && threadMs() - startMs > limits.timeMs; };
    const icaltimetype rangeStart = icaltime_from_timet_with_zone(from.toSecsSinceEpoch() - 7 * 86400, 0,
                                                                  icaltimezone_get_utc_timezone());
    const icaltimetype rangeEnd =
        icaltime_from_timet_with_zone(to.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());

    std::vector<QByteArray> texts;
    std::vector<Split> splits;
    std::vector<QString> titles;
    std::vector<Candidate> candidates;
    // The same calendar chosen twice (a file and its folder) lists each occurrence once.
    std::unordered_set<QString> seen;
    qsizetype budget = limits.maxEvents;
    for (size_t si = 0; si < sources.size(); ++si) {
        if (stopped()) return {};
        const Source& source = sources[si];
        texts.push_back(source.ics.toUtf8());
        const QByteArray& bytes = texts.back();
        splits.push_back(split(bytes, std::max<qsizetype>(0, budget)));
        const Split& parts = splits.back();
        titles.push_back(source.title);
        if (stopped()) return {};
        budget -= qsizetype(parts.events.size());
        if (parts.cut) parsed.cut = true;
        icalcomponent* root = icalparser_parse_string(parts.head.constData());
        if (!root) continue;
        QString& title = titles.back();
        // Who is the user here: the addresses the desktop knows, the calendar's owner, and the
        // calendar's own name when that is an address (as an exported account calendar is named).
        QStringList me = userAddresses + source.ownerAddresses;
        for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
            if (text(icalproperty_get_x_name(p)) != u"X-WR-CALNAME"_s) continue;
            const QString name = text(icalproperty_get_x(p)).trimmed();
            if (title.isEmpty()) title = name;
            if (isAddress(name)) me << name;
        }
        // An occurrence that its own RECURRENCE-ID entry moved, changed or cancelled is that
        // entry's alone: the series skips it. Only entries that name one are read for this.
        std::unordered_map<QString, std::set<time_t>> overridden;
        for (const auto& range : parts.events) {
            const std::string_view lines(bytes.constData() + range.first, size_t(range.second - range.first));
            if (lines.find("RECURRENCE-ID") == lines.npos && lines.find("recurrence-id") == lines.npos)
                continue;
            icalcomponent* c = parseEvent(bytes, range);
            if (!c) continue;
            icalcomponent_add_component(root, c);
            if (icalproperty* id = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                overridden[text(icalcomponent_get_uid(c))].insert(replacedStart(root, id));
            icalcomponent_remove_component(root, c);
            icalcomponent_free(c);
        }
        for (size_t ei = 0; ei < parts.events.size(); ++ei) {
            if ((ei & 255) == 0) {
                if (stopped()) {
                    icalcomponent_free(root);
                    return {};
                }
                if (outOfTime()) {
                    parsed.cut = true;
                    break;
                }
            }
            icalcomponent* c = parseEvent(bytes, parts.events[ei]);
            if (limits.onEvent) limits.onEvent();
            if (!c) continue;
            // In the calendar, so that its times find the calendar's time zones.
            icalcomponent_add_component(root, c);
            const auto done = qScopeGuard([&] {
                icalcomponent_remove_component(root, c);
                icalcomponent_free(c);
            });
            if (icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED) continue;
            if (declinedByUser(c, me)) continue;
            const bool isSeries = !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
            const icaltimetype dtstart = icalcomponent_get_dtstart(c);
            if (icaltime_is_null_time(dtstart)) continue;
            if (tooManySteps(c, dtstart, icaltime_as_timet(rangeStart))) {
                parsed.cut = true;
                continue;
            }
            const bool allDay = dtstart.is_date;
            Occurrences found;
            // Start early enough to catch an occurrence that began before `from` and still runs.
            icalcomponent_foreach_recurrence(c, rangeStart, rangeEnd, &collect, &found);
            if (found.spans.empty()) continue;
            const QString uid = text(icalcomponent_get_uid(c));
            const auto skips = isSeries ? overridden.find(uid) : overridden.end();
            for (const auto& [s, e] : found.spans) {
                if (skips != overridden.end() && skips->second.count(s)) continue;
                QDateTime start = fromTimeT(s), end = fromTimeT(e);
                if (allDay) {
                    // All-day dates belong to the user's own days.
                    start = localMidnight(start.date());
                    end = localMidnight(fromTimeT(std::max(e, s + 86400)).date());
                }
                if (!(end > from && start < to) || end <= now) continue;
                QString id = uid + QString::number(double(start.toSecsSinceEpoch()), 'f', 1);
                if (!seen.insert(id).second) continue;
                candidates.push_back({std::move(id), start, end, allDay, si, ei});
            }
        }
        icalcomponent_free(root);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.allDay != b.allDay) return a.allDay;
        return a.start < b.start;
    });
    if (candidates.size() > size_t(kLimit)) candidates.resize(kLimit);
    // Only what is listed gets its texts and meeting link read.
    for (Candidate& k : candidates) {
        const Source& source = sources[k.source];
        icalcomponent* c = parseEvent(texts[k.source], splits[k.source].events[k.event]);
        if (!c) continue;
        const QString summary = text(icalcomponent_get_summary(c)).trimmed();
        const QString location = text(icalcomponent_get_location(c)).trimmed();
        QString url;
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
            url = text(icalproperty_get_url(p));
        const QString notes = text(icalcomponent_get_description(c));
        icalcomponent_free(c);
        Event ev;
        ev.id = std::move(k.id);
        ev.title = summary.isEmpty() ? u"Untitled"_s : summary;
        ev.start = k.start;
        ev.end = k.end;
        ev.isAllDay = k.allDay;
        ev.color = source.color.isValid() ? source.color : QColor(Qt::white);
        ev.calendarTitle = titles[k.source];
        if (!location.isEmpty()) ev.location = location;
        ev.meeting = IslandMeetingLinks::find({url, location, notes});
        if (source.link.isValid()) ev.link = source.link;
        parsed.events.push_back(std::move(ev));
    }
    return parsed;
}

}  // namespace quillmar
