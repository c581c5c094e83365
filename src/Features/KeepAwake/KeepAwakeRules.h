#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

/// The decision behind rule-driven keep awake: from the rule settings and a
/// snapshot of the machine, keep awake (and why), the battery is too low, or
/// nothing to do. Pure; the automation gathers the snapshot and acts.
namespace KeepAwakeRules {

enum class Mode { any, all };
QString rawValue(Mode mode);
/// "all" gives `all`; anything else, also nothing, `any`.
Mode modeFromRaw(const QString& raw);

/// One satisfied rule.
struct Condition {
    enum class Kind { apps, acPower, externalDisplay, downloads };
    Kind kind;
    QStringList names;  ///< for `apps`: the running applications' names, in configured order
    bool operator==(const Condition&) const = default;
    static Condition apps(QStringList names) { return {Kind::apps, std::move(names)}; }
    static Condition acPower() { return {Kind::acPower, {}}; }
    static Condition externalDisplay() { return {Kind::externalDisplay, {}}; }
    static Condition downloads() { return {Kind::downloads, {}}; }
};

struct Verdict {
    enum class Kind { keepAwake, batteryLow, idle };
    Kind kind = Kind::idle;
    std::vector<Condition> conditions;  ///< for `keepAwake`, in the order apps, power, display, downloads
    int batteryPercent = 0;             ///< for `batteryLow`
    bool operator==(const Verdict&) const = default;
    static Verdict idle() { return {}; }
    static Verdict batteryLow(int percent) { return {Kind::batteryLow, {}, percent}; }
    static Verdict keepAwake(std::vector<Condition> c) { return {Kind::keepAwake, std::move(c), 0}; }
};

/// The rule settings as one value.
struct Config {
    Mode mode = Mode::any;
    QStringList apps;  ///< empty when the apps rule is off
    bool powerRule = false;
    bool displayRule = false;
    bool downloadsRule = false;
    bool batteryProtection = true;
    int batteryThreshold = 10;
};

/// The machine at one moment.
struct State {
    std::map<QString, QString> runningApps;  ///< identifier to display name, listed applications only
    bool onACPower = true;
    std::optional<int> batteryPercent;
    bool externalDisplay = false;
    bool downloading = false;
};

Verdict evaluate(const Config& config, const State& state);
/// "your Mac is plugged in and files are downloading"; starts in lower case.
QString reason(const std::vector<Condition>& conditions);

}  // namespace KeepAwakeRules

}  // namespace quillmar
