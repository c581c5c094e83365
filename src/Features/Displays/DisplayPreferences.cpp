#include "Features/Displays/DisplayPreferences.h"

#include "Core/DefaultsRules.h"
#include "Features/Displays/DisplayShared.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

double clampUnit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
namespace {

const QString kDimLevels = QStringLiteral("displays.dimming.levels");
const QString kWriteOnlyLevels = QStringLiteral("displays.ddc.writeOnlyLevels");
const QString kWriteOnly = QStringLiteral("displays.ddc.writeOnly");
const QString kTurnedOff = QStringLiteral("displays.turnedOff");

// A backup restored on a fresh home is judged by these before anything here has been stored:
// levels are fractions of full brightness, a turned-off display keeps its 32-bit id.
[[maybe_unused]] const bool s_displayStoresDeclared =
    DefaultsStore::declare(kDimLevels, DefaultsRules::dictionaryOf(DefaultsRules::number(0, 1))) &&
    DefaultsStore::declare(kWriteOnlyLevels, DefaultsRules::dictionaryOf(DefaultsRules::number(0, 1))) &&
    DefaultsStore::declare(kWriteOnly, DefaultsRules::textList()) &&
    DefaultsStore::declare(kTurnedOff, DefaultsRules::dictionaryOf(DefaultsRules::integer(0, 4294967295LL)));

Setting<QString>::Clamp oneOf(QStringList allowed, QString fallback) {
    return [allowed, fallback](QString value) { return allowed.contains(value) ? value : fallback; };
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: return true;
        default: return false;
    }
}

/// A dictionary of numbers; anything of another shape reads as empty.
/// A per-display dictionary as stored. A member that is not a number reads as
/// absent but stays stored as it is: one bad member never costs the others.
QVariantMap numberMap(const DefaultsStore& store, const QString& key) {
    return store.dictionary(key).value_or(QVariantMap{});
}

std::optional<double> numberIn(const QVariantMap& map, const QString& key) {
    auto it = map.find(key);
    if (it == map.end() || !isNumber(*it)) return std::nullopt;
    return it->toDouble();
}

}  // namespace

DisplayPreferences::DisplayPreferences(DefaultsStore& store)
    : defaults(store),
      keysEnabled(store, QStringLiteral("displays.keys.enabled"), false),
      keyStep(store, QStringLiteral("displays.keys.step"), QStringLiteral("half"),
              oneOf({QStringLiteral("full"), QStringLiteral("half"), QStringLiteral("quarter")},
                    QStringLiteral("half"))),
      keyTarget(store, QStringLiteral("displays.keys.target"), QStringLiteral("pointer"),
                oneOf({QStringLiteral("pointer"), QStringLiteral("all")}, QStringLiteral("pointer"))),
      showsBrightnessHUD(store, QStringLiteral("displays.keys.hud"), true),
      dimmingStyle(store, QStringLiteral("displays.dimming.style"), QStringLiteral("gamma"),
                   oneOf({QStringLiteral("gamma"), QStringLiteral("overlay")}, QStringLiteral("gamma"))),
      forcedSoftware(store, QStringLiteral("displays.dimming.forcedSoftware"), {}),
      extraDimming(store, QStringLiteral("displays.dimming.extra"), {}),
      extraBrightnessOn(store, QStringLiteral("displays.extraBrightness.on"), false),
      extraBrightnessLevel(store, QStringLiteral("displays.extraBrightness.level"), 0.6, clampUnit),
      extraBrightnessPausesOnBattery(store, QStringLiteral("displays.extraBrightness.pauseOnBattery"), true),
      bluetoothRestoresOnWake(store, QStringLiteral("displays.bluetooth.restoreOnWake"), true) {}

DisplayPreferences& DisplayPreferences::shared() { return DisplayShared::get().preferences(); }

DisplayPreferences::KeyStep DisplayPreferences::keyStepValue() const {
    if (keyStep.get() == QLatin1String("full")) return KeyStep::full;
    if (keyStep.get() == QLatin1String("quarter")) return KeyStep::quarter;
    return KeyStep::half;
}

DisplayPreferences::KeyTarget DisplayPreferences::keyTargetValue() const {
    return keyTarget.get() == QLatin1String("all") ? KeyTarget::all : KeyTarget::pointer;
}

DisplayPreferences::DimmingStyle DisplayPreferences::dimmingStyleValue() const {
    return dimmingStyle.get() == QLatin1String("overlay") ? DimmingStyle::overlay : DimmingStyle::gamma;
}

std::optional<double> DisplayPreferences::dimLevel(const QString& key) const {
    return numberIn(numberMap(defaults, kDimLevels), key);
}

void DisplayPreferences::setDimLevel(std::optional<double> level, const QString& key) {
    QVariantMap map = numberMap(defaults, kDimLevels);
    if (!level) {
        map.remove(key);
    } else {
        map[key] = clampUnit(*level);
    }
    if (map.size() > kMaxDimLevels) {
        // Undimmed entries carry nothing worth keeping; dimmed ones are kept however many.
        for (auto it = map.begin(); it != map.end();) {
            if (it.key() != key && isNumber(*it) && it->toDouble() >= 1)
                it = map.erase(it);
            else
                ++it;
        }
    }
    defaults.set(kDimLevels, map);
}

std::optional<double> DisplayPreferences::writeOnlyLevel(const QString& key) const {
    return numberIn(numberMap(defaults, kWriteOnlyLevels), key);
}

void DisplayPreferences::setWriteOnlyLevel(double level, const QString& key) {
    QVariantMap map = numberMap(defaults, kWriteOnlyLevels);
    map[key] = clampUnit(level);
    if (map.size() > kMaxWriteOnly) {
        const QStringList listed = writeOnlyList();
        for (auto it = map.begin(); it != map.end();) {
            if (it.key() != key && !listed.contains(it.key()))
                it = map.erase(it);
            else
                ++it;
        }
    }
    defaults.set(kWriteOnlyLevels, map);
}

QStringList DisplayPreferences::writeOnlyList() const {
    return defaults.stringArray(kWriteOnly).value_or(QStringList{});
}

void DisplayPreferences::rememberWriteOnly(const QString& key) {
    QStringList list = writeOnlyList();
    list.removeAll(key);
    list.append(key);
    while (list.size() > kMaxWriteOnly) list.removeFirst();
    defaults.set(kWriteOnly, list);
}

void DisplayPreferences::forgetWriteOnly(const QString& key) {
    QStringList list = writeOnlyList();
    if (!list.contains(key)) return;
    list.removeAll(key);
    defaults.set(kWriteOnly, list);
}

std::map<QString, uint32_t> DisplayPreferences::turnedOffDisplays() const {
    std::map<QString, uint32_t> out;
    const std::optional<QVariantMap> map = defaults.dictionary(kTurnedOff);
    if (!map) return out;
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (!isNumber(*it)) continue;
        const double v = it->toDouble();
        if (v < 0 || v > 4294967295.0 || v != std::floor(v)) continue;
        out[it.key()] = uint32_t(v);
    }
    return out;
}

void DisplayPreferences::setTurnedOffDisplays(const std::map<QString, uint32_t>& displays) {
    QVariantMap map;
    for (const auto& [fp, id] : displays) map[fp] = qint64(id);
    defaults.set(kTurnedOff, map);
}

}  // namespace quillmar
