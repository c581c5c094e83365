#include "Features/WindowLayout/WindowDragging.h"

#include "Base/MainThread.h"
#include "Base/MonotonicClock.h"
#include "Base/SerialQueue.h"
#include "Core/EventTap.h"
#include "Features/WindowLayout/SnapOverlay.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::EventRef;
namespace ET = Platform::EventType;
namespace EF = Platform::EventFlags;

constexpr uint64_t kChordMask = EF::shift | EF::control | EF::option | EF::command;
const QString kDragHandlerID = u"windows.drag"_s;

/// How long after the pointer's last move a drag the window manager has not yet followed
/// is still looked at.
constexpr double kUndecidedRetrySeconds = 5;

bool isTopZone(WindowManager::Layout l) {
    using L = WindowManager::Layout;
    return l == L::topLeft || l == L::topRight || l == L::firstThird || l == L::centerThird ||
           l == L::lastThird || l == L::maximize;
}

double roundHalfAway(double v) { return std::round(v); }

bool trusted() { return Platform::services().accessibility->isProcessTrusted(); }

}  // namespace

WindowDragging& WindowDragging::shared() {
    static WindowDragging dragging;
    return dragging;
}

WindowDragging::WindowDragging() {
    m_sampleTimer.setSingleShot(true);
    connect(&m_sampleTimer, &QTimer::timeout, this, [this] {
        const EventRef pending = std::exchange(m_pendingSample, nullptr);
        if (pending && m_titleDrag) trackTitleDrag(pending);
    });
}
WindowDragging::~WindowDragging() = default;

WindowManager& WindowDragging::manager() {
    if (m_manager) return *m_manager;
    if (!m_ownManager) m_ownManager = std::make_unique<WindowManager>();
    return *m_ownManager;
}

double WindowDragging::mainHeight() const { return primaryScreenHeight(); }

QPointF WindowDragging::toEventSpace(QPointF p) const { return {p.x(), mainHeight() - p.y()}; }
QPointF WindowDragging::toScreenSpace(QPointF p) const { return {p.x(), mainHeight() - p.y()}; }

std::optional<WindowManager::Layout> WindowDragging::currentZone() const {
    if (m_gesture) return m_gesture->zone;
    if (m_titleDrag) return m_titleDrag->zone;
    return std::nullopt;
}

// ---- Configuration

std::vector<uint64_t> WindowDragging::chordFlags() const {
    if (!m_chordEnabled) return {};
    const uint64_t chord = eventFlags(WindowsPreferences::shared().dragChordValue());
    return {chord, chord | EF::shift};
}

void WindowDragging::registerHandler() {
    QPointer<WindowDragging> weak(this);
    EventTap& tap = EventTap::shared();
    tap.registerHandler(kDragHandlerID,
                        {ET::leftMouseDown, ET::leftMouseDragged, ET::leftMouseUp, ET::rightMouseDown,
                         ET::rightMouseDragged, ET::rightMouseUp},
                        [weak](uint32_t type, const EventRef& event) -> EventRef {
                            if (!weak) return event;
                            return weak->handle(type, event);
                        });
    tap.recomputeTaps();
}

void WindowDragging::unregisterHandler() {
    EventTap::shared().unregister(kDragHandlerID);
    EventTap::shared().recomputeTaps();
}

