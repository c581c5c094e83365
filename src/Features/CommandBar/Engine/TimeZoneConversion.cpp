#include "Features/CommandBar/Engine/TimeZoneConversion.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace quillmar::CommandTimeZones {

using namespace Qt::StringLiterals;

namespace {

struct ZoneTables {
    QHash<QString, QByteArray> abbreviations;
    QHash<QString, QByteArray> places;
    QHash<QString, QByteArray> cities;
    QHash<QString, QByteArray> platformAbbreviations;
};

const ZoneTables& zoneTables() {
    static const ZoneTables t = [] {
        ZoneTables t;
        const std::pair<const char*, std::vector<const char*>> abbreviations[] = {
            {"America/Los_Angeles", {"pst", "pdt", "pt"}},
            {"America/Denver", {"mst", "mdt", "mt"}},
            {"America/Chicago", {"cst", "cdt", "ct"}},
            {"America/New_York", {"est", "edt", "et"}},
            {"America/Anchorage", {"akst"}},
            {"Pacific/Honolulu", {"hst"}},
            {"UTC", {"utc", "z"}},
            {"GMT", {"gmt"}},
            {"Europe/London", {"bst"}},
            {"Europe/Lisbon", {"wet"}},
            {"Europe/Paris", {"cet", "cest"}},
            {"Europe/Athens", {"eet", "eest"}},
            {"Europe/Moscow", {"msk"}},
            {"Asia/Kolkata", {"ist"}},
            {"Asia/Karachi", {"pkt"}},
            {"Asia/Dubai", {"gst"}},
            {"Asia/Singapore", {"sgt"}},
            {"Asia/Hong_Kong", {"hkt"}},
            {"Asia/Shanghai", {"cst china"}},
            {"Asia/Tokyo", {"jst"}},
            {"Asia/Seoul", {"kst"}},
            {"Australia/Perth", {"awst"}},
            {"Australia/Adelaide", {"acst"}},
            {"Australia/Sydney", {"aest", "aedt"}},
            {"Pacific/Auckland", {"nzst", "nzdt"}},
            {"America/Sao_Paulo", {"brt"}},
            {"America/Argentina/Buenos_Aires", {"art"}},
            {"Asia/Jakarta", {"wib"}},
            {"Asia/Manila", {"pht"}},
            {"Asia/Bangkok", {"ict"}},
            {"Africa/Johannesburg", {"sast"}},
            {"Africa/Maputo", {"cat"}},
            {"Africa/Nairobi", {"eat"}},
            {"Africa/Lagos", {"wat"}}};
        for (const auto& [id, keys] : abbreviations)
            for (const char* k : keys) t.abbreviations.insert(QString::fromLatin1(k), QByteArray(id));
        const std::pair<const char*, std::vector<const char*>> places[] = {
            {"Asia/Kolkata",
             {"india", "mumbai", "delhi", "new delhi", "bangalore", "bengaluru", "chennai", "hyderabad",
              "pune", "kolkata"}},
            {"America/New_York", {"nyc", "new york city", "boston", "washington", "miami", "atlanta"}},
            {"America/Los_Angeles",
             {"sf", "san francisco", "la", "seattle", "san jose", "cupertino", "portland", "las vegas"}},
            {"America/Chicago", {"austin", "dallas", "houston"}},
            {"Europe/London", {"uk", "england", "britain"}},
            {"Europe/Berlin", {"germany", "munich"}},
            {"Europe/Paris", {"france"}},
            {"Europe/Madrid", {"spain"}},
            {"Europe/Rome", {"italy"}},
            {"Europe/Amsterdam", {"netherlands"}},
            {"Europe/Zurich", {"switzerland"}},
            {"Asia/Tokyo", {"japan"}},
            {"Asia/Shanghai", {"china", "beijing"}},
            {"Asia/Seoul", {"korea"}},
            {"Australia/Sydney", {"australia"}},
            {"America/Sao_Paulo", {"brazil"}},
            {"Asia/Dubai", {"uae", "abu dhabi"}},
            {"Asia/Singapore", {"singapore"}},
            {"Asia/Hong_Kong", {"hong kong"}},
            {"Asia/Taipei", {"taiwan"}},
            {"Pacific/Auckland", {"new zealand"}},
            {"America/Toronto", {"canada"}},
            {"America/Mexico_City", {"mexico"}},
            {"Europe/Moscow", {"russia"}},
            {"Asia/Jerusalem", {"israel"}},
            {"Africa/Cairo", {"egypt"}},
            {"Africa/Lagos", {"nigeria"}},
            {"Africa/Nairobi", {"kenya"}},
            {"Africa/Johannesburg", {"south africa"}},
            {"Asia/Karachi", {"pakistan"}},
            {"Asia/Dhaka", {"bangladesh"}},
            {"Asia/Ho_Chi_Minh", {"vietnam"}},
            {"Asia/Bangkok", {"thailand"}},
            {"Asia/Jakarta", {"indonesia"}},
            {"Asia/Manila", {"philippines"}},
            {"Europe/Istanbul", {"turkey"}},
            {"Europe/Dublin", {"ireland"}},
            {"Europe/Lisbon", {"portugal"}},
            {"Europe/Stockholm", {"sweden"}},
            {"Europe/Warsaw", {"poland"}},
            {"Pacific/Honolulu", {"hawaii"}},
            {"America/Anchorage", {"alaska"}},
            {"America/Argentina/Buenos_Aires", {"argentina"}}};
        for (const auto& [id, keys] : places)
            for (const char* k : keys) t.places.insert(QString::fromLatin1(k), QByteArray(id));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            const QList<QByteArray> pieces = id.split('/');
            QByteArray last;
            for (const QByteArray& p : pieces)
                if (!p.isEmpty()) last = p;
            if (last.isEmpty()) continue;
            const QString key = QString::fromLatin1(last).toLower();
            if (!t.cities.contains(key)) t.cities.insert(key, id);
            // The platform's own abbreviations, as its zones name themselves now.
            const QString abbreviation = QTimeZone(id).abbreviation(now);
            if (!abbreviation.isEmpty() && abbreviation.at(0).isLetter() &&
                !t.platformAbbreviations.contains(abbreviation))
                t.platformAbbreviations.insert(abbreviation, id);
        }
        return t;
    }();
    return t;
}

