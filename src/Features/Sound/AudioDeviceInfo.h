#pragma once

#include "Platform/Audio/Audio.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace quillmar {

/// Tells from a device name whether it is a personal listening device
/// (headphones, earbuds, a headset).
namespace HeadphoneMatcher {
/// Folds case and diacritics, turns everything that is not a letter or digit into
/// a space and collapses the spaces.
QString normalize(const QString& name);
bool matches(const QString& name);
}  // namespace HeadphoneMatcher

namespace AudioDeviceInfo {
/// The symbol name shown for a device in menus, the panel and the HUD.
QString symbol(const QString& name, uint32_t transport, bool isPersonal);

/// The devices with outputs in the system's order, and the default output's UID among them.
struct Outputs {
    std::vector<Platform::AudioDeviceDescription> devices;
    std::optional<QString> defaultUID;
    /// Why the sound system can't be used (no sound server); absent while it can.
    std::optional<QString> unavailableReason;
};
/// Reads them; blocking, so callers run it on the audio queue.
Outputs readOutputs(Platform::Audio& audio);

/// Registers `handler` for changes of each system-wide property; the tokens of
/// the registrations that were not refused.
std::vector<int> listen(Platform::Audio& audio, std::initializer_list<Platform::AudioProperty> properties,
                        const std::function<void()>& handler);
}  // namespace AudioDeviceInfo

}  // namespace quillmar
