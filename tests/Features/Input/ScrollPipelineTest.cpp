#include "Features/Input/InputTestTime.h"
#include "Features/Input/Logic/ScrollPipeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmar {
namespace {

constexpr uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000;
using test::ms;

/// A wheel notch down: line −1, point −10, fixed −1.
const WheelDelta kNotchDown{-1, 0, -10, 0, -1.0, 0};
const WheelDelta kNotchUp{1, 0, 10, 0, 1.0, 0};

ScrollPipeline pipeline(void (*setup)(ScrollSettings&)) {
    ScrollPipeline p;
    setup(p.settings);
    p.linear.linesPerNotch = p.settings.linesPerNotch;
    return p;
}

using A = ScrollAction;

TEST(ScrollPipelineTest, SmoothWheelNotchesAccelerateWhenSpunQuickly) {
    auto p = pipeline([](ScrollSettings& s) { s.smooth = true; });
    const uint64_t t0 = 1000 * ms;
    EXPECT_EQ(p.process(kNotchDown, 0, ScrollSource::wheel, false, t0), A::glide(-40, 0));
    EXPECT_EQ(p.accelerator.lastTime, t0);
    EXPECT_EQ(p.accelerator.lastSign, -1);
    // 20 ms later: 50 notches per second, a boost of 3.5.
    EXPECT_EQ(p.process(kNotchDown, 0, ScrollSource::wheel, false, t0 + 20 * ms), A::glide(-140, 0));
    // A pause over 300 ms forgets the rate.
    EXPECT_EQ(p.process(kNotchDown, 0, ScrollSource::wheel, false, t0 + 420 * ms), A::glide(-40, 0));

    auto strong = pipeline([](ScrollSettings& s) {
        s.smooth = true;
        s.tuning.acceleration = 1.0;
    });
    strong.accelerator = {t0, -1, 40};
    EXPECT_EQ(strong.process(kNotchDown, 0, ScrollSource::wheel, false, t0 + 10 * ms), A::glide(-240, 0));
}

TEST(ScrollPipelineTest, SmoothTable) {
    struct Case {
        const char* name;
        void (*setup)(ScrollSettings&);
        WheelDelta delta;
        uint64_t flags;
        ScrollSource source;
        ScrollAction expected;
    };
    const Case cases[] = {
        {"continuous point delta",
         [](ScrollSettings& s) { s.smooth = true; },
         {0, 0, -25, 0, 0, 0},
         0,
         ScrollSource::continuous,
         A::glide(-25, 0)},
        {"continuous with step 100",
         [](ScrollSettings& s) {
             s.smooth = true;
             s.tuning.step = 100;
         },
         {0, 0, -25, 0, 0, 0},
         0,
         ScrollSource::continuous,
         A::glide(-62.5, 0)},
        {"continuous linear caps at the step",
         [](ScrollSettings& s) {
             s.smooth = true;
             s.linear = true;
         },
         {0, 0, -100, 0, 0, 0},
         0,
         ScrollSource::continuous,
         A::glide(-40, 0)},
        {"shift turns a wheel notch sideways", [](ScrollSettings& s) { s.smooth = true; }, kNotchDown, kShift,
         ScrollSource::wheel, A::glide(0, -40, kShift)},
        {"shift on a continuous source stays vertical",
         [](ScrollSettings& s) { s.smooth = true; },
         {0, 0, -10, 0, 0, 0},
         kShift,
         ScrollSource::continuous,
         A::glide(-10, 0)},
        {"a fixed-point delta of ten is one notch",
         [](ScrollSettings& s) { s.smooth = true; },
         {0, 0, 0, 0, -10.0, 0},
         0,
         ScrollSource::wheel,
         A::glide(-40, 0)},
    };
    for (const Case& c : cases) {
        auto p = pipeline(c.setup);
        EXPECT_EQ(p.process(c.delta, c.flags, c.source, false, 1000 * ms), c.expected) << c.name;
    }
}

TEST(ScrollPipelineTest, LinearCarriesFractionsOfALine) {
    auto p = pipeline([](ScrollSettings& s) { s.linear = true; });
    EXPECT_EQ(p.process(kNotchDown, 0, ScrollSource::wheel, false, 0),
              A::rewrite({-3, 0, 0, 0, 0, 0}, 0, true));

    const WheelDelta four{0, 0, -4, 0, 0, 0};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(p.process(four, 0, ScrollSource::continuous, false, 0),
                  A::rewrite({-1, 0, -10, 0, -1.0, 0}));
        EXPECT_NEAR(p.linear.carryVertical, -0.2 * i, 1e-9);
    }
    EXPECT_EQ(p.process(four, 0, ScrollSource::continuous, false, 0), A::rewrite({-2, 0, -20, 0, -2.0, 0}));
    EXPECT_NEAR(p.linear.carryVertical, 0, 1e-9);

