#include "Features/Input/InputCoordinator.h"
#include "Core/ShortcutAction.h"

#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Features/Input/Engine/KeyEngine.h"
#include "Features/Input/Engine/KeyPosting.h"
#include "Features/Input/Engine/PointerEngine.h"
#include "Features/Input/InputModule.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/System/FocusFollowsMouse.h"
#include "Features/Input/System/InputActions.h"
#include "Features/Input/System/InputApps.h"
#include "Features/Input/System/Multitouch.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Input/System/SecureInputMonitor.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Input/KeyboardState.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
const FeatureID kFeatures[] = {
    FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
    FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
    FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
    FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};
const FeatureID kScrollFeatures[] = {FeatureID::smoothScroll, FeatureID::linearScroll, FeatureID::mouseScroll,
                                     FeatureID::sidewaysScroll};

uint64_t milliseconds(double ms) {
    if (!std::isfinite(ms) || ms < 0) return 0;
    return uint64_t(ms * 1000000.0);
}
}  // namespace

InputCoordinator::InputCoordinator(Services services) : m_services(services) {
    makeEngines();
    updateScreens();
    QPointer<InputCoordinator> self(this);
    m_services.apps.onChange = [self] {
        if (self) self->reapply();
    };
    m_services.secureInput.onChange = [self] {
        if (self) self->reapply();
    };
    m_services.superKey.reapply = [self] {
        if (self) self->reapply();
    };
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::screenAdded, this, [this] { updateScreens(); });
        connect(gui, &QGuiApplication::screenRemoved, this, [this] { updateScreens(); });
    }
}

InputCoordinator::~InputCoordinator() {
    m_services.apps.onChange = nullptr;
    m_services.secureInput.onChange = nullptr;
    m_services.superKey.reapply = nullptr;
    // The engines go with their threads, torn down on them first.
    for (auto [thread, engine] : {std::pair{&m_pointerThread, 0}, std::pair{&m_keyboardThread, 1}}) {
        if (!thread->isRunning()) continue;
        if (engine == 0)
            thread->perform(true, [this] { m_pointer->teardown(); });
        else
            thread->perform(true, [this] { m_keyboard->teardown(); });
        thread->stop();
    }
    disconnect(m_permissionWatch);
    for (const auto& c : m_systemObservers) disconnect(c);
}

InputCoordinator& InputCoordinator::shared() { return InputShared::get().coordinator(); }

std::function<void(ShortcutAction)>& InputCoordinator::actionHandler() {
    static std::function<void(ShortcutAction)> handler;
    return handler;
}

QString InputCoordinator::devicesUnavailableReason() const {
    return Platform::services().inputEvents->unavailableReason();
}

bool InputCoordinator::naturalScrolling() {
    return Platform::services().inputEvents->scrollDirectionIsNatural();
}

void InputCoordinator::updateScreens() {
    std::vector<Screen> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.push_back(
            {Platform::flipped(QRectF(s->geometry())), s->refreshRate() > 1 ? s->refreshRate() : 60});
    std::lock_guard lock(m_screensLock);
    m_screens = std::move(screens);
}

