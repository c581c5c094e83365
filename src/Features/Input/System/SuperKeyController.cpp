#include "Features/Input/System/SuperKeyController.h"

#include "Core/DefaultsStore.h"
#include "Platform/Platform.h"

#include <QPointer>
#include <algorithm>

namespace quillmar {

using Platform::KeyMappings;

SuperKeyController::SuperKeyController(DefaultsStore& defaults) : m_defaults(defaults) {
    lastRemap = QDateTime::fromSecsSinceEpoch(0);
}

SuperKeyController::~SuperKeyController() { m_queue.drain(); }

uint64_t SuperKeyController::marker() const {
    return uint64_t(m_defaults.integer(QString::fromLatin1(kMarkerKey)).value_or(0));
}
void SuperKeyController::writeMarker(uint64_t usage) {
    m_defaults.set(QString::fromLatin1(kMarkerKey), qint64(usage));
}
void SuperKeyController::deleteMarker() { m_defaults.remove(QString::fromLatin1(kMarkerKey)); }

void SuperKeyController::setStatus(Status s) {
    if (s == m_status) return;
    m_status = s;
    Q_EMIT statusChanged();
}

void SuperKeyController::update(std::optional<SuperKeySource> source) {
    if (!source) {
        if (m_desired) m_refused.reset();
        m_desired.reset();
        if (m_status != Status::off && !m_applied && !m_busy) setStatus(Status::off);
    } else if (source != m_desired) {
        m_refused.reset();
        m_desired = source;
    }
    reconcile();
}

void SuperKeyController::reconcile() {
    if (m_busy) return;
    QPointer<SuperKeyController> self(this);
    if (!m_checkedLaunch) {
        m_checkedLaunch = true;
        if (const auto left = SuperKeySources::fromUsage(marker())) {
            // An earlier run left its mapping behind.
            m_busy = true;
            m_queue.async<bool>([s = *left] { return remove(s); }, this,
                                [this](bool removed) {
                                    m_busy = false;
                                    if (removed) deleteMarker();
                                    reconcile();
                                });
            return;
        }
    }
    if (!m_applied) {
        if (!m_desired || m_desired == m_refused) return;
        const SuperKeySource source = *m_desired;
        m_busy = true;
        setStatus(Status::applying);
        // Before anything changes, so that a crash during the change is cleaned up.
        writeMarker(SuperKeySources::usage(source));
        m_queue.async<AddResult>([source] { return add(source); }, this,
                                 [this, source](AddResult r) { finishApply(source, r); });
        return;
    }
    if (m_desired == m_applied) {
        setStatus(Status::active);
        return;
    }
    const SuperKeySource old = *m_applied;
    m_busy = true;
    m_applied.reset();
    // The key engine stops treating the key as the super key before the mapping goes.
    if (reapply) reapply();
    m_queue.async<bool>([old] { return remove(old); }, this,
                        [this](bool removed) { finishRemoval(removed); });
}

SuperKeyController::AddResult SuperKeyController::add(SuperKeySource source) {
    KeyMappings& mappings = *Platform::services().keyMappings;
    const KeyRemap entry = HIDKeyMapping::entry(source);
    const auto keyboards = mappings.read();
    if (!keyboards) return {AddResult::Kind::failed, {}};
    if (keyboards->empty()) return {AddResult::Kind::noKeyboard, {}};
    std::vector<std::vector<KeyRemap>> lists;
    for (const auto& k : *keyboards) lists.push_back(k.remaps);
    const HIDKeyMapping::Plan plan = HIDKeyMapping::planAdd(entry, lists);
    auto othersOf = [&entry](const std::vector<KeyMappings::Keyboard>& all) {
        std::vector<KeyMappings::Keyboard> out;
        for (const auto& k : all) out.push_back({k.id, HIDKeyMapping::without(k.remaps, entry)});
        return out;
    };
    using P = HIDKeyMapping::Plan::Kind;
    switch (plan.kind) {
        case P::unchanged: return {AddResult::Kind::mapped, othersOf(*keyboards)};
        case P::keyboardsDiffer: return {AddResult::Kind::keyboardsDiffer, {}};
        case P::sourceTaken: return {AddResult::Kind::sourceTaken, {}};
        case P::write: break;
    }
    for (size_t i = 0; i < keyboards->size() && i < plan.perKeyboard.size(); ++i) {
        if ((*keyboards)[i].remaps == plan.perKeyboard[i]) continue;
        if (!mappings.write((*keyboards)[i].id, plan.perKeyboard[i])) return {AddResult::Kind::failed, {}};
    }
    const auto after = mappings.read();
    if (!after || after->empty()) return {AddResult::Kind::failed, {}};
    for (const auto& k : *after)
        if (std::find(k.remaps.begin(), k.remaps.end(), entry) == k.remaps.end())
            return {AddResult::Kind::failed, {}};
    return {AddResult::Kind::mapped, othersOf(*after)};
}

bool SuperKeyController::remove(SuperKeySource source) {
    KeyMappings& mappings = *Platform::services().keyMappings;
    const KeyRemap entry = HIDKeyMapping::entry(source);
    const auto keyboards = mappings.read();
    if (!keyboards) return false;
    std::vector<std::vector<KeyRemap>> lists;
    for (const auto& k : *keyboards) lists.push_back(k.remaps);
    const HIDKeyMapping::Plan plan = HIDKeyMapping::planRemove(entry, lists);
    if (plan.kind == HIDKeyMapping::Plan::Kind::unchanged) return true;
    // Only the super key's own entry goes: each keyboard keeps its other remappings.
    for (size_t i = 0; i < keyboards->size() && i < plan.perKeyboard.size(); ++i) {
        if ((*keyboards)[i].remaps == plan.perKeyboard[i]) continue;
        if (!mappings.write((*keyboards)[i].id, plan.perKeyboard[i])) return false;
    }
    const auto after = mappings.read();
    if (!after) return false;
    for (const auto& k : *after)
        if (std::find(k.remaps.begin(), k.remaps.end(), entry) != k.remaps.end()) return false;
    return true;
}

void SuperKeyController::finishApply(SuperKeySource source, const AddResult& result) {
    m_busy = false;
    if (result.kind != AddResult::Kind::mapped) {
        m_refused = source;
        deleteMarker();
        switch (result.kind) {
            case AddResult::Kind::sourceTaken: setStatus(Status::sourceTaken); break;
            case AddResult::Kind::keyboardsDiffer: setStatus(Status::keyboardsDiffer); break;
            case AddResult::Kind::noKeyboard: setStatus(Status::noKeyboard); break;
            default: setStatus(Status::failed); break;
        }
    } else {
        m_applied = source;
        m_guard.reset();
        // Should the application die now, the guard gives every keyboard back its own
        // remappings, which takes the super key's entry away.
        m_guard = RestoreGuard::start(Platform::services().keyMappings->restoreCommands(result.others));
        setStatus(Status::active);
    }
    if (reapply) reapply();
    reconcile();
}

void SuperKeyController::finishRemoval(bool removed) {
    m_busy = false;
    m_guard.reset();
    Status next = Status::failed;
    if (removed) {
        deleteMarker();
        if (m_desired) {
            reconcile();
            return;
        }
        next = Status::off;
    }
    setStatus(next);
    reconcile();
}

void SuperKeyController::keyboardLostMapping() {
    if (!m_applied || m_busy) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (lastRemap.msecsTo(now) <= 3000) return;
    lastRemap = now;
    const SuperKeySource source = *m_applied;
    m_queue.async<AddResult>([source] { return add(source); }, this,
                             [this, source](AddResult r) { rearm(source, r); });
}

void SuperKeyController::rearm(SuperKeySource source, const AddResult& result) {
    // A failure is noticed the next time the source key arrives unmapped; a removal or
    // another source since then brings its own guard.
    if (result.kind != AddResult::Kind::mapped || m_busy || m_applied != source) return;
    // The keyboard that just got the mapping must get its own definition back too,
    // should the application die.
    RestoreGuard::Commands commands = Platform::services().keyMappings->restoreCommands(result.others);
    if (m_guard && m_guard->commands() == commands) return;
    // Should the new guard not start, the old one still covers the keyboards it knew.
    if (auto next = RestoreGuard::start(std::move(commands))) m_guard = std::move(next);
}

void SuperKeyController::shutdown() {
    std::optional<SuperKeySource> source = m_applied;
    if (!source) source = SuperKeySources::fromUsage(marker());
    m_desired.reset();
    m_applied.reset();
    if (source) {
        bool removed = false;
        m_queue.async([&removed, s = *source] { removed = remove(s); });
        m_queue.drain();
        if (removed) deleteMarker();
    }
    m_guard.reset();
}

}  // namespace quillmar
