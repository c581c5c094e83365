#pragma once

#include "Core/DefaultsStore.h"
#include "Core/Setting.h"
#include "Features/KeepAwake/KeepAwakeRules.h"

#include <memory>

namespace quillmar {

/// The keep-awake feature's own preferences: the click duration, the rules and
/// how they are joined, battery protection and the closed-lid mode. Whether the
/// display stays on too is the app-wide `Preferences::keepDisplayAwake`.
class KeepAwakePreferences {
public:
    explicit KeepAwakePreferences(DefaultsStore& store);
    /// The instance over the standard store (made again when the standard store is replaced).
    static KeepAwakePreferences& shared();

    /// How long a click (or the shortcut) keeps the machine awake; 0 or less: until turned off.
    Setting<int> clickMinutes;
    /// "any" or "all"; anything else reads as "any" (`ruleMode()`).
    Setting<QString> ruleModeRaw;
    Setting<bool> appsRule;
    /// Identifiers of the applications of the apps rule.
    Setting<QStringList> apps;
    Setting<bool> powerRule;
    Setting<bool> displayRule;
    Setting<bool> downloadsRule;
    Setting<bool> batteryProtection;
    Setting<int> batteryThreshold;
    Setting<bool> closedLid;
    Setting<bool> dimsWhenLidClosed;

    KeepAwakeRules::Mode ruleMode() const { return KeepAwakeRules::modeFromRaw(ruleModeRaw.get()); }
    void setRuleMode(KeepAwakeRules::Mode mode) { ruleModeRaw.set(KeepAwakeRules::rawValue(mode)); }
    /// The rule settings as one value; a switched-off apps rule carries no applications.
    KeepAwakeRules::Config ruleConfig() const;
    /// The built-in display's brightness saved by the closed-lid mode; none when absent or not a number.
    std::optional<double> savedLidBrightness() const;

    static inline const QString kSleepDisabledKey = QStringLiteral("keepAwake.closedLid.sleepDisabled");
    static inline const QString kSavedBrightnessKey = QStringLiteral("keepAwake.closedLid.savedBrightness");

    DefaultsStore& store() { return m_store; }

private:
    DefaultsStore& m_store;
};

}  // namespace quillmar
