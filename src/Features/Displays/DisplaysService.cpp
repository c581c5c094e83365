#include "Features/Displays/DisplaysService.h"

#include "Core/HUD.h"
#include "Features/Displays/DDCEngine.h"
#include "Features/Displays/DisplayMatcher.h"
#include "Features/Displays/DisplayShared.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDisplays, "com.quillmar.app.displays")

namespace quillmar {
namespace {

using Control = ManagedDisplay::Control;

/// A raw DDC reading as a level.
double levelOf(const Platform::DDCReading& r) {
    if (r.maximum == 0) return 0;
    return std::clamp(double(r.current) / double(r.maximum), 0.0, 1.0);
}

QString fingerprintOf(const Platform::DisplayDescription& d) {
    return QStringLiteral("%1-%2-%3").arg(d.vendor).arg(d.model).arg(d.serial);
}

Platform::Displays& platform() { return *Platform::services().displays; }

}  // namespace

const char* ManagedDisplay::controlName(Control c) {
    switch (c) {
        case Control::system: return "system";
        case Control::ddc: return "ddc";
        case Control::ddcWriteOnly: return "ddcWriteOnly";
        case Control::software: return "software";
        case Control::checking: return "checking";
    }
    return "";
}

// ---- BrightnessScale

std::pair<double, double> BrightnessScale::split(double b, bool extraDimming) {
    b = clampUnit(b);
    if (!extraDimming) return {b, 1.0};
    if (b >= 0.25) return {(b - 0.25) / 0.75, 1.0};
    return {0.0, 4 * b};
}

double BrightnessScale::shown(double hardware, double software) {
    if (software < 1 && hardware <= kZero) return 0.25 * std::max(software, 0.0);
    if (hardware >= 0) return 0.25 + 0.75 * std::min(hardware, 1.0);
    return 0.25;
}

double BrightnessScale::dimFactor(double s) { return s >= 0 ? 0.1 + 0.9 * std::min(s, 1.0) : 0.1; }

double BrightnessScale::reconnectFloor(double s) {
    s = clampUnit(s);
    return s <= 1.0 / 6.0 ? 1.0 / 6.0 : s;
}

double BrightnessStepper::step(double current, bool up, double size) {
    if (!(size > 0)) return current;
    const double x = clampUnit(current) / size;
    const double n = up ? std::floor(x + 0.000001) + 1 : std::ceil(x - 0.000001) - 1;
    return std::clamp(n * size, 0.0, 1.0);
}

// ---- DisplaysService

DisplaysService::DisplaysService(DisplayPreferences& prefs, SoftwareDimmer& dimmer)
    : m_prefs(prefs), m_dimmer(dimmer) {
    m_screenChange.setSingleShot(true);
    m_screenChange.setInterval(500);
    connect(&m_screenChange, &QTimer::timeout, this, [this] {
        if (m_running && !m_asleep) rebuild(false);
    });
    // Outputs and buses settle a while after wake; the last wake signal counts.
    m_wake.setSingleShot(true);
    m_wake.setInterval(3000);
    connect(&m_wake, &QTimer::timeout, this, [this] {
        if (!m_running) return;
        m_asleep = false;
        reapplyTurnedOffDisplays();
        rebuild(true);
    });
}

DisplaysService::~DisplaysService() {
    if (m_running) platform().setChangeHandler({});
}

DisplaysService& DisplaysService::shared() { return DisplayShared::get().service(); }

double DisplaysService::now() const {
    if (m_clock) return m_clock();
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return double(t.nsecsElapsed()) / 1e9;
}

void DisplaysService::setDisplays(std::vector<ManagedDisplay> list) {
    if (list == m_displays) return;
    m_displays = std::move(list);
    Q_EMIT displaysChanged();
}

void DisplaysService::storeRecord(const ManagedDisplay& record) {
    std::optional<int> i = slot(record.id);
    if (!i || m_displays[*i] == record) return;
    m_displays[*i] = record;
    Q_EMIT displaysChanged();
}

std::optional<int> DisplaysService::slot(uint32_t display) const {
    for (size_t i = 0; i < m_displays.size(); ++i) {
        if (m_displays[i].id == display) return int(i);
    }
    return std::nullopt;
}

DisplaysService::Runtime* DisplaysService::state(uint32_t display) {
    auto it = m_runtime.find(display);
    return it == m_runtime.end() ? nullptr : &it->second;
}

bool DisplaysService::canChange(uint32_t display) const {
    std::optional<int> i = slot(display);
    if (!i || !m_runtime.count(display)) return false;
    const ManagedDisplay& d = m_displays[*i];
    return !d.isOff && d.control != Control::checking;
}

std::optional<double> DisplaysService::hardwareLevel(uint32_t display) const {
    auto it = m_runtime.find(display);
    if (it == m_runtime.end()) return std::nullopt;
    return it->second.hardware;
}

std::optional<double> DisplaysService::softwareLevel(uint32_t display) const {
    auto it = m_runtime.find(display);
    if (it == m_runtime.end()) return std::nullopt;
    return it->second.software;
}

// ---- lifecycle

void DisplaysService::setEnabled(bool on) {
    if (on == m_running) return;
    m_running = on;
    Q_EMIT runningChanged();
    if (on) {
        QPointer<DisplaysService> self = this;
        platform().setChangeHandler([self] {
            if (self) self->screensChanged();
        });
        if (Platform::Workspace* workspace = Platform::services().workspace.get()) {
            using W = Platform::Workspace;
            m_sleepWatch = {connect(workspace, &W::willSleep, this, &DisplaysService::willSleep),
                            connect(workspace, &W::screensDidSleep, this, &DisplaysService::willSleep),
                            connect(workspace, &W::didWake, this, &DisplaysService::didWake),
                            connect(workspace, &W::screensDidWake, this, &DisplaysService::didWake)};
        }
        bringBackTurnedOffDisplays();
        rebuild(true);
    } else {
        platform().setChangeHandler({});
        for (const QMetaObject::Connection& c : m_sleepWatch) disconnect(c);
        m_sleepWatch.clear();
        m_screenChange.stop();
        tearDown();
    }
}

void DisplaysService::willSleep() { m_asleep = true; }

void DisplaysService::didWake() { m_wake.start(); }

void DisplaysService::screensChanged() {
    if (m_asleep) return;
    // A burst of reconfiguration gives one rebuild, half a second after the first.
    if (m_screenChange.isActive()) return;
    m_screenChange.start();
}

void DisplaysService::tearDown() {
    m_wake.stop();
    m_asleep = false;
    m_dimmer.restoreAll();
    if (!m_waitingForLid.empty()) platform().setLidHandler({});
    m_waitingForLid.clear();
    bringBackTurnedOffDisplays();
    ++m_generation;
    m_runtime.clear();
    m_topology.reset();
    m_drawable.clear();
    setDisplays({});
}

void DisplaysService::rebuild(bool force) {
    if (!m_running) return;
    const std::vector<Platform::DisplayDescription> online = platform().displays();
    Topology topology;
    for (const Platform::DisplayDescription& d : online) {
        topology.online.push_back(d.id);
        if (d.isActive) topology.active.push_back(d.id);
        if (d.mirrorOf != 0) topology.mirrors[d.id] = d.mirrorOf;
    }
    if (!force && m_topology && *m_topology == topology) return;

    std::vector<uint32_t> known;
    for (const ManagedDisplay& d : m_displays) known.push_back(d.id);
    m_topology = topology;
    const int generation = ++m_generation;

    // Displays this application turned off that are still online and dark.
    const std::map<QString, uint32_t> turnedOff = m_prefs.turnedOffDisplays();
    std::vector<uint32_t> offIds;
    for (const Platform::DisplayDescription& d : online) {
        if (!d.isActive && recordedOff(turnedOff, d)) offIds.push_back(d.id);
    }
    // Candidates: the active displays, then the online ones that mirror an active one or are off.
    std::vector<const Platform::DisplayDescription*> candidates;
    for (const Platform::DisplayDescription& d : online) {
        if (d.isActive) candidates.push_back(&d);
    }
    for (const Platform::DisplayDescription& d : online) {
        const bool mirrorsActive =
            d.mirrorOf != 0 && std::count(topology.active.begin(), topology.active.end(), d.mirrorOf) > 0;
        const bool off = std::count(offIds.begin(), offIds.end(), d.id) > 0;
        if (!d.isActive && (mirrorsActive || off)) candidates.push_back(&d);
    }

    const bool ddcUsable = platform().supportsDDC();
    std::vector<ManagedDisplay> list;
    std::vector<Probe> probes;
    for (const Platform::DisplayDescription* info : candidates) {
        if (info->isVirtual) continue;
        const QString fingerprint = fingerprintOf(*info);
        const QString key = fingerprint + QLatin1Char('@') + info->location;
        auto found = m_runtime.find(info->id);
        if (found == m_runtime.end() || found->second.fingerprint != fingerprint) {
            // A different monitor under a known id starts from scratch.
            Runtime fresh;
            fresh.fingerprint = fingerprint;
            m_runtime[info->id] = fresh;
        }
        Runtime& st = m_runtime[info->id];

        ManagedDisplay r;
        r.id = info->id;
        r.key = key;
        r.fingerprint = fingerprint;
        r.name = !info->name.isEmpty() ? info->name
                 : info->isBuiltIn     ? QStringLiteral("Built-in display")
                                       : QStringLiteral("Display");
        r.isBuiltIn = info->isBuiltIn;
        r.control = Control::checking;
        r.brightness = 1;
        r.isMirror = topology.mirrors.count(info->id) > 0;
        r.forcedSoftware = !info->isBuiltIn && m_prefs.forcedSoftware.get().contains(key);
        r.extraDimming = m_prefs.extraDimming.get().contains(key);
        const bool reconnected = std::find(known.begin(), known.end(), info->id) == known.end();
        if (std::count(offIds.begin(), offIds.end(), info->id)) {
            r.isOff = true;
            r.control = Control::software;
            list.push_back(r);
            continue;
        }

        bool softwareWay = r.forcedSoftware;
        bool listed = false;
        if (!softwareWay) {
            if (std::optional<double> level = readSystem(info->id)) {
                r.control = Control::system;
                st.hardware = *level;
                st.hardwareStamp = now();
                applyStoredExtraDimming(r, st, reconnected);
                readExtrasIfNeeded(r, st);
                listed = true;
            } else if (info->isBuiltIn || !ddcUsable) {
                softwareWay = true;
            } else if (!force && !reconnected && st.verdict && *st.verdict == Control::software) {
                softwareWay = true;
            } else if (!force && !reconnected && st.verdict && st.channel &&
                       *st.verdict != Control::checking) {
                r.control = *st.verdict;
                applyStoredExtraDimming(r, st, reconnected);
                readExtrasIfNeeded(r, st);
                listed = true;
            } else {
                r.control = Control::checking;
                st.channel.reset();
                st.verdict.reset();
                probes.push_back({info->id, key, *info, reconnected});
                // Shown undimmed while the probe runs.
                m_dimmer.restore(info->id);
                r.brightness = m_prefs.writeOnlyLevel(key).value_or(st.hardware);
                listed = true;
            }
        }
        if (softwareWay && !listed) {
            // Nothing can darken this display: a slider would move without effect.
            if (!m_dimmer.canDim(info->id)) continue;
            r.control = Control::software;
            double level = m_prefs.dimLevel(key).value_or(1.0);
            if (reconnected) level = BrightnessScale::reconnectFloor(level);
            st.software = level;
            r.brightness = level;
            m_dimmer.set(BrightnessScale::dimFactor(level), info->id, key);
        }
        list.push_back(r);
    }

    // Forget displays that vanished: their cover windows close, their gamma is left alone.
    for (auto it = m_runtime.begin(); it != m_runtime.end();) {
        const uint32_t id = it->first;
        const bool kept =
            std::any_of(list.begin(), list.end(), [id](const ManagedDisplay& d) { return d.id == id; });
        if (kept) {
            ++it;
        } else {
            m_dimmer.forget(id);
            it = m_runtime.erase(it);
        }
    }

    std::map<uint32_t, int> left;
    for (const Platform::DisplayDescription& d : online) left[d.id] = d.bounds.left();
    std::stable_sort(list.begin(), list.end(), [&left](const ManagedDisplay& a, const ManagedDisplay& b) {
        if (a.isBuiltIn != b.isBuiltIn) return a.isBuiltIn;
        if (left[a.id] != left[b.id]) return left[a.id] < left[b.id];
        return a.id < b.id;
    });
    setDisplays(std::move(list));

    m_drawable.clear();
    for (const Platform::DisplayDescription* info : candidates) {
        if (!slot(info->id)) continue;
        if (std::count(topology.active.begin(), topology.active.end(), info->id))
            m_drawable.push_back(info->id);
    }

    QStringList names;
    for (const ManagedDisplay& d : m_displays)
        names << QStringLiteral("%1 [%2]").arg(d.name, QLatin1String(ManagedDisplay::controlName(d.control)));
    qCInfo(lcDisplays, "Displays rebuilt: %s", qUtf8Printable(names.join(QStringLiteral(", "))));

    if (!probes.empty()) probe(std::move(probes), generation);
    ensureADrawableDisplay(online);
}

// ---- turning displays off and on

QString DisplaysService::keyOf(const Platform::DisplayDescription& d) {
    return fingerprintOf(d) + QLatin1Char('@') + d.location;
}

bool DisplaysService::recordedOff(const std::map<QString, uint32_t>& record,
                                  const Platform::DisplayDescription& d) {
    // Keyed by the full display key, so two identical monitors each keep their own entry.
    // An entry under the bare fingerprint (older records) counts for the display with its id.
    auto full = record.find(keyOf(d));
    if (full != record.end()) return true;
    auto bare = record.find(fingerprintOf(d));
    return bare != record.end() && bare->second == d.id;
}

void DisplaysService::forgetOff(const Platform::DisplayDescription& d) {
    std::map<QString, uint32_t> record = m_prefs.turnedOffDisplays();
    record.erase(keyOf(d));
    auto bare = record.find(fingerprintOf(d));
    if (bare != record.end() && bare->second == d.id) record.erase(bare);
    m_prefs.setTurnedOffDisplays(record);
}

std::optional<Platform::DisplayDescription> DisplaysService::describe(uint32_t display) const {
    for (const Platform::DisplayDescription& d : platform().displays())
        if (d.id == display) return d;
    return std::nullopt;
}

bool DisplaysService::canTurnOff(uint32_t display) const {
    return platform().supportsPower() && std::count(m_drawable.begin(), m_drawable.end(), display) > 0 &&
           m_drawable.size() > 1;
}

void DisplaysService::turnOn(uint32_t display) {
    std::optional<int> i = slot(display);
    if (!i) return;
    const ManagedDisplay record = m_displays[*i];
    if (record.isBuiltIn && platform().lidClosed() == true) {
        m_waitingForLid.insert(display);
        QPointer<DisplaysService> self = this;
        platform().setLidHandler([self](bool closed) {
            if (self && !closed) self->finishWaitingForLid();
        });
        HUD::show(QStringLiteral("Turns on when you open the lid"), QStringLiteral("laptopcomputer"));
        return;
    }
    std::optional<Platform::DisplayDescription> info = describe(display);
    if (info && platform().setPower(display, true)) {
        forgetOff(*info);
        qCInfo(lcDisplays, "Turned on display %u", display);
        return;
    }
    HUD::show(QStringLiteral("Couldn't turn on ") + record.name, QStringLiteral("exclamationmark.triangle"));
}

void DisplaysService::finishWaitingForLid() {
    platform().setLidHandler({});
    const std::set<uint32_t> waiting = std::exchange(m_waitingForLid, {});
    for (uint32_t id : waiting) turnOn(id);
}

void DisplaysService::turnOff(uint32_t display) {
    std::optional<int> i = slot(display);
    if (!i) return;
    const ManagedDisplay record = m_displays[*i];
    std::optional<Platform::DisplayDescription> info = describe(display);
    if (!canTurnOff(display) || !info) {
        HUD::show(QStringLiteral("Can't turn off your only display"),
                  QStringLiteral("display.trianglebadge.exclamationmark"));
        return;
    }
    // Recorded before the switch: a crash in between still brings it back at the next start.
    std::map<QString, uint32_t> offRecord = m_prefs.turnedOffDisplays();
    offRecord[keyOf(*info)] = display;
    m_prefs.setTurnedOffDisplays(offRecord);
    m_dimmer.restore(display);
    if (platform().setPower(display, false)) {
        qCInfo(lcDisplays, "Turned off display %u", display);
        HUD::show(record.name + QStringLiteral(" off"), QStringLiteral("display"),
                  QStringLiteral("Turn it back on from the panel"));
        return;
    }
    forgetOff(*info);
    HUD::show(QStringLiteral("Couldn't turn off ") + record.name, QStringLiteral("exclamationmark.triangle"));
}

void DisplaysService::bringBackTurnedOffDisplays() {
    const std::map<QString, uint32_t> record = m_prefs.turnedOffDisplays();
    if (record.empty()) return;
    for (const Platform::DisplayDescription& d : platform().displays()) {
        if (!d.isActive && recordedOff(record, d)) platform().setPower(d.id, true);
    }
    m_prefs.setTurnedOffDisplays({});
}

void DisplaysService::reapplyTurnedOffDisplays() {
    const std::map<QString, uint32_t> record = m_prefs.turnedOffDisplays();
    if (record.empty()) return;
    const std::vector<Platform::DisplayDescription> online = platform().displays();
    const auto realActive =
        std::count_if(online.begin(), online.end(),
                      [](const Platform::DisplayDescription& d) { return d.isActive && !d.isVirtual; });
    // Entries of displays that left, or whose monitor was swapped, are dropped.
    std::map<QString, uint32_t> kept;
    for (const Platform::DisplayDescription& d : online) {
        if (!recordedOff(record, d)) continue;
        kept[keyOf(d)] = d.id;
        // Waking may have switched it back on; off again, unless it is the only picture left.
        if (d.isActive && realActive >= 2) platform().setPower(d.id, false);
    }
    m_prefs.setTurnedOffDisplays(kept);
}

void DisplaysService::ensureADrawableDisplay(const std::vector<Platform::DisplayDescription>& online) {
    const std::map<QString, uint32_t> record = m_prefs.turnedOffDisplays();
    if (record.empty()) return;
    for (const Platform::DisplayDescription& d : online)
        if (d.isActive && !d.isVirtual) return;
    std::vector<Platform::DisplayDescription> candidates;
    for (const Platform::DisplayDescription& d : online)
        if (recordedOff(record, d)) candidates.push_back(d);
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.isBuiltIn != b.isBuiltIn) return a.isBuiltIn;
        return a.id < b.id;
    });
    if (candidates.empty()) return;
    const Platform::DisplayDescription& first = candidates.front();
    qCInfo(lcDisplays, "No display left showing a picture; turning display %u back on", first.id);
    if (platform().setPower(first.id, true)) forgetOff(first);
}

