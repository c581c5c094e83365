#include "Features/Input/Logic/ScrollPipeline.h"

#include "Features/Input/Logic/InputBasics.h"

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

constexpr uint64_t kModifierMask = 0x1E0000;
constexpr uint64_t kShift = 0x20000;
constexpr uint64_t kControl = 0x40000;

double sign(double v) { return v < 0 ? -1.0 : 1.0; }
double limitUnit(double v) { return std::clamp(v, -1.0, 1.0); }

}  // namespace

std::pair<double, double> WheelDelta::notches(bool discrete) const {
    auto axis = [discrete](int64_t line, int64_t point, double fixed) {
        if (discrete) {
            if (line != 0) return line < 0 ? -1.0 : 1.0;
            if (fixed != 0) return fixed;
            return double(point) / 10.0;
        }
        return point != 0 ? double(point) / 10.0 : fixed;
    };
    return {axis(lineVertical, pointVertical, fixedVertical),
            axis(lineHorizontal, pointHorizontal, fixedHorizontal)};
}

ScrollSource ScrollClassifier::classify(bool continuous, int64_t phase, int64_t momentum, int64_t count,
                                        uint64_t now) {
    if (!continuous) return ScrollSource::wheel;
    if (phase != 0 || momentum != 0) {
        lastPhasedAt = now;
        return ScrollSource::gesture;
    }
    if (count != 0 && lastPhasedAt != 0 && lastPhasedAt <= now && now - lastPhasedAt < 1000000000ULL)
        return ScrollSource::gesture;
    return ScrollSource::continuous;
}

std::pair<int64_t, int64_t> LinearScroll::lines(std::pair<double, double> n) {
    auto axis = [this](double a, double& carry) -> int64_t {
        if (a == 0 || !std::isfinite(a)) return 0;
        const double e = limitUnit(a) * linesPerNotch;
        double c = carry;
        if (c != 0 && sign(c) != sign(e)) c = 0;
        const double t = e + c;
        const double w = std::trunc(t);
        carry = t - w;
        return safeInt64(w);
    };
    const int64_t v = axis(n.first, carryVertical);
    const int64_t h = axis(n.second, carryHorizontal);
    return {v, h};
}

double WheelAccelerator::boost(double rate, double strength) {
    const double s = std::clamp(strength, 0.0, 1.0);
    const double c = std::clamp((rate - 8.0) / 32.0, 0.0, 1.0);
    return 1.0 + 5.0 * s * c * c;
}

double WheelAccelerator::multiplier(double notches, uint64_t at, double strength) {
    const double sgn = notches < 0 ? -1.0 : 1.0;
    double r = 0;
    if (lastTime != 0 && lastTime < at && sgn == lastSign && at - lastTime <= 300000000ULL) {
        const double dt = double(at - lastTime) / 1e9;
        const double instant = std::abs(notches) / std::max(0.004, dt);
        r = rate == 0 ? instant : 0.5 * instant + 0.5 * rate;
    }
    rate = r;
    lastTime = at;
    lastSign = sgn;
    return boost(r, strength);
}

void GlideAxis::add(double points) {
    if (points == 0 || !std::isfinite(points)) return;
    if (remaining != 0 && sign(remaining) != sign(points)) {
        remaining = points;
        carry = 0;
        total = std::abs(points);
        travelled = 0;
        return;
    }
    if (remaining == 0) {
        travelled = 0;
        total = 0;
    }
    remaining += points;
    total += std::abs(points);
}

int64_t GlideAxis::step(double dt, double smoothness) {
    if (remaining == 0) return 0;
    const double s = std::clamp(smoothness, 0.0, 1.0);
    const double tau = 0.045 + 0.13 * s;
    const double d = std::clamp(dt, 0.0, 0.05);
    const double p = total == 0 ? 0.0 : std::min(travelled / total, 1.0);
    const double tau2 = tau * (1 + 2 * s * s * p * p);
    const double r = std::exp(-d / std::max(tau2, 0.001));
    double v = (1 - r) * remaining;
    if (60 * d > std::abs(v)) v = sign(remaining) * std::min(std::abs(remaining), 60 * d);
    if (std::abs(remaining - v) < 1) {
        const double result = std::round(remaining + carry);  // halves away from zero
        remaining = carry = total = travelled = 0;
        return safeInt64(result);
    }
    remaining -= v;
    travelled += std::abs(v);
    const double x = v + carry;
    const double whole = std::trunc(x);
    carry = x - whole;
    return safeInt64(whole);
}

