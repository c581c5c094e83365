#include "Features/Input/Logic/InputBasics.h"

#include "Base/Shortcut.h"

#include <QStringList>

#include <cmath>
#include <limits>

#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quillmar {

// ---- ModifierKey

namespace {
struct ModifierRow {
    ModifierKey key;
    const char16_t* raw;
    const char16_t* title;
    const char16_t* symbol;
    uint64_t flag;
};
constexpr ModifierRow kModifiers[] = {
    {ModifierKey::control, u"control", u"Control", KeyNames::control, 0x40000},
    {ModifierKey::option, u"option", u"Alt", KeyNames::alt, 0x80000},
    {ModifierKey::shift, u"shift", u"Shift", KeyNames::shift, 0x20000},
    {ModifierKey::command, u"command", u"Super", KeyNames::super, 0x100000},
};
const ModifierRow& row(ModifierKey key) { return kModifiers[int(key)]; }
}  // namespace

QString ModifierKeys::rawValue(ModifierKey key) { return QString::fromUtf16(row(key).raw); }
QString ModifierKeys::title(ModifierKey key) { return QString::fromUtf16(row(key).title); }
QString ModifierKeys::symbol(ModifierKey key) { return QString::fromUtf16(row(key).symbol); }
uint64_t ModifierKeys::flag(ModifierKey key) { return row(key).flag; }

std::optional<ModifierKey> ModifierKeys::fromRaw(const QString& raw) {
    for (const ModifierRow& r : kModifiers)
        if (raw == QString::fromUtf16(r.raw)) return r.key;
    return std::nullopt;
}

QString ModifierKeys::symbols(uint64_t flags) {
    QStringList out;
    for (const ModifierRow& r : kModifiers)
        if (flags & r.flag) out << QString::fromUtf16(r.symbol);
    return out.join(u'+');
}

uint64_t ModifierKeys::flags(const std::set<ModifierKey>& keys) {
    uint64_t out = 0;
    for (ModifierKey k : keys) out |= flag(k);
    return out;
}

// ---- Clock, marker, numbers

uint64_t EventClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

uint64_t EventClock::convert(uint64_t raw, uint64_t now, uint64_t numerator, uint64_t denominator) {
    numerator = std::max<uint64_t>(numerator, 1);
    denominator = std::max<uint64_t>(denominator, 1);
    if (numerator == denominator) return raw;
    const unsigned __int128 wide = (unsigned __int128)raw * numerator / denominator;
    const uint64_t converted =
        wide > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(wide);
    auto distance = [now](uint64_t t) { return t > now ? t - now : now - t; };
    return distance(converted) < distance(raw) ? converted : raw;
}

uint64_t EventClock::nanoseconds(const Platform::Event& event) {
    // Event times are nanoseconds of the monotonic clock already (timebase 1/1).
    return convert(event.timestamp, now(), 1, 1);
}

int64_t InputMarker::ownPID() {
    static const int64_t pid = ::getpid();
    return pid;
}

bool InputMarker::isOwn(const Platform::Event& event) {
    return event.sourceUserData == kSyntheticEventMarker || event.sourcePid == ownPID();
}

int64_t safeInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9e18) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

uint64_t maskOf(std::initializer_list<uint32_t> types) {
    uint64_t mask = 0;
    for (uint32_t t : types) mask |= Platform::maskBit(t);
    return mask;
}

// ---- TouchState

namespace {
constexpr uint64_t kTapLimit = 350000000;
constexpr uint64_t kKeyQuiet = 500000000;
constexpr uint64_t kRecent = 250000000;
constexpr uint64_t kSettled = 40000000;

int requiredFingers(const TouchState::Settings& s) { return s.threeFingerDrag ? 4 : 3; }

struct Shape {
    QPointF centroid;
    double spread = 0;
};

std::optional<Shape> shapeOf(const TouchState::Contact* touches, int count) {
    const int n = std::min(count, 5);
    if (!touches || n < 1) return std::nullopt;
    double sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        const double x = touches[i].x, y = touches[i].y;
        if (!std::isfinite(x) || !std::isfinite(y) || x < -0.2 || x > 1.2 || y < -0.2 || y > 1.2)
            return std::nullopt;
        sx += x;
        sy += y;
    }
    Shape shape;
    shape.centroid = QPointF(sx / n, sy / n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::hypot(touches[i].x - shape.centroid.x(), touches[i].y - shape.centroid.y());
    shape.spread = sum / n;
    return shape;
}
}  // namespace