std::optional<Zone> fromId(const QByteArray& id, const QString& label) {
    if (id.isEmpty()) return std::nullopt;
    QTimeZone tz(id);
    if (!tz.isValid()) return std::nullopt;
    return Zone{tz, label};
}

QString capitalizedWords(const QString& name) {
    QStringList words = name.split(u' ');
    for (QString& w : words)
        if (!w.isEmpty()) w[0] = w[0].toUpper();
    return words.join(u' ');
}

QString clock(const QDateTime& date, const QTimeZone& zone) {
    // Hours and minutes in the locale's order and separators; some locales' short
    // form (the "C" one among them) carries seconds, which a clock never shows.
    static const QRegularExpression seconds(u"[.:]?s+"_s);
    const QLocale locale;
    const QString format = locale.timeFormat(QLocale::ShortFormat).remove(seconds);
    return locale.toString(date.toTimeZone(zone).time(), format);
}

Result describe(const QDateTime& date, const Zone& from, const Zone& to, bool showSource) {
    const QDate source = date.toTimeZone(from.timeZone).date();
    const QDate target = date.toTimeZone(to.timeZone).date();
    std::optional<QString> note;
    const qint64 days = source.daysTo(target);
    if (days > 0) note = u"Next day"_s;
    if (days < 0) note = u"Previous day"_s;
    const QString output = clock(date, to.timeZone) + u' ' + to.label;
    const QString input = showSource ? clock(date, from.timeZone) + u' ' + from.label
                                     : u"Now here, "_s + clock(date, from.timeZone);
    return {input, output, note, output};
}

bool isAllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

