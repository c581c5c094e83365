#include "Platform/Hardware/HostHardware.h"

#include "Platform/Hardware/KernelFiles.h"
#include "Platform/Hardware/ProcFiles.h"

#include <QFile>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The processors, memory, network, volumes, processes and USB devices; the power
// supplies, the sensors and the graphics cards have files of their own.

namespace quillmar::Platform {
namespace {

using KernelFiles::exists;
using KernelFiles::folderNames;
using KernelFiles::readFile;
using KernelFiles::readHex;
using KernelFiles::readInteger;
using KernelFiles::readWord;

using ProcFiles::parseStat;
using ProcFiles::StatFields;

std::optional<StatFields> readStat(const QByteArray& path) {
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parseStat(buffer, size_t(n));
}

double avg10(const QByteArray& line) {
    int at = line.indexOf("avg10=");
    if (at < 0) return 0;
    int end = line.indexOf(' ', at);
    return line.mid(at + 6, end < 0 ? -1 : end - at - 6).toDouble();
}

}  // namespace

HostHardware::HostHardware(QString root) {
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    m_root = root == u"/" ? QByteArray() : root.toLocal8Bit();
    if (m_root.isEmpty()) {
        m_powerBus = QDBusConnection::systemBus();
        m_nvidiaTool = QStandardPaths::findExecutable(QStringLiteral("nvidia-smi"));
    }
    m_clockTicks = ::sysconf(_SC_CLK_TCK);
    if (m_clockTicks <= 0) m_clockTicks = 100;
    m_pageSize = ::sysconf(_SC_PAGESIZE);
    if (m_pageSize <= 0) m_pageSize = 4096;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
        m_statFileLimit = files.rlim_cur == RLIM_INFINITY ? 4096 : std::min<size_t>(files.rlim_cur / 2, 4096);
}

HostHardware::~HostHardware() {
    for (const auto& [pid, kept] : m_processes)
        if (kept.fd >= 0) ::close(kept.fd);
}

QByteArray HostHardware::path(const char* relative) const { return m_root + relative; }

int HostHardware::activeProcessorCount() {
    auto stat = readFile(path("/proc/stat"));
    int count = 0;
    if (stat) {
        for (const QByteArray& line : stat->split('\n')) {
            if (line.startsWith("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9') ++count;
        }
    }
    return count > 0 ? count : 1;
}

std::optional<std::map<QByteArray, uint64_t>> HostHardware::meminfo() const {
    auto text = readFile(path("/proc/meminfo"));
    if (!text) return std::nullopt;
    return ProcFiles::parseMeminfo(*text);
}

uint64_t HostHardware::physicalMemory() {
    auto m = meminfo();
    return m ? (*m)["MemTotal"] : 0;
}

double HostHardware::uptime() {
    auto text = readFile(path("/proc/uptime"), 128);
    if (!text) return 0;
    return text->split(' ').value(0).toDouble();
}

uint64_t HostHardware::monotonicNanos() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

std::optional<CpuTicks> HostHardware::cpuLoad() {
    auto text = readFile(path("/proc/stat"), 512);
    if (!text) return std::nullopt;
    return ProcFiles::parseCpuTicks(*text);
}

std::optional<MemoryStatistics> HostHardware::memoryStatistics() {
    auto m = meminfo();
    if (!m) return std::nullopt;
    auto v = [&](const char* key) { return m->count(key) ? m->at(key) : 0ull; };
    MemoryStatistics s;
    s.app = v("AnonPages") + v("Shmem");
    s.wired = v("SUnreclaim") + v("KernelStack") + v("PageTables");
    s.compressed = v("Zswap");
    if (m->count("MemAvailable")) s.available = m->at("MemAvailable");
    return s;
}

std::optional<uint64_t> HostHardware::swapUsed() {
    auto m = meminfo();
    if (!m || !m->count("SwapTotal") || !m->count("SwapFree")) return std::nullopt;
    uint64_t total = m->at("SwapTotal"), free = m->at("SwapFree");
    return total > free ? total - free : 0;
}

std::optional<int> HostHardware::memoryPressureLevel() {
    // Stall information: the share of the last ten seconds in which some (or all)
    // runnable tasks waited for memory.
    auto text = readFile(path("/proc/pressure/memory"), 512);
    if (!text) return std::nullopt;
    double some = 0, full = 0;
    for (const QByteArray& line : text->split('\n')) {
        if (line.startsWith("some")) some = avg10(line);
        if (line.startsWith("full")) full = avg10(line);
    }
    if (full >= 5 || some >= 40) return 4;
    if (some >= 10) return 2;
    return 1;
}

std::optional<std::map<QString, InterfaceCounters>> HostHardware::interfaceCounters() {
    auto text = readFile(path("/proc/net/dev"));
    if (!text) return std::nullopt;
    std::map<QString, InterfaceCounters> result;
    for (const auto& [name, counters] : ProcFiles::parseNetDev(*text)) {
        if (name.contains('/')) continue;
        QByteArray net = path("/sys/class/net/") + name;
        if (!exists(net + "/device")) continue;
        bool ok = false;
        uint flags = readWord(net + "/flags").toUInt(&ok, 16);
        if (ok) {
            if (!(flags & 0x1) || (flags & 0x8)) continue;  // IFF_UP, IFF_LOOPBACK
        } else if (readWord(net + "/operstate") == "down") {
            continue;
        }
        result[QString::fromLatin1(name)] = counters;
    }
    return result;
}

std::optional<VolumeCapacity> HostHardware::volumeCapacity(const QString& where) {
    QByteArray full = m_root + where.toLocal8Bit();
    struct statvfs s {};
    if (::statvfs(full.constData(), &s) != 0) return std::nullopt;
    VolumeCapacity c;
    // As `df` counts: blocks kept for the superuser are neither used nor
    // available, so the size the user can fill is used + available.
    const int64_t used = int64_t(s.f_blocks - std::min(s.f_bfree, s.f_blocks)) * int64_t(s.f_frsize);
    c.availableForImportantUsage = int64_t(s.f_bavail) * int64_t(s.f_frsize);
    c.total = used + *c.availableForImportantUsage;
    return c;
}

ssize_t HostHardware::readProcessStat(KeptProcess& kept, int32_t pid, char* buffer, size_t size) {
    if (kept.fd >= 0) {
        const ssize_t n = ::pread(kept.fd, buffer, size, 0);
        if (n > 0) return n;
        // The process ended; a new one may carry its number now.
        ::close(kept.fd);
        kept.fd = -1;
        --m_statFiles;
    }
    char statPath[512];
    std::snprintf(statPath, sizeof statPath, "%s/%d/stat", path("/proc").constData(), int(pid));
    const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::pread(fd, buffer, size, 0);
    if (n > 0 && m_statFiles < m_statFileLimit) {
        kept.fd = fd;
        ++m_statFiles;
    } else {
        ::close(fd);
    }
    return n;
}

std::optional<HostHardware::TaskCensus> HostHardware::taskCensus() const {
    // "0.20 0.18 0.12 1/80 11206": running/all tasks, then the last number handed out.
    const auto text = readFile(path("/proc/loadavg"), 128);
    if (!text) return std::nullopt;
    const int slash = text->indexOf('/');
    if (slash < 0) return std::nullopt;
    const QList<QByteArray> fields = text->mid(slash + 1).simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    bool countRead = false;
    bool lastRead = false;
    const TaskCensus census{fields[0].toULongLong(&countRead), fields[1].toULongLong(&lastRead)};
    if (!countRead || !lastRead) return std::nullopt;
    return census;
}

std::optional<std::vector<ProcessSample>> HostHardware::processSamples() {
    std::lock_guard lock(m_statLock);
    // No task started since the last listing (the last number handed out
    // stands) and none ended (the count stands): the listing would be the same.
    const std::optional<TaskCensus> census = taskCensus();
    const bool relist = !census || !m_census || *census != *m_census;
    if (relist) {
        DIR* dir = ::opendir(path("/proc").constData());
        if (!dir) return std::nullopt;
        m_listed.clear();
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] < '1' || name[0] > '9') continue;
            char* end = nullptr;
            long pid = std::strtol(name, &end, 10);
            if (*end != '\0' || pid <= 0) continue;
            m_listed.push_back(int32_t(pid));
        }
        ::closedir(dir);
        std::sort(m_listed.begin(), m_listed.end());
        m_census = census;
        // What is kept of processes no longer listed goes.
        for (auto it = m_processes.begin(); it != m_processes.end();) {
            if (std::binary_search(m_listed.begin(), m_listed.end(), it->first)) {
                ++it;
                continue;
            }
            if (it->second.fd >= 0) {
                ::close(it->second.fd);
                --m_statFiles;
            }
            it = m_processes.erase(it);
        }
    }
    ++m_walks;
    const uint64_t now = monotonicNanos();
    std::vector<ProcessSample> samples;
    samples.reserve(m_listed.size());
    const double nsPerTick = 1e9 / double(m_clockTicks);
    const uint64_t boot = bootTimeMicros();
    for (const int32_t pid : m_listed) {
        KeptProcess& kept = m_processes[pid];
        // Most processes sleep: one that used nothing since its last reading is
        // read again on every third walk only (spread over the walks by number),
        // and its last reading stands in between, dated when it was taken.
        if (kept.quiet && (m_walks + uint64_t(pid)) % kQuietEvery != 0) {
            samples.push_back(kept.last);
            continue;
        }
        char buffer[1024];
        ssize_t n = readProcessStat(kept, pid, buffer, sizeof buffer);
        auto f = n > 0 ? parseStat(buffer, size_t(n)) : std::nullopt;
        if (!f) {
            kept.quiet = false;
            kept.last = {};
            continue;
        }
        const ProcessSample sample{pid, uint64_t(double(f->utime + f->stime) * nsPerTick),
                                   f->rss * uint64_t(m_pageSize),
                                   boot + f->starttime * 1000000ull / uint64_t(m_clockTicks), now};
        kept.quiet = kept.last.pid == sample.pid && kept.last.startTime == sample.startTime &&
                     kept.last.cpuTimeNs == sample.cpuTimeNs;
        kept.last = sample;
        samples.push_back(sample);
    }
    return samples;
}

