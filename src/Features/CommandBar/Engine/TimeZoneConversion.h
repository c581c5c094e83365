#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace quillmar {

/// Clock times across time zones typed into the command bar ("time in tokyo",
/// "3pm est to pst").
namespace CommandTimeZones {

struct Zone {
    QTimeZone timeZone;
    QString label;
};

struct Result {
    QString input;
    QString output;
    std::optional<QString> dayNote;
    QString copyText;
    bool operator==(const Result&) const = default;
};

std::optional<Result> convert(const QString& query, const QDateTime& now, const QTimeZone& local);
std::optional<Zone> zone(const QString& name);
/// Hour and minute of a typed clock time ("3pm", "15:30", "noon").
std::optional<std::pair<int, int>> parseTime(const QString& text);

}  // namespace CommandTimeZones
}  // namespace quillmar
