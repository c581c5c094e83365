#include "Features/KeepAwake/KeepAwakePreferences.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {

KeepAwakePreferences::KeepAwakePreferences(DefaultsStore& store)
    // From "until turned off" (0) to the longest length the page offers.
    : clickMinutes(store, u"keepAwake.clickMinutes"_s, 0, [](int m) { return std::clamp(m, 0, 300); }),
      ruleModeRaw(store, u"keepAwake.rules.mode"_s, u"any"_s),
      appsRule(store, u"keepAwake.rules.apps.on"_s, false),
      apps(store, u"keepAwake.rules.apps"_s, QStringList{}),
      powerRule(store, u"keepAwake.rules.power"_s, false),
      displayRule(store, u"keepAwake.rules.display"_s, false),
      downloadsRule(store, u"keepAwake.rules.downloads"_s, false),
      batteryProtection(store, u"keepAwake.battery.protect"_s, true),
      batteryThreshold(store, u"keepAwake.battery.threshold"_s, 10,
                       [](int p) { return std::clamp(p, 0, 100); }),
      closedLid(store, u"keepAwake.closedLid"_s, false),
      dimsWhenLidClosed(store, u"keepAwake.closedLid.dim"_s, true),
      m_store(store) {}

KeepAwakePreferences& KeepAwakePreferences::shared() {
    static std::unique_ptr<KeepAwakePreferences> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<KeepAwakePreferences>(*over);
    }
    return *s;
}

KeepAwakeRules::Config KeepAwakePreferences::ruleConfig() const {
    KeepAwakeRules::Config c;
    c.mode = ruleMode();
    if (appsRule.get()) c.apps = apps.get();
    c.powerRule = powerRule.get();
    c.displayRule = displayRule.get();
    c.downloadsRule = downloadsRule.get();
    c.batteryProtection = batteryProtection.get();
    c.batteryThreshold = batteryThreshold.get();
    return c;
}

std::optional<double> KeepAwakePreferences::savedLidBrightness() const {
    return m_store.doubleValue(kSavedBrightnessKey);
}

}  // namespace quillmar
