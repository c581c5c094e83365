#include "Platform/Hardware/SimHardware.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillmar::Platform {

void SimHardwareState::seedDemo() {
    std::lock_guard lock(mutex);
    live = true;
    processorCount = 8;
    physicalMemory = 16ull << 30;
    uptime = 3 * 86400 + 4 * 3600 + 12 * 60;
    cpu = CpuTicks{120000, 60000, 900000, 2000};
    memory = MemoryStatistics{7ull << 30, 2ull << 30, 1ull << 29, std::nullopt};
    swapUsed = 300ull << 20;
    pressureLevel = 1;
    interfaces =
        std::map<QString, InterfaceCounters>{{QStringLiteral("wlan0"), {4'200'000'000ull, 380'000'000ull}}};
    volume = VolumeCapacity{int64_t(182) << 30, int64_t(494) << 30};
    PowerSourceDescription battery;
    battery.type = QStringLiteral("InternalBattery");
    battery.powerSourceState = QStringLiteral("Battery Power");
    battery.currentCapacity = 76;
    battery.maxCapacity = 100;
    battery.isCharging = false;
    battery.isCharged = false;
    battery.timeToEmpty = 254;
    powerSources = std::vector<PowerSourceDescription>{battery};
    SmartBatteryProperties smart;
    smart.cycleCount = 212;
    smart.designCapacity = 6075;
    smart.fullChargeCapacity = 5530;
    smart.voltage = 12450;
    smart.amperage = -720;
    smart.temperature = 3120;
    smartBattery = smart;
    auto sensor = [](const char* chip, const char* label, double celsius) {
        return TemperatureSensor{QString::fromUtf8(chip), QString::fromUtf8(label), celsius};
    };
    temperatures = std::vector<TemperatureSensor>{
        sensor("coretemp", "Package id 0", 61), sensor("coretemp", "Core 0", 58),
        sensor("coretemp", "Core 1", 63),       sensor("coretemp", "Core 2", 57),
        sensor("coretemp", "Core 3", 60),       sensor("amdgpu", "edge", 52),
        sensor("nvme", "Composite", 41),        sensor("BAT0", "", 31.2),
    };
    fans = std::vector<FanSensor>{{0, 2380, 1200, 5600, 2400, 0}, {1, 2410, 1200, 5600, 2400, 0}};
    gpu = GPUSample{23, uint64_t(1400) << 20};
    gpuDescription = {QStringLiteral("Integrated Graphics"), 12};
    power = PowerCounters{std::nullopt, 9.0, std::nullopt, true, false};
    accessories = {
        {QStringLiteral("Wireless Mouse"), QStringLiteral("4f:2a:91:0c"), 64, QStringLiteral("mouse")},
        {QStringLiteral("Game Controller"), QStringLiteral("ac:12:2f:7e:01:9b"), 18,
         QStringLiteral("gamepad")}};
    USBDeviceInfo webcam;
    webcam.id = (uint64_t(3) << 32) | 4;
    webcam.vendorId = 0x046d;
    webcam.productId = 0x085e;
    webcam.product = QStringLiteral("HD Webcam");
    webcam.manufacturer = QStringLiteral("Acme");
    webcam.speedMbps = 5000;
    USBDeviceInfo key = webcam;
    key.id = (uint64_t(1) << 32) | 7;
    key.vendorId = 0x0781;
    key.productId = 0x5583;
    key.product = QStringLiteral("Flash Drive");
    key.manufacturer = QStringLiteral("Northwind");
    key.speedMbps = 480;
    usb = std::vector<USBDeviceInfo>{webcam, key};
    const uint64_t started = 1'765'000'000'000'000ull;
    auto process = [&](int32_t pid, const char* name, const char* path, double load, uint64_t rssMiB) {
        SimProcess p;
        p.pid = pid;
        p.name = QString::fromUtf8(name);
        p.executablePath = QString::fromUtf8(path);
        p.startTime = started + uint64_t(pid) * 1000;
        p.residentBytes = rssMiB << 20;
        p.commandLine = p.executablePath;
        p.arguments = QStringList{p.executablePath};
        p.demoLoad = load;
        return p;
    };
    processes = std::vector<SimProcess>{
        process(1, "init", "/usr/lib/systemd/systemd", 0.0, 12),
        process(812, "postgres", "/usr/lib/postgresql/15/bin/postgres", 0.03, 140),
        process(1204, "Web Content", "/usr/lib/firefox-esr/firefox-esr", 0.42, 610),
        process(1180, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", 0.18, 820),
        process(1530, "code", "/usr/share/code/code", 0.09, 540),
        process(1611, "Xorg", "/usr/lib/xorg/Xorg", 0.06, 180),
        process(1702, "pipewire", "/usr/bin/pipewire", 0.02, 24),
    };
    // The system's own services run as other users.
    for (SimProcess& p : *processes)
        if (p.pid == 1 || p.name == u"postgres" || p.name == u"Xorg") p.ownedByUser = false;
}

SimHardware::SimHardware(std::shared_ptr<SimHardwareState> state) : m_state(std::move(state)) {}

void SimHardware::advance(SimHardwareState& s) {
    if (!s.live) return;
    const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    if (s.liveLastNs == 0 || now <= s.liveLastNs) {
        s.liveLastNs = now;
        s.monotonicNanos = now;
        return;
    }
    const double dt = double(now - s.liveLastNs) / 1e9;
    s.liveLastNs = now;
    s.monotonicNanos = now;
    s.uptime += dt;
    const double phase = double(now / 1'000'000) / 1000.0;
    const double busy = 0.18 + 0.12 * std::sin(phase / 7.0) + 0.05 * std::sin(phase * 1.3);
    const double ticks = dt * 100.0 * s.processorCount;
    if (s.cpu) {
        s.cpu->user += uint64_t(ticks * busy * 0.7);
        s.cpu->system += uint64_t(ticks * busy * 0.3);
        s.cpu->idle += uint64_t(ticks * (1 - busy));
    }
    if (s.interfaces) {
        for (auto& [name, counters] : *s.interfaces) {
            counters.received += uint64_t(dt * (900'000 + 700'000 * std::sin(phase / 3.0)));
            counters.sent += uint64_t(dt * (120'000 + 90'000 * std::sin(phase / 5.0)));
        }
    }
    if (s.temperatures) {
        for (size_t i = 0; i < s.temperatures->size(); ++i) {
            TemperatureSensor& t = (*s.temperatures)[i];
            if (t.label.startsWith(u"Core") || t.label.startsWith(u"Package"))
                t.celsius = 60 + 6 * std::sin(phase / 9.0 + double(i)) + 3 * busy;
        }
    }
    if (s.fans) {
        for (FanSensor& f : *s.fans) f.rpm = 2400 + 300 * std::sin(phase / 11.0 + f.index);
    }
    if (s.gpu) s.gpu->busyPercent = 25 + 18 * std::sin(phase / 6.0);
    if (s.processes) {
        for (SimProcess& p : *s.processes) {
            double wobble = 1 + 0.3 * std::sin(phase + p.pid);
            p.cpuTimeNs += uint64_t(dt * 1e9 * p.demoLoad * wobble);
        }
    }
}

const SimProcess* SimHardware::find(const SimHardwareState& s, int32_t pid) const {
    if (!s.processes) return nullptr;
    for (const SimProcess& p : *s.processes) {
        if (p.pid == pid) return &p;
    }
    return nullptr;
}

int SimHardware::activeProcessorCount() {
    std::lock_guard lock(m_state->mutex);
    return m_state->processorCount;
}

uint64_t SimHardware::physicalMemory() {
    std::lock_guard lock(m_state->mutex);
    return m_state->physicalMemory;
}

double SimHardware::uptime() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->uptime;
}

uint64_t SimHardware::monotonicNanos() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->monotonicNanos;
}

std::optional<CpuTicks> SimHardware::cpuLoad() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->cpu;
}

std::optional<MemoryStatistics> SimHardware::memoryStatistics() {
    std::lock_guard lock(m_state->mutex);
    return m_state->memory;
}

std::optional<uint64_t> SimHardware::swapUsed() {
    std::lock_guard lock(m_state->mutex);
    return m_state->swapUsed;
}

std::optional<int> SimHardware::memoryPressureLevel() {
    std::lock_guard lock(m_state->mutex);
    return m_state->pressureLevel;
}

std::optional<std::map<QString, InterfaceCounters>> SimHardware::interfaceCounters() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->interfaces;
}

