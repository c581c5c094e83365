#include "Platform/Hardware/HostHardware.h"

#include "Platform/Hardware/BlueZ.h"
#include "Platform/Hardware/ProcFiles.h"
#include "Platform/Hardware/UPowerBattery.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

namespace quillmar::Platform {
namespace {

/// Reads a small kernel file in one go; kernel files report no useful size.
std::optional<QByteArray> readFile(const QByteArray& path, int limit = 256 * 1024) {
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray out;
    char buffer[4096];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

std::optional<int64_t> readInteger(const QByteArray& path) {
    auto text = readFile(path, 64);
    if (!text) return std::nullopt;
    bool ok = false;
    qlonglong v = text->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QByteArray readWord(const QByteArray& path) {
    auto text = readFile(path, 256);
    return text ? text->trimmed() : QByteArray();
}

bool exists(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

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

bool isExternalSupply(const QByteArray& type) {
    return type != "Battery" && type != "UPS" && !type.isEmpty();
}

QStringList folderNames(const QByteArray& path) {
    QDir dir(QString::fromLocal8Bit(path));
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

/// The numbers N of files named <prefix>N<suffix> in a folder, ascending.
std::vector<int> numbered(const QByteArray& folder, const QString& prefix, const QString& suffix) {
    QDir dir(QString::fromLocal8Bit(folder));
    std::vector<int> out;
    const QStringList names = dir.entryList({prefix + u'*' + suffix}, QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        int n = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<double> readDouble(const QByteArray& path, double scale) {
    auto v = readInteger(path);
    if (!v) return std::nullopt;
    return double(*v) / scale;
}

std::optional<int> readHex(const QByteArray& path) {
    bool ok = false;
    int v = readWord(path).toInt(&ok, 16);
    return ok ? std::optional<int>(v) : std::nullopt;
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

std::optional<QByteArray> HostHardware::internalBattery() const {
    QDir dir(QString::fromLocal8Bit(path("/sys/class/power_supply")));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        QByteArray supply = path("/sys/class/power_supply/") + name.toLocal8Bit();
        if (readWord(supply + "/type") != "Battery") continue;
        if (readWord(supply + "/scope") == "Device") continue;
        if (auto present = readInteger(supply + "/present"); present && *present == 0) continue;
        return supply;
    }
    return std::nullopt;
}

std::optional<std::vector<PowerSourceDescription>> HostHardware::powerSources() {
    QByteArray base = path("/sys/class/power_supply");
    if (!exists(base)) return std::nullopt;
    QDir dir(QString::fromLocal8Bit(base));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    bool anyExternal = false, externalOnline = false;
    for (const QString& name : names) {
        QByteArray supply = base + '/' + name.toLocal8Bit();
        if (!isExternalSupply(readWord(supply + "/type"))) continue;
        anyExternal = true;
        if (readInteger(supply + "/online").value_or(0) > 0) externalOnline = true;
    }
    std::vector<PowerSourceDescription> list;
    auto internal = internalBattery();
    for (const QString& name : names) {
        QByteArray supply = base + '/' + name.toLocal8Bit();
        QByteArray type = readWord(supply + "/type");
        PowerSourceDescription d;
        if (type == "UPS") {
            d.type = QStringLiteral("UPS");
        } else if (internal && supply == *internal) {
            d.type = QStringLiteral("InternalBattery");
        } else {
            continue;
        }
        QByteArray status = readWord(supply + "/status");
        d.isCharging = status == "Charging";
        d.isCharged = status == "Full";
        bool onAC = anyExternal ? externalOnline : status != "Discharging";
        d.powerSourceState = onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power");
        auto energyNow = readInteger(supply + "/energy_now");
        auto energyFull = readInteger(supply + "/energy_full");
        auto rate = readInteger(supply + "/power_now");
        if (!energyNow) {
            energyNow = readInteger(supply + "/charge_now");
            energyFull = readInteger(supply + "/charge_full");
            rate = readInteger(supply + "/current_now");
        }
        if (auto capacity = readInteger(supply + "/capacity")) {
            d.currentCapacity = *capacity;
        } else if (energyNow && energyFull && *energyFull > 0) {
            d.currentCapacity = *energyNow * 100 / *energyFull;
        }
        d.maxCapacity = 100;
        if (auto seconds = readInteger(supply + "/time_to_empty_now")) d.timeToEmpty = *seconds / 60;
        if (auto seconds = readInteger(supply + "/time_to_full_now")) d.timeToFullCharge = *seconds / 60;
        if (energyNow && rate) {
            int64_t r = std::llabs(*rate);
            if (!d.timeToEmpty && status == "Discharging") d.timeToEmpty = r > 0 ? *energyNow * 60 / r : -1;
            if (!d.timeToFullCharge && status == "Charging" && energyFull) {
                d.timeToFullCharge = r > 0 ? std::max<int64_t>(*energyFull - *energyNow, 0) * 60 / r : -1;
            }
        }
        list.push_back(d);
    }
    return list;
}

void HostHardware::setPowerDaemonBus(std::optional<QDBusConnection> bus) {
    m_powerBus = std::move(bus);
    m_powerBusRetryAt = 0;
}

std::optional<SmartBatteryProperties> HostHardware::smartBattery() {
    auto supply = internalBattery();
    if (!supply) return std::nullopt;
    std::optional<SmartBatteryProperties> daemon;
    const double now = double(monotonicNanos()) / 1e9;
    if (m_powerBus && now >= m_powerBusRetryAt) {
        daemon = UPowerBattery::read(*m_powerBus);
        if (!daemon) m_powerBusRetryAt = now + 60;
    }
    SmartBatteryProperties p;
    if (auto cycles = readInteger(*supply + "/cycle_count"); cycles && *cycles > 0) p.cycleCount = cycles;
    p.designCapacity = readInteger(*supply + "/energy_full_design");
    if (p.designCapacity) {
        p.fullChargeCapacity = readInteger(*supply + "/energy_full");
    } else {
        p.designCapacity = readInteger(*supply + "/charge_full_design");
        p.fullChargeCapacity = readInteger(*supply + "/charge_full");
    }
    auto microvolts = readInteger(*supply + "/voltage_now");
    if (microvolts) p.voltage = *microvolts / 1000;
    bool discharging = readWord(*supply + "/status") == "Discharging";
    if (auto microamps = readInteger(*supply + "/current_now")) {
        p.amperage = std::llabs(*microamps) / 1000;
    } else if (auto microwatts = readInteger(*supply + "/power_now");
               microwatts && microvolts && *microvolts > 0) {
        p.amperage = std::llabs(*microwatts) * 1000 / *microvolts;
    }
    if (p.amperage && discharging) p.amperage = -*p.amperage;
    if (auto tenths = readInteger(*supply + "/temp")) p.temperature = *tenths * 10;
    if (const QByteArray health = readWord(*supply + "/health"); !health.isEmpty() && health != "Unknown")
        p.condition = QString::fromLatin1(health);
    // The adapter: the first external supply that is online. A USB-C supply
    // reports its negotiated maximum voltage and current; a plain mains one
    // often reports nothing but its presence.
    for (const QString& name : folderNames(path("/sys/class/power_supply"))) {
        const QByteArray adapter = path("/sys/class/power_supply/") + name.toLocal8Bit();
        if (!isExternalSupply(readWord(adapter + "/type"))) continue;
        if (readInteger(adapter + "/online").value_or(0) <= 0) continue;
        const auto microvolts = readInteger(adapter + "/voltage_max");
        const auto microamps = readInteger(adapter + "/current_max");
        if (microvolts && microamps && *microvolts > 0 && *microamps > 0)
            p.adapterWatts = int64_t(std::llround(double(*microvolts) * double(*microamps) / 1e12));
        const QString model = QString::fromUtf8(readWord(adapter + "/model_name")).trimmed();
        const QString maker = QString::fromUtf8(readWord(adapter + "/manufacturer")).trimmed();
        const QString label = (maker + u' ' + model).trimmed();
        if (!label.isEmpty()) p.adapterName = label;
        break;
    }
    if (daemon) return UPowerBattery::merged(*daemon, p);
    return p;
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

std::optional<std::vector<QByteArray>> HostHardware::hwmonChips() const {
    QByteArray base = path("/sys/class/hwmon");
    if (!exists(base)) return std::nullopt;
    std::vector<QByteArray> chips;
    for (const QString& name : folderNames(base)) chips.push_back(base + '/' + name.toLocal8Bit());
    return chips;
}

std::optional<std::vector<TemperatureSensor>> HostHardware::temperatureSensors() {
    auto chips = hwmonChips();
    std::vector<TemperatureSensor> list;
    if (chips) {
        for (const QByteArray& chip : *chips) {
            const QString name = QString::fromUtf8(readWord(chip + "/name"));
            for (int n : numbered(chip, QStringLiteral("temp"), QStringLiteral("_input"))) {
                const QByteArray stem = chip + "/temp" + QByteArray::number(n);
                auto value = readDouble(stem + "_input", 1000);
                if (!value) continue;
                list.push_back({name, QString::fromUtf8(readWord(stem + "_label")), *value});
            }
        }
    }
    // Batteries report their temperature through the power-supply class, in tenths.
    if (auto battery = internalBattery()) {
        if (auto tenths = readDouble(*battery + "/temp", 10)) {
            list.push_back({QString::fromLocal8Bit(battery->mid(battery->lastIndexOf('/') + 1)),
                            QStringLiteral("battery"), *tenths});
        }
    }
    if (!chips && list.empty()) return std::nullopt;
    return list;
}

std::optional<std::vector<FanSensor>> HostHardware::fanSensors() {
    auto chips = hwmonChips();
    if (!chips) return std::nullopt;
    std::vector<FanSensor> fans;
    for (const QByteArray& chip : *chips) {
        for (int n : numbered(chip, QStringLiteral("fan"), QStringLiteral("_input"))) {
            const QByteArray stem = chip + "/fan" + QByteArray::number(n);
            auto rpm = readDouble(stem + "_input", 1);
            if (!rpm) continue;
            FanSensor fan;
            fan.index = int(fans.size());
            fan.rpm = *rpm;
            fan.minRPM = readDouble(stem + "_min", 1);
            fan.maxRPM = readDouble(stem + "_max", 1);
            fan.targetRPM = readDouble(stem + "_target", 1);
            // pwmN_enable: 1 manual, 2 and up automatic, 0 full speed without control.
            if (auto enable = readInteger(chip + "/pwm" + QByteArray::number(n) + "_enable"))
                fan.mode = *enable == 1 ? 1 : 0;
            fans.push_back(fan);
        }
    }
    return fans;
}

bool HostHardware::fanless() {
    // Only a tablet or a detachable (chassis types 30 and 32) whose firmware
    // lists no fan device is taken at its word: elsewhere a missing fan input
    // usually means a sensor driver that is not loaded.
    const int64_t chassis = readInteger(path("/sys/class/dmi/id/chassis_type")).value_or(0);
    if (chassis != 30 && chassis != 32) return false;
    const QByteArray cooling = path("/sys/class/thermal");
    for (const QString& name : folderNames(cooling))
        if (name.startsWith(QLatin1String("cooling_device")) &&
            readWord(cooling + '/' + name.toLocal8Bit() + "/type").toLower() == "fan")
            return false;
    return true;
}

std::vector<QByteArray> HostHardware::drmDevices() const {
    std::vector<QByteArray> out;
    QByteArray base = path("/sys/class/drm");
    static const QRegularExpression card(QStringLiteral("^card\\d+$"));
    for (const QString& name : folderNames(base)) {
        if (card.match(name).hasMatch()) out.push_back(base + '/' + name.toLocal8Bit() + "/device");
    }
    return out;
}

namespace {

/// The kernel driver bound to a card ("amdgpu", "i915", "xe", "nvidia").
QByteArray cardDriver(const QByteArray& device) {
    const auto uevent = readFile(device + "/uevent", 4096);
    if (!uevent) return {};
    for (const QByteArray& line : uevent->split('\n'))
        if (line.startsWith("DRIVER=")) return line.mid(7).trimmed();
    return {};
}

bool isNvidia(const QByteArray& device) { return readWord(device + "/vendor") == "0x10de"; }

}  // namespace

std::optional<double> HostHardware::intelBusyPercent(const QByteArray& card) {
    // i915 counts the render engine's deep-idle time; xe its graphics tile's idle time.
    QByteArray file;
    for (const char* relative : {"/gt/gt0/rc6_residency_ms", "/power/rc6_residency_ms",
                                 "/device/tile0/gt0/gtidle/idle_residency_ms"})
        if (exists(card + relative)) {
            file = card + relative;
            break;
        }
    if (file.isEmpty()) return std::nullopt;
    const auto read = [&]() -> std::optional<IdleReading> {
        const auto idle = readInteger(file);
        if (!idle || *idle < 0) return std::nullopt;
        return IdleReading{file, double(*idle), monotonicNanos()};
    };
    if (!m_gpuIdle || m_gpuIdle->file != file) {
        m_gpuIdle = read();
        if (!m_gpuIdle) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto now = read();
    if (!now) return std::nullopt;
    const IdleReading before = *std::exchange(m_gpuIdle, now);
    const double span = double(now->atNs - before.atNs);
    if (!(span > 0)) return std::nullopt;
    const double idle = (now->idleMs - before.idleMs) * 1e6;
    return std::clamp(100 * (1 - idle / span), 0.0, 100.0);
}

std::optional<GraphicsReports::NvidiaCard> HostHardware::nvidiaCard() {
    if (m_nvidiaTool.isEmpty()) return std::nullopt;
    QProcess tool;
    tool.start(m_nvidiaTool, {QStringLiteral("--query-gpu=name,utilization.gpu,memory.used"),
                              QStringLiteral("--format=csv,noheader,nounits")});
    if (!tool.waitForFinished(2000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(500);
        }
        return std::nullopt;
    }
    const auto cards = GraphicsReports::parseNvidiaQuery(tool.readAllStandardOutput().left(64 * 1024));
    if (cards.empty()) return std::nullopt;
    return cards.front();
}

std::optional<GPUSample> HostHardware::gpuSample() {
    for (const QByteArray& device : drmDevices()) {
        GPUSample sample;
        if (auto busy = readInteger(device + "/gpu_busy_percent")) {
            sample.busyPercent = double(*busy);
            if (auto used = readInteger(device + "/mem_info_vram_used"); used && *used >= 0)
                sample.memoryInUse = uint64_t(*used);
            return sample;
        }
        const QByteArray driver = cardDriver(device);
        if (driver == "i915" || driver == "xe") {
            if (auto busy = intelBusyPercent(device.chopped(int(sizeof "/device") - 1))) {
                sample.busyPercent = *busy;
                return sample;
            }
        }
        if (isNvidia(device)) {
            if (auto card = nvidiaCard(); card && card->busyPercent) {
                sample.busyPercent = *card->busyPercent;
                sample.memoryInUse = card->memoryUsedBytes;
                return sample;
            }
        }
    }
    return std::nullopt;
}

GPUDescription HostHardware::gpuDescription() {
    GPUDescription d;
    for (const QByteArray& device : drmDevices()) {
        QByteArray model = readWord(device + "/product_name");
        if (!model.isEmpty()) {
            d.model = QString::fromUtf8(model);
            break;
        }
        if (isNvidia(device))
            if (auto card = nvidiaCard()) {
                d.model = card->name;
                break;
            }
    }
    return d;
}

std::map<int32_t, GraphicsClientTime> HostHardware::graphicsClientTimes() {
    std::map<int32_t, GraphicsClientTime> times;
    // A client shared by several descriptors or processes counts once, for the first seen.
    std::set<std::pair<QByteArray, uint64_t>> seen;
    const QByteArray proc = path("/proc");
    for (const QString& name : folderNames(proc)) {
        bool ok = false;
        const int32_t pid = name.toInt(&ok);
        if (!ok || pid <= 0) continue;
        const QByteArray base = proc + '/' + name.toLatin1();
        // Only other users' processes are closed to us; their descriptors are skipped.
        DIR* fds = ::opendir(QByteArray(base + "/fd").constData());
        if (!fds) continue;
        while (dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            char target[256];
            const ssize_t n =
                ::readlink(QByteArray(base + "/fd/" + entry->d_name).constData(), target, sizeof target - 1);
            if (n <= 0 || !QByteArrayView(target, n).startsWith("/dev/dri/")) continue;
            const auto info = readFile(base + "/fdinfo/" + entry->d_name, 16 * 1024);
            if (!info) continue;
            const auto client = GraphicsReports::parseDrmFdinfo(*info);
            if (!client || client->engineNanoseconds == 0 || !seen.insert({client->pdev, client->id}).second)
                continue;
            GraphicsClientTime& time = times[pid];
            if (time.name.isEmpty()) time.name = processName(pid);
            time.nanoseconds += client->engineNanoseconds;
        }
        ::closedir(fds);
    }
    return times;
}

PowerCounters HostHardware::powerCounters() {
    PowerCounters p;
    // Top-level package domains only ("intel-rapl:0"); their sub-domains
    // ("intel-rapl:0:0") are parts of the same energy.
    QByteArray powercap = path("/sys/class/powercap");
    static const QRegularExpression package(QStringLiteral("^intel-rapl:\\d+$"));
    bool any = false, unreadable = false;
    uint64_t total = 0;
    for (const QString& name : folderNames(powercap)) {
        if (!package.match(name).hasMatch()) continue;
        auto energy = readInteger(powercap + '/' + name.toLocal8Bit() + "/energy_uj");
        if (!energy || *energy < 0) {
            unreadable = true;
            continue;
        }
        any = true;
        total += uint64_t(*energy);
    }
    if (any && !unreadable) p.packageEnergyMicrojoules = total;

    bool anyExternal = false, externalOnline = false;
    QByteArray supplies = path("/sys/class/power_supply");
    for (const QString& name : folderNames(supplies)) {
        QByteArray supply = supplies + '/' + name.toLocal8Bit();
        if (!isExternalSupply(readWord(supply + "/type"))) continue;
        if (readWord(supply + "/scope") == "Device") continue;
        anyExternal = true;
        if (readInteger(supply + "/online").value_or(0) > 0) externalOnline = true;
    }
    auto battery = internalBattery();
    p.hasBattery = battery.has_value();
    if (battery) {
        const bool draining = readWord(*battery + "/status") == "Discharging";
        p.externalPower = anyExternal ? externalOnline : !draining;
        if (draining) {
            auto watts = readDouble(*battery + "/power_now", 1e6);
            if (!watts) {
                auto amps = readDouble(*battery + "/current_now", 1e6);
                auto volts = readDouble(*battery + "/voltage_now", 1e6);
                if (amps && volts) watts = std::abs(*amps) * *volts;
            }
            if (watts && *watts > 0) p.dischargeWatts = std::abs(*watts);
        }
    } else {
        p.externalPower = true;
    }
    return p;
}

std::vector<AccessoryBattery> HostHardware::accessoryBatteries() {
    std::vector<AccessoryBattery> list;
    QByteArray supplies = path("/sys/class/power_supply");
    for (const QString& name : folderNames(supplies)) {
        QByteArray supply = supplies + '/' + name.toLocal8Bit();
        if (readWord(supply + "/scope") != "Device") continue;
        if (readWord(supply + "/type") != "Battery") continue;
        AccessoryBattery a;
        QByteArray model = readWord(supply + "/model_name");
        a.name = model.isEmpty() ? name : QString::fromUtf8(model);
        a.serial = QString::fromUtf8(readWord(supply + "/serial_number"));
        if (auto capacity = readInteger(supply + "/capacity")) a.percent = double(*capacity);
        list.push_back(a);
    }
    // The power daemon adds what the kernel does not list, Bluetooth devices
    // above all, and the Bluetooth service its own devices where no daemon
    // relays them; the reader folds the devices two of them know into one.
    if (m_powerBus) {
        const auto daemon = UPowerBattery::accessories(*m_powerBus);
        list.insert(list.end(), daemon.begin(), daemon.end());
        const auto bluetooth = BlueZ::batteries(*m_powerBus);
        list.insert(list.end(), bluetooth.begin(), bluetooth.end());
    }
    return list;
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
