#include "Features/Input/Engine/PointerEngine.h"

#include "Features/Input/Logic/InputBasics.h"

#include <QAbstractEventDispatcher>

#include <cmath>
#include <limits>

namespace quillmar {

using Platform::Event;
using Platform::EventRef;
namespace T = Platform::EventType;

namespace {

constexpr uint64_t kGlideShift = 0x20000;

bool isDisableNotice(uint32_t type) {
    return type == T::tapDisabledByTimeout || type == T::tapDisabledByUserInput;
}

WheelDelta deltaOf(const Event& e) {
    return {e.scrollDeltaY,      e.scrollDeltaX,      e.scrollPointDeltaY,
            e.scrollPointDeltaX, e.scrollFixedDeltaY, e.scrollFixedDeltaX};
}

/// Points of the drag gesture: global, y downwards.
QPointF downwards(QPointF p) { return {p.x(), -p.y()}; }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

PointerEngine::PointerEngine(std::shared_ptr<Platform::Events> events, Hooks hooks)
    : m_events(std::move(events)), m_hooks(std::move(hooks)) {
    m_pipeline.settings = m_config.scroll;
    m_pipeline.linear.linesPerNotch = 3.0;
    clock.onFrame = [this] { frame(); };
}

PointerEngine::~PointerEngine() = default;

RunLoopAlarm& PointerEngine::zoomAlarm() {
    if (!m_zoomAlarm) m_zoomAlarm = std::make_unique<RunLoopAlarm>([this] { endZoom(); });
    return *m_zoomAlarm;
}

RunLoopAlarm& PointerEngine::gestureAlarm() {
    if (!m_gestureAlarm) m_gestureAlarm = std::make_unique<RunLoopAlarm>([this] { flushGesture(); });
    return *m_gestureAlarm;
}

// ---- configuration

void PointerEngine::apply(const PointerConfig& config) {
    const uint64_t oldWindow = m_config.clickFilterWindow;
    m_config = config;
    m_pipeline.settings = config.scroll;
    m_pipeline.linear.linesPerNotch = double(config.scroll.linesPerNotch);
    if (!config.scroll.linear) m_pipeline.linear.carryVertical = m_pipeline.linear.carryHorizontal = 0;
    if (!config.scroll.smooth || !config.canTap) cancelGlide();
    if (!config.scroll.zoom || !config.canTap) endZoom();
    if (!config.middleClick || !config.canTap) releaseMiddle();
    if (config.clickFilterWindow != oldWindow) {
        m_clickFilter = ClickFilter{};
        m_clickFilter.window = config.clickFilterWindow;
    }
    if (!config.canTap || (!config.sideButtons && config.buttonBindings.empty() && config.dragButton <= 1 &&
                           !config.capture && config.captureRelease < 0))
        resetButtons();
    updateTaps();
    if (!config.scroll.smooth) {
        clock.invalidate();
        requestedDisplay = 0;
    }
}

void PointerEngine::teardown() {
    m_config.canTap = false;
    cancelGlide();
    endZoom();
    releaseMiddle();
    resetButtons();
    clock.invalidate();
    requestedDisplay = 0;
    m_zoomAlarm.reset();
    m_gestureAlarm.reset();
    for (auto* tap : {&m_annotatedTap, &m_originTap, &m_clickTap}) {
        if (*tap) (*tap)->remove();
        tap->reset();
    }
}

void PointerEngine::updateTaps() {
    const PointerConfig& c = m_config;
    uint64_t session = 0, click = 0, origin = 0;
    if (c.canTap) {
        if (c.wantsScroll()) session |= Platform::maskBit(T::scrollWheel);
        if (c.sideButtons || !c.buttonBindings.empty() || c.dragButton > 1 || c.capture ||
            c.captureRelease >= 0)
            session |= maskOf({T::otherMouseDown, T::otherMouseDragged, T::otherMouseUp});
        if (c.scroll.zoom) session |= Platform::maskBit(T::flagsChanged);
        const uint64_t leftRight = maskOf({T::leftMouseDown, T::leftMouseDragged, T::leftMouseUp,
                                           T::rightMouseDown, T::rightMouseDragged, T::rightMouseUp});
        const uint64_t other = maskOf({T::otherMouseDown, T::otherMouseDragged, T::otherMouseUp});
        if (c.clickFilterWindow != 0)
            click = leftRight | other;
        else if (c.middleClick || c.superStamp)
            click = leftRight | (c.superStamp ? other : 0);
        const ScrollSettings& s = c.scroll;
        if (s.smooth || s.linear || s.invert || s.sideways || s.zoom)
            origin = Platform::maskBit(T::scrollWheel);
    }
    auto refresh = [this](std::unique_ptr<InstalledTap>& tap, uint64_t mask, Platform::TapLocation location,
                          Platform::TapPlacement placement, Platform::TapCallback callback) -> bool {
        if (tap && tap->mask == mask) return true;
        if (tap) tap->remove();
        tap.reset();
        if (mask == 0) return true;
        tap = InstalledTap::install(*m_events, location, placement, Platform::TapOptions::defaultFilter, mask,
                                    std::move(callback));
        return tap != nullptr;
    };
    const bool sessionOk = refresh(
        m_annotatedTap, session, Platform::TapLocation::annotatedSession, Platform::TapPlacement::headInsert,
        [this](uint32_t type, const EventRef& e) { return handleAnnotated(type, e); });
    refresh(m_originTap, origin, Platform::TapLocation::hid, Platform::TapPlacement::tailAppend,
            [this](uint32_t type, const EventRef& e) {
                logOrigin(type, e);
                return e;
            });
    const bool clickOk =
        refresh(m_clickTap, click, Platform::TapLocation::hid, Platform::TapPlacement::headInsert,
                [this](uint32_t type, const EventRef& e) { return handleClick(type, e); });
    if (m_hooks.tapFailed) m_hooks.tapFailed(!(sessionOk && clickOk));
}

void PointerEngine::reenable(InstalledTap* tap) {
    if (m_config.canTap && (!m_hooks.trusted || m_hooks.trusted())) {
        if (tap) tap->port->setEnabled(true);
        return;
    }
    // Later on this thread, never inside the callback that asked.
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [this] {
            m_config.canTap = false;
            updateTaps();
        },
        Qt::QueuedConnection);
    if (m_hooks.permissionLost) m_hooks.permissionLost();
}

// ---- session tap

EventRef PointerEngine::handleAnnotated(uint32_t type, const EventRef& event) {
    if (isDisableNotice(type)) {
        reenable(m_annotatedTap.get());
        m_consumed = {};
        m_passing = {};
        m_gesture.reset();
        m_gesturePress.reset();
        return event;
    }
    if (!event) return event;
    switch (type) {
        case T::flagsChanged:
            if (m_zoomActive && (event->flags & ModifierKeys::mask) != m_config.scroll.zoomModifier)
                endZoom();
            return event;
        case T::scrollWheel: {
            EventRef out = event;
            return handleScroll(event, out) ? nullptr : out;
        }
        case T::otherMouseDown:
        case T::otherMouseUp:
        case T::otherMouseDragged: return handleButton(type, event) ? nullptr : event;
        default: return event;
    }
}

void PointerEngine::logOrigin(uint32_t type, const EventRef& event) {
    if (isDisableNotice(type)) {
        reenable(m_originTap.get());
        return;
    }
    if (type != T::scrollWheel || !event) return;
    m_originLog[size_t(m_originIndex)] = event->timestamp;
    m_originIndex = (m_originIndex + 1) % 256;
}

bool PointerEngine::cameThroughHardwareStage(const Event& event) const {
    if (!m_originTap) return true;
    for (uint64_t t : m_originLog) {
        if (t == 0) continue;
        const uint64_t d = t > event.timestamp ? t - event.timestamp : event.timestamp - t;
        if (d <= 1000) return true;
    }
    return false;
}

bool PointerEngine::handleScroll(const EventRef& event, EventRef& out) {
    const Event& e = *event;
    if (InputMarker::isOwn(e)) return false;
    const uint64_t now = EventClock::now();
    const ScrollSource source =
        m_classifier.classify(e.scrollIsContinuous, e.scrollPhase, e.momentumPhase, e.scrollCount, now);
    if (source == ScrollSource::gesture) return false;
    const int64_t sourcePid = e.sourcePid;
    if (sourcePid != 0 && !cameThroughHardwareStage(e)) return false;
    const int64_t target = e.targetPid;
    const bool excluded = m_config.excludedPids.count(target) > 0 ||
                          (sourcePid != 0 && m_config.excludedPids.count(sourcePid) > 0);
    const WheelDelta delta = deltaOf(e);
    if (handleTilt(delta, target, excluded, now)) return true;
    const ScrollSettings& s = m_config.scroll;
    if (!(s.smooth || s.linear || s.invert || s.sideways || s.zoom)) return false;
    const ScrollAction action = m_pipeline.process(delta, e.flags, source, excluded, now);
    switch (action.kind) {
        case ScrollAction::Kind::rewrite: {
            EventRef copy = Platform::copyEvent(event);
            copy->scrollDeltaY = action.delta.lineVertical;
            copy->scrollDeltaX = action.delta.lineHorizontal;
            if (!action.linesOnly) {
                copy->scrollPointDeltaY = action.delta.pointVertical;
                copy->scrollPointDeltaX = action.delta.pointHorizontal;
                copy->scrollFixedDeltaY = action.delta.fixedVertical;
                copy->scrollFixedDeltaX = action.delta.fixedHorizontal;
            }
            if (action.clearing) copy->flags &= ~action.clearing;
            out = copy;
            return false;
        }
        case ScrollAction::Kind::zoom: zoom(action.zoom, e.location); return true;
        case ScrollAction::Kind::glide:
            if (target <= 0) return false;
            startGlide(action, e, target);
            return true;
        case ScrollAction::Kind::pass: return false;
        case ScrollAction::Kind::drop: return true;
    }
    return false;
}

bool PointerEngine::handleTilt(const WheelDelta& delta, int64_t target, bool excluded, uint64_t now) {
    const PointerConfig& c = m_config;
    if (!c.capture && !c.tiltLeft && !c.tiltRight) return false;
    const auto direction = TiltDirections::of(delta, c.scroll.naturalScrolling);
    if (!direction) return false;
    if (c.capture) {
        if (m_tilt.shouldFire(*direction, now) && m_hooks.captured)
            m_hooks.captured(MouseTrigger::ofTilt(*direction));
        return true;
    }
    const std::optional<MouseAction>& action = *direction == TiltDirection::left ? c.tiltLeft : c.tiltRight;
    if (!action) return false;
    (void)target;
    if (excluded || c.excludedPids.count(c.frontmostPid)) return false;
    if (m_tilt.shouldFire(*direction, now) && m_hooks.runAction) m_hooks.runAction(*action, c.frontmostPid);
    return true;
}

void PointerEngine::zoom(double amount, QPointF at) {
    if (m_zoomActive && distance(m_zoomLocation, at) > 4) endZoom();
    if (!m_zoomActive) {
        postMagnify(1, 0, at);
        m_zoomActive = true;
        m_zoomLocation = at;
    }
    postMagnify(2, amount, at);
    zoomAlarm().schedule(0.4);
}

void PointerEngine::endZoom() {
    if (!m_zoomActive) return;
    m_zoomActive = false;
    if (m_zoomAlarm) m_zoomAlarm->cancel();
    postMagnify(4, 0, m_zoomLocation);
}

void PointerEngine::postMagnify(int64_t phase, double amount, QPointF at) {
    auto e = std::make_shared<Event>();
    e->type = RawEvent::gesture;
    e->location = at;
    e->gestureType = RawEvent::magnify;
    e->gesturePhase = phase;
    e->gestureZoom = amount;
    e->sourceUserData = kSyntheticEventMarker;
    m_events->post(e, Platform::TapLocation::session);
}

// ---- other buttons

bool PointerEngine::handleButton(uint32_t type, const EventRef& event) {
    const Event& e = *event;
    if (InputMarker::isOwn(e)) return false;
    const int button = int(e.mouseButton);
    if (type == T::otherMouseDown) return buttonDown(button, event);
    if (type == T::otherMouseUp) {
        if (button == m_gestureButton && m_gesture) {
            const bool fired = m_gesture->hasFired;
            m_gesture.reset();
            m_gestureButton = -1;
            if (m_gestureAlarm) m_gestureAlarm->cancel();
            m_consumed.remove(button);
            if (fired || !m_gesturePress) {
                m_gesturePress.reset();
                return true;
            }
            // Only clicked: the application gets the held press just before the release.
            EventRef press = m_gesturePress;
            m_gesturePress.reset();
            press->location = e.location;
            press->timestamp = EventClock::now();
            press->sourceUserData = kSyntheticEventMarker;
            m_events->post(press, Platform::TapLocation::annotatedSession);
            return false;
        }
        m_passing.remove(button);
        const bool consumed = m_consumed.remove(button);
        if (button == m_config.captureRelease && m_hooks.captureReleased) m_hooks.captureReleased();
        return consumed;
    }
    // Dragged.
    if (button == m_gestureButton && m_gesture) {
        for (DragOutcome o : m_gesture->move(downwards(e.location), GlideClock::mediaTime())) runOutcome(o);
        scheduleGestureFlush();
        return true;
    }
    return m_consumed.contains(button);
}

void PointerEngine::runOutcome(DragOutcome outcome) {
    if (!m_hooks.triggerSystem) return;
    switch (outcome) {
        case DragOutcome::spaceLeft: m_hooks.triggerSystem(SystemMouseAction::previousSpace); break;
        case DragOutcome::spaceRight: m_hooks.triggerSystem(SystemMouseAction::nextSpace); break;
        case DragOutcome::missionControl: m_hooks.triggerSystem(SystemMouseAction::missionControl); break;
        case DragOutcome::appWindows: m_hooks.triggerSystem(SystemMouseAction::appWindows); break;
    }
}

bool PointerEngine::buttonDown(int button, const EventRef& event) {
    const PointerConfig& c = m_config;
    if (c.capture) {
        if (button > 1) {
            m_consumed.insert(button);
            if (m_hooks.captured) m_hooks.captured(MouseTrigger::ofButton(button));
            return true;
        }
        return false;
    }
    if (c.excludedPids.count(event->targetPid) || c.excludedPids.count(c.frontmostPid)) {
        m_passing.insert(button);
        return false;
    }
    if (button >= 3 && button <= 31) {
        if (auto it = c.buttonBindings.find(button); it != c.buttonBindings.end()) {
            m_consumed.insert(button);
            if (m_hooks.runAction) m_hooks.runAction(it->second, c.frontmostPid);
            return true;
        }
    }
    if (button == c.dragButton) {
        m_consumed.insert(button);
        ButtonDragGesture g;
        g.origin = downwards(event->location);
        g.followsHand = c.dragFollowsHand;
        m_gesture = g;
        m_gestureButton = button;
        m_gesturePress = Platform::copyEvent(event);
        return true;
    }
    if (c.sideButtons && (button == 3 || button == 4) && !c.frontmostHandlesSideButtons) {
        m_consumed.insert(button);
        if (c.frontmostPid > 0 && m_hooks.sideButton)
            m_hooks.sideButton(button == 3, c.frontmostPid, event->targetPid, button);
        return true;
    }
    return false;
}

void PointerEngine::scheduleGestureFlush() {
    if (!m_gesture || !m_gesture->pending) {
        gestureAlarm().cancel();
        return;
    }
    gestureAlarm().schedule(std::max(0.0, m_gesture->lastSwitch + 0.35 - GlideClock::mediaTime()));
}

void PointerEngine::flushGesture() {
    if (!m_gesture) return;
    for (DragOutcome o : m_gesture->flush(GlideClock::mediaTime())) runOutcome(o);
    scheduleGestureFlush();
}

void PointerEngine::resetButtons() {
    m_consumed = {};
    m_passing = {};
    m_gesture.reset();
    m_gestureButton = -1;
    m_gesturePress.reset();
    if (m_gestureAlarm) m_gestureAlarm->cancel();
}

// ---- click tap

EventRef PointerEngine::handleClick(uint32_t type, const EventRef& event) {
    if (isDisableNotice(type)) {
        reenable(m_clickTap.get());
        for (auto& s : m_clickFilter.states) s = {};
        releaseMiddle();
        return event;
    }
    if (!event || InputMarker::isOwn(*event)) return event;
    const PointerConfig& c = m_config;
    EventRef current = event;
    const bool isDown = type == T::leftMouseDown || type == T::rightMouseDown || type == T::otherMouseDown;
    if (isDown && c.superStamp) {
        const uint64_t stamp = SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) {
            if (s.stamp != 0) s.clicked = true;
            return s.stamp;
        });
        if (stamp != 0) {
            current = Platform::copyEvent(current);
            current->flags |= stamp;
        }
    }
    const bool left = type == T::leftMouseDown || type == T::leftMouseDragged || type == T::leftMouseUp;
    const bool right = type == T::rightMouseDown || type == T::rightMouseDragged || type == T::rightMouseUp;
    auto phaseOf = [](uint32_t t) {
        if (t == T::leftMouseDown || t == T::rightMouseDown || t == T::otherMouseDown)
            return ButtonPhase::press;
        if (t == T::leftMouseUp || t == T::rightMouseUp || t == T::otherMouseUp) return ButtonPhase::release;
        return ButtonPhase::drag;
    };
    if (c.middleClick && (left || right)) {
        const ButtonPhase phase = phaseOf(type);
        const int button = left ? 0 : 1;
        const uint64_t now = EventClock::now();
        bool qualifies = false;
        if (phase == ButtonPhase::press) {
            TouchState& touch = TouchState::shared();
            const uint64_t synthetic = touch.withLock([now](TouchState::State& s) {
                s.lastPhysicalClick = now;
                return s.lastSynthetic;
            });
            if (synthetic > m_syntheticSeen) {
                m_syntheticSeen = synthetic;
                m_middle.lastEnded = synthetic;
            }
            qualifies = touch.pressQualifies(now);
            if (qualifies && !c.excludedPids.empty()) {
                if (c.excludedPids.count(c.frontmostPid)) {
                    qualifies = false;
                } else {
                    const auto owner = m_hooks.ownerAt ? m_hooks.ownerAt(*event) : std::nullopt;
                    qualifies = !owner || !c.excludedPids.count(*owner);
                }
            }
        }
        const auto [decision, stale] = m_middle.handle(button, phase, qualifies, now);
        if (stale) {
            auto up = std::make_shared<Event>();
            up->type = T::otherMouseUp;
            up->mouseButton = 2;
            up->location = event->location;
            up->sourceUserData = kSyntheticEventMarker;
            m_events->post(up, Platform::TapLocation::hid);
        }
        if (decision == MiddleClickConverter::Decision::swallow) return nullptr;
        if (decision == MiddleClickConverter::Decision::convert) {
            if (current == event) current = Platform::copyEvent(event);
            current->type = phase == ButtonPhase::press     ? T::otherMouseDown
                            : phase == ButtonPhase::release ? T::otherMouseUp
                                                            : T::otherMouseDragged;
            current->mouseButton = 2;
            if (phase == ButtonPhase::press && m_hooks.middleClicked) m_hooks.middleClicked();
            return current;
        }
    }
    if (c.clickFilterWindow != 0) {
        int button = -1;
        if (left) button = 0;
        if (right) button = 1;
        if ((type == T::otherMouseDown || type == T::otherMouseDragged || type == T::otherMouseUp) &&
            event->mouseButton == 2)
            button = 2;
        if (button >= 0) {
            const ButtonPhase phase = phaseOf(type);
            if (!m_clickFilter.shouldPass(button, phase, EventClock::nanoseconds(*event))) {
                if (phase == ButtonPhase::press && m_hooks.clickFiltered) m_hooks.clickFiltered();
                return nullptr;
            }
        }
    }
    return current;
}

