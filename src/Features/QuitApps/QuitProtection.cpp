#include "Features/QuitApps/QuitProtection.h"

#include "Base/MonotonicClock.h"
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Features/QuitApps/ProtectionHUD.h"
#include "Platform/HotKeys/KeyboardGrab.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using quillmar::Platform::EventFlags::command;
using quillmar::Platform::EventFlags::control;

namespace quillmar {
namespace {

constexpr uint16_t kQ = 12;
constexpr uint16_t kW = 13;
constexpr uint16_t kTab = 48;
const QString kHandlerID = u"quitProtection"_s;

QString appName(const Platform::AppRef& app) {
    return app && !app->localizedName().isEmpty() ? app->localizedName() : u"this app"_s;
}

/// On this desktop the guarded chord is made with Ctrl: the key grab's Ctrl stands for
/// the guard modifier, and the Super key for the extra ⌃.
uint64_t guardFlags(uint64_t x11Flags) {
    uint64_t out = x11Flags & ~(control | command);
    if (x11Flags & control) out |= command;
    if (x11Flags & command) out |= control;
    return out;
}

}  // namespace

QuitProtection::QuitProtection() {
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] { holdElapsed(); });
    // The grabbed chords follow the extra modifier.
    connect(&ProtectionSettings::shared(), &ProtectionSettings::changed, this, [this] {
        if (m_grab) configureGrab();
    });
    m_hooks.frontmost = [] { return Platform::services().workspace->frontmostApplication(); };
    m_hooks.ownPid = [] { return Platform::services().workspace->currentProcessIdentifier(); };
    m_hooks.now = [] { return uint64_t(processUptime() * 1e9); };
    m_hooks.keysDown = [this](uint16_t code) {
        if (m_grab && m_grab->isHeld()) return m_down.count(code) > 0 && (m_grabFlags & control);
        const uint64_t flags = Platform::services().events->currentModifierFlags();
        return (flags & command) != 0;
    };
    m_hooks.terminate = [](const Platform::AppRef& app) {
        if (app) Platform::services().workspace->terminate(app);
    };
    m_hooks.postKey = [this](uint16_t code) {
        // Typed once the user's own keys are up, so the window sees a clean chord.
        if (m_grab && m_grab->typeWhenKeysUp({code, control})) return;
        const auto& events = Platform::services().events;
        for (bool down : {true, false})
            if (auto e = events->createKeyboardEvent(code, down)) {
                e->flags = command;
                e->sourceUserData = kSyntheticEventMarker;
                events->post(e, Platform::TapLocation::hid);
            }
    };
    m_hooks.showHint = [this](const QString& message, const QString& keys, double hideAfter) {
        ProtectionHUD::shared().showHint(message, m_hooks.frontmost(), keys, hideAfter);
    };
    m_hooks.showHold = [this](const QString& message, const QString& keys, double duration) {
        ProtectionHUD::shared().showHold(message, m_holding ? m_holding->app : m_hooks.frontmost(), keys,
                                         duration);
    };
    m_hooks.hide = [] { ProtectionHUD::shared().hide(); };
    m_hooks.confirm = [] { ProtectionHUD::shared().confirm(); };
    m_hooks.cancel = [](const std::optional<QString>& reminder) { ProtectionHUD::shared().cancel(reminder); };
    m_hooks.switcherActive = [] { return false; };
}

QuitProtection::~QuitProtection() {
    if (m_grab) m_grab->configure({}, {});
}

void QuitProtection::updateRegistration() {
    ++m_registrationChanges;
    if (quitEnabled || closeEnabled) {
        m_registered = true;
        if (m_hooks.registerFilter) {
            m_hooks.registerFilter();
        } else {
            QPointer<QuitProtection> self(this);
            EventTap::shared().registerHandler(
                kHandlerID,
                {Platform::EventType::keyDown, Platform::EventType::keyUp, Platform::EventType::flagsChanged},
                [self](uint32_t type, const Platform::EventRef& e) {
                    return self ? self->handle(type, e) : e;
                });
        }
    } else {
        m_registered = false;
        if (m_hooks.unregisterFilter)
            m_hooks.unregisterFilter();
        else
            EventTap::shared().unregister(kHandlerID);
        cancelPending();
        m_hooks.hide();
    }
    if (!quitEnabled) m_machines[int(GuardedShortcut::quit)].reset();
    if (!closeEnabled) m_machines[int(GuardedShortcut::close)].reset();
    configureGrab();
}

