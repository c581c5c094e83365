#include "Features/Sound/OutputSwitcher.h"

#include "Base/Json.h"
#include "Base/MonotonicClock.h"
#include "Core/DefaultsStore.h"
#include "Core/Format.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace quillmar {
namespace {

const QString kOutputLowerKey = QStringLiteral("output.lowerOnDisconnect");
const QString kOutputLevelKey = QStringLiteral("output.disconnectLevel");
const QString kOutputPriorityEnabledKey = QStringLiteral("output.priorityEnabled");
const QString kOutputCycleKey = QStringLiteral("output.cycle");
const QString kOutputPriorityKey = QStringLiteral("output.priority");
const QString kOutputNamesKey = QStringLiteral("output.names");
const QString kOutputLoweredKey = QStringLiteral("output.lowered");

std::vector<QString> uidList(const DefaultsStore& store, const QString& key) {
    std::vector<QString> list;
    if (auto strings = store.stringArray(key)) list.assign(strings->begin(), strings->end());
    return list;
}

QStringList toStringList(const std::vector<QString>& list) { return QStringList(list.begin(), list.end()); }

std::optional<Platform::AudioDeviceDescription> deviceWithUID(Platform::Audio& audio, const QString& uid) {
    for (const auto& d : audio.devices()) {
        if (d.uid == uid) return d;
    }
    return std::nullopt;
}

/// The device's output level clamped to 0...1; empty without a readable level.
std::optional<float> readableLevel(Platform::Audio& audio, uint32_t device) {
    const auto level = audio.outputVolume(device);
    if (!level || !std::isfinite(*level)) return std::nullopt;
    return std::clamp(*level, 0.0f, 1.0f);
}

bool isVirtualTransport(uint32_t transport) {
    using namespace Platform::AudioTransport;
    return transport == aggregate || transport == autoAggregate || transport == virtualDevice;
}

}  // namespace

// ---- the guard's record

QByteArray OutputSwitcher::LoweredRecord::encode() const {
    Json j = Json::object();
    j["deviceUID"] = deviceUID.toStdString();
    j["previousLevel"] = double(previousLevel);
    j["appliedLevel"] = double(appliedLevel);
    j["didMute"] = didMute;
    return toBytes(j);
}

std::optional<OutputSwitcher::LoweredRecord> OutputSwitcher::LoweredRecord::decode(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto uid = json->find("deviceUID");
    const auto previous = json->find("previousLevel");
    const auto applied = json->find("appliedLevel");
    const auto muted = json->find("didMute");
    if (uid == json->end() || !uid->is_string() || previous == json->end() || !previous->is_number() ||
        applied == json->end() || !applied->is_number() || muted == json->end() || !muted->is_boolean())
        return std::nullopt;
    LoweredRecord r;
    r.deviceUID = QString::fromStdString(uid->get<std::string>());
    r.previousLevel = previous->get<float>();
    r.appliedLevel = applied->get<float>();
    r.didMute = muted->get<bool>();
    if (!std::isfinite(r.previousLevel) || !std::isfinite(r.appliedLevel)) return std::nullopt;
    return r;
}

// ---- creation and settings

