#include "Features/Input/Logic/MouseBindings.h"

#include "Base/Json.h"

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

const QString kWrongKeys = u"Invalid number of keys found, expected one."_s;

struct DecodeError : std::runtime_error {
    explicit DecodeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

const char* const kSystemRaw[] = {"back",          "forward",   "missionControl", "appWindows", "showDesktop",
                                  "previousSpace", "nextSpace", "middleClick",    "escape"};

/// The one case key of an enumeration object, among `cases`.
std::string caseOf(const Json& object, std::initializer_list<const char*> cases) {
    if (!object.is_object()) throw DecodeError(u"Expected to decode a dictionary."_s);
    std::string found;
    int count = 0;
    for (const char* c : cases)
        if (object.contains(c)) {
            found = c;
            ++count;
        }
    if (count != 1) throw DecodeError(kWrongKeys);
    return found;
}

const Json& payload(const Json& object, const std::string& key) {
    const Json& inner = object.at(key);
    if (!inner.is_object() || !inner.contains("_0")) throw DecodeError(u"No value associated with key _0."_s);
    return inner.at("_0");
}

QString stringOf(const Json& j) {
    if (!j.is_string()) throw DecodeError(u"Expected to decode a string."_s);
    return QString::fromStdString(j.get<std::string>());
}

MouseTrigger triggerFrom(const Json& j) {
    const std::string c = caseOf(j, {"button", "tilt"});
    const Json& v = payload(j, c);
    if (c == "button") {
        if (!v.is_number_integer()) throw DecodeError(u"Expected to decode an integer."_s);
        const int64_t n = v.get<int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw DecodeError(u"Number does not fit."_s);
        return MouseTrigger::ofButton(int(n));
    }
    const auto d = TiltDirections::fromRaw(stringOf(v));
    if (!d) throw DecodeError(u"Cannot initialize TiltDirection from invalid value."_s);
    return MouseTrigger::ofTilt(*d);
}

KeyCombo comboFrom(const Json& j) {
    if (!j.is_object()) throw DecodeError(u"Expected to decode a dictionary."_s);
    if (!j.contains("keyCode") || !j.contains("flags") || !j.contains("label"))
        throw DecodeError(u"Key not found."_s);
    const Json& code = j.at("keyCode");
    const Json& flags = j.at("flags");
    if (!code.is_number_integer() ||
        (code.is_number_integer() && !code.is_number_unsigned() && code.get<int64_t>() < 0) ||
        code.get<uint64_t>() > 0xFFFF)
        throw DecodeError(u"Number does not fit in UInt16."_s);
    if (!flags.is_number_unsigned()) {
        if (!(flags.is_number_integer() && flags.get<int64_t>() >= 0))
            throw DecodeError(u"Number does not fit in UInt64."_s);
    }
    KeyCombo combo;
    combo.keyCode = uint16_t(code.get<uint64_t>());
    combo.flags = flags.get<uint64_t>();
    combo.label = stringOf(j.at("label"));
    return combo;
}

MouseAction actionFrom(const Json& j) {
    const std::string c = caseOf(j, {"keys", "quillmar", "system"});
    const Json& v = payload(j, c);
    if (c == "keys") return MouseAction::keys(comboFrom(v));
    if (c == "quillmar") return MouseAction::quillmar(stringOf(v));
    const auto a = SystemMouseActions::fromRaw(stringOf(v));
    if (!a) throw DecodeError(u"Cannot initialize SystemMouseAction from invalid value."_s);
    return MouseAction::system(*a);
}

MouseBinding bindingFrom(const Json& j) {
    if (!j.is_object()) throw DecodeError(u"Expected to decode a dictionary."_s);
    if (!j.contains("trigger") || !j.contains("action")) throw DecodeError(u"Key not found."_s);
    return MouseBinding{triggerFrom(j.at("trigger")), actionFrom(j.at("action"))};
}

Json toJson(const MouseTrigger& t) {
    Json inner = Json::object();
    if (t.isTilt()) {
        inner["_0"] = TiltDirections::rawValue(t.direction).toStdString();
        return Json{{"tilt", inner}};
    }
    inner["_0"] = t.button;
    return Json{{"button", inner}};
}

Json toJson(const MouseAction& a) {
    Json inner = Json::object();
    if (const KeyCombo* k = a.asKeys()) {
        Json combo = Json::object();
        combo["keyCode"] = k->keyCode;
        combo["flags"] = k->flags;
        combo["label"] = k->label.toStdString();
        inner["_0"] = combo;
        return Json{{"keys", inner}};
    }
    if (const QString* q = a.asQuillmar()) {
        inner["_0"] = q->toStdString();
        return Json{{"quillmar", inner}};
    }
    inner["_0"] = SystemMouseActions::rawValue(*a.asSystem()).toStdString();
    return Json{{"system", inner}};
}

}  // namespace

// ---- names

QString TiltDirections::rawValue(TiltDirection d) {
    return d == TiltDirection::left ? u"left"_s : u"right"_s;
}

std::optional<TiltDirection> TiltDirections::fromRaw(const QString& raw) {
    if (raw == u"left"_s) return TiltDirection::left;
    if (raw == u"right"_s) return TiltDirection::right;
    return std::nullopt;
}