void WindowDragging::configure(bool snap, bool chord) {
    m_snapEnabled = snap;
    m_chordEnabled = chord;
    if (snap || chord) {
        // Linux desktops have no setting that turns a drag against the top of the
        // screen into something else, so the guard keeps its default.
        m_missionControlByTopDrag = true;
        if (!m_registered) {
            registerHandler();
            m_registered = true;
        }
    } else if (m_registered) {
        unregisterHandler();
        m_registered = false;
        m_titleDrag.reset();
        m_gesture.reset();
        m_snapped.clear();
        SnapOverlay::shared().hide();
    }
    // Where the tap cannot see other programs' input, the window server's own drag
    // input brings the chord presses and the title drags.
    auto input = Platform::services().dragInput;
    m_usesDragInput = input && input->isAvailable() && m_registered && trusted();
    if (input && input->isAvailable()) {
        if (m_usesDragInput) {
            QPointer<WindowDragging> weak(this);
            input->configure(chordFlags(), m_snapEnabled,
                             [weak](uint32_t type, const EventRef& event) -> EventRef {
                                 if (!weak) return event;
                                 weak->m_currentFromDragInput = true;
                                 EventRef answer = weak->handle(type, event);
                                 if (weak) weak->m_currentFromDragInput = false;
                                 return answer;
                             });
        } else {
            input->configure({}, false, {});
        }
    }
}

// ---- Events

EventRef WindowDragging::handle(uint32_t type, const EventRef& event) {
    if (!event) return event;
    switch (type) {
        case ET::leftMouseDown:
        case ET::rightMouseDown: {
            const bool right = type == ET::rightMouseDown;
            if (m_gesture) giveBack();
            m_titleDrag.reset();
            m_pendingSample.reset();
            if (m_chordEnabled && beginGesture(event, right, m_currentFromDragInput)) return nullptr;
            if (!right && m_snapEnabled) {
                const QPointF P = toEventSpace(event->location);
                if (auto window = WindowServer::normalWindow(P)) {
                    TitleDrag drag;
                    drag.windowID = window->id;
                    drag.pid = window->pid;
                    drag.startFrame = window->frame();
                    drag.startPointer = P;
                    drag.onDecoration = drag.startFrame.contains(P) && !window->bounds.contains(P);
                    m_titleDrag = drag;
                    m_trail.clear();
                    record(event);
                }
            }
            return event;
        }
        case ET::leftMouseUp:
        case ET::rightMouseUp:
            if (m_gesture) {
                endGesture(event);
                return nullptr;
            }
            if (type == ET::leftMouseUp && m_titleDrag) endTitleDrag(toEventSpace(event->location));
            return event;
        case ET::leftMouseDragged:
        case ET::rightMouseDragged:
            if (m_gesture) {
                dragGesture(event);
                return nullptr;
            }
            if (type == ET::leftMouseDragged && m_titleDrag) {
                m_titleDrag->lastEvent = processUptime();
                return trackTitleDrag(event);
            }
            return event;
        default: return event;
    }
}

void WindowDragging::record(const EventRef& event) {
    const double now = processUptime();
    m_trail.emplace_back(now, toEventSpace(event->location));
    while (!m_trail.empty() && now - m_trail.front().first > 0.05) m_trail.pop_front();
}

double WindowDragging::speed() const {
    if (m_trail.empty()) return 0;
    const auto& [lastT, lastP] = m_trail.back();
    if (processUptime() - lastT > 0.1) return 0;
    const auto& [firstT, firstP] = m_trail.front();
    if (lastT - firstT < 0.02) return 0;
    const QPointF d = lastP - firstP;
    return std::hypot(d.x(), d.y()) / (lastT - firstT);
}

// ---- Title drags

std::optional<std::pair<WindowManager::Layout, WindowManager::Screen>> WindowDragging::zoneAt(
    QPointF P) const {
    const auto screens = WindowManager::screens();
    std::vector<QRectF> frames;
    for (const auto& s : screens) frames.push_back(s.frame);
    const auto z =
        SnapZones::zone(toScreenSpace(P), frames, speed(), WindowsPreferences::shared().snapConfig());
    if (!z) return std::nullopt;
    return std::make_pair(z->layout, screens[z->screen]);
}

