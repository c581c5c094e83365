#include "Features/Input/InputTestTime.h"
#include "Features/Input/Logic/InputBasics.h"
#include "Features/Input/Logic/InputFilters.h"
#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/Logic/SuperKeyLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmar {
namespace {

using test::ms;

// ---- basics

TEST(InputBasicsTest, NumbersAndSymbols) {
    EXPECT_EQ(ModifierKeys::symbols(0x20000 | 0x100000), QStringLiteral("Shift+Super"));
    EXPECT_EQ(ModifierKeys::symbols(0x1E0000), QStringLiteral("Ctrl+Alt+Shift+Super"));
    EXPECT_EQ(ModifierKeys::symbols(0x10000), QString());
    EXPECT_EQ(safeInt64(std::nan("")), 0);
    EXPECT_EQ(safeInt64(1e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(safeInt64(-1e19), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(safeInt64(-2.7), -2);
    EXPECT_EQ(maskOf({5, Platform::EventType::tapDisabledByTimeout}), 0x20u);
}

TEST(InputBasicsTest, EventTimesTakeWhicheverReadingIsCloserToNow) {
    const uint64_t now = 5000000000000ULL;
    EXPECT_EQ(EventClock::convert(123, now, 1, 1), 123u);
    // Already nanoseconds near now: kept. In machine units: converted.
    EXPECT_EQ(EventClock::convert(now - 1000, now, 125, 3), now - 1000);
    const uint64_t units = now * 3 / 125;
    EXPECT_EQ(EventClock::convert(units, now, 125, 3), units * 125 / 3);
}

class TouchStateTest : public ::testing::Test {
protected:
    TouchState touch;
    uint64_t t = 10000 * ms;
    static std::vector<TouchState::Contact> fingers(int n, float dx = 0) {
        std::vector<TouchState::Contact> v;
        for (int i = 0; i < n; ++i) v.push_back({0.3f + 0.1f * float(i) + dx, 0.5f});
        return v;
    }
    void SetUp() override {
        touch.withLock([](TouchState::State& s) { s.settings.tapEnabled = true; });
        touch.secondsSinceLastKeyDown = [] { return -1.0; };
    }
    bool frame(uint64_t device, const std::vector<TouchState::Contact>& c, uint64_t at) {
        return touch.record(device, c.empty() ? nullptr : c.data(), int(c.size()), at);
    }
    /// Three fingers down for `hold`, then lifted; the lifting frame's answer.
    bool tap(uint64_t hold, float drift = 0) {
        frame(1, fingers(3), t);
        frame(1, fingers(3, drift), t + hold / 2);
        return frame(1, {}, t + hold);
    }
};

TEST_F(TouchStateTest, ALightThreeFingerTapIsAMiddleClickOnce) {
    EXPECT_TRUE(tap(200 * ms));
    EXPECT_FALSE(frame(1, {}, t + 210 * ms));
    EXPECT_EQ(touch.withLock([](TouchState::State& s) { return s.lastSynthetic; }), t + 200 * ms);
}

TEST_F(TouchStateTest, TapsThatAreNoMiddleClick) {
    EXPECT_FALSE(tap(400 * ms)) << "too long";
    t += 1000 * ms;
    EXPECT_FALSE(tap(200 * ms, 0.05f)) << "moved";
    t += 1000 * ms;
    touch.secondsSinceLastKeyDown = [] { return 0.3; };
    EXPECT_FALSE(tap(200 * ms)) << "typed";
    touch.secondsSinceLastKeyDown = [] { return -1.0; };
    t += 1000 * ms;
    frame(1, fingers(3), t);
    touch.withLock([this](TouchState::State& s) { s.lastPhysicalClick = t + ms; });
    EXPECT_FALSE(frame(1, {}, t + 100 * ms)) << "clicked during the tap";
    t += 1000 * ms;
    frame(1, fingers(3), t);
    frame(1, fingers(4), t + 50 * ms);
    frame(1, fingers(3), t + 100 * ms);
    EXPECT_FALSE(frame(1, {}, t + 150 * ms)) << "four fingers at one moment";
}

TEST_F(TouchStateTest, ThreeFingerDragAsksForFour) {
    touch.withLock([](TouchState::State& s) { s.settings.threeFingerDrag = true; });
    EXPECT_FALSE(tap(100 * ms));
    t += 1000 * ms;
    frame(1, fingers(4), t);
    EXPECT_TRUE(frame(1, {}, t + 100 * ms));
}

TEST_F(TouchStateTest, AnotherTrackpadDoesNotDisturbATap) {
    frame(1, fingers(3), t);
    frame(2, fingers(2), t + 50 * ms);
    EXPECT_EQ(touch.currentFingers(t + 60 * ms), 2);
    EXPECT_TRUE(frame(1, {}, t + 100 * ms));
}

TEST_F(TouchStateTest, PressesQualifyOnceTheFingersHaveSettled) {
    frame(1, fingers(3), t);
    EXPECT_FALSE(touch.pressQualifies(t + 30 * ms));
    EXPECT_TRUE(touch.pressQualifies(t + 50 * ms));
    frame(1, fingers(3), t + 60 * ms);
    EXPECT_FALSE(touch.pressQualifies(t + 360 * ms)) << "the trackpad went quiet";
}

TEST_F(TouchStateTest, AFifthTrackpadTakesTheOldestSlot) {
    for (uint64_t d = 1; d <= 4; ++d) frame(d, fingers(1), t + d * ms);
    frame(5, fingers(2), t + 10 * ms);
    const auto ids = touch.withLock([](TouchState::State& s) {
        std::vector<uint64_t> out;
        for (const auto& d : s.devices) out.push_back(d.id);
        return out;
    });
    EXPECT_EQ(ids, (std::vector<uint64_t>{5, 2, 3, 4}));
}

// ---- bindings

TEST(MouseBindingsTest, DecodingIsTolerant) {
    EXPECT_TRUE(MouseBinding::decodeList("{}").empty());
    EXPECT_TRUE(MouseBinding::decodeList("").empty());
    const QByteArray list =
        R"([{"trigger":{"button":{"_0":3}},"action":{"system":{"_0":"back"}}},)"
        R"({"trigger":{"button":{"_0":5}},"action":{"keys":{"_0":{"keyCode":1,"flags":0,"label":"S"}},"system":{"_0":"back"}}},)"
        R"({"trigger":{"tilt":{"_0":"left"}},"action":{"system":{"_0":"previousSpace"}}},)"
        R"({"trigger":{"button":{"_0":2}},"action":{"system":{"_0":"back"}}},)"
        R"({"trigger":{"button":{"_0":40}},"action":{"system":{"_0":"back"}}},)"
        R"({"trigger":{"button":{"_0":31}},"action":{"quillmar":{"_0":"togglePanel"},"extra":1}}])";
    const auto decoded = MouseBinding::decodeList(list);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].trigger, MouseTrigger::ofButton(3));
    EXPECT_EQ(decoded[1].trigger, MouseTrigger::ofTilt(TiltDirection::left));
    EXPECT_EQ(decoded[2].action, MouseAction::quillmar(QStringLiteral("togglePanel")));

    QString error;
    EXPECT_FALSE(MouseBinding::decode(R"({"trigger":{"button":{"_0":3}},"action":{}})", &error));
    EXPECT_EQ(error, QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_FALSE(MouseBinding::decode(
        R"({"trigger":{"button":{"_0":3}},"action":{"keys":{"_0":{"keyCode":70000,"flags":0,"label":""}}}})"));
    EXPECT_FALSE(MouseBinding::decode(
        R"({"trigger":{"button":{"_0":3}},"action":{"keys":{"_0":{"keyCode":1,"flags":-1,"label":""}}}})"));
}

TEST(MouseBindingsTest, ListsSurviveARoundTripInTheStoredForm) {
    std::vector<MouseBinding> list;
    for (int b = 3; b <= 31; ++b)
        list.push_back({MouseTrigger::ofButton(b), MouseAction::system(SystemMouseAction::back)});
    list.push_back({MouseTrigger::ofTilt(TiltDirection::right),
                    MouseAction::keys({0x7B, 0x100000, QStringLiteral("\u2190")})});
    EXPECT_EQ(MouseBinding::decodeList(MouseBinding::encodeList(list)), list);
    EXPECT_EQ(
        MouseBinding::encodeList({{MouseTrigger::ofButton(3), MouseAction::system(SystemMouseAction::back)},
                                  {MouseTrigger::ofTilt(TiltDirection::left),
                                   MouseAction::system(SystemMouseAction::previousSpace)}}),
        QByteArray(R"([{"trigger":{"button":{"_0":3}},"action":{"system":{"_0":"back"}}},)"
                   R"({"trigger":{"tilt":{"_0":"left"}},"action":{"system":{"_0":"previousSpace"}}}])"));
}

TEST(MouseBindingsTest, TitlesAndTilts) {
    EXPECT_EQ(MouseTrigger::ofButton(0).title(), QStringLiteral("Button 1"));
    EXPECT_EQ(MouseTrigger::ofButton(2).title(), QStringLiteral("Middle button"));
    EXPECT_EQ(MouseTrigger::ofButton(3).title(), QStringLiteral("Button 4 (back)"));
    EXPECT_EQ(MouseTrigger::ofButton(5).title(), QStringLiteral("Button 6"));
    EXPECT_EQ(MouseTrigger::ofTilt(TiltDirection::right).id(), QStringLiteral("tilt.right"));
    EXPECT_FALSE(TiltDirections::of({-1, 0, -10, 0, -1, 0}, false));
    EXPECT_EQ(TiltDirections::of({0, 1, 0, 0, 0, 0}, false), TiltDirection::left);
    EXPECT_EQ(TiltDirections::of({0, 1, 0, 0, 0, 0}, true), TiltDirection::right);

    TiltBurst burst;
    uint64_t now = 1000 * ms;
    int fired = 0;
    for (int i = 0; i < 20; ++i, now += 100 * ms) fired += burst.shouldFire(TiltDirection::left, now);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(burst.shouldFire(TiltDirection::left, now - 100 * ms + 250 * ms)) << "exactly 250 ms";
    EXPECT_TRUE(burst.shouldFire(TiltDirection::left, now + 600 * ms));
    EXPECT_TRUE(burst.shouldFire(TiltDirection::right, now + 610 * ms));

    ButtonSet set;
    set.insert(40);
    EXPECT_FALSE(set.contains(40));
    EXPECT_FALSE(set.remove(5));
}

TEST(MouseBindingsTest, DragGestureStepsOneSpaceAtATime) {
    ButtonDragGesture g;
    EXPECT_TRUE(g.move({100, 10}, 1.0).empty());
    EXPECT_FALSE(g.axis);
    EXPECT_EQ(g.move({230, 0}, 1.1), std::vector<DragOutcome>{DragOutcome::spaceRight});
    EXPECT_TRUE(g.move({700, 0}, 1.2).empty());
    EXPECT_EQ(g.pending, DragOutcome::spaceRight);
    EXPECT_EQ(g.move({700, 0}, 1.46), std::vector<DragOutcome>{DragOutcome::spaceRight});
    EXPECT_EQ(g.flush(1.9), std::vector<DragOutcome>{DragOutcome::spaceRight});
    EXPECT_TRUE(g.flush(2.0).empty());

    ButtonDragGesture hand;
    hand.followsHand = true;
    EXPECT_EQ(hand.move({230, 0}, 1.0), std::vector<DragOutcome>{DragOutcome::spaceLeft});

    ButtonDragGesture up;
    EXPECT_EQ(up.move({0, -160}, 1.0), std::vector<DragOutcome>{DragOutcome::missionControl});
    EXPECT_TRUE(up.move({0, -400}, 2.0).empty());
}

// ---- filters

TEST(InputFiltersTest, ClickFilterDropsChatterAfterARelease) {
    ClickFilter f;
    f.window = 30 * ms;
    const uint64_t t = 1000 * ms;
    EXPECT_TRUE(f.shouldPass(0, ButtonPhase::press, t));
    EXPECT_TRUE(f.shouldPass(0, ButtonPhase::release, t + 80 * ms));
    EXPECT_FALSE(f.shouldPass(0, ButtonPhase::press, t + 100 * ms));
    EXPECT_FALSE(f.shouldPass(0, ButtonPhase::drag, t + 101 * ms));
    EXPECT_FALSE(f.shouldPass(0, ButtonPhase::release, t + 102 * ms));
    EXPECT_EQ(f.filtered, 1);

    ClickFilter g;
    g.window = 30 * ms;
    g.shouldPass(0, ButtonPhase::press, t);
    g.shouldPass(0, ButtonPhase::release, t + 80 * ms);
    EXPECT_TRUE(g.shouldPass(0, ButtonPhase::press, t + 115 * ms));

    // A second press without a release; then the release ends the held state.
    ClickFilter h;
    h.window = 30 * ms;
    EXPECT_TRUE(h.shouldPass(1, ButtonPhase::press, t));
    EXPECT_FALSE(h.shouldPass(1, ButtonPhase::press, t + 500 * ms));
    EXPECT_TRUE(h.shouldPass(1, ButtonPhase::release, t + 600 * ms));
    EXPECT_FALSE(h.states[1].held);
    // A clock that went backwards judges the button afresh.
    EXPECT_TRUE(h.shouldPass(1, ButtonPhase::press, t));

    ClickFilter off;
    EXPECT_TRUE(off.shouldPass(0, ButtonPhase::press, t));
    EXPECT_TRUE(off.shouldPass(0, ButtonPhase::press, t));
    EXPECT_EQ(off.states[0].lastTime, 0u);
    EXPECT_TRUE(f.shouldPass(3, ButtonPhase::press, t)) << "buttons above the middle one are never filtered";
}

TEST(InputFiltersTest, KeyDebouncerDropsOnlyARepeatOfTheKeyJustReleased) {
    KeyDebouncer d;
    const uint64_t t = 1000 * ms;
    EXPECT_TRUE(d.shouldPass(0, true, false, t));
    EXPECT_TRUE(d.shouldPass(0, false, false, t + 60 * ms));
    EXPECT_FALSE(d.shouldPass(0, true, false, t + 63 * ms));
    EXPECT_EQ(d.filtered, 1);

    KeyDebouncer e;
    e.shouldPass(0, true, false, t);
    e.shouldPass(0, false, false, t + 60 * ms);
    EXPECT_TRUE(e.shouldPass(1, true, false, t + 61 * ms));
    EXPECT_TRUE(e.shouldPass(0, true, false, t + 63 * ms)) << "another key came between";

    KeyDebouncer k;
    k.perKey[7] = 40 * ms;
    k.shouldPass(7, true, false, t);
    k.shouldPass(7, false, false, t + 10 * ms);
    EXPECT_FALSE(k.shouldPass(7, true, false, t + 30 * ms));
    k.shouldPass(8, true, false, t + 100 * ms);
    k.shouldPass(8, false, false, t + 110 * ms);
    EXPECT_TRUE(k.shouldPass(8, true, false, t + 130 * ms)) << "its own window only";

    KeyDebouncer s;
    s.shouldPass(2, true, false, t);
    EXPECT_TRUE(s.shouldPass(2, true, false, t + 6000 * ms)) << "silent for over 5 s starts afresh";
    EXPECT_TRUE(s.shouldPass(2, true, true, t + 6001 * ms));
    EXPECT_EQ(s.keys[2].lastEvent, t + 6000 * ms) << "autorepeat leaves the state alone";
}

TEST(InputFiltersTest, MiddleClickConversion) {
    MiddleClickConverter m;
    using D = MiddleClickConverter::Decision;
    const uint64_t t = 100000 * ms;
    EXPECT_EQ(m.handle(0, ButtonPhase::press, true, t).first, D::convert);
    EXPECT_EQ(m.handle(1, ButtonPhase::press, true, t + 10 * ms).first, D::pass)
        << "a second button stays itself";
    EXPECT_EQ(m.handle(0, ButtonPhase::drag, false, t + 20 * ms).first, D::convert);
    EXPECT_EQ(m.handle(0, ButtonPhase::release, false, t + 30 * ms).first, D::convert);
    EXPECT_EQ(m.lastEnded, t + 30 * ms);
    EXPECT_EQ(m.handle(0, ButtonPhase::press, true, t + 230 * ms).first, D::swallow);
    EXPECT_EQ(m.handle(0, ButtonPhase::release, false, t + 240 * ms).first, D::swallow);
    EXPECT_EQ(m.handle(0, ButtonPhase::press, true, t + 380 * ms).first, D::convert);
    EXPECT_EQ(m.handle(1, ButtonPhase::press, false, t + 11380 * ms), std::make_pair(D::pass, true))
        << "a conversion whose release was lost";
    EXPECT_EQ(m.handle(0, ButtonPhase::press, false, t + 11400 * ms).first, D::pass);
}

// ---- super key

TEST(SuperKeyLogicTest, MachineDecisions) {
    using K = SuperKeyMachine::Decision::Kind;
    using P = SuperKeyMachine::Phase;
    SuperKeyMachine m;
    EXPECT_EQ(m.key(P::down, 79, 0, 0).kind, K::swallow);
    const auto tap = m.key(P::up, 79, 0, 100 * ms);
    EXPECT_EQ(tap.kind, K::tap);
    EXPECT_EQ(tap.solo, SuperKeyMachine::SoloAction::escape);

    m.key(P::down, 79, 0x20000, 0);
    EXPECT_EQ(m.key(P::up, 79, 0, ms).kind, K::swallow) << "shift was held at the press";

    m.key(P::down, 79, 0, 0);
    EXPECT_EQ(m.key(P::down, 4, 0, 1).flags, 0x1E0000u);
    EXPECT_EQ(m.key(P::up, 4, 0, 2).kind, K::addFlags);
    EXPECT_EQ(m.key(P::up, 79, 0, 3).kind, K::swallow);

    m.tapAction = SuperTapAction::inputSource;
    for (auto [held, solo] : {std::pair{200, SuperKeyMachine::SoloAction::inputSource},
                              std::pair{500, SuperKeyMachine::SoloAction::capsLock},
                              std::pair{800, SuperKeyMachine::SoloAction::capsLock}}) {
        m.key(P::down, 79, 0, 0);
        EXPECT_EQ(m.key(P::up, 79, 0, uint64_t(held) * ms).solo, solo) << held;
    }
    m.tapAction = SuperTapAction::nothing;
    m.key(P::down, 79, 0, 0);
    EXPECT_EQ(m.key(P::up, 79, 0, ms).kind, K::swallow);

    m.source = SuperKeySource::rightCommand;
    EXPECT_EQ(m.key(P::flagsChanged, 54, 0, 0).kind, K::sourceKeySeen);
    m.key(P::down, 79, 0, 0);
    EXPECT_EQ(m.key(P::flagsChanged, 55, 0x100000, 1).kind, K::pass);
    EXPECT_FALSE(m.solo);
    m.key(P::up, 79, 0, 2);
    EXPECT_EQ(m.key(P::up, 79, 0, 3).kind, K::swallow) << "a release without a press";
    EXPECT_FALSE(m.held);
}

TEST(SuperKeyLogicTest, PlansKeepOtherRemappings) {
    using K = HIDKeyMapping::Plan::Kind;
    const KeyRemap caps = HIDKeyMapping::entry(SuperKeySource::capsLock);
    const KeyRemap rightCommand{0x7000000E7, 0x700000029};
    const KeyRemap capsToEscape{0x700000039, 0x700000029};
    EXPECT_EQ(caps.source, 30064771129u);
    EXPECT_EQ(caps.destination, 30064771181u);

    auto add = HIDKeyMapping::planAdd(caps, {{}, {}});
    EXPECT_EQ(add.kind, K::write);
    EXPECT_EQ(add.perKeyboard, (std::vector<std::vector<KeyRemap>>{{caps}, {caps}}));
    EXPECT_EQ(HIDKeyMapping::planAdd(caps, {{caps}, {caps}}).kind, K::unchanged);
    EXPECT_EQ(HIDKeyMapping::planAdd(caps, {{rightCommand}, {}}).kind, K::keyboardsDiffer);
    EXPECT_EQ(HIDKeyMapping::planAdd(caps, {{capsToEscape}}).kind, K::sourceTaken);

    EXPECT_EQ(HIDKeyMapping::planRemove(caps, {{}, {rightCommand}}).kind, K::unchanged);
    const KeyRemap a{0x700000004, 0x700000005}, b{0x700000006, 0x700000007};
    const auto remove = HIDKeyMapping::planRemove(caps, {{a, caps, b}, {caps}, {rightCommand}});
    EXPECT_EQ(remove.kind, K::write);
    // Each keyboard keeps its own other entries.
    EXPECT_EQ(remove.perKeyboard, (std::vector<std::vector<KeyRemap>>{{a, b}, {}, {rightCommand}}));
}

}  // namespace
}  // namespace quillmar