// ---- probing and read-back

std::optional<double> DisplaysService::readSystem(uint32_t display) {
    if (platform().isAsleep(display)) {
        std::optional<int> i = slot(display);
        Runtime* st = state(display);
        if (st && i && m_displays[*i].control == Control::system) return st->hardware;
        return std::nullopt;
    }
    std::optional<double> v = platform().systemBrightness(display);
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 1) return std::nullopt;
    return v;
}

void DisplaysService::probe(std::vector<Probe> probes, int generation) {
    auto list = std::make_shared<std::vector<Probe>>(std::move(probes));
    DDCEngine::shared().discover(this, [this, list, generation](std::vector<Platform::DDCService> services) {
        if (generation != m_generation) return;
        std::vector<Platform::DisplayDescription> identities;
        for (const Probe& p : *list) identities.push_back(p.identity);
        std::map<size_t, Platform::DDCService> assigned;
        for (const auto& [display, service] : DisplayMatcher::assign(identities, services))
            assigned[display] = services[service];
        probeNext(list, std::move(assigned), 0, generation);
    });
}

void DisplaysService::probeNext(std::shared_ptr<std::vector<Probe>> probes,
                                std::map<size_t, Platform::DDCService> assigned, size_t index,
                                int generation) {
    if (generation != m_generation || index >= probes->size()) return;
    const Probe p = (*probes)[index];
    auto next = [this, probes, assigned, index, generation] {
        probeNext(probes, assigned, index + 1, generation);
    };
    Runtime* st = state(p.id);
    if (!st) return next();
    auto svc = assigned.find(index);
    if (svc == assigned.end()) {
        qCInfo(lcDisplays, "No DDC service matches display %u; using software dimming", p.id);
        finishProbe(p.id, Control::software, std::nullopt, p.reconnected);
        return next();
    }
    const int channel = svc->second.channel;
    if (m_prefs.writeOnlyList().contains(p.key)) {
        st->channel = channel;
        st->maxima[kBrightness] = 100;
        finishProbe(p.id, Control::ddcWriteOnly, m_prefs.writeOnlyLevel(p.key).value_or(0.5), p.reconnected);
        return next();
    }
    DDCEngine::shared().read(
        kBrightness, channel, this, [this, p, channel, generation, next](Platform::DDCReading r) {
            Runtime* st = state(p.id);
            if (generation != m_generation || !st) return;
            using S = Platform::DDCReading::Status;
            switch (r.status) {
                case S::reading:
                    st->channel = channel;
                    st->maxima[kBrightness] = r.maximum;
                    st->lastRaw[kBrightness] = r.current;
                    qCInfo(lcDisplays, "Display %u answers DDC: brightness %hu of %hu", p.id, r.current,
                           r.maximum);
                    finishProbe(p.id, Control::ddc, levelOf(r), p.reconnected);
                    probeExtras(p.id, channel, generation, kContrast, next);
                    return;
                case S::noReply:
                    st->channel = channel;
                    st->maxima[kBrightness] = 100;
                    m_prefs.rememberWriteOnly(p.key);
                    qCInfo(lcDisplays, "Display %u takes DDC writes but doesn't reply", p.id);
                    finishProbe(p.id, Control::ddcWriteOnly, m_prefs.writeOnlyLevel(p.key).value_or(0.5),
                                p.reconnected);
                    break;
                case S::unsupported:
                case S::rejected:
                    qCInfo(lcDisplays, "Display %u has no usable DDC channel (%s); using software dimming",
                           p.id, r.status == S::unsupported ? "unsupported" : "rejected");
                    finishProbe(p.id, Control::software, std::nullopt, p.reconnected);
                    break;
            }
            next();
        });
}