std::optional<TiltDirection> TiltDirections::of(const WheelDelta& d, bool natural) {
    if (d.lineHorizontal == 0 && d.pointHorizontal == 0 && d.fixedHorizontal == 0) return std::nullopt;
    const double h = std::max({std::abs(d.fixedHorizontal), std::abs(double(d.lineHorizontal)),
                               std::abs(double(d.pointHorizontal)) / 10.0});
    const double v = std::max({std::abs(d.fixedVertical), std::abs(double(d.lineVertical)),
                               std::abs(double(d.pointVertical)) / 10.0});
    if (!(h > v)) return std::nullopt;
    double s = d.fixedHorizontal != 0  ? d.fixedHorizontal
               : d.lineHorizontal != 0 ? double(d.lineHorizontal)
                                       : double(d.pointHorizontal);
    if (natural) s = -s;
    return s > 0 ? TiltDirection::left : TiltDirection::right;
}

QString SystemMouseActions::rawValue(SystemMouseAction a) { return QString::fromLatin1(kSystemRaw[int(a)]); }

std::optional<SystemMouseAction> SystemMouseActions::fromRaw(const QString& raw) {
    for (SystemMouseAction a : all)
        if (raw == rawValue(a)) return a;
    return std::nullopt;
}

QString MouseTrigger::id() const {
    return isTilt() ? u"tilt."_s + TiltDirections::rawValue(direction)
                    : u"button."_s + QString::number(button);
}

QString MouseTrigger::buttonName(int number) {
    switch (number) {
        case 2: return u"Middle button"_s;
        case 3: return u"Button 4 (back)"_s;
        case 4: return u"Button 5 (forward)"_s;
        default: return u"Button "_s + QString::number(int64_t(number) + 1);
    }
}

QString MouseTrigger::title() const {
    if (isTilt())
        return direction == TiltDirection::left ? u"Tilt the wheel left"_s : u"Tilt the wheel right"_s;
    return buttonName(button);
}

// ---- JSON

QByteArray MouseBinding::encodeList(const std::vector<MouseBinding>& list) {
    Json array = Json::array();
    for (const MouseBinding& b : list) {
        Json object = Json::object();
        object["trigger"] = toJson(b.trigger);
        object["action"] = toJson(b.action);
        array.push_back(std::move(object));
    }
    return toBytes(array);
}

std::optional<MouseBinding> MouseBinding::decode(const QByteArray& text, QString* error) {
    const auto j = parseJson(text);
    try {
        if (!j) throw DecodeError(u"The data isn't valid JSON."_s);
        return bindingFrom(*j);
    } catch (const std::exception& e) {
        if (error) *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

std::vector<MouseBinding> MouseBinding::decodeList(const QByteArray& data) {
    const auto j = parseJson(data);
    std::vector<MouseBinding> out;
    if (!j || !j->is_array()) return out;
    for (const Json& element : *j) {
        try {
            MouseBinding b = bindingFrom(element);
            if (b.trigger.isTilt() || (b.trigger.button >= 3 && b.trigger.button <= 31))
                out.push_back(std::move(b));
        } catch (const std::exception&) {
            // One bad element does not spoil the others.
        }
    }
    return out;
}

// ---- tap-thread state

bool TiltBurst::shouldFire(TiltDirection direction, uint64_t now) {
    uint64_t& slot = direction == TiltDirection::left ? lastLeft : lastRight;
    const uint64_t last = slot;
    slot = now;
    return last == 0 || now < last || now - last > 250000000ULL;
}

std::vector<DragOutcome> ButtonDragGesture::move(QPointF point, double time) {
    std::vector<DragOutcome> out;
    if (pending && time - lastSwitch >= 0.35) {
        out.push_back(*pending);
        lastSwitch = time;
        hasFired = true;
        pending.reset();
        stepHorizontally(time, out);
    }
    const QPointF d = point - origin;
    lastDX = d.x();
    if (!axis) {
        const double h = std::abs(d.x()) / 220.0, v = std::abs(d.y()) / 150.0;
        if (h < 1 && v < 1) return out;
        axis = h >= v ? Axis::horizontal : Axis::vertical;
    }
    if (*axis == Axis::horizontal) {
        stepHorizontally(time, out);
        return out;
    }
    if (hasFired) return out;
    hasFired = true;
    out.push_back(d.y() < 0 ? DragOutcome::missionControl : DragOutcome::appWindows);
    return out;
}

std::vector<DragOutcome> ButtonDragGesture::flush(double time) {
    std::vector<DragOutcome> out;
    if (!pending || time - lastSwitch < 0.35) return out;
    out.push_back(*pending);
    lastSwitch = time;
    hasFired = true;
    pending.reset();
    stepHorizontally(time, out);
    return out;
}

void ButtonDragGesture::stepHorizontally(double time, std::vector<DragOutcome>& out) {
    double r = lastDX - consumed;
    if (std::abs(r) < 220) return;
    while (!pending) {
        const DragOutcome outcome = (r > 0) != followsHand ? DragOutcome::spaceRight : DragOutcome::spaceLeft;
        if (time - lastSwitch >= 0.35) {
            out.push_back(outcome);
            lastSwitch = time;
            hasFired = true;
        } else {
            pending = outcome;
        }
        consumed += r > 0 ? 220 : -220;
        r = lastDX - consumed;
        if (std::abs(r) < 220) break;
    }
}

}  // namespace quillmar
