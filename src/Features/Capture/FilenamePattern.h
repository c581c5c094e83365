#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar::FilenamePattern {

/// The tokens the settings page offers, with example texts, in order.
const std::vector<std::pair<QString, QString>>& tokens();

/// The finished file name (without extension): every token replaced, ignoring
/// letter case, in table order, then sanitised with `kind` as the fallback.
/// `date` is split in the local time zone.
QString render(const QString& pattern, const QDateTime& date, const std::optional<QString>& app,
               const QString& kind, qint64 counter);

/// `name` made a safe single-line file name ("/" → "-", ":" → ".", line feeds
/// → spaces, runs of spaces → one, trimmed, no leading full stops, at most 200
/// user-perceived characters); `fallback` when nothing is left.
QString sanitize(const QString& name, const QString& fallback);

}  // namespace quillmar::FilenamePattern
