#include "Features/Input/Engine/KeyEngine.h"

#include "Features/Input/Engine/KeyPosting.h"
#include "Features/Input/Logic/InputBasics.h"

#include <QAbstractEventDispatcher>

namespace quillmar {

using Platform::EventRef;
namespace T = Platform::EventType;

KeyEngine::KeyEngine(std::shared_ptr<Platform::Events> events, Hooks hooks)
    : m_events(std::move(events)), m_hooks(std::move(hooks)) {}

KeyEngine::~KeyEngine() = default;

RunLoopAlarm& KeyEngine::watchdog() {
    if (!m_watchdog) m_watchdog = std::make_unique<RunLoopAlarm>([this] { watchdogFired(); });
    return *m_watchdog;
}

void KeyEngine::apply(const KeyConfig& config) {
    const SuperKeySource oldSource = m_config.source;
    m_config = config;
    m_debouncer.defaultWindow = config.debounceWindow;
    if (config.perKey.size() == 128)
        std::copy(config.perKey.begin(), config.perKey.end(), m_debouncer.perKey.begin());
    else
        m_debouncer.perKey.fill(0);
    if (!config.debounce) m_debouncer.keys = {};
    m_machine.source = config.source;
    m_machine.modifiers = config.modifiers;
    m_machine.tapAction = config.tapAction;
    if (!config.superKey || !config.mappingActive || config.frontmostExcluded || config.source != oldSource)
        releaseSuperKey();
    const uint64_t wanted = config.canTap && (config.debounce || config.superKey)
                                ? maskOf({T::keyDown, T::keyUp, T::flagsChanged})
                                : 0;
    bool ok = true;
    if (!(m_tap && m_tap->mask == wanted)) {
        if (m_tap) m_tap->remove();
        m_tap.reset();
        if (wanted != 0) {
            m_tap = InstalledTap::install(
                *m_events, Platform::TapLocation::hid, Platform::TapPlacement::headInsert,
                Platform::TapOptions::defaultFilter, wanted,
                [this](uint32_t type, const EventRef& e) { return handle(type, e); });
            ok = m_tap != nullptr;
        }
    }
    if (m_hooks.tapFailed) m_hooks.tapFailed(!ok);
}

void KeyEngine::teardown() {
    m_config = KeyConfig{};
    releaseSuperKey();
    m_watchdog.reset();
    if (m_tap) m_tap->remove();
    m_tap.reset();
}

void KeyEngine::releaseSuperKey() {
    m_machine.held = false;
    m_machine.solo = false;
    SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) {
        s.stamp = 0;
        s.clicked = false;
    });
    if (m_watchdog) m_watchdog->cancel();
}

void KeyEngine::watchdogFired() {
    if (!m_machine.held) return;
    if (m_tap && m_events->isKeyDown(kSuperKeyCode)) {
        watchdog().schedule(std::max(0.0, m_config.watchdog));
        return;
    }
    releaseSuperKey();
}

EventRef KeyEngine::handle(uint32_t type, const EventRef& event) {
    if (type == T::tapDisabledByTimeout || type == T::tapDisabledByUserInput) {
        releaseSuperKey();
        m_debouncer.keys = {};
        if (m_config.canTap && (m_config.superKey || m_config.debounce) &&
            (!m_hooks.trusted || m_hooks.trusted())) {
            if (m_tap) m_tap->port->setEnabled(true);
        } else {
            QMetaObject::invokeMethod(
                QAbstractEventDispatcher::instance(),
                [this] {
                    KeyConfig c = m_config;
                    c.canTap = false;
                    apply(c);
                },
                Qt::QueuedConnection);
            if (m_hooks.permissionLost) m_hooks.permissionLost();
        }
        return event;
    }
    if (!event || InputMarker::isOwn(*event)) return event;
    const int64_t keyCode = event->keyCode;
    const uint64_t time = EventClock::nanoseconds(*event);
    if (m_config.debounce && (type == T::keyDown || type == T::keyUp)) {
        if (!m_debouncer.shouldPass(int(keyCode), type == T::keyDown, event->autorepeat, time)) {
            if (m_hooks.keyFiltered) m_hooks.keyFiltered();
            return nullptr;
        }
    }
    if (!m_config.superKey || !m_config.mappingActive || m_config.secureInput) return event;
    if (m_config.frontmostExcluded) {
        if (keyCode == kSuperKeyCode && m_config.source == SuperKeySource::capsLock) {
            if (type == T::keyDown && m_hooks.toggleCapsLock) m_hooks.toggleCapsLock();
            return nullptr;
        }
        return event;
    }
    const auto phase = type == T::keyDown ? SuperKeyMachine::Phase::down
                       : type == T::keyUp ? SuperKeyMachine::Phase::up
                                          : SuperKeyMachine::Phase::flagsChanged;
    const bool wasHeld = m_machine.held;
    const SuperKeyMachine::Decision decision = m_machine.key(phase, keyCode, event->flags, time);
    // A click while the key was held makes its release no lone tap.
    bool clicked = false;
    if (m_machine.held != wasHeld) {
        if (m_machine.held) {
            const uint64_t modifiers = m_config.modifiers;
            SuperKeyShared::shared().withLock([modifiers](SuperKeyShared::State& s) { s.stamp = modifiers; });
            SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) { s.clicked = false; });
            watchdog().schedule(std::max(0.0, m_config.watchdog));
        } else {
            clicked = SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) {
                const bool was = s.clicked;
                s.stamp = 0;
                s.clicked = false;
                return was;
            });
            if (m_watchdog) m_watchdog->cancel();
        }
    }
    using K = SuperKeyMachine::Decision::Kind;
    switch (decision.kind) {
        case K::addFlags: {
            EventRef copy = Platform::copyEvent(event);
            copy->flags |= decision.flags;
            return copy;
        }
        case K::tap: {
            if (!clicked) {
                switch (decision.solo) {
                    case SuperKeyMachine::SoloAction::escape:
                        KeyPoster::post(*m_events, kEscape, 0, Platform::TapLocation::session);
                        break;
                    case SuperKeyMachine::SoloAction::capsLock:
                        if (m_hooks.toggleCapsLock) m_hooks.toggleCapsLock();
                        break;
                    case SuperKeyMachine::SoloAction::inputSource:
                        if (m_hooks.selectNextInputSource) m_hooks.selectNextInputSource();
                        break;
                }
            }
            return nullptr;
        }
        case K::pass: return event;
        case K::swallow: return nullptr;
        case K::sourceKeySeen:
            if (m_config.source == SuperKeySource::capsLock && m_hooks.capsLockOff) m_hooks.capsLockOff();
            if (m_hooks.lostMapping) m_hooks.lostMapping();
            return nullptr;
    }
    return event;
}

}  // namespace quillmar
