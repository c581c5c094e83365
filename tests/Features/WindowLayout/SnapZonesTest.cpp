#include "Features/WindowLayout/SnapZones.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

namespace quillmar::test {
namespace {

using L = WindowManager::Layout;
using SnapZones::BottomEdge;
using SnapZones::Config;
using SnapZones::TopEdge;

std::optional<L> zoneAt(QPointF p, std::vector<QRectF> screens, double speed = 0, Config config = {}) {
    auto z = SnapZones::zone(p, screens, speed, config);
    return z ? std::optional(z->layout) : std::nullopt;
}

TEST(SnapZones, ThirdsAndSharedEdges) {
    const QRectF one(0, 0, 1440, 900);
    EXPECT_EQ(SnapZones::third(479, one), L::firstThird);
    EXPECT_EQ(SnapZones::third(480, one), L::centerThird);
    EXPECT_EQ(SnapZones::third(960, one), L::lastThird);
    EXPECT_EQ(SnapZones::third(-20, one), L::firstThird);

    const QRectF right(1440, 0, 1920, 1080);
    EXPECT_EQ(SnapZones::sharedEdges(one, {one, right}), (SnapZones::SharedEdges{false, true, false, false}));
    EXPECT_EQ(SnapZones::sharedEdges(right, {one, right}),
              (SnapZones::SharedEdges{true, false, false, false}));
    const QRectF above(200, 900, 1440, 900);
    EXPECT_EQ(SnapZones::sharedEdges(one, {one, above}), (SnapZones::SharedEdges{false, false, true, false}));
    EXPECT_EQ(SnapZones::sharedEdges(above, {one, above}),
              (SnapZones::SharedEdges{false, false, false, true}));
    EXPECT_EQ(SnapZones::sharedEdges(one, {one, QRectF(1440, 900, 800, 600)}), SnapZones::SharedEdges{});
    EXPECT_EQ(SnapZones::sharedEdges(one, {one, QRectF(1441, 0, 800, 600)}), SnapZones::SharedEdges{});
}

TEST(SnapZones, ZoneRule) {
    const std::vector<QRectF> single{QRectF(0, 0, 1440, 900)};
    const std::vector<QRectF> pair{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    const Config noCorners{true, false, TopEdge::maximize, BottomEdge::off};
    struct Case {
        QPointF p;
        std::vector<QRectF> screens;
        double speed;
        Config config;
        std::optional<L> expected;
        const char* what;
    };
    const Case cases[] = {
        {{3, 450}, single, 2000, {}, L::leftHalf, "outer left edge at any speed"},
        {{1437, 450}, pair, 2000, {}, std::nullopt, "shared edge, fast"},
        {{1437, 450}, pair, 100, {}, L::rightHalf, "shared edge, slow"},
        {{5, 450}, single, 0, {}, L::leftHalf, "left 5 inside"},
        {{5.5, 450}, single, 0, {}, std::nullopt, "left 5.5 outside"},
        {{1434, 450}, single, 0, {}, L::rightHalf, "right 6 inside"},
        {{1433.5, 450}, single, 0, {}, std::nullopt, "right 6.5 outside"},
        {{700, 894}, single, 0, {}, L::maximize, "top 6 inside"},
        {{700, 893.5}, single, 0, {}, std::nullopt, "top 6.5 outside"},
        {{700, 5},
         single,
         0,
         {true, true, TopEdge::maximize, BottomEdge::bottomHalf},
         L::bottomHalf,
         "bottom 5"},
        {{700, 5.5},
         single,
         0,
         {true, true, TopEdge::maximize, BottomEdge::bottomHalf},
         std::nullopt,
         "bottom 5.5"},
        {{2, 876}, single, 0, {}, L::topLeft, "left edge 24 below the top"},
        {{2, 875}, single, 0, {}, L::leftHalf, "left edge 25 below the top"},
        {{1430, 2}, single, 0, {}, L::bottomRight, "bottom corner while the bottom is off"},
        {{700, 2}, single, 0, {}, std::nullopt, "middle of the bottom while off"},
        {{1, 899}, single, 0, noCorners, L::maximize, "top wins over the side without corners"},
        {{1000, 897}, single, 0, {true, true, TopEdge::thirds, BottomEdge::off}, L::lastThird, "top thirds"},
        {{500, 2},
         single,
         0,
         {true, true, TopEdge::maximize, BottomEdge::thirds},
         L::centerThird,
         "bottom thirds"},
        {{-5, 450}, single, 0, {}, std::nullopt, "outside every screen"},
    };
    for (const auto& c : cases) EXPECT_EQ(zoneAt(c.p, c.screens, c.speed, c.config), c.expected) << c.what;
    auto z = SnapZones::zone({1445, 500}, pair, 0, {});
    ASSERT_TRUE(z);
    EXPECT_EQ(z->screen, 1u);
    EXPECT_EQ(z->layout, L::leftHalf);
}

TEST(DragClassifier, ResizeEdges) {
    const QRectF F(0, 0, 300, 300);
    EXPECT_EQ(DragClassifier::resizeEdges({150, 150}, F), std::make_pair(-1, 0));
    EXPECT_EQ(DragClassifier::resizeEdges({20, 20}, F), std::make_pair(-1, -1));
    EXPECT_EQ(DragClassifier::resizeEdges({250, 250}, F), std::make_pair(1, 1));
    EXPECT_EQ(DragClassifier::resizeEdges({150, 10}, F), std::make_pair(0, -1));
    EXPECT_EQ(DragClassifier::resizeEdges({20, 150}, F), std::make_pair(-1, 0));
    EXPECT_EQ(DragClassifier::resizeEdges({180, 150}, F), std::make_pair(1, 0));
}

TEST(DragClassifier, TitleDrags) {
    using K = DragClassifier::Kind;
    const QRectF start(100, 100, 800, 600);
    const QPointF press(300, 110);
    struct Case {
        QRectF now;
        QPointF pointer;
        K expected;
        bool onDecoration = false;
    };
    const Case cases[] = {
        {start.translated(10, 0), press + QPointF(10, 0), K::moving},
        {start.translated(10, 0), press + QPointF(60, 0), K::content},
        {start, press + QPointF(30, 0), K::content},
        {start, press + QPointF(20, 0), K::undecided},
        {start.adjusted(0, 0, 3, 0), press, K::resizing},
        {start.translated(10, 0), press + QPointF(0.4, 0), K::undecided},
        {start.translated(10, 0), press + QPointF(-10, 0), K::content},
        // A window manager's drag lags behind a fast pointer: it waits for the window.
        {start, press + QPointF(68, 0), K::undecided, true},
        {start.translated(4, 0), press + QPointF(68, 0), K::moving, true},
        {start.translated(10, 0), press + QPointF(-10, 0), K::undecided, true},
        {start.adjusted(0, 0, 3, 0), press + QPointF(68, 0), K::resizing, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragClassifier::classify(start, press, c.now, c.pointer, c.onDecoration), c.expected)
            << c.pointer.x() << " " << c.onDecoration;
}

class WindowsPreferencesTest : public QuillmarTest {};

TEST_F(WindowsPreferencesTest, DefaultsAndValidation) {
    WindowsPreferences fresh(defaults());
    EXPECT_EQ(fresh.switcherTrigger.get(), QStringLiteral("option"));
    EXPECT_EQ(fresh.dockPreviewDelay.get(), 0.3);
    EXPECT_EQ(fresh.snapConfig(), (SnapZones::Config{true, true, TopEdge::maximize, BottomEdge::off}));
    EXPECT_EQ(fresh.dragChordValue(), DragChord::controlOption);
    EXPECT_EQ(defaults().object(QStringLiteral("windows.snap.restoresSize")).toBool(), true);

    defaults().set(QStringLiteral("windows.dockPreview.delay"), 1.5);
    defaults().set(QStringLiteral("windows.switcher.spaces"), QStringLiteral("Current"));
    defaults().set(QStringLiteral("windows.drag.chord"), 3);
    defaults().set(QStringLiteral("windows.maximize.excluded"), QStringLiteral("not a list"));
    WindowsPreferences loaded(defaults());
    EXPECT_EQ(loaded.dockPreviewDelay.get(), 0.9);
    EXPECT_EQ(loaded.switcherSpaces.get(), QStringLiteral("all"));
    EXPECT_EQ(loaded.dragChord.get(), QStringLiteral("controlOption"));
    EXPECT_TRUE(loaded.maximizeExcluded.get().isEmpty());
    defaults().set(QStringLiteral("windows.dockPreview.delay"), 0.05);
    EXPECT_EQ(WindowsPreferences(defaults()).dockPreviewDelay.get(), 0.2);

    // An out-of-range delay is clamped where it is written too, so the running
    // value never leaves the slider's range.
    loaded.dockPreviewDelay.set(1.5);
    EXPECT_EQ(loaded.dockPreviewDelay.get(), 0.9);
    EXPECT_EQ(defaults().doubleValue(QStringLiteral("windows.dockPreview.delay")), 0.9);
}

TEST_F(WindowsPreferencesTest, SnapConfigObservers) {
    WindowsPreferences prefs(defaults());
    QSignalSpy config(&prefs, &WindowsPreferences::snapConfigChanged);
    QSignalSpy top(&prefs.snapTop, &SettingSignals::changed);
    prefs.snapTop.set(QStringLiteral("thirds"));
    EXPECT_EQ(config.count(), 1);
    prefs.snapEdges.set(false);
    EXPECT_EQ(config.count(), 1);
    prefs.snapTop.set(QStringLiteral("thirds"));  // the same value: written, nobody told
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(defaults().string(QStringLiteral("windows.snap.top")), QStringLiteral("thirds"));
}

}  // namespace
}  // namespace quillmar::test