std::optional<Zone> zone(const QString& raw) {
    const QString name = raw.trimmed().toLower();
    if (name.isEmpty()) return std::nullopt;
    const ZoneTables& t = zoneTables();
    if (auto z = fromId(t.abbreviations.value(name), name.toUpper())) return z;
    if (auto z = fromId(t.places.value(name), capitalizedWords(name))) return z;
    for (const QString& prefix : {u"utc"_s, u"gmt"_s}) {
        if (!name.startsWith(prefix) || name.size() <= prefix.size()) continue;
        const QChar sign = name.at(prefix.size());
        if (sign != u'+' && sign != u'-') continue;
        const QStringList pieces = name.mid(prefix.size() + 1).split(u':', Qt::SkipEmptyParts);
        if (pieces.isEmpty() || !isAllDigits(pieces.at(0))) continue;
        const int hours = pieces.at(0).toInt();
        if (hours > 14) continue;
        const int minutes = pieces.size() > 1 ? pieces.at(1).toInt() : 0;
        int offset = hours * 3600 + minutes * 60;
        if (sign == u'-') offset = -offset;
        QTimeZone tz(offset);
        if (tz.isValid()) return Zone{tz, name.toUpper()};
    }
    QString cityKey = name;
    cityKey.replace(u' ', u'_');
    if (auto id = t.cities.value(cityKey); !id.isEmpty()) {
        const QList<QByteArray> pieces = id.split('/');
        QString label = pieces.isEmpty() ? name : QString::fromLatin1(pieces.last()).replace(u'_', u' ');
        if (auto z = fromId(id, label)) return z;
    }
    if (name.size() <= 5 && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); })) {
        const QString upper = name.toUpper();
        if (auto z = fromId(t.platformAbbreviations.value(upper), upper)) return z;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> parseTime(const QString& input) {
    QString text = input;
    text.remove(u' ').remove(u'.');
    if (text == u"noon") return std::make_pair(12, 0);
    if (text == u"midnight") return std::make_pair(0, 0);
    std::optional<bool> pm;
    for (const QString& suffix : {u"am"_s, u"pm"_s, u"a"_s, u"p"_s})
        if (text.endsWith(suffix)) {
            pm = suffix.startsWith(u'p');
            text.chop(suffix.size());
            break;
        }
    const QStringList pieces = text.split(u':');
    if (pieces.size() < 1 || pieces.size() > 2 || !isAllDigits(pieces.at(0))) return std::nullopt;
    int hour = pieces.at(0).toInt();
    int minute = 0;
    if (pieces.size() == 2) {
        if (pieces.at(1).size() != 2 || !isAllDigits(pieces.at(1))) return std::nullopt;
        minute = pieces.at(1).toInt();
        if (minute > 59) return std::nullopt;
    }
    if (!pm) {
        if (pieces.size() != 2 || hour > 23) return std::nullopt;
        return std::make_pair(hour, minute);
    }
    if (hour < 1 || hour > 12) return std::nullopt;
    if (hour == 12) hour = 0;
    if (*pm) hour += 12;
    return std::make_pair(hour, minute);
}

std::optional<Result> convert(const QString& query, const QDateTime& now, const QTimeZone& local) {
    const QString text = query.trimmed().toLower();
    if (text.size() < 4 || text.size() > 60) return std::nullopt;
    const QStringList words = text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    const Zone here{local, u"here"_s};
    if (words.size() >= 3 && (words[0] == u"time" || words[0] == u"now") &&
        (words[1] == u"in" || words[1] == u"at"))
        if (auto z = zone(words.mid(2).join(u' '))) return describe(now, here, *z, false);
    if (words.size() >= 2 && words.last() == u"time")
        if (auto z = zone(words.mid(0, words.size() - 1).join(u' '))) return describe(now, here, *z, false);
    for (qsizetype i = 1; i + 1 < words.size(); ++i) {
        const QString& w = words[i];
        if (w != u"in" && w != u"to" && w != u"->" && w != u"\u2192") continue;
        const auto target = zone(words.mid(i + 1).join(u' '));
        if (!target) continue;
        const QStringList left = words.mid(0, i);
        for (qsizetype n = left.size(); n >= 1; --n) {
            const auto time = parseTime(left.mid(0, n).join(u' '));
            if (!time) continue;
            std::optional<Zone> source;
            if (n == left.size()) {
                const QString abbreviation = local.abbreviation(now);
                source = Zone{local, abbreviation.isEmpty() ? u"local"_s : abbreviation};
            } else {
                source = zone(left.mid(n).join(u' '));
                if (!source) continue;
            }
            const QDate day = now.toTimeZone(source->timeZone).date();
            const QDateTime moment(day, QTime(time->first, time->second), source->timeZone);
            if (!moment.isValid()) return std::nullopt;
            return describe(moment, *source, *target, true);
        }
    }
    return std::nullopt;
}

}  // namespace quillmar::CommandTimeZones