void InputCoordinator::makeEngines() {
    auto events = Platform::services().inputEvents;
    QPointer<InputCoordinator> self(this);
    auto toMain = [self](auto fn) {
        MainThread::post([self, fn] {
            if (self) fn(*self);
        });
    };
    InputActions* actions = &m_services.actions;
    auto trusted = [events] {
        return events->canTap() && Platform::services().accessibility->isProcessTrusted();
    };
    auto permissionLost = [toMain] {
        toMain([](InputCoordinator& c) {
            Permissions::shared().refresh();
            c.reapply();
        });
    };

    PointerEngine::Hooks p;
    p.tapFailed = [toMain](bool failed) {
        toMain([failed](InputCoordinator& c) { c.setPointerTapFailed(failed); });
    };
    p.captured = [toMain](const MouseTrigger& trigger) {
        toMain([trigger](InputCoordinator& c) {
            if (!c.m_capturing) return;
            if (!trigger.isTilt()) c.m_captureRelease = trigger.button;
            auto handler = c.m_captureHandler;
            c.stopCapture();
            if (handler) handler(trigger);
        });
    };
    p.captureReleased = [toMain] {
        toMain([](InputCoordinator& c) {
            if (c.m_captureRelease < 0) return;
            c.m_captureRelease = -1;
            c.reapply();
        });
    };
    p.clickFiltered = [toMain] { toMain([](InputCoordinator& c) { c.clickFiltered(); }); };
    p.middleClicked = [toMain] { toMain([](InputCoordinator& c) { c.addMiddleClick(); }); };
    p.permissionLost = permissionLost;
    p.requestDisplayLink = [toMain](uint32_t display) {
        toMain([display](InputCoordinator& c) { c.makeDisplayLink(display); });
    };
    p.runAction = [actions](const MouseAction& a, int64_t frontmost) { actions->run(a, frontmost); };
    p.triggerSystem = [actions](SystemMouseAction a) { actions->triggerSystem(a); };
    p.sideButton = [actions](bool back, int64_t frontmost, int64_t over, int button) {
        actions->sideButton(back ? InputActions::Direction::back : InputActions::Direction::forward,
                            frontmost, over, button);
    };
    p.ownerAt = [](const Platform::Event& e) -> std::optional<int64_t> {
        // The stream stamps each press with the process of the window under the pointer
        // as the display server last told it: no question to the server on the tap
        // thread. A window of ours there takes the press itself, so it excludes nothing.
        if (e.targetPid <= 0 || e.targetPid == InputMarker::ownPID()) return std::nullopt;
        return e.targetPid;
    };
    p.displayAt = [this](QPointF at) -> std::optional<uint32_t> {
        std::lock_guard lock(m_screensLock);
        for (size_t i = 0; i < m_screens.size(); ++i)
            if (m_screens[i].frame.contains(at)) return uint32_t(i + 1);
        return m_screens.empty() ? std::nullopt : std::optional<uint32_t>(1);
    };
    p.trusted = trusted;
    m_pointer = std::make_unique<PointerEngine>(events, std::move(p));

    KeyEngine::Hooks k;
    k.tapFailed = [toMain](bool failed) {
        toMain([failed](InputCoordinator& c) { c.setKeyboardTapFailed(failed); });
    };
    k.keyFiltered = [toMain] { toMain([](InputCoordinator& c) { c.keyFiltered(); }); };
    k.permissionLost = permissionLost;
    k.lostMapping = [toMain] {
        toMain([](InputCoordinator& c) { c.m_services.superKey.keyboardLostMapping(); });
    };
    k.selectNextInputSource = [toMain] { toMain([](InputCoordinator&) { InputSources::selectNext(); }); };
    k.toggleCapsLock = [] { CapsLock::toggle(); };
    k.capsLockOff = [] { CapsLock::switchOff(); };
    k.trusted = trusted;
    m_keyboard = std::make_unique<KeyEngine>(events, std::move(k));
}

void InputCoordinator::reapply() {
    if (m_store)
        apply(*m_store);
    else
        apply(FeatureStore::shared());
}