void QuitProtection::configureGrab() {
    // Where the tap cannot see other programs' keys (X11), the chords are grabbed.
    if (!m_grab) {
        const auto& shared = Platform::services().keyboardGrab;
        if (!shared || !shared->isAvailable()) return;
        m_grab = shared->another();
        if (!m_grab) return;
    }
    std::vector<Platform::KeyChord> chords;
    for (GuardedShortcut s : {GuardedShortcut::quit, GuardedShortcut::close}) {
        if (!(s == GuardedShortcut::quit ? quitEnabled : closeEnabled)) continue;
        const uint16_t key = s == GuardedShortcut::quit ? kQ : kW;
        // The plain chord and the one with the extra modifier, in the grab's terms.
        chords.push_back({key, control});
        chords.push_back({key, guardFlags(flags(ProtectionSettings::shared().config(s).extraModifier))});
    }
    QPointer<QuitProtection> self(this);
    m_grab->configure(chords, [self](uint32_t type, const Platform::EventRef& e) {
        if (self) self->grabEvent(type, e);
    });
}

void QuitProtection::grabEvent(uint32_t type, const Platform::EventRef& event) {
    namespace E = Platform::EventType;
    // The chord came on the grab's own connection: the window brought forward just before it
    // may not be known yet, and the chord would go to the one in front before.
    if (const auto& workspace = Platform::services().workspace; workspace && type == E::keyDown)
        workspace->catchUp();
    if (type == E::keyDown) m_down.insert(event->keyCode);
    if (type == E::keyUp) m_down.erase(event->keyCode);
    m_grabFlags = event->flags;
    auto translated = Platform::copyEvent(event);
    translated->flags = guardFlags(event->flags);
    const Platform::EventRef answer = handle(type, translated);
    // Not ours to keep: the application gets the user's own press.
    if (type == E::keyDown && answer) m_grab->passThrough();
    // Once the chord's key is up and nothing is pending, the keyboard goes back.
    if (m_down.empty() && !m_holding && m_grab) m_grab->release();
}

bool QuitProtection::guards(GuardedShortcut s, const std::optional<QString>& bundleID) const {
    const bool on = s == GuardedShortcut::quit ? quitEnabled : closeEnabled;
    return on && ProtectionSettings::shared().config(s).modeFor(bundleID).has_value();
}

void QuitProtection::cancelPending() {
    stopHold();
    for (auto& m : m_machines) m.reset();
}

void QuitProtection::stopHold() {
    m_holdTimer.stop();
    m_holding.reset();
}

std::optional<GuardedShortcut> QuitProtection::shortcutFor(const Platform::Event& event) {
    const QString text = event.characters.toLower();
    if (text == u"q"_s) return GuardedShortcut::quit;
    if (text == u"w"_s) return GuardedShortcut::close;
    for (QChar c : text)
        if (c >= u'a' && c <= u'z') return std::nullopt;
    if (event.keyCode == kQ) return GuardedShortcut::quit;
    if (event.keyCode == kW) return GuardedShortcut::close;
    return std::nullopt;
}

Platform::EventRef QuitProtection::handle(uint32_t type, const Platform::EventRef& event) {
    namespace E = Platform::EventType;
    if (!event || HotKeyCenter::shared().isSuspended()) return event;
    if (type == E::keyDown) {
        const bool swallowing = m_machines[0].swallowingPress || m_machines[1].swallowingPress;
        if (!swallowing && !(event->flags & command)) return event;
        if (event->keyCode == kTab) {
            m_systemSwitcherChord = true;
            return event;
        }
        if (m_hooks.switcherActive() || m_systemSwitcherChord) return event;
        const auto s = shortcutFor(*event);
        if (!s || !(*s == GuardedShortcut::quit ? quitEnabled : closeEnabled)) return event;
        return keyDown(*s, event->keyCode, event);
    }
    if (type == E::keyUp) {
        for (GuardedShortcut s : {GuardedShortcut::quit, GuardedShortcut::close}) {
            KeyGuardMachine& m = m_machines[int(s)];
            const auto it = m_pressedKeyCode.find(s);
            const uint16_t pressed = it == m_pressedKeyCode.end() ? 0xFFFF : it->second;
            if (m.swallowingPress && event->keyCode == pressed) {
                if (m.keyUp()) finishHold(false);
                return nullptr;
            }
        }
        return event;
    }
    if (type == E::flagsChanged && !(event->flags & command)) {
        m_systemSwitcherChord = false;
        if (m_holding && m_machines[int(m_holding->shortcut)].commandReleased()) finishHold(false);
    }
    return event;
}

