#include "Platform/Hardware/ProcFiles.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace quillmar::Platform::ProcFiles {

std::optional<StatFields> parseStat(const char* text, size_t length) {
    const char* close = nullptr;
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] == ')') {
            close = text + i - 1;
            break;
        }
    }
    if (!close) return std::nullopt;
    const char* p = close + 1;
    const char* end = text + length;
    // Field 3 (state) is the first after the name; we need 4, 14, 15, 22 and 24.
    StatFields f;
    int field = 2;
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        ++field;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\n') ++p;
        if (field == 4 || field == 14 || field == 15 || field == 22 || field == 24) {
            uint64_t v = std::strtoull(std::string(start, p - start).c_str(), nullptr, 10);
            if (field == 4) f.ppid = int32_t(std::min<uint64_t>(v, INT32_MAX));
            if (field == 14) f.utime = v;
            if (field == 15) f.stime = v;
            if (field == 22) f.starttime = v;
            if (field == 24) {
                f.rss = v;
                return f;
            }
        }
        if (p < end && *p == '\n') break;
    }
    return std::nullopt;
}

std::vector<std::pair<QByteArray, InterfaceCounters>> parseNetDev(const QByteArray& text) {
    std::vector<std::pair<QByteArray, InterfaceCounters>> out;
    for (const QByteArray& line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        if (name.isEmpty()) continue;
        const QList<QByteArray> f = line.mid(colon + 1).simplified().split(' ');
        if (f.size() < 9) continue;
        bool receivedOk = false, sentOk = false;
        const uint64_t received = f[0].toULongLong(&receivedOk), sent = f[8].toULongLong(&sentOk);
        if (!receivedOk || !sentOk) continue;
        out.push_back({name, {received, sent}});
    }
    return out;
}

std::optional<std::map<QByteArray, uint64_t>> parseMeminfo(const QByteArray& text) {
    std::map<QByteArray, uint64_t> values;
    for (const QByteArray& line : text.split('\n')) {
        int colon = line.indexOf(':');
        if (colon <= 0) continue;
        QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        uint64_t v = parts.value(0).toULongLong(&ok);
        if (!ok) continue;
        if (parts.value(1) == "kB") v = v > UINT64_MAX / 1024 ? UINT64_MAX : v * 1024;
        values[line.left(colon)] = v;
    }
    if (!values.count("MemTotal")) return std::nullopt;
    return values;
}

std::optional<CpuTicks> parseCpuTicks(const QByteArray& stat) {
    if (!stat.startsWith("cpu ")) return std::nullopt;
    QList<QByteArray> f = stat.left(stat.indexOf('\n')).simplified().split(' ');
    if (f.size() < 5) return std::nullopt;
    auto at = [&](int i) { return i < f.size() ? f[i].toULongLong() : 0ull; };
    // user nice system idle iowait irq softirq steal: interrupts count as system
    // time, waiting for I/O and time taken by the hypervisor as idle.
    CpuTicks t;
    t.user = at(1);
    t.nice = at(2);
    t.system = at(3) + at(6) + at(7);
    t.idle = at(4) + at(5) + at(8);
    return t;
}

std::optional<QString> parseCmdline(const QByteArray& block) {
    QList<QByteArray> parts = block.split('\0');
    while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QString joined = QString::fromUtf8(parts.join(' '));
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

QStringList parseArguments(const QByteArray& block) {
    QList<QByteArray> parts = block.split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();  // after the last terminator
    QStringList out;
    out.reserve(parts.size());
    for (const QByteArray& part : parts) out << QString::fromUtf8(part);
    return out;
}

std::optional<QString> parseEnvironmentValue(const QByteArray& block, const QString& name) {
    const QByteArray prefix = name.toUtf8() + '=';
    if (name.isEmpty() || name.contains(u'=')) return std::nullopt;
    for (const QByteArray& entry : block.split('\0'))
        if (entry.startsWith(prefix)) return QString::fromUtf8(entry.mid(prefix.size()));
    return std::nullopt;
}

std::vector<ListeningSocket> parseSockets(const QByteArray& table, bool udp) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...";
    // addresses are hexadecimal "ADDRESS:PORT".
    constexpr int kListen = 0x0A;
    std::vector<ListeningSocket> out;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line is the header
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8) continue;
        const qsizetype colon = f[1].lastIndexOf(':');
        const qsizetype remoteColon = f[2].lastIndexOf(':');
        if (colon < 0 || remoteColon < 0) continue;
        bool okPort = false, okState = false, okUid = false;
        const uint port = f[1].mid(colon + 1).toUInt(&okPort, 16);
        const uint state = f[3].toUInt(&okState, 16);
        const uint uid = f[7].toUInt(&okUid, 10);
        if (!okPort || !okState || !okUid || port == 0 || port > 65535) continue;
        if (udp) {
            bool okRemote = false;
            const uint remotePort = f[2].mid(remoteColon + 1).toUInt(&okRemote, 16);
            if (!okRemote || remotePort != 0) continue;
        } else if (state != kListen) {
            continue;
        }
        out.push_back({udp ? QStringLiteral("UDP") : QStringLiteral("TCP"), int(port), uint32_t(uid)});
    }
    return out;
}

}  // namespace quillmar::Platform::ProcFiles
