#include "Core/HotKeyCenter.h"

#include "Core/DeliveryGate.h"
#include "Core/EventTap.h"
#include "Core/ShortcutAction.h"
#include "Platform/Events/KeyboardHold.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillmar {
namespace {

Q_LOGGING_CATEGORY(lcHotKeyCenter, "com.quillmar.app.hotkeys")

std::shared_ptr<Platform::KeyboardHold::Ticket>& handedHold() {
    static std::shared_ptr<Platform::KeyboardHold::Ticket> hold;
    return hold;
}

}  // namespace

HotKeyCenter::HotKeyCenter(std::shared_ptr<Platform::HotKeys> hotKeys, QObject* parent)
    : QObject(parent), m_hotKeys(std::move(hotKeys)) {
    m_retry.setInterval(kRetryMs);
    m_retry.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_retry, &QTimer::timeout, this, &HotKeyCenter::retryRefused);
    if (m_hotKeys)
        m_handlerToken =
            m_hotKeys->installPressHandler([this](Platform::HotKeyID id) { return pressed(id); });
}

HotKeyCenter::~HotKeyCenter() {
    unregisterAll();
    if (m_hotKeys) m_hotKeys->removePressHandler(m_handlerToken);
}

HotKeyCenter& HotKeyCenter::shared() {
    static HotKeyCenter s(Platform::services().hotKeys);
    return s;
}

std::optional<Shortcut> HotKeyCenter::hint(const ShortcutStore& shortcuts, ShortcutAction action) {
    if (!shared().isAvailable()) return std::nullopt;
    return shortcuts.shortcut(action);
}

void HotKeyCenter::registerHotKeys(const std::vector<Binding>& bindings) {
    unregisterAll();
    const std::set<ShortcutAction> before = std::exchange(m_refused, {});
    uint32_t id = 0;
    for (const Binding& binding : bindings) {
        ++id;  // a refused combination keeps its id unused; the next ones do not move
        if (take(id, binding)) continue;
        m_refused.insert(binding.first);
        m_waiting[id] = binding;
        if (!before.count(binding.first) && isAvailable())
            qCWarning(lcHotKeyCenter).noquote()
                << "The desktop did not let us take" << binding.second.display() << "for"
                << title(binding.first) << "- another program may hold it; asked again every"
                << kRetryMs / 1000 << "s";
    }
    // Where the desktop gives no hot keys at all, asking again changes nothing.
    if (!m_waiting.empty() && isAvailable())
        m_retry.start();
    else
        m_retry.stop();
    Q_EMIT registrationChanged();
}

bool HotKeyCenter::take(uint32_t id, const Binding& binding) {
    const auto& [action, shortcut] = binding;
    auto ref = m_hotKeys ? m_hotKeys->registerHotKey(shortcut.keyCode, shortcut.modifiers,
                                                     {kSyntheticEventMarker, id})
                         : std::nullopt;
    if (!ref) return false;
    m_hotKeys->setHoldsKeyboard(*ref, keyboardUse(action) != KeyboardUse::none);
    m_hotKeys->describeHotKey(*ref, rawValue(action), title(action));
    m_refs[id] = *ref;
    m_actions[id] = action;
    return true;
}

void HotKeyCenter::retryRefused() {
    if (m_suspended) return;
    bool taken = false;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (!take(it->first, it->second)) {
            ++it;
            continue;
        }
        m_refused.erase(it->second.first);
        it = m_waiting.erase(it);
        taken = true;
    }
    if (m_waiting.empty()) m_retry.stop();
    if (taken) Q_EMIT registrationChanged();
}

void HotKeyCenter::unregisterAll() {
    if (m_hotKeys)
        for (const auto& [id, ref] : m_refs) m_hotKeys->unregisterHotKey(ref);
    m_refs.clear();
    m_actions.clear();
    m_waiting.clear();
    m_retry.stop();
}