void PointerEngine::releaseMiddle() {
    if (m_middle.converting) {
        m_middle.converting.reset();
        m_middle.swallowing.reset();
        auto up = std::make_shared<Event>();
        up->type = T::otherMouseUp;
        up->mouseButton = 2;
        up->location = m_events->pointerLocation();
        up->sourceUserData = kSyntheticEventMarker;
        m_events->post(up, Platform::TapLocation::hid);
    } else {
        m_middle.swallowing.reset();
    }
}

// ---- glides

void PointerEngine::cancelGlide() {
    m_vertical = {};
    m_horizontal = {};
    m_template.reset();
    m_latch.reset();
    clock.stop();
    m_lastFrame = 0;
}

void PointerEngine::startGlide(const ScrollAction& action, const Event& e, int64_t target) {
    const bool shift = (e.flags & kGlideShift) != 0;
    const bool discrete = !e.scrollIsContinuous;
    const bool underWay = m_vertical.remaining != 0 || m_horizontal.remaining != 0;
    const bool extend = underWay && m_latch && m_latch->pid == target &&
                        m_latch->window == e.windowUnderPointer && m_latch->discrete == discrete &&
                        m_latch->shift == shift && distance(m_latch->location, e.location) <= 24;
    if (!extend) {
        m_vertical = {};
        m_horizontal = {};
        m_template = std::make_shared<Event>(e);
        m_latch = GlideLatch{target, e.windowUnderPointer, e.location, discrete, shift};
        m_glideFlags = e.flags & ~action.clearing;
        checkDisplay(e.location);
    }
    m_vertical.add(action.dy);
    m_horizontal.add(action.dx);
    if (!clock.isRunning) {
        const double now = GlideClock::mediaTime();
        m_lastFrame = now;
        clock.isRunning = true;
        clock.lastTick = now;
        if (clock.link()) {
            clock.link()->setPaused(false);
            clock.startBackup();
        } else {
            clock.startFallback();
        }
    }
}

