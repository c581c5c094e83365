#include "Features/Sound/MicrophoneTools.h"

#include "Base/MonotonicClock.h"
#include "Core/DefaultsStore.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Platform/Platform.h"

#include <QCollator>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace quillmar {
namespace {

const QString kPreferredKey = QStringLiteral("mic.preferred");
const QString kOriginalKey = QStringLiteral("mic.originalInput");
const QString kNamesKey = QStringLiteral("mic.names");
const QString kRecordKey = QStringLiteral("mic.muteRecord");
/// Where a mute record that could not be read is kept, byte for byte.
const QString kUnreadableRecordKey = QStringLiteral("mic.muteRecord.unreadable");

}  // namespace

MicrophoneTools::MicrophoneTools(std::shared_ptr<Platform::Audio> audioOverride,
                                 DefaultsStore* defaultsOverride, QObject* parent)
    : QObject(parent),
      m_audio(std::move(audioOverride)),
      m_defaults(defaultsOverride),
      m_uptime(processUptime),
      // The destructor drains the queue, so the writer never outlives this object.
      m_levelWriter(m_queue,
                    [this, shared = m_shared](const std::pair<float, uint32_t>& v) {
                        // A write still queued when the mute began is dropped.
                        if (shared->record.muted || !std::isfinite(v.first)) return;
                        audio()->setInputVolume(v.second, std::clamp(v.first, 0.0f, 1.0f));
                    }),
      m_meter(std::make_unique<InputLevelMeter>(m_audio)) {
    m_preferredUID = defaults().string(kPreferredKey);
    m_originalUID = defaults().string(kOriginalKey);
    if (auto names = defaults().dictionary(kNamesKey)) {
        std::map<QString, QString> read;
        bool allStrings = true;
        for (auto it = names->cbegin(); it != names->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) allStrings = false;
            read[it.key()] = it.value().toString();
        }
        if (allStrings) m_names = std::move(read);
    }
    if (auto bytes = defaults().data(kRecordKey)) {
        if (auto record = MicMuteRecord::decode(*bytes)) {
            m_shared->record = *record;
        } else {
            // Unreadable: not muted, and no blanket unmute either, so microphones the
            // user silenced stay silent. The bytes are kept for a person to look at.
            if (!defaults().contains(kUnreadableRecordKey)) defaults().set(kUnreadableRecordKey, *bytes);
            m_shared->record = {false, std::map<QString, MicMuteRecord::Claim>{}};
        }
    }
    m_isMicMuted = m_shared->record.muted;
}

std::shared_ptr<Platform::Audio> MicrophoneTools::audio() const {
    return m_audio ? m_audio : Platform::services().audio;
}

DefaultsStore& MicrophoneTools::defaults() const {
    return m_defaults ? *m_defaults : DefaultsStore::standard();
}

MicrophoneTools::~MicrophoneTools() {
    unwatch();
    m_queue.drain();
}

void MicrophoneTools::setPreferredUID(const std::optional<QString>& uid) {
    m_preferredUID = uid;
    if (uid) {
        defaults().set(kPreferredKey, *uid);
    } else {
        defaults().remove(kPreferredKey);
        m_originalUID.reset();
        defaults().remove(kOriginalKey);
    }
    Q_EMIT changed();
    refresh();
}

QString MicrophoneTools::name(const QString& uid) const {
    for (const auto& d : m_inputs) {
        if (d.uid == uid) return d.name;
    }
    auto it = m_names.find(uid);
    return it != m_names.end() ? it->second : QStringLiteral("Unknown microphone");
}

void MicrophoneTools::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    QPointer<MicrophoneTools> self(this);
    m_systemTokens = AudioDeviceInfo::listen(
        *audio(), {Platform::AudioProperty::devices, Platform::AudioProperty::defaultInput}, [self] {
            if (self) self->refresh();
        });
    // A mute that outlived a crash or a forced quit is applied again.
    if (m_isMicMuted) applyMute(true, false);
    Q_EMIT changed();
    refresh();
}

void MicrophoneTools::stop() {
    m_meter->stop();
    if (!m_isRunning) return;
    if (m_isMicMuted) applyMute(false, false);
    restoreOriginalInput();
    m_isRunning = false;
    unwatch();
    Q_EMIT changed();
}

void MicrophoneTools::shutdown() {
    m_meter->stop();
    if (!m_isRunning) return;
    if (m_isMicMuted) {
        auto audio = this->audio();
        auto shared = m_shared;
        auto done = std::make_shared<std::promise<QByteArray>>();
        auto result = done->get_future();
        m_queue.async([audio, shared, done] {
            MicMuteSweep::unmute(*audio, shared->record, false);
            done->set_value(shared->record.encode());
        });
        if (result.wait_for(std::chrono::seconds(1)) == std::future_status::ready) saveRecord(result.get());
    }
    restoreOriginalInput();
}