void InputCoordinator::apply(FeatureStore& store) {
    if (m_isShutDown) return;
    ++m_applies;
    m_store = &store;
    InputPreferences& prefs = m_services.preferences;
    auto on = [&store](FeatureID f) { return store.isEnabled(f); };
    bool active = false;
    for (FeatureID f : kFeatures) active = active || on(f);
    observeSystem(active);
    if (!m_permissionWatch) {
        QPointer<InputCoordinator> self(this);
        m_permissionWatch =
            connect(&Permissions::shared(), &Permissions::accessibilityChanged, this, [this, self](bool) {
                disconnect(m_permissionWatch);
                m_permissionWatch = {};
                MainThread::post([self] {
                    if (self) self->reapply();
                });
            });
    }
    auto events = Platform::services().inputEvents;
    const bool trusted = Platform::services().accessibility->isProcessTrusted();
    const bool canTap = trusted && m_onConsole && events->canTap();
    bool anyScroll = false;
    for (FeatureID f : kScrollFeatures) anyScroll = anyScroll || on(f);

    InputApps& apps = m_services.apps;
    apps.configure(active, prefs.excludedApps.get(), prefs.superExcluded.get(), on(FeatureID::sideButtons));
    SecureInputMonitor& secure = m_services.secureInput;
    secure.setEnabled(on(FeatureID::superKey) || on(FeatureID::keyDebounce));
    const Platform::AppRef& front = apps.frontmost();
    const bool frontExcluded = front && !front->bundleIdentifier().isEmpty() &&
                               apps.superExcludedIDs().contains(front->bundleIdentifier());
    const bool superAllowed = on(FeatureID::superKey) && canTap && !secure.isOn() && !frontExcluded;
    SuperKeyController& superKey = m_services.superKey;
    superKey.update(superAllowed ? std::optional(prefs.superSource()) : std::nullopt);
    const bool mappingActive =
        superKey.applied() && superKey.applied() == superKey.desired() && !superKey.busy();

    PointerConfig p;
    p.canTap = canTap;
    p.scroll.smooth = on(FeatureID::smoothScroll);
    p.scroll.linear = on(FeatureID::linearScroll);
    p.scroll.invert = on(FeatureID::mouseScroll);
    p.scroll.invertVertical = prefs.invertVertical.get();
    p.scroll.invertHorizontal = prefs.invertHorizontal.get();
    p.scroll.sideways = on(FeatureID::sidewaysScroll);
    p.scroll.sidewaysModifier = ModifierKeys::flag(prefs.sidewaysModifier());
    p.scroll.zoom = anyScroll && prefs.wheelZoom.get();
    p.scroll.zoomModifier = ModifierKeys::flag(prefs.zoomModifier());
    // Values are clamped where they are used, whatever the store holds.
    GlideTuning tuning = prefs.glideTuning();
    tuning.step = std::isfinite(tuning.step) ? std::clamp(tuning.step, 20.0, 120.0) : 20.0;
    tuning.smoothness = std::isfinite(tuning.smoothness) ? std::clamp(tuning.smoothness, 0.0, 1.0) : 0.0;
    tuning.acceleration =
        std::isfinite(tuning.acceleration) ? std::clamp(tuning.acceleration, 0.0, 1.0) : 0.0;
    p.scroll.tuning = tuning;
    p.scroll.linesPerNotch = std::clamp(prefs.linesPerNotch.get(), 1, 10);
    p.scroll.keepDirectionWhenExcluded = prefs.keepDirectionInExcluded.get();
    p.scroll.naturalScrolling = naturalScrolling();
    if (on(FeatureID::mouseButtons)) {
        for (const MouseBinding& b : prefs.bindings()) {
            if (b.trigger.isTilt()) {
                (b.trigger.direction == TiltDirection::left ? p.tiltLeft : p.tiltRight) = b.action;
            } else {
                p.buttonBindings.insert_or_assign(b.trigger.button, b.action);
            }
        }
        p.dragButton = prefs.dragButton.get();
        p.dragFollowsHand = prefs.dragFollowsHand.get();
        p.capture = m_capturing;
    }
    if (!canTap) m_captureRelease = -1;
    p.captureRelease = m_captureRelease;
    p.sideButtons = on(FeatureID::sideButtons);
    p.clickFilterWindow =
        on(FeatureID::clickFilter) ? milliseconds(std::clamp(prefs.clickThreshold.get(), 10.0, 120.0)) : 0;
    p.middleClick = on(FeatureID::middleClick) && m_services.multitouch.isAvailable();
    p.superStamp = on(FeatureID::superKey) && mappingActive;
    p.excludedPids = apps.mousePids();
    p.frontmostPid = front ? front->processIdentifier() : 0;
    p.frontmostHandlesSideButtons = apps.frontmostHandlesSideButtons();
    push(p);

    KeyConfig k;
    k.canTap = canTap;
    k.debounce = on(FeatureID::keyDebounce);
    k.debounceWindow = milliseconds(std::clamp(prefs.debounceThreshold.get(), 1.0, 80.0));
    k.perKey.assign(128, 0);
    for (const auto& [code, ms] : prefs.debouncePerKey())
        if (code >= 0 && code <= 127) k.perKey[size_t(code)] = milliseconds(std::clamp(ms, 1, 500));
    k.superKey = on(FeatureID::superKey);
    k.mappingActive = mappingActive;
    k.source = prefs.superSource();
    k.modifiers = prefs.superFlags();
    k.tapAction = prefs.superTapAction();
    k.frontmostExcluded = frontExcluded;
    k.secureInput = secure.isOn();
    k.watchdog = std::clamp(2 * Platform::services().keyboardState->keyRepeatDelay(), 3.0, 30.0);
    push(k);

    m_services.acceleration.setEnabled(on(FeatureID::pointerAcceleration) && m_onConsole);
    m_services.focus.configure(on(FeatureID::focusFollowsMouse) && trusted && m_onConsole, apps.mousePids());
    m_services.multitouch.setEnabled(on(FeatureID::middleClick) && canTap, prefs.middleTap.get());
}

