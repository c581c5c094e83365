// Reading iCalendar text into the island's events. Apart from the service so that
// it builds on its own (Qt Core and Gui, libical) for the parsers' checks.

#include "Features/Island/Services/IslandCalendar.h"

#include <algorithm>
#include <map>
#include <set>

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

}  // namespace

std::vector<IslandCalendar::Event> IslandCalendar::parse(const std::vector<Source>& sources,
                                                         const QDateTime& from, const QDateTime& to,
                                                         const QDateTime& now,
                                                         const QStringList& userAddresses) {
    std::vector<Event> events;
    for (const Source& source : sources) {
        const QByteArray bytes = source.ics.toUtf8();
        icalcomponent* root = icalparser_parse_string(bytes.constData());
        if (!root) continue;
        QString title = source.title;
        if (icalproperty* name = icalcomponent_get_first_property(root, ICAL_X_PROPERTY)) {
            for (icalproperty* p = name; p; p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY))
                if (text(icalproperty_get_x_name(p)) == u"X-WR-CALNAME"_s && title.isEmpty())
                    title = text(icalproperty_get_x(p));
        }
        std::vector<icalcomponent*> vevents;
        if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) vevents.push_back(root);
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
            vevents.push_back(c);
        // An occurrence that its own RECURRENCE-ID entry moved, changed or cancelled is that
        // entry's alone: the series skips it.
        std::map<QString, std::set<time_t>> overridden;
        for (icalcomponent* c : vevents)
            if (icalproperty* id = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                overridden[text(icalcomponent_get_uid(c))].insert(replacedStart(root, id));
        for (icalcomponent* c : vevents) {
            if (icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED) continue;
            if (declinedByUser(c, userAddresses)) continue;
            const bool isSeries = !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
            const icaltimetype dtstart = icalcomponent_get_dtstart(c);
            if (icaltime_is_null_time(dtstart)) continue;
            const bool allDay = dtstart.is_date;
            Occurrences found;
            // Start early enough to catch an occurrence that began before `from` and still runs.
            const icaltimetype rangeStart = icaltime_from_timet_with_zone(from.toSecsSinceEpoch() - 7 * 86400,
                                                                          0, icaltimezone_get_utc_timezone());
            const icaltimetype rangeEnd =
                icaltime_from_timet_with_zone(to.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
            icalcomponent_foreach_recurrence(c, rangeStart, rangeEnd, &collect, &found);
            const QString uid = text(icalcomponent_get_uid(c));
            const std::set<time_t> skipped = isSeries ? overridden[uid] : std::set<time_t>();
            const QString summary = text(icalcomponent_get_summary(c)).trimmed();
            const QString location = text(icalcomponent_get_location(c)).trimmed();
            QString url;
            if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
                url = text(icalproperty_get_url(p));
            const QString notes = text(icalcomponent_get_description(c));
            for (const auto& [s, e] : found.spans) {
                if (skipped.count(s)) continue;
                QDateTime start = fromTimeT(s), end = fromTimeT(e);
                if (allDay) {
                    // All-day dates belong to the user's own days.
                    start = localMidnight(start.date());
                    end = localMidnight(fromTimeT(std::max(e, s + 86400)).date());
                }
                if (!(end > from && start < to) || end <= now) continue;
                Event ev;
                ev.id = uid + QString::number(double(start.toSecsSinceEpoch()), 'f', 1);
                ev.title = summary.isEmpty() ? u"Untitled"_s : summary;
                ev.start = start;
                ev.end = end;
                ev.isAllDay = allDay;
                ev.color = source.color.isValid() ? source.color : QColor(Qt::white);
                ev.calendarTitle = title;
                if (!location.isEmpty()) ev.location = location;
                ev.meeting = IslandMeetingLinks::find({url, location, notes});
                if (source.link.isValid()) ev.link = source.link;
                events.push_back(ev);
            }
        }
        icalcomponent_free(root);
    }
    // The same calendar chosen twice (a file and its folder) lists each occurrence once.
    std::vector<Event> unique;
    for (const Event& e : events)
        if (std::none_of(unique.begin(), unique.end(), [&](const Event& u) { return u.id == e.id; }))
            unique.push_back(e);
    std::stable_sort(unique.begin(), unique.end(), [](const Event& a, const Event& b) {
        if (a.isAllDay != b.isAllDay) return a.isAllDay;
        return a.start < b.start;
    });
    if (unique.size() > size_t(kLimit)) unique.resize(kLimit);
    return unique;
}

}  // namespace quillmar