ScrollAction ScrollPipeline::process(const WheelDelta& delta, uint64_t flags, ScrollSource source,
                                     bool excluded, uint64_t time) {
    const ScrollSettings& s = settings;
    if (source == ScrollSource::gesture) return ScrollAction::pass();
    const bool vertical = delta.hasVertical();
    const bool horizontal = delta.hasHorizontal();
    if (!vertical && !horizontal) return ScrollAction::pass();
    const uint64_t mods = flags & kModifierMask;

    if (s.zoom && !excluded && mods == s.zoomModifier && vertical) {
        const double q = delta.pointVertical != 0   ? double(delta.pointVertical)
                         : delta.fixedVertical != 0 ? 10.0 * delta.fixedVertical
                                                    : 10.0 * double(delta.lineVertical);
        return ScrollAction::zoomBy(q * 0.005 * (s.naturalScrolling ? -1.0 : 1.0));
    }
    if (excluded) linear.carryVertical = linear.carryHorizontal = 0;
    if ((flags & kControl) && !(s.sideways && s.sidewaysModifier == kControl)) return ScrollAction::pass();

    bool sideways = s.sideways && mods == s.sidewaysModifier && vertical && !horizontal;
    enum class Mode { smooth, linear, reverse } mode;
    if (excluded) {
        accelerator.lastTime = 0;
        accelerator.rate = 0;
        if (!(s.invert && s.keepDirectionWhenExcluded)) return ScrollAction::pass();
        mode = Mode::reverse;
        sideways = false;
    } else {
        mode = s.smooth ? Mode::smooth : s.linear ? Mode::linear : Mode::reverse;
    }
    const bool shifted =
        !sideways && source == ScrollSource::wheel && (flags & kShift) && vertical && !horizontal;
    const bool invertV = s.invert && ((sideways || shifted) ? s.invertHorizontal : s.invertVertical);
    const bool invertH = s.invert && s.invertHorizontal;
    uint64_t clearing = sideways ? s.sidewaysModifier : 0;

    if (mode == Mode::reverse) {
        if (!sideways && !((invertV && vertical) || (invertH && horizontal))) return ScrollAction::pass();
        WheelDelta d = delta;
        if (invertV) {
            d.lineVertical = -d.lineVertical;
            d.pointVertical = -d.pointVertical;
            d.fixedVertical = -d.fixedVertical;
        }
        if (invertH) {
            d.lineHorizontal = -d.lineHorizontal;
            d.pointHorizontal = -d.pointHorizontal;
            d.fixedHorizontal = -d.fixedHorizontal;
        }
        if (sideways)
            return ScrollAction::rewrite(
                WheelDelta{0, d.lineVertical, 0, d.pointVertical, 0, d.fixedVertical}, clearing);
        return ScrollAction::rewrite(d);
    }

    auto [v, h] = delta.notches(source == ScrollSource::wheel);
    if (source == ScrollSource::wheel) {
        v = limitUnit(v);
        h = limitUnit(h);
    }
    if (invertV) v = -v;
    if (invertH) h = -h;

    if (mode == Mode::smooth) {
        double gy = 0, gx = 0;
        const double step = s.tuning.step;
        if (source == ScrollSource::wheel) {
            double n = std::max(std::abs(v), std::abs(h));
            if (v + h < 0) n = -n;
            const double m = s.linear ? 1.0 : accelerator.multiplier(n, time, s.tuning.acceleration);
            gy = v * step * m;
            gx = h * step * m;
        } else {
            gy = v * 10.0 * step / 40.0;
            gx = h * 10.0 * step / 40.0;
            if (s.linear) {
                gy = std::clamp(gy, -step, step);
                gx = std::clamp(gx, -step, step);
            }
        }
        if (sideways || shifted) {
            gx = gy;
            gy = 0;
            if (shifted) clearing = kShift;
        }
        if (gy == 0 && gx == 0) return ScrollAction::drop();
        return ScrollAction::glide(gy, gx, clearing);
    }

    // Linear.
    if (sideways) {
        h = v;
        v = 0;
    }
    const auto [ly, lx] = linear.lines({v, h});
    if (ly == 0 && lx == 0) return ScrollAction::drop();
    if (source == ScrollSource::wheel)
        return ScrollAction::rewrite(WheelDelta{ly, lx, 0, 0, 0, 0}, clearing, true);
    return ScrollAction::rewrite(WheelDelta{ly, lx, 10 * ly, 10 * lx, double(ly), double(lx)}, clearing);
}

std::vector<GlideSimulator::Sample> GlideSimulator::simulate(const GlideTuning& tuning,
                                                             std::vector<double> notches, bool accelerate,
                                                             double frameRate, double duration) {
    std::sort(notches.begin(), notches.end());
    std::vector<Sample> out{{0, 0}};
    if (duration <= 0 || !(frameRate > 0)) return out;
    GlideAxis axis;
    WheelAccelerator accelerator;
    double t = 0, position = 0;
    const double dt = 1.0 / frameRate;
    size_t next = 0;
    do {
        while (next < notches.size() && notches[next] <= t) {
            const uint64_t clock = uint64_t((notches[next] + 1.0) * 1e9);
            double amount = tuning.step;
            if (accelerate) amount *= accelerator.multiplier(1, clock, tuning.acceleration);
            axis.add(amount);
            ++next;
        }
        position += double(axis.step(dt, tuning.smoothness));
        out.push_back({t + dt, position});
        t += dt;
    } while (t < duration);
    return out;
}

}  // namespace quillmar