void MicrophoneTools::unwatch() {
    for (int token : m_systemTokens) audio()->removeListener(token);
    for (int token : m_deviceTokens) audio()->removeListener(token);
    m_systemTokens.clear();
    m_deviceTokens.clear();
    m_watched.clear();
}

void MicrophoneTools::watch(const std::vector<Platform::AudioDeviceDescription>& inputs) {
    std::set<uint32_t> ids;
    for (const auto& d : inputs) ids.insert(d.id);
    if (ids == m_watched || !m_isRunning) return;
    for (int token : m_deviceTokens) audio()->removeListener(token);
    m_deviceTokens.clear();
    m_watched = ids;
    QPointer<MicrophoneTools> self(this);
    for (uint32_t id : ids) {
        for (auto property : {Platform::AudioProperty::inputVolume, Platform::AudioProperty::inputMute}) {
            if (auto token = audio()->addListener(property, id, [self] {
                    if (self) self->refresh();
                }))
                m_deviceTokens.push_back(*token);
        }
    }
}

void MicrophoneTools::refresh() {
    if (!m_isRunning) return;
    if (m_refreshInFlight) {
        m_refreshPending = true;
        return;
    }
    m_refreshInFlight = true;
    auto audio = this->audio();
    auto shared = m_shared;
    const auto preferred = m_preferredUID;
    const bool muted = m_isMicMuted;
    const auto swept = m_sweptUIDs;
    const bool firstSweep = !m_firstSweepDone;
    QPointer<MicrophoneTools> self(this);
    m_queue.async<std::pair<RefreshResult, QByteArray>>(
        [audio, shared, preferred, muted, swept, firstSweep] {
            RefreshResult r;
            for (const auto& d : audio->devices()) {
                if (d.inputChannels > 0 && d.canBeDefaultInput) r.inputs.push_back(d);
            }
            for (const auto& d : r.inputs) r.uids.insert(d.uid);
            uint32_t current = audio->defaultInputDevice();
            auto uidOf = [&](uint32_t id) -> std::optional<QString> {
                for (const auto& d : r.inputs) {
                    if (d.id == id) return d.uid;
                }
                return std::nullopt;
            };
            if (preferred) {
                auto it = std::find_if(r.inputs.begin(), r.inputs.end(),
                                       [&](const auto& d) { return d.uid == *preferred; });
                if (it != r.inputs.end() && it->id != current) {
                    r.replaced = uidOf(current);
                    if (audio->setDefaultInputDevice(it->id)) current = it->id;
                }
            }
            QByteArray saved;
            if (firstSweep || r.uids != swept) {
                MicMuteRecord& record = shared->record;
                if (record.muted && muted) {
                    MicMuteSweep::mute(*audio, record);
                    saved = record.encode();
                } else if (!record.muted && record.claims && !record.claims->empty()) {
                    MicMuteSweep::releaseReturned(*audio, record);
                    saved = record.encode();
                }
            }
            if (auto level = audio->inputVolume(current); level && std::isfinite(*level))
                r.level = std::clamp(double(*level), 0.0, 1.0);
            QCollator collator;
            collator.setNumericMode(true);
            std::stable_sort(r.inputs.begin(), r.inputs.end(), [&](const auto& a, const auto& b) {
                return collator.compare(a.name, b.name) < 0;
            });
            r.defaultUID = uidOf(current);
            return std::make_pair(r, saved);
        },
        this,
        [this](std::pair<RefreshResult, QByteArray> out) {
            if (!out.second.isEmpty()) saveRecord(out.second);
            apply(out.first);
        });
}