void DisplaysService::probeExtras(uint32_t display, int channel, int generation, uint8_t code,
                                  std::function<void()> then) {
    DDCEngine::shared().read(code, channel, this, [=, this](Platform::DDCReading r) {
        Runtime* st = state(display);
        std::optional<int> i = slot(display);
        if (generation != m_generation || !st || !i) return;
        if (r.status == Platform::DDCReading::Status::reading) {
            st->maxima[code] = r.maximum;
            st->lastRaw[code] = r.current;
            ManagedDisplay record = m_displays[*i];
            if (code == kContrast)
                record.contrast = levelOf(r);
            else
                record.volume = levelOf(r);
            storeRecord(record);
        }
        if (code == kContrast)
            probeExtras(display, channel, generation, kVolume, then);
        else
            then();
    });
}

void DisplaysService::finishProbe(uint32_t display, Control control, std::optional<double> hardware,
                                  bool reconnected) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    ManagedDisplay record = m_displays[*i];
    record.control = control;
    st->verdict = control;
    if (!hardware) {
        st->channel.reset();
        double level = m_prefs.dimLevel(record.key).value_or(1.0);
        if (reconnected) level = BrightnessScale::reconnectFloor(level);
        st->software = level;
        record.brightness = level;
        m_dimmer.set(BrightnessScale::dimFactor(level), display, record.key);
    } else {
        st->hardware = *hardware;
        st->hardwareStamp = now();
        applyStoredExtraDimming(record, *st, reconnected);
    }
    storeRecord(record);
}

