#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {
namespace Platform {
class Audio;
}

/// What "mute all microphones" changed, so that unmuting puts back exactly that,
/// also after a relaunch and for microphones unplugged in between.
struct MicMuteRecord {
    struct Claim {
        bool usedSwitch = false;
        /// Element → previous level, for a device silenced through its volume.
        std::vector<std::pair<int, float>> levels;
        bool operator==(const Claim&) const = default;
    };
    bool muted = false;
    /// Device UID → claim; empty when the stored record named no claims at all.
    std::optional<std::map<QString, Claim>> claims;
    bool operator==(const MicMuteRecord&) const = default;

    /// The stored JSON; nothing when the bytes do not decode.
    static std::optional<MicMuteRecord> decode(const QByteArray& bytes);
    QByteArray encode() const;
};

/// Silences every input device and later restores each one as it was. Runs on the
/// audio queue; keeps no state of its own, everything is in the record passed in.
namespace MicMuteSweep {
/// Silences every input; returns whether some input still reports open afterwards.
bool mute(Platform::Audio& audio, MicMuteRecord& record);
/// Restores every claimed input that is present; claims of absent ones stay.
/// A record without claims opens every silent input only when `blanket` is set.
void unmute(Platform::Audio& audio, MicMuteRecord& record, bool blanket);
/// Restores claimed inputs that came back after an unmute.
void releaseReturned(Platform::Audio& audio, MicMuteRecord& record);
/// The level restored for a device recorded at or below silence.
constexpr float kReopenLevel = 0.75f;
constexpr float kSilence = 0.01f;
bool isSilent(Platform::Audio& audio, uint32_t device);
}  // namespace MicMuteSweep

}  // namespace quillmar