void WindowDragging::showZone(const std::optional<WindowManager::Layout>& zone,
                              const std::optional<WindowManager::Screen>& screen, QRectF current) {
    if (!zone || !screen) {
        SnapOverlay::shared().hide();
        return;
    }
    const QRectF converted(current.x(), mainHeight() - current.bottom(), current.width(), current.height());
    const QRectF target = WindowManager::frame(*zone, screen->visibleFrame, converted, manager().gap());
    SnapOverlay::shared().show(target, *zone);
}

EventRef WindowDragging::trackTitleDrag(const EventRef& event) {
    record(event);
    const QPointF P = toEventSpace(event->location);
    const double now = processUptime();
    TitleDrag& drag = *m_titleDrag;
    const bool moving = drag.kind == DragClassifier::Kind::moving;
    if (moving && now - drag.lastSample < 1.0 / 30) {
        // Too soon to ask the window server again; the newest such event is sampled when
        // the time has passed, unless a later one is sampled first.
        m_pendingSample = event;
        if (!m_sampleTimer.isActive())
            m_sampleTimer.start(std::max(1, int(std::ceil((drag.lastSample + 1.0 / 30 - now) * 1000))));
    } else {
        m_pendingSample.reset();
        m_sampleTimer.stop();
        drag.lastSample = now;
        const auto window = WindowServer::info(drag.windowID);
        if (!window) {
            m_titleDrag.reset();
            return event;
        }
        if (!moving) {
            const auto kind = DragClassifier::classify(drag.startFrame, drag.startPointer, window->frame(), P,
                                                       drag.onDecoration);
            if (kind == DragClassifier::Kind::resizing || kind == DragClassifier::Kind::content) {
                m_titleDrag.reset();
                return event;
            }
            if (kind == DragClassifier::Kind::undecided) {
                // A busy window manager moves the window a while after the pointer: the
                // window is asked again, or a pointer held still at the edge would show
                // no zone until it moves once more.
                if (now - drag.lastEvent < kUndecidedRetrySeconds) {
                    m_pendingSample = event;
                    if (!m_sampleTimer.isActive()) m_sampleTimer.start(int(std::ceil(1000.0 / 30)));
                }
                return event;
            }
            drag.kind = kind;
            unsnapIfNeeded(drag, window->frame(), P);
        }
        const auto z = zoneAt(P);
        drag.zone = z ? std::optional(z->first) : std::nullopt;
        drag.zoneScreen = z ? std::optional(z->second) : std::nullopt;
        showZone(drag.zone, drag.zoneScreen, window->frame());
    }
    // Keep a snapping drag off the very top of the screen, where the system would
    // take the drag for its own.
    if (drag.kind == DragClassifier::Kind::moving && drag.zone && drag.zoneScreen &&
        m_missionControlByTopDrag && isTopZone(*drag.zone)) {
        const double T = mainHeight() - drag.zoneScreen->frame.bottom();
        if (P.y() < T + 1) {
            EventRef changed = Platform::copyEvent(event);
            changed->location = toScreenSpace(QPointF(P.x(), T + 1));
            return changed;
        }
    }
    return event;
}

void WindowDragging::unsnapIfNeeded(TitleDrag& drag, QRectF current, QPointF P) {
    if (!WindowsPreferences::shared().snapRestoresSize.get()) return;
    auto it = m_snapped.find(drag.windowID);
    if (it == m_snapped.end()) return;
    const Snapped entry = it->second;
    m_snapped.erase(it);
    if (!entry.keeps(current.size())) return;
    const double r =
        current.width() > 0 ? std::clamp((P.x() - current.left()) / current.width(), 0.0, 1.0) : 0.5;
    drag.originalSize = entry.original;
    if (drag.onDecoration) {
        // The window manager owns the move and keeps its own size until it ends.
        drag.restoreAtEnd = std::make_pair(entry.original, r);
        return;
    }
    restoreSize(drag, current, entry.original, P.x(), r);
}

