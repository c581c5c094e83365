#pragma once

#include "Platform/Hardware/FanAccess.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

/// Takes the fans from the system, sets every fan to one percentage of its own
/// range, checks that the setting held, and hands the fans back. Used by the
/// fan service only, from one thread.
class FanControlEngine {
public:
    enum class Failure { noFans, badBounds, otherToolInControl, manualModeRejected, verificationFailed };

    /// `pause` blocks the caller for the given seconds.
    FanControlEngine(Platform::FanAccess& access, std::function<void(double)> pause);

    /// Finds the fans; fills `fans()` on success.
    std::optional<Failure> discover();
    /// Whether the system, not some tool, drives the fans now.
    bool systemHasControl();
    /// Checks, without writing, that the engine may take the fans, and notes
    /// the mode each fan runs under now (`originalModes()`); none when it may.
    std::optional<Failure> prepare();
    /// Sets every fan to the level (percent); none on success.
    std::optional<Failure> apply(int level);
    /// Hands the fans back; true when the system has control again.
    bool restoreAutomatic(int attempts);
    bool verify(int level, int attempts);

    const std::vector<Platform::FanChannel>& fans() const { return m_fans; }
    bool isControlling() const { return m_controlling; }
    /// Why fans that exist cannot be driven; empty otherwise.
    const QString& problem() const { return m_problem; }
    /// Each fan's mode before the engine first took it, by channel name: what
    /// a restore writes back, and what the service keeps on disk while it holds the fans.
    const std::map<QString, int>& originalModes() const { return m_originalModes; }
    /// Modes to write back instead of the automatic ones (from a record left by an earlier run).
    void setOriginalModes(std::map<QString, int> modes) { m_originalModes = std::move(modes); }

    static double target(const Platform::FanChannel& fan, int level);

private:
    bool fastPath(int level);
    bool slowPath(int level);
    int automaticMode(const Platform::FanChannel& fan) const;

    Platform::FanAccess& m_access;
    std::function<void(double)> m_pause;
    std::vector<Platform::FanChannel> m_fans;
    std::map<QString, int> m_originalModes;
    QString m_problem;
    bool m_controlling = false;
};

}  // namespace quillmar