OutputSwitcher::OutputSwitcher(std::shared_ptr<Platform::Audio> audioOverride,
                               DefaultsStore* defaultsOverride, QObject* parent)
    : QObject(parent),
      m_audio(std::move(audioOverride)),
      m_defaults(defaultsOverride),
      m_uptime(processUptime) {
    m_priorityWork.setSingleShot(true);
    m_priorityWork.setInterval(kPriorityDelayMs);
    connect(&m_priorityWork, &QTimer::timeout, this, &OutputSwitcher::evaluatePriority);

    DefaultsStore& store = defaults();
    store.registerDefaults(
        {{kOutputLowerKey, true}, {kOutputLevelKey, 0.25}, {kOutputPriorityEnabledKey, false}});
    m_cycle = uidList(store, kOutputCycleKey);
    m_lowersOnDisconnect = store.boolValue(kOutputLowerKey).value_or(true);
    m_disconnectLevel = std::clamp(store.doubleValue(kOutputLevelKey).value_or(0.25), 0.0, 1.0);
    if (std::isnan(m_disconnectLevel)) m_disconnectLevel = 0.25;
    m_priorityEnabled = store.boolValue(kOutputPriorityEnabledKey).value_or(false);
    m_priority = uidList(store, kOutputPriorityKey);
    if (auto names = store.dictionary(kOutputNamesKey)) {
        std::map<QString, QString> read;
        bool allStrings = true;
        for (auto it = names->cbegin(); it != names->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) allStrings = false;
            read[it.key()] = it.value().toString();
        }
        if (allStrings) m_names = std::move(read);
    }
    std::optional<LoweredRecord> record;
    if (auto bytes = store.data(kOutputLoweredKey)) record = LoweredRecord::decode(*bytes);
    // Saved again at once, so an unreadable record leaves the preferences.
    setLowered(record);
}

OutputSwitcher::~OutputSwitcher() {
    for (int token : m_tokens) audio()->removeListener(token);
    m_queue.drain();
}

std::shared_ptr<Platform::Audio> OutputSwitcher::audio() const {
    return m_audio ? m_audio : Platform::services().audio;
}

DefaultsStore& OutputSwitcher::defaults() const {
    return m_defaults ? *m_defaults : DefaultsStore::standard();
}

std::vector<Platform::AudioDeviceDescription> OutputSwitcher::switchable() const {
    std::vector<Platform::AudioDeviceDescription> list;
    for (const auto& d : m_outputs) {
        if (d.canBeDefaultOutput) list.push_back(d);
    }
    return list;
}

const Platform::AudioDeviceDescription* OutputSwitcher::output(const QString& uid) const {
    for (const auto& d : m_outputs) {
        if (d.uid == uid) return &d;
    }
    return nullptr;
}

void OutputSwitcher::setCycle(const std::vector<QString>& cycle) {
    m_cycle = cycle;
    defaults().set(kOutputCycleKey, toStringList(cycle));
    Q_EMIT changed();
}

void OutputSwitcher::setPriority(const std::vector<QString>& priority) {
    m_priority = priority;
    defaults().set(kOutputPriorityKey, toStringList(priority));
    Q_EMIT changed();
}

void OutputSwitcher::setLowersOnDisconnect(bool on) {
    m_lowersOnDisconnect = on;
    defaults().set(kOutputLowerKey, on);
    Q_EMIT changed();
}

void OutputSwitcher::setDisconnectLevel(double level) {
    if (std::isnan(level)) return;
    m_disconnectLevel = level;
    defaults().set(kOutputLevelKey, level);
    Q_EMIT changed();
}

void OutputSwitcher::setPriorityEnabled(bool on) {
    m_priorityEnabled = on;
    defaults().set(kOutputPriorityEnabledKey, on);
    if (on) seedPriority();
    m_lastAvailable.reset();
    evaluatePriority();
    Q_EMIT changed();
}

void OutputSwitcher::setLowered(const std::optional<LoweredRecord>& record) {
    m_lowered = record;
    if (record)
        defaults().set(kOutputLoweredKey, record->encode());
    else
        defaults().remove(kOutputLoweredKey);
    Q_EMIT changed();
}

QString OutputSwitcher::name(const QString& uid) const {
    if (const auto* d = output(uid)) return d->name;
    auto it = m_names.find(uid);
    return it != m_names.end() ? it->second : QStringLiteral("Unknown device");
}

bool OutputSwitcher::isConnected(const QString& uid) const { return output(uid) != nullptr; }

void OutputSwitcher::toggleInCycle(const QString& uid) {
    std::vector<QString> cycle = m_cycle;
    auto it = std::find(cycle.begin(), cycle.end(), uid);
    if (it != cycle.end())
        cycle.erase(it);
    else
        cycle.push_back(uid);
    setCycle(cycle);
}

void OutputSwitcher::forgetFromPriority(const QString& uid) {
    std::vector<QString> list = m_priority;
    std::erase(list, uid);
    setPriority(list);
}