Platform::EventRef QuitProtection::keyDown(GuardedShortcut s, uint16_t code,
                                           const Platform::EventRef& event) {
    const Platform::AppRef app = m_hooks.frontmost();
    if (!app || app->processIdentifier() == m_hooks.ownPid()) return event;
    if (s == GuardedShortcut::quit && Platform::services().workspace->isDesktopShell(app)) return event;
    const GuardConfig& config = ProtectionSettings::shared().config(s);
    const uint64_t now = m_hooks.now();
    KeyGuardMachine& m = m_machines[int(s)];
    m.expire(now, config.window());
    std::optional<QString> bundle;
    if (!app->bundleIdentifier().isEmpty()) bundle = app->bundleIdentifier();
    const GuardAction action =
        m.keyDown(config.modeFor(bundle), event->flags, config.extraModifier,
                  int32_t(app->processIdentifier()), now, config.window(), event->autorepeat);
    if (action != GuardAction::pass && !event->autorepeat) m_pressedKeyCode[s] = code;
    const QString k = keyLabel(s), v = verb(s), n = appName(app);
    switch (action) {
        case GuardAction::pass: return event;
        case GuardAction::swallow: return nullptr;
        case GuardAction::beginHold: beginHold(s, code, app, config.hold()); return nullptr;
        case GuardAction::remindSecondPress:
            m_hooks.showHint(u"Press "_s + k + u" again to "_s + v + u" "_s + n, k,
                             config.doublePressInterval + 0.4);
            return nullptr;
        case GuardAction::remindExtraModifier: {
            const QString x = keyLabel(s, config.extraModifier);
            m_hooks.showHint(u"Press "_s + x + u" to "_s + v + u" "_s + n, x, 1.5);
            return nullptr;
        }
        case GuardAction::perform:
            m_hooks.hide();
            perform(s, code, app);
            return nullptr;
    }
    return event;
}

void QuitProtection::beginHold(GuardedShortcut s, uint16_t code, const Platform::AppRef& app,
                               double duration) {
    stopHold();
    m_holding = Holding{s, code, app};
    m_hooks.showHold(u"Hold to "_s + verb(s) + u" "_s + appName(app), keyLabel(s), duration);
    m_holdTimer.start(int(duration * 1000));
}

void QuitProtection::holdElapsed() {
    if (!m_holding) return;
    const Holding held = *m_holding;
    const bool stillDown = m_hooks.keysDown(held.keyCode);
    if (!m_machines[int(held.shortcut)].holdTimerFired()) {
        finishHold(false);
        return;
    }
    if (stillDown) {
        m_holding.reset();
        m_hooks.confirm();
        perform(held.shortcut, held.keyCode, held.app);
    } else {
        finishHold(false);
    }
}

void QuitProtection::finishHold(bool confirmed) {
    if (!m_holding) return;
    const Holding held = *m_holding;
    stopHold();
    if (!confirmed)
        m_hooks.cancel(u"Hold "_s + keyLabel(held.shortcut) + u" to "_s + verb(held.shortcut) + u" "_s +
                       appName(held.app));
    else
        m_hooks.cancel(std::nullopt);
}

void QuitProtection::perform(GuardedShortcut s, uint16_t code, const Platform::AppRef& app) {
    // Where the chords are grabbed, the application's own quit chord reaches it once
    // the user's keys are up: it quits its own way, asking to save where it would.
    if (s == GuardedShortcut::quit && !m_grab) {
        m_hooks.terminate(app);
        return;
    }
    m_hooks.postKey(code);
}

}  // namespace quillmar
