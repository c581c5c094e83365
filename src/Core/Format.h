#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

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

/// Units of a byte count: memory amounts step by 1024, file sizes, disk space
/// and network totals by 1000.
enum class ByteStyle { memory, file };

/// A byte count in the largest unit that keeps the number below one step:
/// "0 bytes", "1 byte", "512 bytes", "12 KB", "1.5 MB", "16 GB", "1.25 TB" (no
/// decimals for kilobytes, one for megabytes, two from gigabytes on, trailing
/// zeros dropped). Zero is a number, never a word. Counts above the largest
/// signed 64-bit value are clamped to it.
QString bytes(uint64_t count, ByteStyle style);

/// Why the Trash is not empty, for the message under "Couldn't empty the Trash":
/// "“notes.txt” and 2 more couldn't be deleted · 5.8 MB freed" ("nothing freed" at 0).
QString trashLeft(int left, const QString& firstName, int64_t freed);

/// A duration in abbreviated units without leading zero units: hours and
/// minutes from one hour on ("3h 12m", "1h 0m"), minutes and seconds below
/// ("59m 30s", "12s", "0s"). Fractions of a second are dropped; negative and
/// non-finite input reads as 0.
QString abbreviatedDuration(double seconds);

/// Compares names as a file browser does: case-insensitive, runs of digits by
/// their value ("Device 9" before "Device 10"); negative, zero or positive.
int compareNames(const QString& a, const QString& b);

}  // namespace quillmar::Format
