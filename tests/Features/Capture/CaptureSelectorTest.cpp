#include "Core/Permissions.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/CaptureSelector.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "support/QuillmarTest.h"

#include <QPainter>
#include <QTest>

using namespace quillmar;

namespace {

/// A still with a red block at (100, 100, 200, 100) points, drawn at `scale` pixels per point.
QImage still(int width, int height, double scale) {
    QImage image(int(width * scale), int(height * scale), QImage::Format_RGB32);
    image.fill(QColor(230, 230, 230));
    QPainter p(&image);
    p.fillRect(QRectF(100 * scale, 100 * scale, 200 * scale, 100 * scale), QColor(200, 30, 30));
    return image;
}

class CaptureSelectorTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        m_permissions = std::make_unique<Permissions>(
            Permissions::Dependencies{Platform::services().accessibility, Platform::services().privacy,
                                      Platform::services().workspace});
        PermissionGuide::shared().setPermissions(m_permissions.get());
        // The screen-recording answer is cached by facility address, which a new
        // machine may share with the last test's: start from this machine's answer.
        Permissions::screenRecordingAllowed(true);
        useDisplay(1);
    }
    void TearDown() override {
        if (QWidget* guide = PermissionGuide::shared().window()) guide->close();
        m_selector.reset();
        m_permissions.reset();
        test::QuillmarTest::TearDown();
    }
    void useDisplay(double scale, bool withStill = true) {
        std::optional<QImage> image;
        if (withStill) image = still(800, 600, scale);
        machine().screenCapture().setDisplays(
            {{{7, QStringLiteral("Test"), QRect(0, 0, 800, 600), scale}, image}});
    }
    /// Begins a text session and waits for its overlay.
    SelectorView* beginText(std::vector<CaptureMode> modes = {CaptureMode::text},
                            CaptureMode initial = CaptureMode::text) {
        m_selector->begin({modes, initial, [this](const SelectorOutcome& o) { m_outcomes.push_back(o); }});
        if (!test::waitUntil([&] { return m_selector->isActive(); }, 2000)) return nullptr;
        return m_selector->views().empty() ? nullptr : m_selector->views().front();
    }
    static void drag(QWidget* view, QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }

    std::unique_ptr<Permissions> m_permissions;
    std::unique_ptr<CaptureSelector> m_selector = std::make_unique<CaptureSelector>();
    std::vector<SelectorOutcome> m_outcomes;
};

}  // namespace

TEST_F(CaptureSelectorTest, DraggingInTextModeHandsOverTheFrozenPixelsOnce) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        useDisplay(scale);
        m_outcomes.clear();
        SelectorView* view = beginText();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(m_selector->mode(), CaptureMode::text);
        EXPECT_EQ(view->geometry(), QRect(0, 0, 800, 600));
        // The drag covers the red block exactly (top-left widget coordinates).
        drag(view, QPoint(100, 100), QPoint(300, 200));
        ASSERT_EQ(m_outcomes.size(), 1u);
        const SelectorOutcome& o = m_outcomes.front();
        EXPECT_EQ(o.kind, SelectorOutcome::Kind::text);
        EXPECT_EQ(o.image.size(), QSize(int(200 * scale), int(100 * scale)));
        EXPECT_EQ(o.image.pixelColor(0, 0), QColor(200, 30, 30));
        EXPECT_EQ(o.image.pixelColor(o.image.width() - 1, o.image.height() - 1), QColor(200, 30, 30));
        EXPECT_FALSE(m_selector->isActive());
        EXPECT_TRUE(m_selector->views().empty());
        // The area is remembered in view coordinates (bottom-left origin).
        EXPECT_EQ(m_selector->lastRegion(7), QRectF(100, 400, 200, 100));
    }
}

TEST_F(CaptureSelectorTest, EscapeAndRightClickCancelWhileClicksAndTinyDragsKeepTheSessionOpen) {
    SelectorView* view = beginText();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
    drag(view, QPoint(50, 50), QPoint(52, 60));  // under 4 points wide
    EXPECT_TRUE(m_selector->isActive());
    EXPECT_TRUE(m_outcomes.empty());
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes.front().kind, SelectorOutcome::Kind::cancelled);
    EXPECT_FALSE(m_selector->isActive());

    view = beginText();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(50, 50));
    ASSERT_EQ(m_outcomes.size(), 2u);
    EXPECT_EQ(m_outcomes.back().kind, SelectorOutcome::Kind::cancelled);
}

