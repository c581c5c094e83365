#include "Features/Capture/FilenamePattern.h"

#include <QTextBoundaryFinder>

namespace quillmar::FilenamePattern {

const std::vector<std::pair<QString, QString>>& tokens() {
    static const std::vector<std::pair<QString, QString>> list{
        {QStringLiteral("{date}"), QStringLiteral("2026-11-04")},
        {QStringLiteral("{time}"), QStringLiteral("10.42.13")},
        {QStringLiteral("{app}"), QStringLiteral("the app you captured")},
        {QStringLiteral("{kind}"), QStringLiteral("Screenshot or Recording")},
        {QStringLiteral("{counter}"), QStringLiteral("1, 2, 3…")},
    };
    return list;
}

namespace {
QString twoDigits(int value) { return QString::asprintf("%02d", value); }
}  // namespace

QString render(const QString& pattern, const QDateTime& date, const std::optional<QString>& app,
               const QString& kind, qint64 counter) {
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const int year = day.isValid() ? day.year() : 0, month = day.isValid() ? day.month() : 0;
    const int dayOfMonth = day.isValid() ? day.day() : 0;
    const int hour = time.isValid() ? time.hour() : 0, minute = time.isValid() ? time.minute() : 0;
    const int second = time.isValid() ? time.second() : 0;
    const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("{date}"),
         QString::number(year) + u'-' + twoDigits(month) + u'-' + twoDigits(dayOfMonth)},
        {QStringLiteral("{time}"), twoDigits(hour) + u'.' + twoDigits(minute) + u'.' + twoDigits(second)},
        {QStringLiteral("{app}"), app.value_or(QString())},
        {QStringLiteral("{kind}"), kind},
        {QStringLiteral("{counter}"), QString::number(counter)},
        {QStringLiteral("{year}"), QString::number(year)},
        {QStringLiteral("{month}"), twoDigits(month)},
        {QStringLiteral("{day}"), twoDigits(dayOfMonth)},
        {QStringLiteral("{hour}"), twoDigits(hour)},
        {QStringLiteral("{minute}"), twoDigits(minute)},
        {QStringLiteral("{second}"), twoDigits(second)},
    };
    QString result = pattern;
    for (const auto& [token, text] : replacements) result.replace(token, text, Qt::CaseInsensitive);
    return sanitize(result, kind);
}

QString sanitize(const QString& name, const QString& fallback) {
    QString text = name;
    text.replace(u'/', u'-');
    text.replace(u':', u'.');
    text.replace(u'\n', u' ');
    while (text.contains(QStringLiteral("  "))) text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text = text.trimmed();
    while (text.startsWith(u'.')) text.remove(0, 1);
    if (text.isEmpty()) return fallback;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == 200) return text.left(graphemes.position());
    }
    return text;
}

}  // namespace quillmar::FilenamePattern
