#pragma once

#include "Features/Island/Window/IslandGeometry.h"

#include <variant>
#include <vector>

namespace quillmar {

/// When an island peeks, expands, takes a drop and collapses: a pure state
/// machine. The window turns pointer, click, drag, timer and command inputs into
/// events; `handle` updates the state and returns the effects for the window to
/// perform in order. It starts no timer, touches no window and plays nothing.
struct IslandInteraction {
    IslandPresentation presentation = IslandPresentation::rest;
    bool isPointerInside = false;
    /// A menu tracks, or a page asked to stay open.
    bool isHeld = false;
    /// Resting the pointer expands instead of peeking (copied from the settings before each event).
    bool opensOnHover = false;
    double hoverDelay = 0.12;

    bool operator==(const IslandInteraction&) const = default;

    struct Effect {
        enum class Kind { scheduleHover, scheduleCollapse, cancelTimers, expandFeedback };
        Kind kind;
        double delay = 0;  ///< seconds, for the two schedules
        bool operator==(const Effect&) const = default;
        static Effect scheduleHover(double d) { return {Kind::scheduleHover, d}; }
        static Effect scheduleCollapse(double d) { return {Kind::scheduleCollapse, d}; }
        static Effect cancelTimers() { return {Kind::cancelTimers, 0}; }
        static Effect expandFeedback() { return {Kind::expandFeedback, 0}; }
    };

    struct Event {
        enum class Kind {
            held,
            pointerEntered,
            pointerExited,
            hoverElapsed,
            collapseElapsed,
            clicked,
            fileDragEntered,
            fileDragExited,
            filesDropped,
            openRequested,
            dismissed
        };
        Kind kind;
        bool value = false;  ///< for `held`
        bool operator==(const Event&) const = default;
        static Event held(bool on) { return {Kind::held, on}; }
        static Event of(Kind kind) { return {kind, false}; }
    };

    /// Collapse after leaving a peek, after leaving the expanded island, and after
    /// an unattended opening, in seconds.
    static constexpr double kPeekCollapse = 0.12;
    static constexpr double kExpandedCollapse = 0.32;
    static constexpr double kUnattendedCollapse = 6;

    std::vector<Effect> handle(const Event& event);
};

}  // namespace quillmar