void DisplaysService::applyStoredExtraDimming(ManagedDisplay& display, Runtime& st, bool reconnected) {
    double software = 1;
    double shownLevel = clampUnit(st.hardware);
    if (display.extraDimming) {
        if (st.hardware > BrightnessScale::kZero) {
            shownLevel = BrightnessScale::shown(st.hardware, 1);
        } else {
            if (std::optional<double> stored = m_prefs.dimLevel(display.key)) {
                software = (*stored < 1 && reconnected) ? BrightnessScale::reconnectFloor(*stored)
                                                        : std::min(*stored, 1.0);
            }
            shownLevel = BrightnessScale::shown(st.hardware, software);
        }
    }
    st.software = software;
    display.brightness = shownLevel;
    m_dimmer.set(BrightnessScale::dimFactor(software), display.id, display.key);
}

void DisplaysService::readExtrasIfNeeded(ManagedDisplay& display, Runtime& st) {
    if (display.control != Control::ddc) return;
    auto level = [&st](uint8_t code) -> std::optional<double> {
        if (!st.maxima.count(code) || !st.lastRaw.count(code)) return std::nullopt;
        return levelOf({Platform::DDCReading::Status::reading, st.lastRaw[code], st.maxima[code]});
    };
    if (auto c = level(kContrast)) display.contrast = c;
    if (auto v = level(kVolume)) display.volume = v;
}

