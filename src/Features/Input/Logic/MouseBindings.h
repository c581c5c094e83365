#pragma once

#include "Features/Input/Logic/ScrollPipeline.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

enum class TiltDirection { left, right };

namespace TiltDirections {
QString rawValue(TiltDirection d);
std::optional<TiltDirection> fromRaw(const QString& raw);
/// Whether a scroll-wheel event is a sideways tilt, and which way.
std::optional<TiltDirection> of(const WheelDelta& delta, bool natural);
}  // namespace TiltDirections

/// A mouse button by its event number (0 primary, 1 secondary, 2 middle, 3 and 4 the
/// side buttons …) or a wheel tilt.
struct MouseTrigger {
    enum class Kind { button, tilt };
    Kind kind = Kind::button;
    int button = 0;
    TiltDirection direction = TiltDirection::left;

    static MouseTrigger ofButton(int number) { return {Kind::button, number, TiltDirection::left}; }
    static MouseTrigger ofTilt(TiltDirection d) { return {Kind::tilt, 0, d}; }
    bool isTilt() const { return kind == Kind::tilt; }
    QString id() const;
    QString title() const;
    static QString buttonName(int number);
    /// The place in a sorted list: buttons by number, then tilt left, then tilt right.
    int order() const { return isTilt() ? (direction == TiltDirection::left ? 100 : 101) : button; }
    bool operator==(const MouseTrigger& o) const {
        return kind == o.kind && (isTilt() ? direction == o.direction : button == o.button);
    }
    bool operator<(const MouseTrigger& o) const {
        if (kind != o.kind) return kind < o.kind;
        return isTilt() ? direction < o.direction : button < o.button;
    }
};

/// A key combination: a virtual key code, modifier event flags and the label shown.
struct KeyCombo {
    uint16_t keyCode = 0xFFFF;
    uint64_t flags = 0;
    QString label;
    /// The combination a binding holds until the user records one.
    static KeyCombo unset() { return {}; }
    bool isUnset() const { return keyCode == 0xFFFF; }
    bool operator==(const KeyCombo&) const = default;
};

enum class SystemMouseAction {
    back,
    forward,
    missionControl,
    appWindows,
    showDesktop,
    previousSpace,
    nextSpace,
    middleClick,
    escape
};

namespace SystemMouseActions {
constexpr SystemMouseAction all[] = {
    SystemMouseAction::back,       SystemMouseAction::forward,     SystemMouseAction::missionControl,
    SystemMouseAction::appWindows, SystemMouseAction::showDesktop, SystemMouseAction::previousSpace,
    SystemMouseAction::nextSpace,  SystemMouseAction::middleClick, SystemMouseAction::escape};
QString rawValue(SystemMouseAction a);
std::optional<SystemMouseAction> fromRaw(const QString& raw);
}  // namespace SystemMouseActions

/// What a button or tilt does: post keys, run an in-app action, or a system action.
struct MouseAction {
    std::variant<KeyCombo, QString, SystemMouseAction> value;

    static MouseAction keys(KeyCombo combo) { return {combo}; }
    static MouseAction quillmar(QString identifier) { return {std::move(identifier)}; }
    static MouseAction system(SystemMouseAction action) { return {action}; }
    const KeyCombo* asKeys() const { return std::get_if<KeyCombo>(&value); }
    const QString* asQuillmar() const { return std::get_if<QString>(&value); }
    const SystemMouseAction* asSystem() const { return std::get_if<SystemMouseAction>(&value); }
    bool operator==(const MouseAction&) const = default;
};

struct MouseBinding {
    MouseTrigger trigger;
    MouseAction action;
    QString id() const { return trigger.id(); }
    bool operator==(const MouseBinding&) const = default;

    /// The stored JSON form of a list.
    static QByteArray encodeList(const std::vector<MouseBinding>& list);
    /// The tolerant reader of a stored list: a bad element is skipped, a document that
    /// is no array reads empty, and only tilts and buttons 3…31 are kept. Never fails.
    static std::vector<MouseBinding> decodeList(const QByteArray& data);
    /// One binding from its JSON text; the error's description when it cannot be read.
    static std::optional<MouseBinding> decode(const QByteArray& json, QString* error = nullptr);
};

/// The repeat filter of a held tilt: only the first event of a burst fires.
struct TiltBurst {
    uint64_t lastLeft = 0;
    uint64_t lastRight = 0;
    bool shouldFire(TiltDirection direction, uint64_t now);
};

/// A set of button numbers 0…31.
struct ButtonSet {
    uint32_t bits = 0;
    bool contains(int button) const { return button >= 0 && button < 32 && (bits >> button) & 1U; }
    void insert(int button) {
        if (button >= 0 && button < 32) bits |= 1U << button;
    }
    bool remove(int button) {
        const bool was = contains(button);
        if (was) bits &= ~(1U << button);
        return was;
    }
    bool isEmpty() const { return bits == 0; }
};

enum class DragOutcome { spaceLeft, spaceRight, missionControl, appWindows };

/// The hold-and-drag gesture of one press of the drag button. Points are global with
/// y downwards, so a pointer moved up has a negative offset.
struct ButtonDragGesture {
    enum class Axis { horizontal, vertical };
    QPointF origin;
    bool followsHand = false;
    std::optional<Axis> axis;
    bool hasFired = false;
    std::optional<DragOutcome> pending;
    double consumed = 0;
    double lastSwitch = -std::numeric_limits<double>::infinity();
    double lastDX = 0;

    /// One drag event; the outcomes to carry out now, in order.
    std::vector<DragOutcome> move(QPointF point, double time);
    /// Releases a waiting Space step whose time has come.
    std::vector<DragOutcome> flush(double time);

private:
    void stepHorizontally(double time, std::vector<DragOutcome>& out);
};

}  // namespace quillmar