bool HotKeyCenter::pressed(Platform::HotKeyID hotKey) {
    // Hot keys that other owners registered under their own signature are theirs.
    if (hotKey.signature != kSyntheticEventMarker) return false;
    // The press is ours to consume even when it does nothing (suspended, stale id, no target);
    // a hold it started then ends here.
    Hold hold = m_hotKeys->takePressHold();
    if (m_suspended) return true;
    auto it = m_actions.find(hotKey.id);
    if (it == m_actions.end() || !m_perform) return true;
    const ShortcutAction action = it->second;
    // The press came on the hot keys' own connection; keys typed just before it may still be
    // on their way through the shared tap (a snippet's last key, say). It acts after them.
    QPointer<HotKeyCenter> self(this);
    EventTap::shared().afterPending([self, action, hold] {
        if (self) self->act(action, hold);
    });
    return true;
}

void HotKeyCenter::whenDelivered(std::function<void()> action) {
    EventTap::shared().afterPending([action = std::move(action)]() mutable {
        if (const auto& workspace = Platform::services().workspace) workspace->catchUp();
        DeliveryGate::whenOpen(std::move(action), kDeliveryWaitMs);
    });
}

std::shared_ptr<Platform::KeyboardHold::Ticket> HotKeyCenter::takeHold() { return std::move(handedHold()); }

void HotKeyCenter::perform(ShortcutAction action, Hold hold) {
    if (m_suspended || !m_perform) return;
    handedHold() = hold;
    auto perform = m_perform;  // the target may replace itself while it runs
    perform(action);
    if (!handedHold()) return;  // taken by the action, which ends it with its text
    handedHold().reset();
    if (!hold) return;
    // Keys typed since the press go to the window the action opened, once it has the keyboard.
    if (keyboardUse(action) == KeyboardUse::opensKeyWindow)
        hold->releaseIntoOwnWindow();
    else
        hold->release();
}

void HotKeyCenter::act(ShortcutAction action, Hold hold) {
    if (m_suspended || !m_perform) return;
    // The action is for the window in front when the key was pressed, which may have come
    // forward unannounced yet.
    if (const auto& workspace = Platform::services().workspace) workspace->catchUp();
    if (!DeliveryGate::isOpen()) {
        // Text still on its way into the window the user typed in: what the hot key opens
        // would take its keys. The action follows once the text has landed; the keys typed
        // meanwhile are still for what it opens, so its hold lasts the wait (a stalled main
        // thread renews nothing: the hold still ends at its limit).
        if (hold) hold->renew(kDeliveryWaitMs);
        QPointer<HotKeyCenter> self(this);
        DeliveryGate::whenOpen(
            [self, action, hold] {
                if (self) self->performOnceRead(action, hold);
            },
            kDeliveryWaitMs);
        return;
    }
    performOnceRead(action, std::move(hold));
}

void HotKeyCenter::performOnceRead(ShortcutAction action, Hold hold) {
    QPointer<HotKeyCenter> self(this);
    // The keys typed before this press may still be held by the hold ahead of this one's (the
    // bar the last press opened has yet to take the keyboard): this action could close that
    // window before they reach it. It waits for them to be typed again, then for their reading.
    if (hold && hold->afterHoldAhead([self, action, hold] {
            if (self) self->act(action, hold);
        }))
        return;
    // Keys a hold has just typed again into a window of ours (the bar's query and Return,
    // kept while it mapped late) are that window's first: this action could close it with
    // them unread. Once read, that Return may have text on its way, which this waits for too.
    const auto& keyboard = Platform::services().keyboardHold;
    if (keyboard && keyboard->hasUnreadReplay()) {
        if (hold) hold->renew(Platform::KeyboardHold::kLimitMs);
        keyboard->afterReplayRead([self, action, hold] {
            if (self) self->act(action, hold);
        });
        return;
    }
    // Its limit is for the action's own time, from here on.
    if (hold) hold->renew(Platform::KeyboardHold::kLimitMs);
    perform(action, std::move(hold));
}

}  // namespace quillmar
