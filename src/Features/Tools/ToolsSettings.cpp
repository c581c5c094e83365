#include "Features/Tools/ToolsSettings.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

std::function<int(int)> oneOf(const std::vector<int>& allowed, int fallback) {
    return [&allowed, fallback](int v) {
        return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : fallback;
    };
}

QStringList sortedUnique(QStringList list) {
    list.sort();
    list.removeDuplicates();
    return list;
}

}  // namespace

const std::vector<int>& ToolsSettings::cleaningLimits() {
    static const std::vector<int> list{30, 60, 120, 180, 300, 600};
    return list;
}
const std::vector<int>& ToolsSettings::notifyChoices() {
    static const std::vector<int> list{-1, 0, 30, 60, 120, 300};
    return list;
}
const std::vector<int>& ToolsSettings::warningChoices() {
    static const std::vector<int> list{0, 50, 75, 80, 90, 95};
    return list;
}

QString ToolsSettings::rawValue(NoteLayout layout) {
    switch (layout) {
        case NoteLayout::edit: return u"edit"_s;
        case NoteLayout::split: return u"split"_s;
        case NoteLayout::preview: return u"preview"_s;
    }
    return {};
}

std::optional<ToolsSettings::NoteLayout> ToolsSettings::layoutFromRaw(const QString& raw) {
    for (NoteLayout l : {NoteLayout::edit, NoteLayout::split, NoteLayout::preview})
        if (rawValue(l) == raw) return l;
    return std::nullopt;
}

ToolsSettings::ToolsSettings(DefaultsStore& store)
    : defaults(store),
      noteFontSize(store, u"tools.scratchpad.fontSize"_s, 13.0,
                   [](double v) { return std::isfinite(v) ? std::clamp(v, 10.0, 22.0) : 13.0; }),
      noteMonospaced(store, u"tools.scratchpad.monospaced"_s, false),
      noteLayoutRaw(store, u"tools.scratchpad.layout"_s, u"edit"_s,
                    [](QString v) { return layoutFromRaw(v) ? v : u"edit"_s; }),
      noteSpellCheck(store, u"tools.scratchpad.spellCheck"_s, false),
      quickNoteOnTop(store, u"tools.scratchpad.quickNoteOnTop"_s, true),
      cleaningStyleRaw(store, u"tools.cleaning.style"_s, u"black"_s),
      cleaningLocksPointer(store, u"tools.cleaning.locksPointer"_s, false),
      cleaningLimit(store, u"tools.cleaning.limitSeconds"_s, 120, oneOf(cleaningLimits(), 120)),
      cleaningComboRaw(store, u"tools.cleaning.unlockCombo"_s, QString()),
      hiddenAgents(store, u"tools.agents.hidden"_s, QStringList{}),
      checkAgentLimits(store, u"tools.agents.checkLimits"_s, true),
      agentNotifyAfter(store, u"tools.agents.notifyAfterSeconds"_s, 60, oneOf(notifyChoices(), 60)),
      agentLimitWarning(store, u"tools.agents.limitWarning"_s, 80, oneOf(warningChoices(), 80)),
      agentPeriodRaw(store, u"tools.agents.period"_s, u"week"_s) {
    watch(noteFontSize);
    watch(noteMonospaced);
    watch(noteLayoutRaw);
    watch(noteSpellCheck);
    watch(quickNoteOnTop);
    watch(cleaningStyleRaw);
    watch(cleaningLocksPointer);
    watch(cleaningLimit);
    watch(cleaningComboRaw);
    watch(hiddenAgents);
    watch(checkAgentLimits);
    watch(agentNotifyAfter);
    watch(agentLimitWarning);
    watch(agentPeriodRaw);
}

template <typename T>
void ToolsSettings::watch(Setting<T>& setting) {
    // Every write reaches the handler, also one that stores the same value.
    QObject::connect(&defaults, &DefaultsStore::changed, &setting,
                     [this, key = setting.key()](const QString& k) {
                         if (k == key && onChange) onChange();
                     });
}

ToolsSettings& ToolsSettings::shared() {
    static std::unique_ptr<ToolsSettings> s;
    // A guarded pointer: a new store at the address of a destroyed one is still new.
    static QPointer<DefaultsStore> over;
    if (!s || !over || over != &DefaultsStore::standard()) {
        over = &DefaultsStore::standard();
        s = std::make_unique<ToolsSettings>(*over);
    }
    return *s;
}

ToolsSettings::CleaningStyle ToolsSettings::cleaningStyle() const {
    return cleaningStyleRaw.get() == u"indicator"_s ? CleaningStyle::indicator : CleaningStyle::black;
}

void ToolsSettings::setCleaningStyle(CleaningStyle style) {
    cleaningStyleRaw.set(style == CleaningStyle::indicator ? u"indicator"_s : u"black"_s);
}

UnlockCombo ToolsSettings::cleaningCombo() const {
    return UnlockCombo::fromEncoded(cleaningComboRaw.get()).value_or(UnlockCombo::bothCommands());
}

void ToolsSettings::setCleaningCombo(const UnlockCombo& combo) {
    if (const auto text = combo.encoded()) cleaningComboRaw.set(*text);
}

QString ToolsSettings::agentPeriod() const {
    const QString raw = agentPeriodRaw.get();
    return raw == u"today"_s || raw == u"month"_s ? raw : u"week"_s;
}

void ToolsSettings::setTracked(const QString& agent, bool tracked) {
    QStringList hidden = hiddenAgents.get();
    hidden.removeAll(agent);
    if (!tracked) hidden << agent;
    hiddenAgents.set(sortedUnique(hidden));
}

void ToolsSettings::watchAgentSettings(QObject* context, const std::function<void()>& handler) {
    for (SettingSignals* setting : std::initializer_list<SettingSignals*>{
             &hiddenAgents, &checkAgentLimits, &agentNotifyAfter, &agentLimitWarning, &agentPeriodRaw})
        QObject::connect(setting, &SettingSignals::changed, context, handler);
}

}  // namespace quillmar
