#pragma once

#include <QDateTime>
#include <QString>

/// Text formatters that give the whole interface one look for countdowns,
/// percentages, transfer rates and relative dates.
///
/// The numeric ones are pure and may be called from any thread. Input that is
/// not a finite number (NaN, infinity) reads as 0.
namespace quillmar::Format {

/// "m:ss" below an hour, "h:mm:ss" from an hour on (hours unbounded). Negative
/// input reads as 0; fractions round up to the next whole second.
QString countdown(double seconds);

/// A fraction (1.0 = 100 %) as a whole percentage, "13%", never above "100%".
QString percent(double fraction);

/// Bytes per second in decimal steps: "999 B/s", "12 KB/s", "1.5 MB/s", "2.00 GB/s".
QString rate(double bytesPerSecond);

/// The compact rate of the menu bar: "512B", "12K", "2.3M", "13M" (no gigabyte step).
QString shortRate(double bytesPerSecond);

/// "Just now" within 10 s before `now` or for a date in the future; otherwise a
/// short phrase such as "5 min. ago", "2 hr. ago" or "3 days ago". An invalid
/// date gives an empty text.
QString relative(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace quillmar::Format