void DisplaysService::refresh() {
    if (!m_running) return;
    rebuild(false);
    const double t = now();
    const std::vector<ManagedDisplay> list = m_displays;
    for (const ManagedDisplay& d : list) {
        Runtime* st = state(d.id);
        if (d.isOff || !st || t - st->userChange <= 3) continue;
        if (d.control == Control::system) {
            if (std::optional<double> level = readSystem(d.id)) updateHardware(d.id, *level);
        } else if (d.control == Control::ddc && t - st->hardwareStamp > 3 && st->channel) {
            const int generation = m_generation;
            const uint32_t id = d.id;
            DDCEngine::shared().read(
                kBrightness, *st->channel, this, [this, generation, id](Platform::DDCReading r) {
                    if (generation != m_generation || r.status != Platform::DDCReading::Status::reading)
                        return;
                    if (Runtime* s = state(id)) {
                        s->maxima[kBrightness] = r.maximum;
                        s->lastRaw[kBrightness] = r.current;
                    }
                    updateHardware(id, levelOf(r));
                });
        }
    }
}

void DisplaysService::updateHardware(uint32_t display, double level) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    if (now() - st->userChange <= 0.5) return;
    st->hardware = level;
    st->hardwareStamp = now();
    ManagedDisplay record = m_displays[*i];
    if (level > BrightnessScale::kZero && st->software < 1) {
        // The display left its hardware minimum: the dim below it is over.
        st->software = 1;
        m_dimmer.set(1, display, record.key);
        m_prefs.setDimLevel(std::nullopt, record.key);
    }
    record.brightness = record.extraDimming ? BrightnessScale::shown(level, st->software) : clampUnit(level);
    storeRecord(record);
}

