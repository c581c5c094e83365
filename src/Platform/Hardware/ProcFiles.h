#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

/// Parsers of the kernel's proc files, apart from reading them, so that any
/// byte sequence (a truncated read, a changed format) is handled the same way
/// in the application, in tests and under the fuzzer.
namespace quillmar::Platform::ProcFiles {

/// The fields after the command name of a /proc/<pid>/stat line; the name is in
/// parentheses and may itself hold spaces and parentheses.
struct StatFields {
    int32_t ppid = 0;
    uint64_t utime = 0, stime = 0, starttime = 0, rss = 0;
};
std::optional<StatFields> parseStat(const char* text, size_t length);

/// /proc/meminfo as values in bytes by name; nothing without "MemTotal".
std::optional<std::map<QByteArray, uint64_t>> parseMeminfo(const QByteArray& text);

/// The summed "cpu" line of /proc/stat.
std::optional<CpuTicks> parseCpuTicks(const QByteArray& stat);

/// /proc/net/dev: each interface's received and sent byte counts by name, in
/// the file's order. Lines without a name or with too few numbers are skipped.
std::vector<std::pair<QByteArray, InterfaceCounters>> parseNetDev(const QByteArray& text);

/// A process's argument block (/proc/<pid>/cmdline): arguments joined by spaces.
std::optional<QString> parseCmdline(const QByteArray& block);
/// The same block's arguments one by one (an empty argument kept, the trailing end left out).
QStringList parseArguments(const QByteArray& block);
/// One variable of an environment block (/proc/<pid>/environ); nothing when it is not set.
std::optional<QString> parseEnvironmentValue(const QByteArray& block, const QString& name);

/// The sockets of /proc/net/tcp, tcp6, udp or udp6 that wait for peers:
/// TCP sockets in the listening state, UDP sockets with no remote end.
std::vector<ListeningSocket> parseSockets(const QByteArray& table, bool udp);

}  // namespace quillmar::Platform::ProcFiles
