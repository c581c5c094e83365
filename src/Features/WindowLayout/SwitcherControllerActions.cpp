// Close and quit of the switcher's selected entry, with the second press that guarded keys need.
#include "Features/WindowLayout/SwitcherController.h"

#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

using namespace Qt::StringLiterals;

namespace quillmar {

bool SwitcherController::needsSecondPress(bool quit, const SwitcherItem& item,
                                          const std::optional<QString>& bundleID, const QString& appName) {
    if (!m_hooks.guards(quit, bundleID)) return false;
    const double now = m_hooks.now();
    if (m_armed && m_armed->quit == quit && m_armed->id == item.id() &&
        now - m_armed->at < kSecondPressWindow) {
        m_armed.reset();
        m_hooks.hideHint();
        return false;
    }
    m_armed = Armed{quit, item.id(), now};
    m_hooks.showHint(quit ? u"Press Q again to quit "_s + appName : u"Press W again to close this window"_s,
                     quit ? u"Q"_s : u"W"_s, item.pid);
    return true;
}

void SwitcherController::closeSelected() {
    const auto item = m_model.selectedItem();
    if (!item || !item->windowID) return;
    auto it = m_entries.find(item->id());
    if (it == m_entries.end()) return;
    if (m_model.closing().contains(item->id())) return;
    const Platform::AppRef app = Platform::services().workspace->application(item->pid);
    std::optional<QString> bundle;
    if (app && !app->bundleIdentifier().isEmpty()) bundle = app->bundleIdentifier();
    if (needsSecondPress(false, *item, bundle, item->appName)) return;
    m_model.setClosing(m_model.closing() + QSet<QString>{item->id()});
    m_hooks.close(it->second);
    verifyClose(item->id(), *item->windowID, 0, m_generation);
}

void SwitcherController::verifyClose(const QString& id, uint32_t windowID, int attempt, uint64_t session) {
    QPointer<SwitcherController> self(this);
    m_hooks.after(attempt == 0 ? 0.18 : 0.35, [self, id, windowID, attempt, session] {
        if (!self || !self->m_sessionActive || self->m_generation != session) return;
        if (!self->m_hooks.windowExists(windowID)) {
            self->m_model.remove({id});
        } else if (attempt > 1) {
            self->m_model.setClosing(self->m_model.closing() - QSet<QString>{id});
        } else {
            self->verifyClose(id, windowID, attempt + 1, session);
        }
    });
}

void SwitcherController::quitSelected() {
    const auto item = m_model.selectedItem();
    if (!item) return;
    const Platform::AppRef app = Platform::services().workspace->application(item->pid);
    if (!app) {
        if (item->pid <= 0) closeWindowsOf(*item);
        return;
    }
    // The file manager keeps the desktop alive; it is never quit from here.
    if (Platform::services().workspace->isDesktopShell(app)) return;
    std::optional<QString> bundle;
    if (!app->bundleIdentifier().isEmpty()) bundle = app->bundleIdentifier();
    if (needsSecondPress(true, *item, bundle, item->appName)) return;
    QSet<QString> ids;
    for (const SwitcherGroup& g : m_model.allGroups())
        if (g.pid == item->pid) {
            for (const SwitcherItem& i : g.items) ids.insert(i.id());
            break;
        }
    m_model.setClosing(m_model.closing() + ids);
    m_hooks.terminate(item->pid);
    verifyQuit(item->pid, ids, 0, m_generation);
}

void SwitcherController::closeWindowsOf(const SwitcherItem& item) {
    // A program known only by its windows has no process to ask: each of its windows is asked
    // to close, as its close button would, and leaves the list only once it has gone.
    std::vector<std::pair<QString, uint32_t>> windows;
    for (const SwitcherGroup& g : m_model.allGroups())
        if (g.pid == item.pid) {
            for (const SwitcherItem& i : g.items)
                if (i.windowID && m_entries.count(i.id()) && !m_model.closing().contains(i.id()))
                    windows.emplace_back(i.id(), *i.windowID);
            break;
        }
    if (windows.empty()) return;
    if (needsSecondPress(true, item, std::nullopt, item.appName)) return;
    QSet<QString> ids;
    for (const auto& w : windows) ids.insert(w.first);
    m_model.setClosing(m_model.closing() + ids);
    for (const auto& [id, windowID] : windows) {
        m_hooks.close(m_entries.at(id));
        verifyClose(id, windowID, 0, m_generation);
    }
}

void SwitcherController::verifyQuit(int32_t pid, QSet<QString> ids, int attempt, uint64_t session) {
    QPointer<SwitcherController> self(this);
    m_hooks.after(0.3, [self, pid, ids, attempt, session] {
        if (!self || !self->m_sessionActive || self->m_generation != session) return;
        if (self->m_hooks.isTerminated(pid)) {
            self->m_model.remove(ids);
        } else if (attempt > 1) {
            self->m_model.setClosing(self->m_model.closing() - ids);
        } else {
            self->verifyQuit(pid, ids, attempt + 1, session);
        }
    });
}

}  // namespace quillmar