void DisplaysService::scheduleReread(uint32_t display) {
    Runtime* st = state(display);
    if (!st || !st->channel) return;
    const int generation = m_generation;
    DDCEngine::shared().read(
        kBrightness, *st->channel, this, [this, generation, display](Platform::DDCReading r) {
            Runtime* s = state(display);
            std::optional<int> i = slot(display);
            if (generation != m_generation || r.status != Platform::DDCReading::Status::reading || !s || !i)
                return;
            if (now() - s->userChange <= 1) return;
            s->lastRaw[kBrightness] = r.current;
            s->hardware = levelOf(r);
            s->hardwareStamp = now();
            ManagedDisplay record = m_displays[*i];
            record.brightness =
                record.extraDimming ? BrightnessScale::shown(s->hardware, s->software) : s->hardware;
            storeRecord(record);
        });
}

// ---- writes

void DisplaysService::setBrightness(double level, uint32_t display) {
    if (!canChange(display)) return;
    ManagedDisplay record = m_displays[*slot(display)];
    Runtime& st = m_runtime[display];
    record.brightness = clampUnit(level);
    st.userChange = now();
    storeRecord(record);
    apply(record, st, false);
}

std::optional<double> DisplaysService::step(const std::vector<uint32_t>& displays, bool up, double size) {
    std::optional<double> first;
    for (uint32_t id : displays) {
        if (!canChange(id)) continue;
        ManagedDisplay record = m_displays[*slot(id)];
        Runtime& st = m_runtime[id];
        const bool idle = now() - std::max(st.hardwareStamp, st.userChange) > 3;
        double start = record.brightness;
        if (record.control == Control::system && idle) {
            if (std::optional<double> answer = readSystem(id)) {
                st.hardware = *answer;
                st.hardwareStamp = now();
                start =
                    record.extraDimming ? BrightnessScale::shown(*answer, st.software) : clampUnit(*answer);
            }
        }
        const double level = BrightnessStepper::step(start, up, size);
        record.brightness = level;
        st.userChange = now();
        storeRecord(record);
        apply(record, st, record.control == Control::system);
        if (record.control == Control::ddc && idle) scheduleReread(id);
        if (!first) first = level;
    }
    return first;
}

