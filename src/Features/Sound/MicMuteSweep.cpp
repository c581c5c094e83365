#include "Features/Sound/MicMuteSweep.h"

#include "Base/Json.h"
#include "Platform/Audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmar {

std::optional<MicMuteRecord> MicMuteRecord::decode(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    auto muted = json->find("muted");
    if (muted == json->end() || !muted->is_boolean()) return std::nullopt;
    MicMuteRecord r;
    r.muted = muted->get<bool>();
    auto claims = json->find("claims");
    if (claims == json->end()) return r;
    if (!claims->is_object()) return std::nullopt;
    r.claims.emplace();
    for (auto it = claims->begin(); it != claims->end(); ++it) {
        const Json& c = it.value();
        if (!c.is_object()) return std::nullopt;
        auto usedSwitch = c.find("usedSwitch");
        auto levels = c.find("levels");
        if (usedSwitch == c.end() || !usedSwitch->is_boolean() || levels == c.end() || !levels->is_array() ||
            levels->size() % 2 != 0)
            return std::nullopt;
        Claim claim;
        claim.usedSwitch = usedSwitch->get<bool>();
        for (size_t i = 0; i < levels->size(); i += 2) {
            const Json& element = (*levels)[i];
            const Json& level = (*levels)[i + 1];
            if (!element.is_number_integer() || !level.is_number()) return std::nullopt;
            const double value = level.get<double>();
            if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max()))
                return std::nullopt;
            claim.levels.emplace_back(element.get<int>(), float(value));
        }
        (*r.claims)[QString::fromStdString(it.key())] = std::move(claim);
    }
    return r;
}

QByteArray MicMuteRecord::encode() const {
    Json j = Json::object();
    j["muted"] = muted;
    if (claims) {
        Json c = Json::object();
        for (const auto& [uid, claim] : *claims) {
            Json levels = Json::array();
            for (const auto& [element, level] : claim.levels) {
                levels.push_back(element);
                levels.push_back(double(level));
            }
            c[uid.toStdString()] = Json{{"usedSwitch", claim.usedSwitch}, {"levels", levels}};
        }
        j["claims"] = c;
    }
    return toBytes(j);
}

namespace {

std::vector<Platform::AudioDeviceDescription> inputDevices(Platform::Audio& audio) {
    std::vector<Platform::AudioDeviceDescription> out;
    for (const auto& d : audio.devices()) {
        if (d.inputChannels > 0) out.push_back(d);
    }
    return out;
}

void release(Platform::Audio& audio, uint32_t device, const MicMuteRecord::Claim& claim) {
    if (claim.usedSwitch) {
        audio.setInputMuted(device, false);
        return;
    }
    // Only the main element has a level here; a device recorded as silent comes back audible.
    for (const auto& [element, level] : claim.levels) {
        if (element == 0)
            audio.setInputVolume(device, level > MicMuteSweep::kSilence ? level : MicMuteSweep::kReopenLevel);
    }
}

}  // namespace

bool MicMuteSweep::isSilent(Platform::Audio& audio, uint32_t device) {
    if (audio.isInputMuted(device).value_or(false)) return true;
    auto level = audio.inputVolume(device);
    return level && std::isfinite(*level) && *level <= kSilence;
}

bool MicMuteSweep::mute(Platform::Audio& audio, MicMuteRecord& record) {
    std::map<QString, MicMuteRecord::Claim> claims =
        record.claims.value_or(std::map<QString, MicMuteRecord::Claim>{});
    for (const auto& d : inputDevices(audio)) {
        auto claim = claims.find(d.uid);
        if (claim != claims.end()) {
            // Claimed before and turned up since: silenced again the same way, first levels kept.
            if (isSilent(audio, d.id)) continue;
            if (claim->second.usedSwitch)
                audio.setInputMuted(d.id, true);
            else
                audio.setInputVolume(d.id, 0);
            continue;
        }
        if (isSilent(audio, d.id)) continue;  // already silent: the user's own state, left alone
        if (audio.setInputMuted(d.id, true) && audio.isInputMuted(d.id).value_or(false)) {
            claims[d.uid] = {true, {}};
            continue;
        }
        auto level = audio.inputVolume(d.id);
        if (!level || !std::isfinite(*level)) continue;
        audio.setInputVolume(d.id, 0);
        // Recorded whenever it was lowered, so the unmute puts it back even if the
        // device still reads above silence.
        claims[d.uid] = {false, {{0, *level}}};
    }
    record.claims = std::move(claims);
    record.muted = true;
    // What the inputs themselves report now: one that still reads open makes the mute partial.
    const auto inputs = inputDevices(audio);
    return std::any_of(inputs.begin(), inputs.end(), [&](const auto& d) { return !isSilent(audio, d.id); });
}

void MicMuteSweep::unmute(Platform::Audio& audio, MicMuteRecord& record, bool blanket) {
    const auto inputs = inputDevices(audio);
    if (record.claims) {
        std::map<QString, MicMuteRecord::Claim> kept;
        for (const auto& entry : *record.claims) {
            const QString& uid = entry.first;
            const MicMuteRecord::Claim& claim = entry.second;
            auto it = std::find_if(inputs.begin(), inputs.end(), [&](const auto& d) { return d.uid == uid; });
            if (it == inputs.end())
                kept[uid] = claim;
            else
                release(audio, it->id, claim);
        }
        record.claims = std::move(kept);
    } else if (blanket) {
        for (const auto& d : inputs) {
            if (!isSilent(audio, d.id)) continue;
            if (audio.isInputMuted(d.id).value_or(false))
                audio.setInputMuted(d.id, false);
            else
                audio.setInputVolume(d.id, kReopenLevel);
        }
        record.claims.emplace();
    }
    record.muted = false;
}

void MicMuteSweep::releaseReturned(Platform::Audio& audio, MicMuteRecord& record) {
    if (record.muted || !record.claims || record.claims->empty()) return;
    for (const auto& d : inputDevices(audio)) {
        auto it = record.claims->find(d.uid);
        if (it == record.claims->end()) continue;
        const MicMuteRecord::Claim claim = it->second;
        record.claims->erase(it);
        release(audio, d.id, claim);
    }
}

}  // namespace quillmar
