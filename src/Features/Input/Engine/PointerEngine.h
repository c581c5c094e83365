#pragma once

#include "Core/TapThread.h"
#include "Features/Input/Engine/GlideClock.h"
#include "Features/Input/InputConfig.h"
#include "Features/Input/Logic/InputFilters.h"
#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/Logic/ScrollPipeline.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

/// What a glide is aimed at.
struct GlideLatch {
    int64_t pid = 0;
    uint64_t window = 0;
    QPointF location;
    bool discrete = false;
    bool shift = false;
    bool operator==(const GlideLatch&) const = default;
};

/// The pointer half of the input engine: up to three taps on the pointer thread that
/// rewrite, replace or drop scroll and button events as the configuration asks.
/// Every method runs on the pointer thread; reports leave through the hooks, which
/// never wait for the main thread.
class PointerEngine {
public:
    /// How the engine reaches the rest of the system. Every hook is called on the
    /// pointer thread and returns at once.
    struct Hooks {
        std::function<void(bool failed)> tapFailed;
        std::function<void(const MouseTrigger&)> captured;
        /// The captured button was released (and its release swallowed).
        std::function<void()> captureReleased;
        std::function<void()> clickFiltered;
        std::function<void()> middleClicked;
        /// The permission went away: refresh the permissions and apply again.
        std::function<void()> permissionLost;
        std::function<void(uint32_t display)> requestDisplayLink;
        std::function<void(const MouseAction&, int64_t frontmost)> runAction;
        std::function<void(SystemMouseAction)> triggerSystem;
        std::function<void(bool back, int64_t frontmost, int64_t pressedOver, int button)> sideButton;
        /// The process owning the window under the pointer when the event happened; none
        /// when unknown. Runs on the tap thread: it answers from what the event carries.
        std::function<std::optional<int64_t>(const Platform::Event&)> ownerAt;
        /// The display at a point (y up); none when there is none.
        std::function<std::optional<uint32_t>(QPointF)> displayAt;
        /// Whether the taps may still exist (the permission holds).
        std::function<bool()> trusted;
    };

    PointerEngine(std::shared_ptr<Platform::Events> events, Hooks hooks);
    ~PointerEngine();

    void apply(const PointerConfig& config);
    void teardown();
    void cancelGlide();
    void endZoom();

    // For the coordinator's display-link delivery and for inspection.
    GlideClock clock;
    uint32_t requestedDisplay = 0;
    const PointerConfig& config() const { return m_config; }
    bool hasAnnotatedTap() const { return m_annotatedTap != nullptr; }
    bool hasOriginTap() const { return m_originTap != nullptr; }
    bool hasClickTap() const { return m_clickTap != nullptr; }
    const ClickFilter& clickFilter() const { return m_clickFilter; }
    const GlideAxis& vertical() const { return m_vertical; }
    bool zoomActive() const { return m_zoomActive; }

    /// One glide frame (the clock's onFrame).
    void frame();

private:
    void updateTaps();
    void reenable(InstalledTap* tap);
    Platform::EventRef handleAnnotated(uint32_t type, const Platform::EventRef& event);
    void logOrigin(uint32_t type, const Platform::EventRef& event);
    Platform::EventRef handleClick(uint32_t type, const Platform::EventRef& event);
    /// true = drop; `out` receives a rewritten event.
    bool handleScroll(const Platform::EventRef& event, Platform::EventRef& out);
    bool cameThroughHardwareStage(const Platform::Event& event) const;
    bool handleTilt(const WheelDelta& delta, int64_t target, bool excluded, uint64_t now);
    void zoom(double amount, QPointF at);
    void postMagnify(int64_t phase, double amount, QPointF at);
    bool handleButton(uint32_t type, const Platform::EventRef& event);
    bool buttonDown(int button, const Platform::EventRef& event);
    void runOutcome(DragOutcome outcome);
    void flushGesture();
    void scheduleGestureFlush();
    void releaseMiddle();
    void resetButtons();
    void startGlide(const ScrollAction& action, const Platform::Event& event, int64_t target);
    void postGlide(int64_t dy, int64_t dx);
    void checkDisplay(QPointF at);
    RunLoopAlarm& zoomAlarm();
    RunLoopAlarm& gestureAlarm();

    std::shared_ptr<Platform::Events> m_events;
    Hooks m_hooks;
    PointerConfig m_config;
    std::unique_ptr<InstalledTap> m_annotatedTap;
    std::unique_ptr<InstalledTap> m_originTap;
    std::unique_ptr<InstalledTap> m_clickTap;
    ScrollPipeline m_pipeline;
    ScrollClassifier m_classifier;
    std::array<uint64_t, 256> m_originLog{};
    int m_originIndex = 0;
    GlideAxis m_vertical;
    GlideAxis m_horizontal;
    Platform::EventRef m_template;
    std::optional<GlideLatch> m_latch;
    uint64_t m_glideFlags = 0;
    double m_lastFrame = 0;
    TiltBurst m_tilt;
    bool m_zoomActive = false;
    QPointF m_zoomLocation;
    std::unique_ptr<RunLoopAlarm> m_zoomAlarm;
    ButtonSet m_consumed;
    ButtonSet m_passing;
    std::optional<ButtonDragGesture> m_gesture;
    int m_gestureButton = -1;
    Platform::EventRef m_gesturePress;
    std::unique_ptr<RunLoopAlarm> m_gestureAlarm;
    ClickFilter m_clickFilter;
    MiddleClickConverter m_middle;
    uint64_t m_syntheticSeen = 0;
};

}  // namespace quillmar
