#pragma once

#include "Base/Shortcut.h"
#include "Core/ShortcutStore.h"
#include "Platform/HotKeys/HotKeys.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmar {

/// Turns bound shortcuts into system-wide hot keys and delivers each press as its
/// action, on the main thread. Ids follow list positions counting from 1; a
/// combination the system refuses leaves its id unused.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    using Binding = std::pair<ShortcutAction, Shortcut>;

    explicit HotKeyCenter(std::shared_ptr<Platform::HotKeys> hotKeys, QObject* parent = nullptr);
    ~HotKeyCenter() override;

    /// The process-wide center, on the hot-key facility active at first use.
    static HotKeyCenter& shared();
    /// The shortcut a view shows as a hint for `action`: none where this desktop gives no
    /// program hot keys (a Wayland session), since pressing it there does nothing.
    static std::optional<Shortcut> hint(const ShortcutStore& shortcuts, ShortcutAction action);

    /// Makes exactly these the registered hot keys (all others are unregistered first).
    void registerHotKeys(const std::vector<Binding>& bindings);
    /// Removes every registered hot key.
    void unregisterAll();

    /// How long a press waits at most for text on its way into another program (see
    /// `DeliveryGate`) before its action runs anyway.
    static constexpr int kDeliveryWaitMs = 3000;

    /// Where presses go; the service container points it at its action dispatcher.
    /// A press that comes while text is on its way into another program runs once the
    /// text has landed.
    void setHandler(std::function<void(ShortcutAction)> handler) { m_perform = std::move(handler); }
    /// While suspended (a key recorder is recording) presses are ignored.
    void setSuspended(bool suspended) { m_suspended = suspended; }
    bool isSuspended() const { return m_suspended; }

    /// The registered ids and what they stand for.
    const std::map<uint32_t, ShortcutAction>& actions() const { return m_actions; }
    /// Whether hot keys can be registered at all here.
    bool isAvailable() const { return m_hotKeys && m_hotKeys->isAvailable(); }
    /// Whether the last registration asked for `action` and the desktop refused
    /// it (another program holds the keys, or the desktop gives none).
    bool isRefused(ShortcutAction action) const { return m_refused.count(action) > 0; }
    /// How often a combination another program held is asked for again: the holder may let go
    /// (a window manager restarted with other keys), and the shortcut then works without a
    /// restart of ours.
    static constexpr int kRetryMs = 5000;

    /// The keyboard hold of the press whose action runs now, for an action that delivers text
    /// to end once its text has gone; null outside an action, for a press that holds nothing,
    /// and on a second call. A hold nobody takes ends when the action returns (or, for an
    /// action that opens a window, once that window has the keyboard).
    static std::shared_ptr<Platform::KeyboardHold::Ticket> takeHold();
    /// Runs `action` as the actions of presses run, for a hot key registered elsewhere: after the
    /// keys typed before the press, for the window then in front, once text on its way into
    /// another program has landed.
    static void whenDelivered(std::function<void()> action);

Q_SIGNALS:
    /// A registration has replaced the registered and refused sets.
    void registrationChanged();

private:
    bool pressed(Platform::HotKeyID id);
    using Hold = std::shared_ptr<Platform::KeyboardHold::Ticket>;
    void act(ShortcutAction action, Hold hold);
    /// Performs once our windows have read the keys a hold typed again into them.
    void performOnceRead(ShortcutAction action, Hold hold);
    void perform(ShortcutAction action, Hold hold);
    /// Registers `binding` under `id`; false where the desktop refuses it.
    bool take(uint32_t id, const Binding& binding);
    void retryRefused();

    std::shared_ptr<Platform::HotKeys> m_hotKeys;
    int m_handlerToken = 0;
    std::map<uint32_t, Platform::HotKeys::Ref> m_refs;
    std::map<uint32_t, ShortcutAction> m_actions;
    std::set<ShortcutAction> m_refused;
    /// The refused bindings, by the id each keeps for when it is taken.
    std::map<uint32_t, Binding> m_waiting;
    QTimer m_retry;
    std::function<void(ShortcutAction)> m_perform;
    bool m_suspended = false;
};

}  // namespace quillmar
