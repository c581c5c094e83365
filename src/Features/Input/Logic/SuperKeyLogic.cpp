#include "Features/Input/Logic/SuperKeyLogic.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

struct SourceRow {
    const char* raw;
    uint64_t usage;
    uint16_t keyCode;
    const char* name;
};
constexpr SourceRow kSources[] = {
    {"capsLock", 0x700000039, 57, "Caps Lock"},     {"rightCommand", 0x7000000E7, 54, "Right Super"},
    {"rightOption", 0x7000000E6, 61, "Right Alt"},  {"rightControl", 0x7000000E4, 62, "Right Control"},
    {"rightShift", 0x7000000E5, 60, "Right Shift"},
};
const char* const kTapRaw[] = {"nothing", "escape", "capsLock", "inputSource"};
const char* const kTapNames[] = {"Nothing", "Press Escape", "Turn Caps Lock on or off",
                                 "Switch to the next input source"};

}  // namespace

QString SuperKeySources::rawValue(SuperKeySource s) { return QString::fromLatin1(kSources[int(s)].raw); }
uint64_t SuperKeySources::usage(SuperKeySource s) { return kSources[int(s)].usage; }
uint16_t SuperKeySources::keyCode(SuperKeySource s) { return kSources[int(s)].keyCode; }
QString SuperKeySources::name(SuperKeySource s) { return QString::fromLatin1(kSources[int(s)].name); }

std::optional<SuperKeySource> SuperKeySources::fromRaw(const QString& raw) {
    for (SuperKeySource s : all)
        if (raw == rawValue(s)) return s;
    return std::nullopt;
}

std::optional<SuperKeySource> SuperKeySources::fromUsage(uint64_t value) {
    for (SuperKeySource s : all)
        if (usage(s) == value) return s;
    return std::nullopt;
}

QString SuperTapActions::rawValue(SuperTapAction a) { return QString::fromLatin1(kTapRaw[int(a)]); }
QString SuperTapActions::name(SuperTapAction a) { return QString::fromLatin1(kTapNames[int(a)]); }

std::optional<SuperTapAction> SuperTapActions::fromRaw(const QString& raw) {
    for (SuperTapAction a : all)
        if (raw == rawValue(a)) return a;
    return std::nullopt;
}

SuperKeyMachine::Decision SuperKeyMachine::key(Phase phase, int64_t keyCode, uint64_t flags, uint64_t time) {
    using K = Decision::Kind;
    if (keyCode == kSuperKeyCode) {
        switch (phase) {
            case Phase::down:
                if (!held) {
                    held = true;
                    heldSince = time;
                    solo = (flags & 0x1E0000) == 0;
                }
                return {K::swallow};
            case Phase::flagsChanged: return {K::swallow};
            case Phase::up: {
                if (!held) {
                    held = solo = false;
                    return {K::swallow};
                }
                const uint64_t elapsed = time > heldSince ? time - heldSince : 0;
                const bool wasSolo = solo;
                held = solo = false;
                if (!wasSolo) return {K::swallow};
                switch (tapAction) {
                    case SuperTapAction::nothing: return {K::swallow};
                    case SuperTapAction::escape: return {K::tap, 0, SoloAction::escape};
                    case SuperTapAction::capsLock: return {K::tap, 0, SoloAction::capsLock};
                    case SuperTapAction::inputSource:
                        return {K::tap, 0,
                                elapsed < 500000000ULL ? SoloAction::inputSource : SoloAction::capsLock};
                }
                return {K::swallow};
            }
        }
    }
    if (phase == Phase::flagsChanged) {
        if (keyCode == SuperKeySources::keyCode(source)) return {K::sourceKeySeen};
        if (held) solo = false;
        return {K::pass};
    }
    if (held) {
        solo = false;
        return {K::addFlags, modifiers};
    }
    return {K::pass};
}

KeyRemap HIDKeyMapping::entry(SuperKeySource source) {
    return {SuperKeySources::usage(source), kSuperKeyUsage};
}

std::vector<KeyRemap> HIDKeyMapping::without(const std::vector<KeyRemap>& list, const KeyRemap& remap) {
    std::vector<KeyRemap> out;
    for (const KeyRemap& r : list)
        if (!(r == remap)) out.push_back(r);
    return out;
}

HIDKeyMapping::Plan HIDKeyMapping::planAdd(const KeyRemap& r,
                                           const std::vector<std::vector<KeyRemap>>& keyboards) {
    Plan plan;
    if (keyboards.empty()) {
        plan.kind = Plan::Kind::write;
        plan.perKeyboard = {{r}};
        return plan;
    }
    const std::vector<KeyRemap> first = without(keyboards.front(), r);
    auto sameSet = [](const std::vector<KeyRemap>& a, const std::vector<KeyRemap>& b) {
        if (a.size() != b.size()) return false;
        for (const KeyRemap& x : a)
            if (std::find(b.begin(), b.end(), x) == b.end()) return false;
        for (const KeyRemap& x : b)
            if (std::find(a.begin(), a.end(), x) == a.end()) return false;
        return true;
    };
    for (const auto& k : keyboards)
        if (!sameSet(without(k, r), first)) {
            plan.kind = Plan::Kind::keyboardsDiffer;
            return plan;
        }
    if (std::any_of(first.begin(), first.end(), [&](const KeyRemap& e) { return e.source == r.source; })) {
        plan.kind = Plan::Kind::sourceTaken;
        return plan;
    }
    const bool missing = std::any_of(keyboards.begin(), keyboards.end(), [&](const auto& k) {
        return std::find(k.begin(), k.end(), r) == k.end();
    });
    if (!missing) return plan;
    plan.kind = Plan::Kind::write;
    std::vector<KeyRemap> list = first;
    list.push_back(r);
    plan.perKeyboard.assign(keyboards.size(), list);
    return plan;
}

HIDKeyMapping::Plan HIDKeyMapping::planRemove(const KeyRemap& r,
                                              const std::vector<std::vector<KeyRemap>>& keyboards) {
    Plan plan;
    const bool held = std::any_of(keyboards.begin(), keyboards.end(),
                                  [&](const auto& k) { return std::find(k.begin(), k.end(), r) != k.end(); });
    if (!held) return plan;
    plan.kind = Plan::Kind::write;
    for (const auto& k : keyboards) plan.perKeyboard.push_back(without(k, r));
    return plan;
}

}  // namespace quillmar
