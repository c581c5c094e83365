#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"

#include <QStringList>
#include <map>
#include <optional>

namespace quillmar {

/// Every display-control setting, under keys beginning with "displays.".
/// The observable settings are read once (validated and clamped) and written
/// through on every assignment; the per-display records are read, changed and
/// written back by each operation, so there is never a stale copy of them.
class DisplayPreferences {
public:
    enum class KeyStep { full, half, quarter };
    enum class KeyTarget { pointer, all };
    enum class DimmingStyle { gamma, overlay };

    explicit DisplayPreferences(DefaultsStore& store);
    /// The instance over the standard defaults store.
    static DisplayPreferences& shared();

    DefaultsStore& defaults;

    Setting<bool> keysEnabled;
    /// "full", "half" or "quarter"; anything else reads as "half".
    Setting<QString> keyStep;
    /// "pointer" or "all"; anything else reads as "pointer".
    Setting<QString> keyTarget;
    Setting<bool> showsBrightnessHUD;
    /// "gamma" or "overlay"; anything else reads as "gamma".
    Setting<QString> dimmingStyle;
    /// Display keys forced to software dimming.
    Setting<QStringList> forcedSoftware;
    /// Display keys allowed to dim below their lowest hardware level.
    Setting<QStringList> extraDimming;
    Setting<bool> extraBrightnessOn;
    /// 0...1.
    Setting<double> extraBrightnessLevel;
    Setting<bool> extraBrightnessPausesOnBattery;
    Setting<bool> bluetoothRestoresOnWake;

    KeyStep keyStepValue() const;
    KeyTarget keyTargetValue() const;
    DimmingStyle dimmingStyleValue() const;

    std::optional<double> dimLevel(const QString& key) const;
    /// Sets or (with nothing) removes a display's dim level.
    void setDimLevel(std::optional<double> level, const QString& key);
    std::optional<double> writeOnlyLevel(const QString& key) const;
    void setWriteOnlyLevel(double level, const QString& key);
    /// Marks a display as one that takes DDC writes without answering reads.
    void rememberWriteOnly(const QString& key);
    void forgetWriteOnly(const QString& key);
    QStringList writeOnlyList() const;
    /// Fingerprint -> display id of the displays the application turned off.
    std::map<QString, uint32_t> turnedOffDisplays() const;
    void setTurnedOffDisplays(const std::map<QString, uint32_t>& displays);

    static constexpr int kMaxDimLevels = 32;
    static constexpr int kMaxWriteOnly = 16;
};

}  // namespace quillmar
