#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace quillmar {

/// The smooth-scrolling tuning.
struct GlideTuning {
    double step = 40.0;         ///< points one wheel notch glides
    double smoothness = 0.4;    ///< 0…1: how long a glide lasts
    double acceleration = 0.5;  ///< 0…1: strength of the wheel acceleration
    bool operator==(const GlideTuning&) const = default;
};

/// Everything the scroll transform needs.
struct ScrollSettings {
    bool smooth = false;
    bool linear = false;
    bool invert = false;
    bool invertVertical = true;
    bool invertHorizontal = true;
    bool sideways = false;
    uint64_t sidewaysModifier = 0x20000;
    bool zoom = false;
    uint64_t zoomModifier = 0x80000;
    GlideTuning tuning;
    int linesPerNotch = 3;
    bool keepDirectionWhenExcluded = true;
    bool naturalScrolling = true;
    bool operator==(const ScrollSettings&) const = default;
};

/// The six deltas of one scroll event (positive: up, and left).
struct WheelDelta {
    int64_t lineVertical = 0;
    int64_t lineHorizontal = 0;
    int64_t pointVertical = 0;
    int64_t pointHorizontal = 0;
    double fixedVertical = 0;
    double fixedHorizontal = 0;

    bool hasVertical() const { return lineVertical != 0 || pointVertical != 0 || fixedVertical != 0; }
    bool hasHorizontal() const { return lineHorizontal != 0 || pointHorizontal != 0 || fixedHorizontal != 0; }
    /// The notches of the event, vertical then horizontal.
    std::pair<double, double> notches(bool discrete) const;
    bool operator==(const WheelDelta&) const = default;
};

enum class ScrollSource { wheel, continuous, gesture };

/// The pipeline's answer for one scroll event.
struct ScrollAction {
    enum class Kind { rewrite, zoom, glide, pass, drop };
    Kind kind = Kind::pass;
    WheelDelta delta{};      ///< rewrite
    uint64_t clearing = 0;   ///< rewrite, glide: flags to remove
    bool linesOnly = false;  ///< rewrite: write only the line deltas
    double zoom = 0;         ///< zoom: the magnification step
    double dy = 0, dx = 0;   ///< glide: points

    static ScrollAction pass() { return {}; }
    static ScrollAction drop() { return {.kind = Kind::drop}; }
    static ScrollAction rewrite(WheelDelta delta, uint64_t clearing = 0, bool linesOnly = false) {
        return {.kind = Kind::rewrite, .delta = delta, .clearing = clearing, .linesOnly = linesOnly};
    }
    static ScrollAction zoomBy(double step) { return {.kind = Kind::zoom, .zoom = step}; }
    static ScrollAction glide(double dy, double dx, uint64_t clearing = 0) {
        return {.kind = Kind::glide, .clearing = clearing, .dy = dy, .dx = dx};
    }
    bool operator==(const ScrollAction&) const = default;
};

/// Tells line-based wheel events, pixel wheels and trackpad gestures apart.
struct ScrollClassifier {
    uint64_t lastPhasedAt = 0;
    ScrollSource classify(bool continuous, int64_t phase, int64_t momentum, int64_t count, uint64_t now);
};

/// One axis of a glide.
struct GlideAxis {
    double remaining = 0;
    double carry = 0;
    double total = 0;
    double travelled = 0;

    void add(double points);
    /// One frame's whole points, `dt` seconds after the previous frame.
    int64_t step(double dt, double smoothness);
    bool operator==(const GlideAxis&) const = default;
};

/// Fixed lines per notch with a fractional carry per axis.
struct LinearScroll {
    double linesPerNotch = 3;
    double carryVertical = 0;
    double carryHorizontal = 0;
    std::pair<int64_t, int64_t> lines(std::pair<double, double> notches);
};

/// How much quick spinning boosts a glide.
struct WheelAccelerator {
    uint64_t lastTime = 0;
    double lastSign = 0;
    double rate = 0;
    double multiplier(double notches, uint64_t at, double strength);
    static double boost(double rate, double strength);
};

/// The pure arithmetic behind every scroll feature: one scroll event in, one answer out.
/// Allocates nothing and calls no system function.
struct ScrollPipeline {
    ScrollSettings settings;
    LinearScroll linear;
    WheelAccelerator accelerator;

    ScrollAction process(const WheelDelta& delta, uint64_t flags, ScrollSource source, bool excluded,
                         uint64_t time);
};

/// Replays the glide arithmetic offline for the settings' curve.
namespace GlideSimulator {
struct Sample {
    double time = 0;
    double position = 0;
    bool operator==(const Sample&) const = default;
};
std::vector<Sample> simulate(const GlideTuning& tuning, std::vector<double> notches, bool accelerate,
                             double frameRate, double duration);
}  // namespace GlideSimulator

}  // namespace quillmar