void InputCoordinator::push(const PointerConfig& c) {
    m_lastPointer = c;
    const bool work = c.canTap && (c.wantsScroll() || c.sideButtons || !c.buttonBindings.empty() ||
                                   c.dragButton > 1 || c.capture || c.captureRelease >= 0 ||
                                   c.clickFilterWindow != 0 || c.middleClick || c.superStamp);
    if (work) {
        m_pointerThread.start();
        m_pointerThread.perform(false, [this, c] { m_pointer->apply(c); });
        return;
    }
    if (!m_pointerThread.isRunning()) return;
    m_pointerThread.perform(true, [this] { m_pointer->teardown(); });
    m_pointerThread.stop();
    setPointerTapFailed(false);
}

void InputCoordinator::push(const KeyConfig& c) {
    m_lastKey = c;
    if (c.canTap && (c.debounce || c.superKey)) {
        m_keyboardThread.start();
        m_keyboardThread.perform(false, [this, c] { m_keyboard->apply(c); });
        return;
    }
    if (!m_keyboardThread.isRunning()) return;
    m_keyboardThread.perform(true, [this] { m_keyboard->teardown(); });
    m_keyboardThread.stop();
    setKeyboardTapFailed(false);
}

void InputCoordinator::makeDisplayLink(uint32_t display) {
    if (!m_pointerThread.isRunning()) return;
    double refresh = 0;
    {
        std::lock_guard lock(m_screensLock);
        if (display >= 1 && display <= m_screens.size()) refresh = m_screens[display - 1].refresh;
    }
    if (refresh <= 0) {
        m_pointerThread.perform(false, [this] { m_pointer->requestedDisplay = 0; });
        return;
    }
    m_pointerThread.perform(false, [this, display, refresh] {
        m_pointer->clock.attach(std::make_unique<GlideLink>(1.0 / refresh), display);
    });
}

