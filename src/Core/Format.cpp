#include "Core/Format.h"

#include <cmath>

namespace quillmar::Format {
namespace {

// Non-finite numbers read as 0, and magnitudes are kept where conversions to
// integers stay exact and defined (well beyond any real countdown or rate).
constexpr double kLargest = 1e15;

double sanitised(double value) {
    if (!std::isfinite(value) || value < 0) return 0;
    return std::min(value, kLargest);
}

// A short-units phrase for a date in the past, like the platform's relative
// formatter: the largest unit that counts at least one, truncated.
class RelativeFormatter {
public:
    QString pastPhrase(const QDateTime& date, const QDateTime& now) const {
        const qint64 seconds = date.secsTo(now);
        if (seconds < 60) return phrase(seconds, "sec.", "sec.");
        if (seconds < 3600) return phrase(seconds / 60, "min.", "min.");
        if (seconds < 86400) return phrase(seconds / 3600, "hr.", "hr.");
        const qint64 days = seconds / 86400;
        // Calendar months are counted on the user's wall clock.
        const QDateTime from = date.toLocalTime(), to = now.toLocalTime();
        const qint64 months = calendarMonths(from.date(), to.date(), from.time() > to.time());
        if (months >= 12) return phrase(months / 12, "yr.", "yr.");
        if (months >= 1) return phrase(months, "mo.", "mo.");
        if (days >= 7) return phrase(days / 7, "wk.", "wk.");
        return phrase(days, "day", "days");
    }

private:
    static QString phrase(qint64 count, const char* one, const char* many) {
        return QStringLiteral("%1 %2 ago").arg(count).arg(QLatin1String(count == 1 ? one : many));
    }

    // Whole calendar months from `from` to `to`; a month is complete once the
    // day of the month (and the time of day) has been reached again.
    static qint64 calendarMonths(QDate from, QDate to, bool timeNotYetReached) {
        qint64 months = qint64(to.year() - from.year()) * 12 + (to.month() - from.month());
        if (to.day() < from.day() || (to.day() == from.day() && timeNotYetReached)) --months;
        return std::max<qint64>(months, 0);
    }
};

const RelativeFormatter& relativeFormatter() {
    static const RelativeFormatter s_formatter;
    return s_formatter;
}

}  // namespace

QString countdown(double seconds) {
    const auto total = qint64(std::ceil(sanitised(seconds)));
    if (total < 3600) return QString::asprintf("%lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
}

QString percent(double fraction) {
    const double value = sanitised(fraction);
    const qint64 whole = value < 1 ? qint64(std::round(value * 100)) : 100;
    return QString::number(whole) + u'%';
}

QString rate(double bytesPerSecond) {
    const double value = sanitised(bytesPerSecond);
    if (value < 1e3) return QString::number(qint64(value)) + QStringLiteral(" B/s");
    if (value < 1e6) return QString::asprintf("%.0f KB/s", value / 1e3);
    if (value < 1e9) return QString::asprintf("%.1f MB/s", value / 1e6);
    return QString::asprintf("%.2f GB/s", value / 1e9);
}

QString shortRate(double bytesPerSecond) {
    const double value = sanitised(bytesPerSecond);
    if (value < 1e3) return QString::number(qint64(value)) + u'B';
    if (value < 1e6) return QString::asprintf("%.0fK", value / 1e3);
    if (value < 1e7) return QString::asprintf("%.1fM", value / 1e6);
    return QString::asprintf("%.0fM", value / 1e6);
}

QString relative(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid()) return {};
    if (date.secsTo(now) < 10) return QStringLiteral("Just now");
    return relativeFormatter().pastPhrase(date, now);
}

}  // namespace quillmar::Format