void MicrophoneTools::apply(const RefreshResult& r) {
    m_refreshInFlight = false;
    m_sweptUIDs = r.uids;
    m_firstSweepDone = true;
    if (!m_isRunning) return;
    bool changedAny = false;
    if (r.replaced && !m_originalUID && (!m_preferredUID || *m_preferredUID != *r.replaced)) {
        m_originalUID = r.replaced;
        defaults().set(kOriginalKey, *r.replaced);
    }
    bool namesChanged = false;
    for (const auto& d : r.inputs) {
        auto& known = m_names[d.uid];
        if (known != d.name) {
            known = d.name;
            namesChanged = true;
        }
    }
    if (namesChanged) {
        QVariantMap map;
        for (const auto& [uid, name] : m_names) map.insert(uid, name);
        defaults().set(kNamesKey, map);
        changedAny = true;
    }
    watch(r.inputs);
    if (r.inputs != m_inputs || r.defaultUID != m_defaultInputUID) {
        m_inputs = r.inputs;
        m_defaultInputUID = r.defaultUID;
        changedAny = true;
    }
    if (m_uptime() > m_editingLevelUntil && r.level != m_inputLevel) {
        m_inputLevel = r.level;
        changedAny = true;
    }
    if (changedAny) Q_EMIT changed();
    if (m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

void MicrophoneTools::applyMute(bool muted, bool announce) {
    if (m_isMicMuted != muted) {
        m_isMicMuted = muted;
        Q_EMIT changed();
    }
    struct Outcome {
        bool partial = false;
        /// Why nothing was muted; empty when something was.
        QString failure;
        QByteArray record;
    };
    auto audio = this->audio();
    auto shared = m_shared;
    m_queue.async<Outcome>(
        [audio, shared, muted, announce] {
            Outcome out;
            if (muted && announce) {
                // A mute the user asked for counts only once the inputs report it.
                const auto devices = audio->devices();
                const bool anyInput = std::any_of(devices.begin(), devices.end(),
                                                  [](const auto& d) { return d.inputChannels > 0; });
                if (const auto why = audio->unavailableReason())
                    out.failure = *why;
                else if (!anyInput)
                    out.failure = QStringLiteral("No microphone is connected");
                if (!out.failure.isEmpty()) return out;
            }
            if (muted) {
                out.partial = MicMuteSweep::mute(*audio, shared->record);
                bool anySilent = false;
                for (const auto& d : audio->devices())
                    if (d.inputChannels > 0 && MicMuteSweep::isSilent(*audio, d.id)) anySilent = true;
                if (announce && !anySilent) {
                    // Not one input took the mute: what was changed goes back.
                    MicMuteSweep::unmute(*audio, shared->record, false);
                    out.failure = QStringLiteral("The microphones didn't accept the change");
                    out.partial = false;
                }
            } else {
                // A record that names no claims opens every silent input only when the
                // user asked for it, never on the way out.
                MicMuteSweep::unmute(*audio, shared->record, announce);
            }
            out.record = shared->record.encode();
            return out;
        },
        this,
        [this, muted, announce](const Outcome& out) {
            if (!out.record.isEmpty()) saveRecord(out.record);
            if (!out.failure.isEmpty()) {
                if (m_isMicMuted) {
                    m_isMicMuted = false;
                    Q_EMIT changed();
                }
                Q_EMIT notice(QStringLiteral("Couldn't mute the microphone"),
                              QStringLiteral("exclamationmark.triangle"), out.failure);
                refresh();
                return;
            }
            if (m_muteWasPartial != out.partial) {
                m_muteWasPartial = out.partial;
                Q_EMIT changed();
            }
            if (announce) {
                if (muted)
                    Q_EMIT notice(
                        QStringLiteral("Microphone muted"), QStringLiteral("mic.slash.fill"),
                        out.partial ? QStringLiteral("Some microphones couldn't be muted") : QString());
                else
                    Q_EMIT notice(QStringLiteral("Microphone on"), QStringLiteral("mic.fill"), QString());
            }
            refresh();
        });
}

void MicrophoneTools::saveRecord(const QByteArray& bytes) {
    if (!bytes.isEmpty()) defaults().set(kRecordKey, bytes);
}

void MicrophoneTools::setDefaultInput(const Platform::AudioDeviceDescription& device) {
    if (m_defaultInputUID != device.uid) {
        m_defaultInputUID = device.uid;
        Q_EMIT changed();
    }
    auto audio = this->audio();
    const uint32_t id = device.id;
    m_queue.async([audio, id] { audio->setDefaultInputDevice(id); });
    refresh();
}

void MicrophoneTools::setInputLevel(double level) {
    if (m_isMicMuted || !m_defaultInputUID) return;
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(),
                           [&](const auto& d) { return d.uid == *m_defaultInputUID; });
    if (it == m_inputs.end()) return;
    const float value = std::isfinite(level) ? std::clamp(float(level), 0.0f, 1.0f) : 0.0f;
    if (m_inputLevel != double(value)) {
        m_inputLevel = value;
        Q_EMIT changed();
    }
    m_editingLevelUntil = m_uptime() + kLevelHoldOff;
    m_levelWriter.submit({value, it->id});
}

void MicrophoneTools::restoreOriginalInput() {
    if (!m_originalUID || !m_preferredUID) return;
    const QString original = *m_originalUID;
    const QString preferred = *m_preferredUID;
    m_originalUID.reset();
    defaults().remove(kOriginalKey);
    auto audio = this->audio();
    m_queue.async([audio, original, preferred] {
        const uint32_t current = audio->defaultInputDevice();
        if (current == 0) return;
        std::optional<uint32_t> originalID;
        bool preferredIsDefault = false;
        for (const auto& d : audio->devices()) {
            if (d.id == current && d.uid == preferred) preferredIsDefault = true;
            if (d.uid == original && d.inputChannels > 0) originalID = d.id;
        }
        if (preferredIsDefault && originalID) audio->setDefaultInputDevice(*originalID);
    });
}

}  // namespace quillmar