void InputCoordinator::observeSystem(bool active) {
    if (active && m_systemObservers.empty()) {
        auto* w = Platform::services().workspace.get();
        m_systemObservers.push_back(connect(w, &Platform::Workspace::willSleep, this, [this] {
            interruptPointer();
            if (!m_services.acceleration.suspended) {
                m_services.acceleration.suspended = true;
                m_services.acceleration.sync();
            }
        }));
        m_systemObservers.push_back(connect(w, &Platform::Workspace::didWake, this, [this] { didWake(); }));
        m_systemObservers.push_back(
            connect(w, &Platform::Workspace::sessionDidResignActive, this, [this] { setOnConsole(false); }));
        m_systemObservers.push_back(
            connect(w, &Platform::Workspace::sessionDidBecomeActive, this, [this] { setOnConsole(true); }));
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            m_systemObservers.push_back(
                connect(gui, &QGuiApplication::screenAdded, this, [this] { interruptPointer(); }));
            m_systemObservers.push_back(
                connect(gui, &QGuiApplication::screenRemoved, this, [this] { interruptPointer(); }));
        }
    } else if (!active && !m_systemObservers.empty()) {
        for (const auto& c : m_systemObservers) disconnect(c);
        m_systemObservers.clear();
    }
}

void InputCoordinator::setOnConsole(bool on) {
    if (m_onConsole == on) return;
    m_onConsole = on;
    reapply();
}

void InputCoordinator::interruptPointer() {
    if (!m_pointerThread.isRunning()) return;
    m_pointerThread.perform(false, [this] {
        m_pointer->cancelGlide();
        m_pointer->endZoom();
    });
}

void InputCoordinator::didWake() {
    if (m_services.acceleration.suspended) {
        m_services.acceleration.suspended = false;
        m_services.acceleration.sync();
    }
    if (m_services.superKey.applied()) {
        m_services.superKey.lastRemap = QDateTime::fromSecsSinceEpoch(0);
        m_services.superKey.keyboardLostMapping();
    }
    reapply();
}

void InputCoordinator::shutdown() {
    m_isShutDown = true;
    if (m_pointerThread.isRunning()) {
        m_pointerThread.perform(true, [this] { m_pointer->teardown(); });
        m_pointerThread.stop();
    }
    if (m_keyboardThread.isRunning()) {
        m_keyboardThread.perform(true, [this] { m_keyboard->teardown(); });
        m_keyboardThread.stop();
    }
    m_services.focus.configure(false, {});
    m_services.multitouch.setEnabled(false, false);
    m_services.secureInput.setEnabled(false);
    m_services.acceleration.shutdown();
    m_services.superKey.shutdown();
    QThread::msleep(20);
}

// ---- reports and capture

void InputCoordinator::startCapture(std::function<void(const MouseTrigger&)> handler) {
    m_captureHandler = std::move(handler);
    if (!m_capturing) {
        m_capturing = true;
        Q_EMIT statusChanged();
    }
    reapply();
}

void InputCoordinator::stopCapture() {
    if (!m_capturing) return;
    m_capturing = false;
    m_captureHandler = nullptr;
    Q_EMIT statusChanged();
    reapply();
}

void InputCoordinator::clickFiltered() {
    ++m_filteredClicks;
    m_lastFilteredClick = QDateTime::currentDateTime();
    Q_EMIT statusChanged();
}

void InputCoordinator::keyFiltered() {
    ++m_filteredKeys;
    m_lastFilteredKey = QDateTime::currentDateTime();
    Q_EMIT statusChanged();
}

void InputCoordinator::addMiddleClick() {
    ++m_middleClicks;
    Q_EMIT statusChanged();
}

void InputCoordinator::setPointerTapFailed(bool failed) {
    if (failed == m_pointerTapFailed) return;
    m_pointerTapFailed = failed;
    Q_EMIT statusChanged();
}

void InputCoordinator::setKeyboardTapFailed(bool failed) {
    if (failed == m_keyboardTapFailed) return;
    m_keyboardTapFailed = failed;
    Q_EMIT statusChanged();
}

void InputCoordinator::performQuillmar(const QString& identifier) {
    const auto action = shortcutActionFromRaw(identifier);
    if (!action) return;
    const auto gate = feature(*action);
    if (!gate || FeatureStore::shared().isEnabled(*gate)) {
        if (actionHandler()) actionHandler()(*action);
        return;
    }
    HUD::show(title(*gate) + u" is off"_s, u"exclamationmark.circle"_s, u"Turn it on in Features"_s);
}

}  // namespace quillmar