void PointerEngine::frame() {
    const double now = GlideClock::mediaTime();
    const double dt = m_lastFrame == 0 ? 1.0 / 120.0 : now - m_lastFrame;
    m_lastFrame = now;
    const double smoothness = m_config.scroll.tuning.smoothness;
    const int64_t dy = m_vertical.step(dt, smoothness);
    const int64_t dx = m_horizontal.step(dt, smoothness);
    if (dy != 0 || dx != 0) postGlide(dy, dx);
    if (m_vertical.remaining == 0 && m_horizontal.remaining == 0) {
        clock.stop();
        m_template.reset();
        m_lastFrame = 0;
    }
}

void PointerEngine::postGlide(int64_t dy, int64_t dx) {
    if (!m_latch || !m_template) return;
    auto clamp32 = [](int64_t v) {
        return std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max());
    };
    dy = clamp32(dy);
    dx = clamp32(dx);
    EventRef e = Platform::copyEvent(m_template);
    e->scrollIsContinuous = true;
    // A pixel scroll event: points as given, lines and fixed-point as a tenth of them.
    e->scrollPointDeltaY = dy;
    e->scrollPointDeltaX = dx;
    e->scrollDeltaY = dy / 10;
    e->scrollDeltaX = dx / 10;
    e->scrollFixedDeltaY = double(dy) / 10.0;
    e->scrollFixedDeltaX = double(dx) / 10.0;
    e->scrollPhase = e->momentumPhase = e->scrollCount = 0;
    e->flags = m_glideFlags;
    e->timestamp = EventClock::now();
    e->sourceUserData = kSyntheticEventMarker;
    m_events->postToProcess(e, m_latch->pid);
}

void PointerEngine::checkDisplay(QPointF at) {
    const auto display = m_hooks.displayAt ? m_hooks.displayAt(at) : std::nullopt;
    if (!display || *display == clock.displayID || *display == requestedDisplay) return;
    requestedDisplay = *display;
    if (m_hooks.requestDisplayLink) m_hooks.requestDisplayLink(*display);
}

}  // namespace quillmar