std::optional<VolumeCapacity> SimHardware::volumeCapacity(const QString&) {
    std::lock_guard lock(m_state->mutex);
    return m_state->volume;
}

std::optional<std::vector<PowerSourceDescription>> SimHardware::powerSources() {
    std::lock_guard lock(m_state->mutex);
    return m_state->powerSources;
}

std::optional<SmartBatteryProperties> SimHardware::smartBattery() {
    std::lock_guard lock(m_state->mutex);
    return m_state->smartBattery;
}

std::optional<std::vector<ProcessSample>> SimHardware::processSamples() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    if (!m_state->processes) return std::nullopt;
    std::vector<ProcessSample> out;
    out.reserve(m_state->processes->size());
    for (const SimProcess& p : *m_state->processes)
        out.push_back({p.pid, p.cpuTimeNs, p.residentBytes, p.startTime, p.readAt});
    return out;
}

QString SimHardware::processName(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    return p ? p->name : QString();
}

std::optional<QString> SimHardware::executablePath(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    if (!p || p->executablePath.isEmpty()) return std::nullopt;
    return p->executablePath;
}

std::optional<uint64_t> SimHardware::processStartTime(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    if (!p) return std::nullopt;
    return p->startTime;
}

std::map<int32_t, uint64_t> SimHardware::allStartTimes() {
    std::lock_guard lock(m_state->mutex);
    std::map<int32_t, uint64_t> out;
    if (m_state->processes) {
        for (const SimProcess& p : *m_state->processes) out[p.pid] = p.startTime;
    }
    return out;
}