QString HostHardware::processName(int32_t pid) {
    auto text = readFile(path("/proc/") + QByteArray::number(pid) + "/comm", 256);
    return text ? QString::fromUtf8(text->trimmed()) : QString();
}

std::optional<QString> HostHardware::executablePath(int32_t pid) {
    QByteArray link = path("/proc/") + QByteArray::number(pid) + "/exe";
    char buffer[4096];
    ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    QString result = QString::fromUtf8(buffer, n);
    // The kernel marks an executable replaced on disk since the process started.
    if (result.endsWith(u" (deleted)")) result.chop(10);
    return result;
}

uint64_t HostHardware::bootTimeMicros() {
    if (m_bootMicros) return m_bootMicros;
    auto text = readFile(path("/proc/stat"));
    if (!text) return 0;
    int at = text->indexOf("\nbtime ");
    if (at < 0) return 0;
    int end = text->indexOf('\n', at + 1);
    m_bootMicros = text->mid(at + 7, end - at - 7).trimmed().toULongLong() * 1000000ull;
    return m_bootMicros;
}

std::optional<uint64_t> HostHardware::processStartTime(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto f = readStat(path("/proc/") + QByteArray::number(pid) + "/stat");
    if (!f) return std::nullopt;
    return bootTimeMicros() + f->starttime * 1000000ull / uint64_t(m_clockTicks);
}

