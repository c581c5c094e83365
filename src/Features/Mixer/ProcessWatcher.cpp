#include "Features/Mixer/ProcessWatcher.h"

#include "Platform/Audio/Audio.h"

#include <algorithm>

namespace quillmar {

using Platform::AudioProperty;

ProcessWatcher::ProcessWatcher(std::shared_ptr<Platform::Audio> audio, int64_t ownPid,
                               std::function<void()> onChange)
    : m_audio(std::move(audio)), m_ownPid(ownPid), m_onChange(std::move(onChange)) {}

void ProcessWatcher::startSystemListeners() {
    if (!m_systemTokens.empty()) return;
    for (auto property : {AudioProperty::processObjects, AudioProperty::devices, AudioProperty::defaultOutput,
                          AudioProperty::defaultSystemOutput}) {
        // A refused registration is skipped; a later call tries again if all were.
        if (auto token = m_audio->addListener(property, 0, m_onChange)) m_systemTokens.push_back(*token);
    }
}

std::vector<AudioProcessEntry> ProcessWatcher::read() {
    std::vector<AudioProcessEntry> entries;
    for (uint32_t object : m_audio->processObjects()) {
        if (object == 0) continue;
        const std::optional<int32_t> pid = m_audio->processID(object);
        // Our own audio is never listed, so it is never tapped.
        if (!pid || *pid <= 0 || *pid == m_ownPid) continue;
        AudioProcessEntry e;
        e.object = object;
        e.pid = *pid;
        e.bundleID = m_audio->processBundleID(object);
        e.isPlaying = m_audio->processIsRunningOutput(object).value_or(false);
        e.appName = m_audio->processApplicationName(object);
        e.lineage = lineage(*m_audio, *pid);
        entries.push_back(std::move(e));
    }
    std::set<uint32_t> objects;
    for (const AudioProcessEntry& e : entries) objects.insert(e.object);
    sync(objects);
    return entries;
}

void ProcessWatcher::sync(const std::set<uint32_t>& objects) {
    for (auto it = m_objectTokens.begin(); it != m_objectTokens.end();) {
        if (objects.count(it->first)) {
            ++it;
            continue;
        }
        for (int token : it->second) m_audio->removeListener(token);
        it = m_objectTokens.erase(it);
    }
    for (uint32_t object : objects) {
        if (m_objectTokens.count(object)) continue;
        std::vector<int> tokens;
        for (auto property : {AudioProperty::processRunningOutput, AudioProperty::processRunning}) {
            if (auto token = m_audio->addListener(property, object, m_onChange)) tokens.push_back(*token);
        }
        // Stored even when empty: a refused registration is not retried while the object exists.
        m_objectTokens[object] = std::move(tokens);
    }
}

void ProcessWatcher::stopAll() {
    for (int token : m_systemTokens) m_audio->removeListener(token);
    m_systemTokens.clear();
    for (const auto& [object, tokens] : m_objectTokens) {
        for (int token : tokens) m_audio->removeListener(token);
    }
    m_objectTokens.clear();
}

std::vector<int32_t> ProcessWatcher::lineage(Platform::Audio& audio, int32_t pid) {
    std::vector<int32_t> list{pid};
    if (auto responsible = audio.responsibleProcess(pid);
        responsible && *responsible >= 2 && *responsible != pid)
        list.push_back(*responsible);
    int32_t current = pid;
    for (int step = 0; step < 6; ++step) {
        const std::optional<int32_t> parent = audio.parentProcess(current);
        // The kernel and the init process are never part of a lineage.
        if (!parent || *parent < 2) break;
        if (std::find(list.begin(), list.end(), *parent) != list.end()) break;
        list.push_back(*parent);
        current = *parent;
    }
    return list;
}

}  // namespace quillmar
