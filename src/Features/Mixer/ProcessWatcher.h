#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {
namespace Platform {
class Audio;
}

/// One audio client process as read in one pass.
struct AudioProcessEntry {
    uint32_t object = 0;
    int32_t pid = 0;
    std::optional<QString> bundleID;
    bool isPlaying = false;
    /// The name the client gives itself, where the system keeps one.
    std::optional<QString> appName;
    /// `pid`, then the process responsible for it, then its ancestors.
    std::vector<int32_t> lineage;
    bool operator==(const AudioProcessEntry&) const = default;
};

/// Lists the processes that are audio clients and signals every change that can
/// alter the list: processes coming and going, starting or stopping output,
/// devices coming and going, and default outputs changing. It reads and
/// signals only. `startSystemListeners()`, `read()` and `stopAll()` run on the
/// audio queue; `onChange` is called on the main thread.
class ProcessWatcher {
public:
    ProcessWatcher(std::shared_ptr<Platform::Audio> audio, int64_t ownPid, std::function<void()> onChange);

    void startSystemListeners();
    /// One pass over the process list; also brings the per-process listeners in step.
    std::vector<AudioProcessEntry> read();
    void stopAll();

    /// `pid`, the responsible process when it differs and is at least 2, then up
    /// to six ancestors (stopping below 2 or at a repeat).
    static std::vector<int32_t> lineage(Platform::Audio& audio, int32_t pid);

    /// Listener tokens per watched process object (for checks).
    const std::map<uint32_t, std::vector<int>>& objectTokens() const { return m_objectTokens; }
    const std::vector<int>& systemTokens() const { return m_systemTokens; }

private:
    void sync(const std::set<uint32_t>& objects);

    std::shared_ptr<Platform::Audio> m_audio;
    int64_t m_ownPid;
    std::function<void()> m_onChange;
    std::map<uint32_t, std::vector<int>> m_objectTokens;
    std::vector<int> m_systemTokens;
};

}  // namespace quillmar
