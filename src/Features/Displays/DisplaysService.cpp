#include "Features/Displays/DisplaysService.h"

#include "Core/HUD.h"
#include "Features/Displays/DisplayShared.h"
#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/CompositorWatch.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

// The display records and their lifecycle, and turning displays off and on; probing
// and writes have files of their own.

Q_LOGGING_CATEGORY(lcDisplays, "com.quillmar.app.displays")

namespace quillmar {
namespace {

using Control = ManagedDisplay::Control;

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
        if (m_running && !m_asleep) rebuild(Rebuild::onChange);
    });
    // Outputs and buses settle a while after wake; the last wake signal counts.
    m_wake.setSingleShot(true);
    m_wake.setInterval(3000);
    connect(&m_wake, &QTimer::timeout, this, [this] {
        if (!m_running) return;
        m_asleep = false;
        reapplyTurnedOffDisplays();
        rebuild(Rebuild::reprobe);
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
        // A compositor that quits leaves the covers opaque black: dim another way, or not at all,
        // at once; one that starts lets covers dim what nothing else could.
        m_compositor = new Platform::CompositorWatch(this);
        // The monitors' own controls are as they were: only the software way is chosen again.
        connect(m_compositor, &Platform::CompositorWatch::changed, this, [this] {
            rebuild(Rebuild::again);
            Q_EMIT displaysChanged();
        });
        bringBackTurnedOffDisplays();
        rebuild(Rebuild::reprobe);
    } else {
        delete std::exchange(m_compositor, nullptr);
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

void DisplaysService::rebuild(Rebuild depth) {
    if (!m_running) return;
    const std::vector<Platform::DisplayDescription> online = platform().displays();
    Topology topology;
    for (const Platform::DisplayDescription& d : online) {
        topology.online.push_back(d.id);
        if (d.isActive) topology.active.push_back(d.id);
        if (d.mirrorOf != 0) topology.mirrors[d.id] = d.mirrorOf;
    }
    if (depth == Rebuild::onChange && m_topology && *m_topology == topology) return;
    const bool force = depth == Rebuild::reprobe;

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
    int undimmable = 0;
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
            if (!m_dimmer.canDim(info->id)) {
                ++undimmable;
                continue;
            }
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
    if (std::exchange(m_undimmable, undimmable) != undimmable && list == m_displays) Q_EMIT displaysChanged();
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

}  // namespace quillmar
