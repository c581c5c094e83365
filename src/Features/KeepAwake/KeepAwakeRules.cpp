#include "Features/KeepAwake/KeepAwakeRules.h"

using namespace Qt::StringLiterals;

namespace quillmar::KeepAwakeRules {

QString rawValue(Mode mode) { return mode == Mode::all ? u"all"_s : u"any"_s; }

Mode modeFromRaw(const QString& raw) { return raw == u"all"_s ? Mode::all : Mode::any; }

Verdict evaluate(const Config& config, const State& state) {
    // Battery protection wins over every rule.
    if (config.batteryProtection && !state.onACPower && state.batteryPercent &&
        *state.batteryPercent <= config.batteryThreshold)
        return Verdict::batteryLow(*state.batteryPercent);

    std::vector<Condition> satisfied;
    int unsatisfied = 0;
    if (!config.apps.isEmpty()) {
        QStringList names;
        for (const QString& id : config.apps) {
            const auto it = state.runningApps.find(id);
            if (it != state.runningApps.end()) names << it->second;
        }
        if (names.isEmpty())
            ++unsatisfied;
        else
            satisfied.push_back(Condition::apps(names));
    }
    const auto rule = [&](bool on, bool holds, Condition c) {
        if (!on) return;
        if (holds)
            satisfied.push_back(std::move(c));
        else
            ++unsatisfied;
    };
    rule(config.powerRule, state.onACPower, Condition::acPower());
    rule(config.displayRule, state.externalDisplay, Condition::externalDisplay());
    rule(config.downloadsRule, state.downloading, Condition::downloads());

    if (satisfied.empty()) return Verdict::idle();
    if (config.mode == Mode::all && unsatisfied > 0) return Verdict::idle();
    return Verdict::keepAwake(std::move(satisfied));
}

namespace {

QString phrase(const Condition& c) {
    switch (c.kind) {
        case Condition::Kind::acPower: return u"your computer is plugged in"_s;
        case Condition::Kind::externalDisplay: return u"an external display is connected"_s;
        case Condition::Kind::downloads: return u"files are downloading"_s;
        case Condition::Kind::apps: break;
    }
    const QStringList& n = c.names;
    if (n.isEmpty()) return u"an app is open"_s;
    if (n.size() == 1) return n[0] + u" is open"_s;
    if (n.size() == 2) return n[0] + u" and "_s + n[1] + u" are open"_s;
    return n[0] + u" and "_s + QString::number(n.size() - 1) + u" other apps are open"_s;
}

}  // namespace

QString reason(const std::vector<Condition>& conditions) {
    if (conditions.empty()) return u"a rule is on"_s;
    QStringList phrases;
    for (const Condition& c : conditions) phrases << phrase(c);
    if (phrases.size() == 1) return phrases[0];
    const QString last = phrases.takeLast();
    return phrases.join(u", "_s) + u" and "_s + last;
}

}  // namespace quillmar::KeepAwakeRules