void WindowDragging::restoreSize(const TitleDrag& drag, QRectF current, QSizeF size, double pointerX,
                                 double ratio) {
    // The pointer keeps holding the window at the same share of its width.
    const QPointF origin(roundHalfAway(pointerX - ratio * size.width()), current.top());
    const uint32_t id = drag.windowID;
    const int32_t pid = drag.pid;
    windowActionsQueue().async([id, pid, current, size, origin] {
        if (auto element = AX::window(pid, id, current, AX::kMessagingTimeout)) {
            element->setAttribute(u"AXSize"_s, size);
            element->setAttribute(u"AXPosition"_s, origin);
        }
    });
}

void WindowDragging::endTitleDrag(QPointF pointer) {
    TitleDrag drag = *m_titleDrag;
    if (drag.onDecoration) {
        // The window manager's move trails a quick pointer (and can end before it has
        // moved the window at all): where the pointer was released decides.
        const auto z = zoneAt(pointer);
        drag.zone = z ? std::optional(z->first) : std::nullopt;
        drag.zoneScreen = z ? std::optional(z->second) : std::nullopt;
    }
    m_titleDrag.reset();
    m_trail.clear();
    SnapOverlay::shared().hide();
    if (drag.onDecoration) {
        afterManagerMove(drag.windowID, [this, drag, pointer](std::optional<QRectF> frame) {
            if (!frame) return;
            TitleDrag settled = drag;
            if (settled.kind == DragClassifier::Kind::undecided) {
                settled.kind =
                    DragClassifier::classify(settled.startFrame, settled.startPointer, *frame, pointer, true);
                if (settled.kind == DragClassifier::Kind::moving) unsnapIfNeeded(settled, *frame, pointer);
            }
            if (settled.kind != DragClassifier::Kind::moving) return;
            if (settled.zone && settled.zoneScreen) {
                snap(settled.windowID, settled.pid, *settled.zone, *settled.zoneScreen,
                     settled.originalSize.value_or(settled.startFrame.size()));
                return;
            }
            if (settled.restoreAtEnd)
                restoreSize(settled, *frame, settled.restoreAtEnd->first, pointer.x(),
                            settled.restoreAtEnd->second);
        });
        return;
    }
    if (drag.kind != DragClassifier::Kind::moving || !drag.zone || !drag.zoneScreen) return;
    const QSizeF original = drag.originalSize.value_or(drag.startFrame.size());
    QTimer::singleShot(0, this, [this, drag, original] {
        snap(drag.windowID, drag.pid, *drag.zone, *drag.zoneScreen, original);
    });
}

void WindowDragging::afterManagerMove(uint32_t windowID, std::function<void(std::optional<QRectF>)> then,
                                      int tries, std::optional<QRectF> last) {
    const auto window = WindowServer::info(windowID);
    if (!window) return then(std::nullopt);
    const QRectF frame = window->frame();
    if ((last && *last == frame) || tries >= kManagerMoveTries) return then(frame);
    QPointer<WindowDragging> self(this);
    QTimer::singleShot(kManagerMoveStepMs, this, [self, windowID, then = std::move(then), tries, frame] {
        if (self) self->afterManagerMove(windowID, then, tries + 1, frame);
    });
}

void WindowDragging::snap(uint32_t windowID, int32_t pid, WindowManager::Layout layout,
                          WindowManager::Screen screen, QSizeF original) {
    std::optional<QRectF> hint;
    if (auto window = WindowServer::info(windowID)) hint = window->frame();
    const auto element = AX::window(pid, windowID, hint, AX::kMessagingTimeout);
    if (!element) return;
    if (manager().apply(layout, element, screen, false)) return;
    if (auto it = m_snapped.find(windowID); it != m_snapped.end()) original = it->second.original;
    recordSnap(windowID, original);
}