std::optional<QString> SimHardware::commandLine(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    if (!p || p->commandLine.isEmpty()) return std::nullopt;
    return p->commandLine;
}

QStringList SimHardware::arguments(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    return p ? p->arguments : QStringList();
}

std::optional<QString> SimHardware::environmentValue(int32_t pid, const QString& name) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    if (!p) return std::nullopt;
    const auto it = p->environment.find(name);
    if (it == p->environment.end()) return std::nullopt;
    return it->second;
}

std::vector<int32_t> SimHardware::ownProcesses() {
    std::lock_guard lock(m_state->mutex);
    std::vector<int32_t> pids;
    if (m_state->processes)
        for (const SimProcess& p : *m_state->processes)
            if (p.ownedByUser) pids.push_back(p.pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

QStringList SimHardware::openFiles(int32_t pid) {
    std::lock_guard lock(m_state->mutex);
    const SimProcess* p = find(*m_state, pid);
    // Another user's process keeps its descriptors to itself.
    return p && p->ownedByUser ? p->openFiles : QStringList();
}

std::optional<std::vector<ListeningSocket>> SimHardware::listeningSockets() {
    std::lock_guard lock(m_state->mutex);
    return m_state->sockets;
}

std::optional<std::vector<TemperatureSensor>> SimHardware::temperatureSensors() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->temperatures;
}

std::optional<std::vector<FanSensor>> SimHardware::fanSensors() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->fans;
}

bool SimHardware::fanless() {
    std::lock_guard lock(m_state->mutex);
    return m_state->fanless;
}

std::optional<GPUSample> SimHardware::gpuSample() {
    std::lock_guard lock(m_state->mutex);
    advance(*m_state);
    return m_state->gpu;
}

GPUDescription SimHardware::gpuDescription() {
    std::lock_guard lock(m_state->mutex);
    return m_state->gpuDescription;
}

std::map<int32_t, GraphicsClientTime> SimHardware::graphicsClientTimes() {
    std::lock_guard lock(m_state->mutex);
    return m_state->graphicsClients;
}

PowerCounters SimHardware::powerCounters() {
    std::lock_guard lock(m_state->mutex);
    return m_state->power;
}

std::vector<AccessoryBattery> SimHardware::accessoryBatteries() {
    std::lock_guard lock(m_state->mutex);
    return m_state->accessories;
}

std::optional<std::vector<USBDeviceInfo>> SimHardware::usbDevices() {
    std::lock_guard lock(m_state->mutex);
    return m_state->usb;
}

}  // namespace quillmar::Platform