    EXPECT_EQ(p.process({0, 0, -1, 0, 0, 0}, 0, ScrollSource::continuous, false, 0), ScrollAction::drop());
    EXPECT_NEAR(p.linear.carryVertical, -0.3, 1e-9);
    // Never more than the lines of one notch per event.
    p.linear.carryVertical = 0;
    EXPECT_EQ(p.process({0, 0, -35, 0, 0, 0}, 0, ScrollSource::continuous, false, 0),
              A::rewrite({-3, 0, -30, 0, -3.0, 0}));
}

TEST(ScrollPipelineTest, ReverseSidewaysZoomAndControl) {
    struct Case {
        const char* name;
        void (*setup)(ScrollSettings&);
        WheelDelta delta;
        uint64_t flags;
        bool excluded;
        ScrollAction expected;
    };
    const Case cases[] = {
        {"reverse", [](ScrollSettings& s) { s.invert = true; }, kNotchDown, 0, false, A::rewrite(kNotchUp)},
        {"reverse only horizontal leaves vertical",
         [](ScrollSettings& s) {
             s.invert = true;
             s.invertVertical = false;
         },
         kNotchDown, 0, false, ScrollAction::pass()},
        {"reverse only horizontal turns shifted notches",
         [](ScrollSettings& s) {
             s.invert = true;
             s.invertVertical = false;
         },
         kNotchDown, kShift, false, A::rewrite(kNotchUp)},
        {"reverse in an excluded app keeps the direction", [](ScrollSettings& s) { s.invert = true; },
         kNotchDown, 0, true, A::rewrite(kNotchUp)},
        {"reverse in an excluded app without keeping",
         [](ScrollSettings& s) {
             s.invert = true;
             s.keepDirectionWhenExcluded = false;
         },
         kNotchDown, 0, true, ScrollAction::pass()},
        {"smooth never applies to excluded apps", [](ScrollSettings& s) { s.smooth = true; }, kNotchDown, 0,
         true, ScrollAction::pass()},
        {"sideways with shift", [](ScrollSettings& s) { s.sideways = true; }, kNotchDown, kShift, false,
         A::rewrite({0, -1, 0, -10, 0, -1.0}, kShift)},
        {"sideways needs exactly its modifier", [](ScrollSettings& s) { s.sideways = true; }, kNotchDown,
         kShift | kOption, false, ScrollAction::pass()},
        {"sideways ignores two-axis deltas",
         [](ScrollSettings& s) { s.sideways = true; },
         {-1, -1, -10, -10, -1, -1},
         kShift,
         false,
         ScrollAction::pass()},
        {"control goes to the system", [](ScrollSettings& s) { s.invert = true; }, kNotchDown, kControl,
         false, ScrollAction::pass()},
        {"control for sideways applies",
         [](ScrollSettings& s) {
             s.sideways = true;
             s.sidewaysModifier = kControl;
         },
         kNotchDown, kControl, false, A::rewrite({0, -1, 0, -10, 0, -1.0}, kControl)},
        {"zoom notch down", [](ScrollSettings& s) { s.zoom = true; }, kNotchDown, kOption, false,
         A::zoomBy(0.05)},
        {"zoom notch up", [](ScrollSettings& s) { s.zoom = true; }, kNotchUp, kOption, false,
         A::zoomBy(-0.05)},
        {"zoom without natural scrolling",
         [](ScrollSettings& s) {
             s.zoom = true;
             s.naturalScrolling = false;
         },
         kNotchDown, kOption, false, A::zoomBy(-0.05)},
        {"zoom needs exactly its modifier", [](ScrollSettings& s) { s.zoom = true; }, kNotchDown,
         kOption | kShift, false, ScrollAction::pass()},
        {"zoom wins over sideways on the same key",
         [](ScrollSettings& s) {
             s.zoom = true;
             s.sideways = true;
             s.sidewaysModifier = kOption;
         },
         kNotchDown, kOption, false, A::zoomBy(0.05)},
        {"an empty delta passes",
         [](ScrollSettings& s) { s.invert = true; },
         {},
         0,
         false,
         ScrollAction::pass()},
    };
    for (const Case& c : cases) {
        auto p = pipeline(c.setup);
        const ScrollAction a = p.process(c.delta, c.flags, ScrollSource::wheel, c.excluded, 0);
        EXPECT_EQ(a.kind, c.expected.kind) << c.name;
        if (a.kind == ScrollAction::Kind::zoom)
            EXPECT_NEAR(a.zoom, c.expected.zoom, 1e-12) << c.name;
        else
            EXPECT_EQ(a, c.expected) << c.name;
    }
}

