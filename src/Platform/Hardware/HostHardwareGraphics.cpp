#include "Platform/Hardware/HostHardware.h"

#include "Platform/Hardware/KernelFiles.h"

#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

// The graphics cards: their load, their model and each process's share of them.

namespace quillmar::Platform {
namespace {

using KernelFiles::exists;
using KernelFiles::folderNames;
using KernelFiles::readFile;
using KernelFiles::readInteger;
using KernelFiles::readWord;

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

std::vector<QByteArray> HostHardware::drmDevices() const {
    std::vector<QByteArray> out;
    QByteArray base = path("/sys/class/drm");
    static const QRegularExpression card(QStringLiteral("^card\\d+$"));
    for (const QString& name : folderNames(base)) {
        if (card.match(name).hasMatch()) out.push_back(base + '/' + name.toLocal8Bit() + "/device");
    }
    return out;
}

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
        for (const KernelFiles::Descriptor& fd : KernelFiles::descriptors(base)) {
            if (!fd.target.startsWith("/dev/dri/")) continue;
            const auto info = readFile(base + "/fdinfo/" + fd.name, 16 * 1024);
            if (!info) continue;
            const auto client = GraphicsReports::parseDrmFdinfo(*info);
            if (!client || client->engineNanoseconds == 0 || !seen.insert({client->pdev, client->id}).second)
                continue;
            GraphicsClientTime& time = times[pid];
            if (time.name.isEmpty()) time.name = processName(pid);
            time.nanoseconds += client->engineNanoseconds;
        }
    }
    return times;
}

}  // namespace quillmar::Platform
