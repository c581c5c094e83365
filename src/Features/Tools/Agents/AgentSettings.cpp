#include "Features/Tools/Agents/AgentSettings.h"

#include <algorithm>

namespace quillmar {

namespace {
template <size_t N>
qint64 member(const std::array<qint64, N>& list, qint64 value, qint64 fallback) {
    return std::find(list.begin(), list.end(), value) != list.end() ? value : fallback;
}
}  // namespace

AgentSettings::AgentSettings(DefaultsStore& store, QObject* parent)
    : QObject(parent),
      hidden(store, QStringLiteral("tools.agents.hidden"), {}),
      checkLimits(store, QStringLiteral("tools.agents.checkLimits"), true),
      notifyAfter(store, QStringLiteral("tools.agents.notifyAfterSeconds"), 60,
                  [](qint64 v) { return member(notifyChoices, v, 60); }),
      limitWarning(store, QStringLiteral("tools.agents.limitWarning"), 80,
                   [](qint64 v) { return member(warningChoices, v, 80); }),
      periodRaw(store, QStringLiteral("tools.agents.period"), QStringLiteral("week")) {
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{&hidden, &checkLimits, &notifyAfter,
                                                                    &limitWarning, &periodRaw})
        connect(s, &SettingSignals::changed, this, &AgentSettings::changed);
}

AgentSettings& AgentSettings::shared() {
    static AgentSettings* instance = new AgentSettings(DefaultsStore::standard());
    return *instance;
}

AgentSet AgentSettings::hiddenAgents() const {
    AgentSet set;
    for (const QString& raw : hidden.get())
        if (const auto k = AgentKinds::fromRaw(raw.toStdString())) set.insert(*k);
    return set;
}

AgentSet AgentSettings::trackedAgents() const {
    AgentSet set;
    const AgentSet hiddenSet = hiddenAgents();
    for (AgentKind k : AgentKinds::all)
        if (!hiddenSet.count(k)) set.insert(k);
    return set;
}

void AgentSettings::setTracked(AgentKind agent, bool tracked) {
    AgentSet set = hiddenAgents();
    if (tracked)
        set.erase(agent);
    else
        set.insert(agent);
    QStringList list;
    for (AgentKind k : set) list << QString::fromLatin1(AgentKinds::rawValue(k));
    hidden.set(list);
}

AgentPeriod AgentSettings::period() const {
    return AgentPeriods::fromRaw(periodRaw.get().toStdString()).value_or(AgentPeriod::week);
}

void AgentSettings::setPeriod(AgentPeriod p) {
    periodRaw.set(QString::fromLatin1(AgentPeriods::rawValue(p)));
}

}  // namespace quillmar
