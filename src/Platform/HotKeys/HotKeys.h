#pragma once

#include "Platform/Events/KeyboardHold.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace quillmar::Platform {

/// The identifier a hot key is registered with and delivered under.
struct HotKeyID {
    uint32_t signature = 0;  ///< a four-character code naming the owner
    uint32_t id = 0;
    bool operator==(const HotKeyID&) const = default;
};

/// System-wide hot keys: key combinations that reach this application whatever
/// application is active. Presses are delivered on the main thread.
class HotKeys {
public:
    using Ref = uint64_t;
    /// Returns true when it took the press (the press then goes no further).
    using PressHandler = std::function<bool(HotKeyID)>;

    virtual ~HotKeys() = default;

    /// Whether hot keys can be registered at all in this session.
    virtual bool isAvailable() const = 0;
    /// Why they cannot, in one sentence for the user; empty while they can.
    virtual QString unavailableReason() const { return {}; }
    /// Registers a combination of a virtual key code and the stored modifier masks
    /// (command 0x100, shift 0x200, option 0x800, control 0x1000). nullopt when the
    /// system refuses it, for example because another client holds it.
    virtual std::optional<Ref> registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;
    /// What `ref` is for, where the desktop shows its shortcuts to the user: a stable `name`
    /// ("commandBar") and a sentence. Only desktops that list them use it.
    virtual void describeHotKey(Ref ref, const QString& name, const QString& description) {
        (void)ref;
        (void)name;
        (void)description;
    }
    /// Presses of `ref` hold the keyboard from the moment they are read (its action opens a
    /// window that takes keys, or delivers text): see `takePressHold`. Where the keyboard
    /// cannot be held, nothing changes.
    virtual void setHoldsKeyboard(Ref ref, bool holds) {
        (void)ref;
        (void)holds;
    }
    /// While a press is being delivered: the hold it started, for its action to end (or to
    /// hand on). Null for presses that hold nothing; a second call gives null.
    std::shared_ptr<KeyboardHold::Ticket> takePressHold() { return std::move(m_pressHold); }

    /// Installs a press handler for the life of the returned token.
    int installPressHandler(PressHandler handler) {
        const int token = ++m_lastToken;
        m_handlers.emplace(token, std::move(handler));
        return token;
    }
    void removePressHandler(int token) { m_handlers.erase(token); }

protected:
    /// Offers a press to the handlers, newest first, until one takes it.
    bool deliver(HotKeyID id, std::shared_ptr<KeyboardHold::Ticket> hold = {}) {
        m_pressHold = std::move(hold);
        auto handlers = m_handlers;  // a handler may install or remove handlers
        bool taken = false;
        for (auto it = handlers.rbegin(); it != handlers.rend() && !taken; ++it)
            taken = it->second && it->second(id);
        m_pressHold.reset();  // not taken: the hold ends with its ticket
        return taken;
    }

private:
    std::map<int, PressHandler> m_handlers;
    int m_lastToken = 0;
    std::shared_ptr<KeyboardHold::Ticket> m_pressHold;
};

}  // namespace quillmar::Platform