// ---- watching

void OutputSwitcher::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    QPointer<OutputSwitcher> self(this);
    // Ports changing on a device (headphones into the jack) come as device list changes.
    m_tokens = AudioDeviceInfo::listen(
        *audio(), {Platform::AudioProperty::devices, Platform::AudioProperty::defaultOutput}, [self] {
            if (self) self->refresh();
        });
    if (Platform::Workspace* workspace = Platform::services().workspace.get())
        m_wakeObserver = connect(workspace, &Platform::Workspace::didWake, this, &OutputSwitcher::refresh);
    Q_EMIT changed();
    refresh();
}

void OutputSwitcher::stop() {
    if (!m_isRunning) return;
    m_isRunning = false;
    for (int token : m_tokens) audio()->removeListener(token);
    m_tokens.clear();
    disconnect(m_wakeObserver);
    m_wakeObserver = {};
    m_priorityWork.stop();
    m_pendingNew.clear();
    m_lastSnapshot.reset();
    m_lastAvailable.reset();
    restoreLowered(false);
    Q_EMIT changed();
}

void OutputSwitcher::shutdown() {
    if (m_isRunning) restoreLowered(true);
}

void OutputSwitcher::refresh() {
    if (!m_isRunning) return;
    if (m_refreshInFlight) {
        m_refreshPending = true;
        return;
    }
    m_refreshInFlight = true;
    m_queue.async<AudioDeviceInfo::Outputs>(
        [audio = audio()] { return AudioDeviceInfo::readOutputs(*audio); }, this,
        [this](AudioDeviceInfo::Outputs r) { apply(r); });
}