std::map<int32_t, uint64_t> HostHardware::allStartTimes() {
    std::map<int32_t, uint64_t> result;
    QByteArray procPath = path("/proc");
    DIR* dir = ::opendir(procPath.constData());
    if (!dir) return result;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        if (auto start = processStartTime(int32_t(pid))) result[int32_t(pid)] = *start;
    }
    ::closedir(dir);
    return result;
}

std::optional<QString> HostHardware::commandLine(int32_t pid) {
    auto text = readFile(path("/proc/") + QByteArray::number(pid) + "/cmdline", 128 * 1024);
    if (!text) return std::nullopt;
    return ProcFiles::parseCmdline(*text);
}

QStringList HostHardware::arguments(int32_t pid) {
    auto text = readFile(path("/proc/") + QByteArray::number(pid) + "/cmdline", 128 * 1024);
    return text ? ProcFiles::parseArguments(*text) : QStringList();
}

std::optional<QString> HostHardware::environmentValue(int32_t pid, const QString& name) {
    // The block can be as large as the argument limit allows.
    auto text = readFile(path("/proc/") + QByteArray::number(pid) + "/environ", 2 << 20);
    if (!text) return std::nullopt;
    return ProcFiles::parseEnvironmentValue(*text, name);
}

std::vector<int32_t> HostHardware::ownProcesses() {
    std::vector<int32_t> pids;
    const uid_t me = ::getuid();
    const QByteArray proc = path("/proc");
    DIR* dir = ::opendir(proc.constData());
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        // The process folder belongs to the process's user.
        struct stat st {};
        if (::stat(QByteArray(proc + '/' + entry->d_name).constData(), &st) == 0 && st.st_uid == me)
            pids.push_back(int32_t(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

QStringList HostHardware::openFiles(int32_t pid) {
    QStringList files;
    const QByteArray base = path("/proc/") + QByteArray::number(pid);
    if (auto cwd = KernelFiles::linkTarget(base + "/cwd"); cwd && cwd->startsWith('/'))
        files << QFile::decodeName(*cwd);
    // Sockets, pipes and anonymous files name no path ("socket:[123]", "anon_inode:...").
    for (const KernelFiles::Descriptor& fd : KernelFiles::descriptors(base))
        if (fd.target.startsWith('/')) files << QFile::decodeName(fd.target);
    return files;
}

std::optional<std::vector<ListeningSocket>> HostHardware::listeningSockets() {
    std::vector<ListeningSocket> all;
    bool any = false;
    for (const auto& [file, udp] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", false},
                                    std::pair{"/proc/net/udp", true}, std::pair{"/proc/net/udp6", true}}) {
        auto text = readFile(path(file), 16 << 20);
        if (!text) continue;
        any = true;
        for (ListeningSocket& socket : ProcFiles::parseSockets(*text, udp)) all.push_back(std::move(socket));
    }
    if (!any) return std::nullopt;
    return all;
}

std::optional<std::vector<USBDeviceInfo>> HostHardware::usbDevices() {
    QByteArray base = path("/sys/bus/usb/devices");
    if (!exists(base)) return std::nullopt;
    std::vector<USBDeviceInfo> list;
    for (const QString& name : folderNames(base)) {
        // Interfaces ("1-2:1.0") have no device descriptor of their own.
        QByteArray device = base + '/' + name.toLocal8Bit();
        if (name.contains(u':') || !exists(device + "/idVendor")) continue;
        USBDeviceInfo d;
        d.id = (uint64_t(readInteger(device + "/busnum").value_or(0)) << 32) |
               uint64_t(readInteger(device + "/devnum").value_or(0));
        d.vendorId = readHex(device + "/idVendor").value_or(0);
        d.productId = readHex(device + "/idProduct").value_or(0);
        d.deviceClass = readHex(device + "/bDeviceClass").value_or(0);
        d.builtIn = readWord(device + "/removable") == "fixed";
        d.product = QString::fromUtf8(readWord(device + "/product"));
        d.manufacturer = QString::fromUtf8(readWord(device + "/manufacturer"));
        bool ok = false;
        double speed = readWord(device + "/speed").toDouble(&ok);
        if (ok) d.speedMbps = speed;
        list.push_back(d);
    }
    return list;
}

}  // namespace quillmar::Platform