void WindowDragging::recordSnap(uint32_t windowID, QSizeF original) {
    // Known as snapped at once; its bounds are read once the window manager has applied them.
    m_snapped[windowID] = Snapped{original, std::nullopt};
    if (m_snapped.size() > kSnappedLimit) m_snapped.erase(m_snapped.begin());
    QTimer::singleShot(kSnapRecordDelayMs, this, [this, windowID] {
        auto it = m_snapped.find(windowID);
        if (it == m_snapped.end()) return;  // dragged away meanwhile
        if (const auto window = WindowServer::info(windowID))
            it->second.frame = window->frame();
        else
            m_snapped.erase(it);
    });
}

// ---- Chord gestures

bool WindowDragging::beginGesture(const EventRef& press, bool right, bool fromDragInput) {
    WindowsPreferences& prefs = WindowsPreferences::shared();
    const uint64_t chord = eventFlags(prefs.dragChordValue());
    const uint64_t flags = press->flags & kChordMask;
    bool resize;
    if (flags == chord)
        resize = right;
    else if (flags == (chord | EF::shift) && !right)
        resize = true;
    else
        return false;
    if (resize ? !prefs.dragResize.get() : !prefs.dragMove.get()) return false;
    if (!trusted()) return false;
    const QPointF P = toEventSpace(press->location);
    const auto window = WindowServer::normalWindow(P);
    if (!window) return false;

    Gesture g;
    g.press = Platform::copyEvent(press);
    g.right = right;
    g.windowID = window->id;
    g.pid = window->pid;
    g.startFrame = window->frame();
    g.startPointer = P;
    g.resize = resize;
    if (resize) std::tie(g.edgeX, g.edgeY) = DragClassifier::resizeEdges(P, window->frame());
    g.generation = ++m_generation;
    g.fromDragInput = fromDragInput;
    m_gesture = g;

    // The element lookup and its attribute questions can take up to their messaging
    // time-outs; the event path cannot wait that long, so they run on the actions
    // queue and the press is kept meanwhile (and given back if the window refuses).
    const uint64_t generation = g.generation;
    const uint32_t id = g.windowID;
    const int32_t pid = g.pid;
    const QRectF hint = g.startFrame;
    QPointer<WindowDragging> weak(this);
    windowActionsQueue().async([weak, generation, id, pid, hint, resize] {
        Platform::UIElementRef element = AX::window(pid, id, hint, 0.25);
        const bool accepted = element && AX::boolValue(element, u"AXFullScreen"_s) != true &&
                              element->isAttributeSettable(u"AXPosition"_s) == true &&
                              (!resize || element->isAttributeSettable(u"AXSize"_s) == true);
        MainThread::post(weak.data(), [weak, generation, element, accepted] {
            if (weak) weak->resolved(generation, element, accepted);
        });
    });
    return true;
}

void WindowDragging::resolved(uint64_t generation, Platform::UIElementRef element, bool accepted) {
    if (!m_gesture || m_gesture->generation != generation) return;
    if (!accepted) {
        const Gesture g = *m_gesture;
        m_gesture.reset();
        repost(g, g.earlyRelease);
        return;
    }
    m_gesture->element = std::move(element);
    m_gesture->resolving = false;
    const EventRef drag = m_gesture->lastDrag;
    const EventRef release = m_gesture->earlyRelease;
    if (drag) dragGesture(drag);
    if (release && m_gesture) endGesture(release);
}

