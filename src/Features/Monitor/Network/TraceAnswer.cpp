#include "Features/Monitor/Network/NetworkDetails.h"

#include <QRegularExpression>

#include <map>

// The public-address answer is outside data: its parser stands apart from the
// network code so that it builds on its own (the fuzz targets use it as it is).
namespace quillmar::NetworkInspector {

std::optional<PublicAddress> parseTrace(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    std::map<QString, QString> values;
    for (const QString& line : text.split(breaks, Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || equals == line.size() - 1) continue;
        QString value = line.mid(equals + 1);
        // Trim spaces and tabs only.
        qsizetype start = 0, end = value.size();
        while (start < end && (value[start] == QLatin1Char(' ') || value[start] == QLatin1Char('\t')))
            ++start;
        while (end > start && (value[end - 1] == QLatin1Char(' ') || value[end - 1] == QLatin1Char('\t')))
            --end;
        values[line.left(equals)] = value.mid(start, end - start);
    }
    const auto ip = values.find(QStringLiteral("ip"));
    if (ip == values.end() || ip->second.isEmpty()) return std::nullopt;
    for (const QChar c : ip->second) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex && c != QLatin1Char('.') && c != QLatin1Char(':')) return std::nullopt;
    }
    PublicAddress address{ip->second, std::nullopt};
    const auto loc = values.find(QStringLiteral("loc"));
    if (loc != values.end() && loc->second.size() == 2 && loc->second != QLatin1String("XX"))
        address.country = loc->second;
    return address;
}

}  // namespace quillmar::NetworkInspector