TEST(ScrollPipelineTest, GesturesAndExcludedEventsLeaveTheStateAlone) {
    auto p = pipeline([](ScrollSettings& s) {
        s.smooth = true;
        s.linear = true;
        s.invert = true;
    });
    p.linear.carryVertical = -0.5;
    p.accelerator = {5, -1, 30};
    EXPECT_EQ(p.process(kNotchDown, 0, ScrollSource::gesture, false, 10), ScrollAction::pass());
    EXPECT_EQ(p.linear.carryVertical, -0.5);
    EXPECT_EQ(p.accelerator.rate, 30);
    // An excluded event forgets both.
    p.process(kNotchDown, 0, ScrollSource::wheel, true, 10);
    EXPECT_EQ(p.linear.carryVertical, 0);
    EXPECT_EQ(p.accelerator.rate, 0);
    EXPECT_EQ(p.accelerator.lastTime, 0u);
}

TEST(ScrollPipelineTest, ClassifierKeepsGestureTailsAwayForASecond) {
    ScrollClassifier c;
    EXPECT_EQ(c.classify(false, 0, 0, 0, 100), ScrollSource::wheel);
    EXPECT_EQ(c.classify(true, 0, 0, 1, 100), ScrollSource::continuous);
    EXPECT_EQ(c.classify(true, 1, 0, 0, 1000 * ms), ScrollSource::gesture);
    EXPECT_EQ(c.classify(true, 0, 0, 3, 1900 * ms), ScrollSource::gesture);
    EXPECT_EQ(c.classify(true, 0, 0, 3, 2100 * ms), ScrollSource::continuous);
}

TEST(ScrollPipelineTest, GlideAxisReversalReplacesWhatIsLeft) {
    GlideAxis a;
    a.add(40);
    a.add(40);
    EXPECT_EQ(a.remaining, 80);
    EXPECT_EQ(a.total, 80);
    a.add(-10);
    EXPECT_EQ(a.remaining, -10);
    EXPECT_EQ(a.total, 10);
    a.add(std::nan(""));
    a.add(INFINITY);
    EXPECT_EQ(a.remaining, -10);
}

TEST(ScrollPipelineTest, SimulatorMatchesTheSettingsCurves) {
    const GlideTuning tuning{40, 0.4, 0.5};
    const auto one = GlideSimulator::simulate(tuning, {0}, true, 120, 0.8);
    ASSERT_GE(one.size(), 5u);
    const double expected[][2] = {{0, 0}, {1.0 / 120, 3}, {2.0 / 120, 6}, {3.0 / 120, 9}, {4.0 / 120, 11}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(one[size_t(i)].time, expected[i][0], 1e-9);
        EXPECT_EQ(one[size_t(i)].position, expected[i][1]) << i;
    }
    EXPECT_EQ(one.back().position, 40);
    EXPECT_GE(one.back().time, 0.8 - 1e-9);

    EXPECT_EQ(GlideSimulator::simulate(tuning, {0.12, 0, 0.08, 0.04}, true, 120, 0.8).back().position, 245);
    EXPECT_EQ(GlideSimulator::simulate(tuning, {0, 0.04, 0.08, 0.12}, false, 120, 0.8).back().position, 160);
    EXPECT_EQ(GlideSimulator::simulate(tuning, {0}, true, 120, 0).size(), 1u);
}

}  // namespace
}  // namespace quillmar
