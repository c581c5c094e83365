#include "Core/Format.h"

#include <cmath>
#include <limits>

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

QString bytes(uint64_t count, ByteStyle style) {
    const auto clamped = std::min<uint64_t>(count, uint64_t(std::numeric_limits<int64_t>::max()));
    if (clamped == 1) return QStringLiteral("1 byte");
    const double base = style == ByteStyle::memory ? 1024.0 : 1000.0;
    if (double(clamped) < base) return QString::number(clamped) + QStringLiteral(" bytes");
    // Binary quantities carry binary unit names, as `free -h` shows them.
    static const char* const decimalUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const char* const binaryUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const char* const* units = style == ByteStyle::memory ? binaryUnits : decimalUnits;
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = double(clamped) / base;
    int unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, decimals[unit]);
        const double rounded = std::round(value * scale) / scale;
        // A value that rounds up to a whole step reads better in the next unit.
        if (rounded < base || unit == 5) {
            QString text = QString::number(rounded, 'f', decimals[unit]);
            if (text.contains(u'.')) {
                while (text.endsWith(u'0')) text.chop(1);
                if (text.endsWith(u'.')) text.chop(1);
            }
            return text + u' ' + QLatin1String(units[unit]);
        }
        value /= base;
        ++unit;
    }
}

QString abbreviatedDuration(double seconds) {
    const auto total = qint64(std::floor(sanitised(seconds)));
    if (total >= 3600) return QStringLiteral("%1h %2m").arg(total / 3600).arg(total / 60 % 60);
    if (total >= 60) return QStringLiteral("%1m %2s").arg(total / 60).arg(total % 60);
    return QStringLiteral("%1s").arg(total);
}

int compareNames(const QString& a, const QString& b) {
    // Runs of digits compare by value, everything else case-insensitively.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            QStringView na = QStringView(a).mid(i, ei - i), nb = QStringView(b).mid(j, ej - j);
            while (na.size() > 1 && na.front() == QLatin1Char('0')) na = na.mid(1);
            while (nb.size() > 1 && nb.front() == QLatin1Char('0')) nb = nb.mid(1);
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0) return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

QString trashLeft(int left, const QString& firstName, int64_t freed) {
    QString text = QStringLiteral("“%1”").arg(firstName);
    if (left > 1) text += QStringLiteral(" and %1 more").arg(left - 1);
    text += QStringLiteral(" couldn't be deleted · ");
    text += freed > 0 ? bytes(uint64_t(freed), ByteStyle::file) + QStringLiteral(" freed")
                      : QStringLiteral("nothing freed");
    return text;
}

}  // namespace quillmar::Format