void OutputSwitcher::apply(const AudioDeviceInfo::Outputs& r) {
    m_refreshInFlight = false;
    if (!m_isRunning) return;
    m_unavailableReason = r.unavailableReason;
    bool didChange = false;
    std::map<QString, QString> names = m_names;
    for (const auto& d : r.devices) names[d.uid] = d.name;
    if (names != m_names) {
        m_names = names;
        QVariantMap map;
        for (const auto& [uid, name] : m_names) map.insert(uid, name);
        defaults().set(kOutputNamesKey, map);
        didChange = true;
    }
    if (r.devices != m_outputs) {
        m_outputs = r.devices;
        didChange = true;
    }
    if (r.defaultUID != m_defaultOutputUID) {
        m_defaultOutputUID = r.defaultUID;
        didChange = true;
    }
    if (didChange) Q_EMIT changed();
    if (m_requested && r.defaultUID && *r.defaultUID == m_requested->first) m_requested.reset();

    std::set<QString> personal;
    for (const auto& d : r.devices) {
        if (d.isPersonal) personal.insert(d.uid);
    }
    const DisconnectGuard::Snapshot now{r.defaultUID, personal};
    bool lowered = false;
    if (m_lastSnapshot && m_lowersOnDisconnect &&
        DisconnectGuard::shouldLower(
            *m_lastSnapshot, now, m_lowered ? std::optional<QString>(m_lowered->deviceUID) : std::nullopt)) {
        if (const auto* device = output(*r.defaultUID)) {
            std::optional<QString> from;
            if (m_lastSnapshot->defaultUID) {
                auto it = m_names.find(*m_lastSnapshot->defaultUID);
                if (it != m_names.end()) from = it->second;
            }
            lower(*device, from);
            lowered = true;
        }
    }
    if (!lowered && m_lowered && r.defaultUID && personal.count(*r.defaultUID)) restoreLowered(false);
    m_lastSnapshot = now;
    if (m_priorityEnabled) schedulePriorityCheck();
    if (m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

// ---- switching

void OutputSwitcher::switchToNext() {
    const double now = m_uptime();
    std::set<QString> available;
    std::vector<QString> order;
    for (const auto& d : switchable()) {
        available.insert(d.uid);
        order.push_back(d.uid);
    }
    if (!m_cycle.empty()) order = m_cycle;
    const std::optional<QString> current = m_requested && now - m_requested->second < kRequestMemory
                                               ? std::optional<QString>(m_requested->first)
                                               : m_defaultOutputUID;
    const std::optional<QString> next = OutputCycle::next(current, order, available);
    const Platform::AudioDeviceDescription* device = next ? output(*next) : nullptr;
    if (!device && m_unavailableReason) {
        Q_EMIT notice(QStringLiteral("Couldn't switch output"), QStringLiteral("speaker.slash"),
                      *m_unavailableReason);
        return;
    }
    if (!device) {
        Q_EMIT notice(m_cycle.empty() ? QStringLiteral("No sound outputs")
                                      : QStringLiteral("None of your outputs are connected"),
                      QStringLiteral("speaker.slash"), QString());
        return;
    }
    Q_EMIT notice(QStringLiteral("Sound output"),
                  AudioDeviceInfo::symbol(device->name, device->transport, device->isPersonal), device->name);
    if (current && *next == *current) return;
    m_requested = std::make_pair(*next, now);
    setDefault(*device);
}

void OutputSwitcher::setDefault(const Platform::AudioDeviceDescription& device) {
    QPointer<OutputSwitcher> self(this);
    m_queue.async([audio = audio(), uid = device.uid, self] {
        const auto present = deviceWithUID(*audio, uid);
        if (!present) return;
        if (audio->setDefaultOutputDevice(present->id)) return;
        const QString name = present->name;
        QMetaObject::invokeMethod(
            qApp,
            [self, name] {
                if (self)
                    Q_EMIT self->notice(QStringLiteral("Couldn't switch output"),
                                        QStringLiteral("exclamationmark.triangle"), name);
            },
            Qt::QueuedConnection);
    });
}

// ---- the disconnect guard

void OutputSwitcher::lower(const Platform::AudioDeviceDescription& device,
                           const std::optional<QString>& from) {
    const float level = float(m_disconnectLevel);
    struct Outcome {
        bool changed = false;
        float previous = 1;
        bool muted = false;
    };
    m_queue.async<Outcome>(
        [audio = audio(), id = device.id, level] {
            Outcome o;
            std::optional<bool> wasMuted = audio->isOutputMuted(id);
            bool levelSet = false;
            if (const auto before = readableLevel(*audio, id)) {
                o.previous = *before;
                audio->setOutputVolume(id, level);
                levelSet = true;
            }
            if (level < 0.005f && wasMuted != true) o.muted = audio->setOutputMuted(id, true);
            o.changed = levelSet || o.muted;
            if (!levelSet) o.previous = 1;
            return o;
        },
        this,
        [this, uid = device.uid, level, from](Outcome o) {
            if (!o.changed) return;
            if (!m_lowered || m_lowered->deviceUID != uid)
                setLowered(LoweredRecord{uid, o.previous, level, o.muted});
            Q_EMIT notice(
                level < 0.005f ? QStringLiteral("Sound muted")
                               : QStringLiteral("Volume lowered to ") + Format::percent(level),
                QStringLiteral("headphones"),
                from ? *from + QStringLiteral(" disconnected") : QStringLiteral("Headphones disconnected"));
        });
}

void OutputSwitcher::restoreLowered(bool wait) {
    if (!m_lowered) return;
    const LoweredRecord record = *m_lowered;
    // Answers whether the device was there to be put back.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> finished = done->get_future();
    QPointer<OutputSwitcher> self(this);
    m_queue.async([audio = audio(), record, wait, self, done] {
        const auto device = deviceWithUID(*audio, record.deviceUID);
        if (device) {
            const auto level = readableLevel(*audio, device->id);
            // A level the user changed since is left alone.
            if (level && std::abs(*level - record.appliedLevel) <= 0.005f)
                audio->setOutputVolume(device->id, record.previousLevel);
            if (record.didMute && audio->isOutputMuted(device->id) == true)
                audio->setOutputMuted(device->id, false);
            if (!wait) {
                QMetaObject::invokeMethod(
                    qApp,
                    [self, record] {
                        if (self && self->m_lowered == record) self->setLowered(std::nullopt);
                    },
                    Qt::QueuedConnection);
            }
        }
        done->set_value(device.has_value());
    });
    // An absent device keeps its record for the next time it is there.
    if (wait && finished.wait_for(std::chrono::milliseconds(kRestoreWaitMs)) == std::future_status::ready &&
        finished.get())
        setLowered(std::nullopt);
}

// ---- the priority list

bool OutputSwitcher::isVirtualEntry(const QString& uid) const {
    const auto* d = output(uid);
    return d && isVirtualTransport(d->transport);
}

void OutputSwitcher::insertBeforeVirtual(std::vector<QString>& list, const QString& uid) const {
    auto it = std::find_if(list.begin(), list.end(), [this](const QString& u) { return isVirtualEntry(u); });
    list.insert(it, uid);
}

void OutputSwitcher::seedPriority() {
    std::vector<QString> list;
    if (m_priority.empty()) {
        std::vector<DevicePriority::SeedRecord> records;
        for (const auto& d : switchable())
            records.push_back(
                {d.uid, d.transport == Platform::AudioTransport::builtIn, isVirtualTransport(d.transport)});
        list = DevicePriority::seed(records, m_defaultOutputUID);
    } else {
        list = m_priority;
        for (const auto& d : switchable()) {
            if (std::find(list.begin(), list.end(), d.uid) == list.end()) insertBeforeVirtual(list, d.uid);
        }
    }
    if (list != m_priority) setPriority(list);
}

void OutputSwitcher::schedulePriorityCheck() { m_priorityWork.start(); }

void OutputSwitcher::evaluatePriority() {
    if (!m_isRunning || !m_priorityEnabled) return;
    std::set<QString> available;
    for (const auto& d : switchable()) available.insert(d.uid);
    if (!m_lastAvailable) {
        m_lastAvailable = available;
        return;
    }
    if (*m_lastAvailable == available) return;
    std::set<QString> newcomers;
    std::set_difference(available.begin(), available.end(), m_lastAvailable->begin(), m_lastAvailable->end(),
                        std::inserter(newcomers, newcomers.end()));
    m_lastAvailable = available;
    const double now = m_uptime();
    QPointer<OutputSwitcher> self(this);
    for (const QString& uid : newcomers) {
        if (std::find(m_priority.begin(), m_priority.end(), uid) != m_priority.end()) continue;
        m_pendingNew[uid] = now;
        QTimer::singleShot(kPlaceDelayMs, this, &OutputSwitcher::placePending);
    }
    const auto preferred = DevicePriority::preferred(m_priority, available);
    if (!preferred) return;
    const auto& current = m_defaultOutputUID;
    bool doSwitch = false;
    if (!current || !available.count(*current)) {
        doSwitch = true;
    } else if (*current == *preferred || !newcomers.count(*preferred)) {
        return;
    } else {
        auto rank = [this](const QString& uid) {
            auto it = std::find(m_priority.begin(), m_priority.end(), uid);
            return size_t(it - m_priority.begin());  // unlisted: after every listed output
        };
        doSwitch = rank(*preferred) < rank(*current);
    }
    if (!doSwitch) return;
    const auto* device = output(*preferred);
    if (!device) return;
    Q_EMIT notice(QStringLiteral("Sound output"),
                  AudioDeviceInfo::symbol(device->name, device->transport, device->isPersonal), device->name);
    setDefault(*device);
}

void OutputSwitcher::placePending() {
    const double now = m_uptime();
    std::vector<QString> list = m_priority;
    for (auto it = m_pendingNew.begin(); it != m_pendingNew.end();) {
        if (now - it->second < kPlaceAfter) {
            ++it;
            continue;
        }
        const QString uid = it->first;
        it = m_pendingNew.erase(it);
        if (!output(uid)) continue;
        if (std::find(list.begin(), list.end(), uid) != list.end()) continue;
        if (m_defaultOutputUID == uid)
            list.insert(list.begin(), uid);
        else
            insertBeforeVirtual(list, uid);
    }
    if (list != m_priority) setPriority(list);
}

}  // namespace quillmar