TEST_F(CaptureSelectorTest, RefusedRequestsCallNobody) {
    // No modes: nothing at all, not even the permission check.
    const int preflights = machine().privacy().preflightCount();
    m_selector->begin({{}, CaptureMode::text, [this](const SelectorOutcome& o) { m_outcomes.push_back(o); }});
    EXPECT_FALSE(m_selector->isPreparing());
    EXPECT_EQ(machine().privacy().preflightCount(), preflights);

    // A second request while a session runs is ignored; the first keeps its handler.
    ASSERT_NE(beginText(), nullptr);
    int second = 0;
    m_selector->begin({{CaptureMode::text}, CaptureMode::text, [&](const SelectorOutcome&) { ++second; }});
    m_selector->finish(SelectorOutcome::cancelled());
    EXPECT_EQ(second, 0);
    EXPECT_EQ(m_outcomes.size(), 1u);
    m_selector->finish(SelectorOutcome::cancelled());  // nothing pending: nobody is called
    EXPECT_EQ(m_outcomes.size(), 1u);
}

TEST_F(CaptureSelectorTest, WithoutScreenRecordingTheGuideShowsInsteadOfTheOverlay) {
    machine().privacy().setScreenCaptureAllowed(false);
    Permissions::screenRecordingAllowed(true);  // no answer from an earlier test is reused
    const int guides = PermissionGuide::shared().showCount();
    m_selector->begin({{CaptureMode::text}, CaptureMode::text, [this](const SelectorOutcome& o) {
                           m_outcomes.push_back(o);
                       }});
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_selector->isActive());
    EXPECT_FALSE(m_selector->isPreparing());
    EXPECT_EQ(PermissionGuide::shared().showCount(), guides + 1);
    ASSERT_NE(PermissionGuide::shared().window(), nullptr);
    EXPECT_TRUE(PermissionGuide::shared().window()->isVisible());
    EXPECT_EQ(machine().privacy().screenCaptureRequests(), 1);
    EXPECT_EQ(m_permissions->watchers(), 1);
    EXPECT_TRUE(m_outcomes.empty());
}

TEST_F(CaptureSelectorTest, AnInitialModeNotOfferedStartsInTheFirstMode) {
    ASSERT_NE(beginText({CaptureMode::area, CaptureMode::text}, CaptureMode::color), nullptr);
    EXPECT_EQ(m_selector->mode(), CaptureMode::area);
    m_selector->finish(SelectorOutcome::cancelled());
}

TEST_F(CaptureSelectorTest, WithoutAStillTheAreaIsPhotographedLiveAfterTheOverlayCloses) {
    useDisplay(1, false);
    SelectorView* view = beginText();
    ASSERT_NE(view, nullptr);
    // The screen as it is once the overlay has gone.
    useDisplay(1, true);
    drag(view, QPoint(100, 100), QPoint(300, 200));
    EXPECT_FALSE(m_selector->isActive());
    ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }));
    EXPECT_EQ(m_outcomes.front().kind, SelectorOutcome::Kind::text);
    EXPECT_EQ(m_outcomes.front().image.size(), QSize(200, 100));
    EXPECT_EQ(m_outcomes.front().image.pixelColor(10, 10), QColor(200, 30, 30));
}

TEST_F(CaptureSelectorTest, RendersTheOverlayWithABand) {
    SelectorView* view = beginText();
    ASSERT_NE(view, nullptr);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(80, 80));
    QTest::mouseMove(view, QPoint(200, 150));
    QTest::mouseMove(view, QPoint(340, 230));
    ASSERT_TRUE(view->selection().has_value());
    EXPECT_EQ(*view->selection(), QRectF(80, 80, 260, 150));
    EXPECT_TRUE(view->grab().save(test::outputDirectory() + QStringLiteral("/capture-selector-band.png")));
    m_selector->finish(SelectorOutcome::cancelled());
}