std::optional<uint32_t> DisplaysService::pointerDisplay() const {
    return Platform::services().displays->displayUnderPointer();
}

std::vector<uint32_t> DisplaysService::keyTargets(DisplayPreferences::KeyTarget target) {
    std::vector<uint32_t> eligible;
    for (const ManagedDisplay& d : m_displays) {
        if (!d.isOff && d.control != Control::checking) eligible.push_back(d.id);
    }
    if (target == DisplayPreferences::KeyTarget::all) return eligible;
    const std::optional<uint32_t> under = pointerDisplay();
    if (!under) return eligible.empty() ? eligible : std::vector<uint32_t>{eligible.front()};
    std::vector<uint32_t> out;
    for (uint32_t id : eligible) {
        const bool mirrors =
            m_topology && m_topology->mirrors.count(id) && m_topology->mirrors.at(id) == *under;
        if (id == *under || mirrors) out.push_back(id);
    }
    return out;
}

void DisplaysService::setSoftware(const ManagedDisplay& record, Runtime& st, double level) {
    st.software = level;
    m_dimmer.set(BrightnessScale::dimFactor(level), record.id, record.key);
    m_prefs.setDimLevel(level < 1 ? std::optional<double>(level) : std::nullopt, record.key);
}

void DisplaysService::apply(ManagedDisplay& record, Runtime& st, bool smooth) {
    Q_UNUSED(smooth);  // the system path has no smooth transition here: both set the level directly
    switch (record.control) {
        case Control::checking: return;
        case Control::software: setSoftware(record, st, record.brightness); return;
        case Control::system:
        case Control::ddc:
        case Control::ddcWriteOnly: break;
    }
    const auto [hardware, software] = BrightnessScale::split(record.brightness, record.extraDimming);
    // Brighter: lift the software dim before the hardware changes; darker: after.
    if (software >= st.software && (software != st.software || software < 1))
        setSoftware(record, st, software);
    const double previousSoftware = st.software;
    st.hardware = hardware;
    st.hardwareStamp = now();
    if (record.control == Control::system) {
        if (!platform().setSystemBrightness(record.id, clampUnit(hardware))) {
            // The system refused (permission withdrawn, device gone): dim in software instead.
            qCInfo(lcDisplays,
                   "The system refused the brightness of display %u; switching to software dimming",
                   record.id);
            finishProbe(record.id, Control::software, std::nullopt, false);
            return;
        }
    } else {
        if (record.control == Control::ddcWriteOnly) m_prefs.setWriteOnlyLevel(hardware, record.key);
        write(hardware, kBrightness, record, st);
    }
    if (software < previousSoftware) setSoftware(record, st, software);
}