TouchState& TouchState::shared() {
    static TouchState s;
    return s;
}

bool TouchState::record(uint64_t device, const Contact* touches, int count, std::optional<uint64_t> nowArg) {
    const uint64_t now = nowArg.value_or(EventClock::now());
    // The last key press, asked outside the lock: it may be a system call.
    std::optional<uint64_t> lastKey;
    auto readLastKey = [&] {
        const double answer = secondsSinceLastKeyDown ? secondsSinceLastKeyDown() : -1;
        if (!std::isfinite(answer) || answer < 0 || answer >= 1000000) return std::optional<uint64_t>{};
        const double at = double(now) - answer * 1e9;
        return at < 0 ? std::optional<uint64_t>{} : std::optional<uint64_t>(uint64_t(at));
    };
    bool decideNeedsKey = false;
    {
        std::lock_guard lock(m_mutex);
        decideNeedsKey = m_state.settings.tapEnabled && m_state.recognizer.start != 0 && count < 1;
    }
    if (decideNeedsKey) lastKey = readLastKey();

    std::lock_guard lock(m_mutex);
    State& s = m_state;
    Device* slot = nullptr;
    for (Device& d : s.devices)
        if (d.id == device) slot = &d;
    if (!slot) {
        for (Device& d : s.devices)
            if (!slot && d.id == 0) slot = &d;
        if (!slot) {
            slot = &s.devices[0];
            for (Device& d : s.devices)
                if (d.touch.lastFrame < slot->touch.lastFrame) slot = &d;
        }
        *slot = Device{device, {}};
    }
    if (count != slot->touch.fingers) {
        slot->touch.fingers = count;
        slot->touch.changedAt = now;
    }
    slot->touch.lastFrame = now;

    if (!s.settings.tapEnabled) return false;
    TouchTapRecognizer& r = s.recognizer;
    if (device != s.recognizerDevice) {
        if (r.start != 0 && count != 0) return false;
        s.recognizerDevice = device;
        r.start = 0;
    }
    const int need = requiredFingers(s.settings);
    const std::optional<Shape> shape = count == need ? shapeOf(touches, count) : std::nullopt;

    if (r.start != 0 && count < 1) {
        bool ok = r.maxCount == need && now >= r.start && now - r.start <= kTapLimit && r.positionsValid &&
                  s.lastPhysicalClick < r.start && r.startCentroid && r.endCentroid &&
                  (!lastKey || now - std::min(now, *lastKey) >= kKeyQuiet);
        if (ok) {
            const QPointF d = *r.endCentroid - *r.startCentroid;
            ok = std::hypot(d.x(), d.y()) <= 0.03 && std::abs(r.endSpread - r.startSpread) <= 0.04;
        }
        r.start = 0;
        if (!ok) return false;
        s.lastSynthetic = now;
        return true;
    }
    if (r.start == 0) {
        if (count < 1) return false;
        r = TouchTapRecognizer{};
        r.start = now;
    }
    r.maxCount = std::max(r.maxCount, count);
    if (count == need) {
        if (!shape) {
            r.positionsValid = false;
        } else {
            if (!r.startCentroid) {
                r.startCentroid = shape->centroid;
                r.startSpread = shape->spread;
            }
            r.endCentroid = shape->centroid;
            r.endSpread = shape->spread;
        }
    }
    return false;
}

bool TouchState::pressQualifies(uint64_t now) {
    std::lock_guard lock(m_mutex);
    const int need = requiredFingers(m_state.settings);
    for (const Device& d : m_state.devices) {
        if (d.id == 0 || d.touch.fingers != need) continue;
        if (d.touch.lastFrame > now || now - d.touch.lastFrame > kRecent) continue;
        if (d.touch.changedAt > now || now - d.touch.changedAt < kSettled) continue;
        return true;
    }
    return false;
}

int TouchState::currentFingers(std::optional<uint64_t> nowArg) {
    const uint64_t now = nowArg.value_or(EventClock::now());
    std::lock_guard lock(m_mutex);
    const Device* best = nullptr;
    uint64_t bestFrame = 0;
    for (const Device& d : m_state.devices) {
        if (d.id == 0) continue;
        const uint64_t frame = std::min(d.touch.lastFrame, now);
        if (now - frame > kRecent) continue;
        if (!best || frame > bestFrame) {
            best = &d;
            bestFrame = frame;
        }
    }
    return best ? best->touch.fingers : 0;
}

SuperKeyShared& SuperKeyShared::shared() {
    static SuperKeyShared s;
    return s;
}

}  // namespace quillmar
