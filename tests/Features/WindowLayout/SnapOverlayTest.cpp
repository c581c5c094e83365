#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/SnapOverlay.h"
#include "WindowLayoutFixture.h"

#include <QImage>

namespace quillmar::test {
namespace {

using L = WindowManager::Layout;

class OverlayTest : public WindowLayoutTest {
protected:
    void TearDown() override {
        SnapOverlay::shared().hide();
        Motion::setReduceMotion(false);
        WindowLayoutTest::TearDown();
    }
};

TEST_F(OverlayTest, FadesKeepTheNewestIntent) {
    OverlayPanel panel(OverlayPanel::Level::floating, false);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    int completions = 0;
    panel.fadeOut([&] { ++completions; });  // hidden: at once
    EXPECT_EQ(completions, 1);

    panel.fadeIn();
    EXPECT_EQ(panel.windowOpacity(), 0.0);  // from 0, never from a stale value
    ASSERT_TRUE(waitUntil([&] { return panel.windowOpacity() == 1.0; }));
    panel.fadeOut([&] { ++completions; });
    panel.fadeIn();  // within the fade-out: stays up, and the first completion still runs
    ASSERT_TRUE(waitUntil([&] { return completions == 2 && panel.windowOpacity() == 1.0; }));
    EXPECT_TRUE(panel.isVisible());

    panel.fadeOut([&] { ++completions; });
    panel.fadeOut([&] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return completions == 4; }));
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(OverlayTest, TheOutlineGrowsIntoPlaceAndFollowsTheZone) {
    SnapOverlay& overlay = SnapOverlay::shared();
    overlay.show(QRectF(0.4, 0, 719.5, 875), L::leftHalf);
    EXPECT_EQ(overlay.shownFrame(), QRectF(0, 0, 720, 875));
    // Qt places it top-left: y = 900 − 875.
    ASSERT_TRUE(waitUntil([&] { return overlay.panel()->geometry() == QRect(0, 25, 720, 875); }));
    EXPECT_EQ(overlay.view()->labelText(), QStringLiteral("Left half"));
    const int generation = overlay.panel()->fadeGeneration();
    overlay.show(QRectF(0, 0, 720, 875), L::leftHalf);
    EXPECT_EQ(overlay.panel()->fadeGeneration(), generation);  // the same frame: nothing

    Motion::setReduceMotion(true);
    overlay.show(QRectF(0, 0, 1440, 875), L::maximize);
    EXPECT_EQ(overlay.panel()->geometry(), QRect(0, 25, 1440, 875));
    EXPECT_EQ(overlay.view()->labelText(), QStringLiteral("Maximize"));

    overlay.hide();
    EXPECT_FALSE(overlay.shownFrame());
    overlay.hide();
    ASSERT_TRUE(waitUntil([&] { return !overlay.panel()->isVisible(); }));
    overlay.show(QRectF(720, 0, 720, 875), L::rightHalf);
    EXPECT_EQ(overlay.panel()->geometry(), QRect(720, 25, 720, 875));  // no growing with reduced motion
}

TEST_F(OverlayTest, RenderingsOfTheOutline) {
    SnapOverlayView view;
    view.resize(720, 440);
    for (bool dark : {false, true}) {
        QWidget frame;
        paintAsPanel(frame, dark);
        frame.resize(view.size());
        view.setParent(&frame);
        view.setLayout(L::leftHalf);
        QImage image = frame.grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(outputDirectory() + (dark ? QStringLiteral("/snap-overlay-dark.png")
                                             : QStringLiteral("/snap-overlay-light.png")));
        view.setParent(nullptr);
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
}  // namespace quillmar::test