void DisplaysService::write(double value, uint8_t code, const ManagedDisplay& record, Runtime& st) {
    if (!st.channel) return;
    const uint16_t maximum = st.maxima.count(code) ? st.maxima[code] : 100;
    const uint16_t raw = uint16_t(std::lround(double(maximum) * clampUnit(value)));
    auto last = st.lastRaw.find(code);
    if (last != st.lastRaw.end() && last->second == raw) return;
    st.lastRaw[code] = raw;
    const uint32_t id = record.id;
    const uint64_t serial = ++st.writeSerial;
    DDCEngine::shared().write(raw, code, *st.channel, this,
                              [this, id, serial](bool accepted) { writeFinished(id, accepted, serial); });
}

void DisplaysService::writeFinished(uint32_t display, bool accepted, uint64_t serial) {
    Runtime* st = state(display);
    if (!st || serial != st->writeSerial) return;
    if (accepted) {
        st->failedWrites = 0;
        return;
    }
    if (++st->failedWrites < 3) return;
    qCInfo(lcDisplays, "DDC writes to display %u keep failing; switching to software dimming", display);
    st->failedWrites = 0;
    // The level the user asked for is kept, now made in software, so the slider shows what the screen does.
    if (std::optional<int> i = slot(display)) {
        const double wanted = m_displays[*i].brightness;
        m_prefs.setDimLevel(wanted < 1 ? std::optional<double>(wanted) : std::nullopt, m_displays[*i].key);
    }
    finishProbe(display, Control::software, std::nullopt, false);
}

void DisplaysService::setControl(uint8_t code, double value, uint32_t display) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st || !st->maxima.count(code)) return;
    ManagedDisplay record = m_displays[*i];
    const double v = clampUnit(value);
    if (code == kContrast)
        record.contrast = v;
    else
        record.volume = v;
    storeRecord(record);
    st->userChange = now();
    write(v, code, record, *st);
}

void DisplaysService::setExtraDimming(bool on, uint32_t display) {
    std::optional<int> i = slot(display);
    Runtime* st = state(display);
    if (!i || !st) return;
    ManagedDisplay record = m_displays[*i];
    QStringList list = m_prefs.extraDimming.get();
    if (on) {
        if (!list.contains(record.key)) list.append(record.key);
        m_prefs.extraDimming.set(list);
        record.extraDimming = true;
        record.brightness = BrightnessScale::shown(st->hardware, st->software);
    } else {
        list.removeAll(record.key);
        m_prefs.extraDimming.set(list);
        if (st->software != 1) {
            st->software = 1;
            m_dimmer.set(1, display, record.key);
        }
        m_prefs.setDimLevel(std::nullopt, record.key);
        record.extraDimming = false;
        record.brightness = clampUnit(st->hardware);
    }
    storeRecord(record);
}

void DisplaysService::setForcedSoftware(bool on, uint32_t display) {
    std::optional<int> i = slot(display);
    if (!i || m_displays[*i].isBuiltIn) return;
    const ManagedDisplay record = m_displays[*i];
    QStringList list = m_prefs.forcedSoftware.get();
    if (on) {
        if (!list.contains(record.key)) list.append(record.key);
        m_prefs.forcedSoftware.set(list);
    } else {
        list.removeAll(record.key);
        m_prefs.forcedSoftware.set(list);
        m_dimmer.restore(display);
        m_prefs.setDimLevel(std::nullopt, record.key);
        m_prefs.forgetWriteOnly(record.key);
        if (Runtime* st = state(display)) {
            st->channel.reset();
            st->maxima.clear();
        }
    }
    if (Runtime* st = state(display)) st->software = 1;
    rebuild(true);
}

}  // namespace quillmar