void WindowDragging::dragGesture(const EventRef& event) {
    record(event);
    Gesture& g = *m_gesture;
    if (g.resolving) {
        g.lastDrag = event;
        return;
    }
    const QPointF P = toEventSpace(event->location);
    const double dx = P.x() - g.startPointer.x(), dy = P.y() - g.startPointer.y();
    WindowsPreferences& prefs = WindowsPreferences::shared();
    if (!g.started) {
        if (std::hypot(dx, dy) < 6) return;
        g.started = true;
        // Enhanced interfaces animate and drop frame writes: off for the drag, on the
        // mover's queue so that the event path does not wait for the application.
        auto enhanced = std::make_shared<std::atomic<bool>>(false);
        const int32_t pid = g.pid;
        m_mover.perform([pid, enhanced] {
            if (auto app = AX::application(pid);
                app && AX::boolValue(app, u"AXEnhancedUserInterface"_s) == true)
                *enhanced = app->setAttribute(u"AXEnhancedUserInterface"_s, false);
        });
        g.enhancedUI = enhanced;
        if (!g.resize && prefs.snapRestoresSize.get()) {
            auto it = m_snapped.find(g.windowID);
            if (it != m_snapped.end() && it->second.keeps(g.startFrame.size())) {
                const QSizeF original = it->second.original;
                m_snapped.erase(it);
                const double w = g.startFrame.width();
                const double r =
                    w > 0 ? std::clamp((g.startPointer.x() - g.startFrame.left()) / w, 0.0, 1.0) : 0.5;
                const QRectF frame(roundHalfAway(g.startPointer.x() - r * original.width()),
                                   g.startFrame.top(), original.width(), original.height());
                m_mover.submit(g.element, frame, true);
                g.startFrame = frame;
                g.originalSize = original;
            }
        }
    }
    if (g.resize) {
        QRectF f = g.startFrame;
        double x = f.x(), y = f.y(), w = f.width(), h = f.height();
        if (g.edgeX == -1) {
            w = std::max(160.0, f.width() - dx);
            x = f.right() - w;
        } else if (g.edgeX == 1) {
            w = std::max(160.0, f.width() + dx);
        }
        if (g.edgeY == -1) {
            h = std::max(100.0, f.height() - dy);
            y = f.bottom() - h;
        } else if (g.edgeY == 1) {
            h = std::max(100.0, f.height() + dy);
        }
        m_mover.submit(g.element, QRectF(x, y, w, h), true);
        return;
    }
    const QRectF frame = g.startFrame.translated(dx, dy);
    m_mover.submit(g.element, frame, false);
    if (m_snapEnabled) {
        const auto z = zoneAt(P);
        g.zone = z ? std::optional(z->first) : std::nullopt;
        g.zoneScreen = z ? std::optional(z->second) : std::nullopt;
        showZone(g.zone, g.zoneScreen, frame);
    }
}

void WindowDragging::endGesture(const EventRef& release) {
    if (m_gesture->resolving) {
        m_gesture->earlyRelease = Platform::copyEvent(release);
        return;
    }
    const Gesture g = *m_gesture;
    m_gesture.reset();
    m_trail.clear();
    if (!g.started) {
        repost(g, release);
        return;
    }
    SnapOverlay::shared().hide();
    auto enhanced = g.enhancedUI;
    QPointer<WindowDragging> weak(this);
    m_mover.whenIdle([weak, g, enhanced] {
        if (enhanced && *enhanced)
            if (auto app = AX::application(g.pid)) app->setAttribute(u"AXEnhancedUserInterface"_s, true);
        MainThread::post(weak.data(), [weak, g] {
            if (!weak || !g.zone || !g.zoneScreen) return;
            weak->manager().apply(*g.zone, g.element, *g.zoneScreen, false);
            weak->m_snapped.erase(g.windowID);
            const QSizeF original = g.originalSize.value_or(g.startFrame.size());
            weak->recordSnap(g.windowID, original);
        });
    });
}

void WindowDragging::giveBack() {
    const Gesture g = *m_gesture;
    m_gesture.reset();
    SnapOverlay::shared().hide();
    // A gesture that had not started still holds its press, and its button is still
    // down (its release would have ended the gesture): the application gets the press.
    if (!g.started) repost(g, nullptr);
}

void WindowDragging::repost(const Gesture& g, const EventRef& release) {
    if (g.fromDragInput) {
        if (auto input = Platform::services().dragInput) input->replay(g.press, release);
        return;
    }
    postMarked({g.press, release});
}

}  // namespace quillmar
