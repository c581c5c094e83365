#include "Core/Permissions.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/LoupeView.h"
#include "Features/Capture/Selector/SelectorToolbar.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace quillmar;
using namespace Qt::StringLiterals;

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
        if (auto server = simServer()) server->setStillMapped({});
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
    /// Begins a session and waits for its overlay on the first display.
    SelectorView* beginWith(std::vector<CaptureMode> modes, CaptureMode initial) {
        m_selector->begin({modes, initial, [this](const SelectorOutcome& o) { m_outcomes.push_back(o); }});
        if (!test::waitUntil([&] { return m_selector->isActive(); }, 2000)) return nullptr;
        return m_selector->views().empty() ? nullptr : m_selector->views().front();
    }
    static std::shared_ptr<Platform::SimWindowServer> simServer() {
        return std::dynamic_pointer_cast<Platform::SimWindowServer>(Platform::services().windowServer);
    }
    /// Two overlapping windows of other applications, the front one first.
    void useWindows() {
        QImage front(200, 100, QImage::Format_RGB32), back(300, 200, QImage::Format_RGB32);
        front.fill(QColor(20, 120, 220));
        back.fill(QColor(30, 180, 60));
        machine().screenCapture().setWindows(
            {{{41, QRectF(150, 150, 200, 100), 501, QStringLiteral("Notes"), QStringLiteral("Groceries")},
              front},
             {{42, QRectF(100, 100, 300, 200), 502, QStringLiteral("Files"), QString()}, back}});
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
    EXPECT_EQ(PermissionGuide::shared().window()->findChild<QLabel*>(QStringLiteral("guideTitle"))->text(),
              QStringLiteral("Allow screen capture"));
    EXPECT_EQ(machine().privacy().screenCaptureRequests(), 1);
    EXPECT_EQ(m_permissions->watchers(), 1);
    EXPECT_TRUE(m_outcomes.empty());
}

TEST_F(CaptureSelectorTest, WhereTheSessionKeepsNoGrantsTheGuideOnlyExplains) {
    machine().privacy().setKeepsGrants(false);  // as on Linux
    machine().privacy().setScreenCaptureAllowed(false);
    Permissions::screenRecordingAllowed(true);
    m_permissions->refresh();
    m_selector->begin({{CaptureMode::text}, CaptureMode::text, [this](const SelectorOutcome& o) {
                           m_outcomes.push_back(o);
                       }});
    QCoreApplication::processEvents();
    QWidget* guide = PermissionGuide::shared().window();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->findChild<QLabel*>(QStringLiteral("guideMessage"))->text(),
              m_permissions->unavailableReason(PermissionKind::screenRecording));
    // Nothing to allow: the title names the state, not a request no one can grant.
    EXPECT_EQ(guide->findChild<QLabel*>(QStringLiteral("guideTitle"))->text(),
              QStringLiteral("Screen capture on this desktop"));
    QStringList buttons;
    for (auto* b : guide->findChildren<QAbstractButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(machine().privacy().screenCaptureRequests(), 0);
    EXPECT_TRUE(machine().workspace().openedURLs().isEmpty());
    // The microphone leads to the sound server's mixer, never to a pane of another system.
    EXPECT_TRUE(PermissionGuide::settingsURL(PermissionGuide::Kind::microphone).isEmpty());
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

TEST_F(CaptureSelectorTest, ModesSwitchByDigitTabAndToolbarAndOnlyMultiModeSessionsRememberThem) {
    auto& settings = CaptureSettings::shared();
    settings.lastModeRaw.set(QStringLiteral("area"));
    const std::vector<CaptureMode> all(allCaptureModes.begin(), allCaptureModes.end());
    SelectorView* view = beginWith(all, CaptureMode::area);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toolbar()->hintText().endsWith(QStringLiteral("  1–7 switch modes.")));

    QTest::keyClick(view, Qt::Key_3);
    EXPECT_EQ(m_selector->mode(), CaptureMode::screen);
    EXPECT_EQ(settings.lastModeRaw.get(), QStringLiteral("screen"));
    EXPECT_EQ(view->toolbar()->hintText(),
              QStringLiteral("Click a display to capture it, or press Return.  1–7 switch modes."));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(m_selector->mode(), CaptureMode::scrolling);
    QTest::keyClick(view, Qt::Key_9);  // seven modes: 8 and 9 do nothing
    EXPECT_EQ(m_selector->mode(), CaptureMode::scrolling);
    QTest::keyClick(view, Qt::Key_2, Qt::ControlModifier);  // a command modifier leaves digits alone
    EXPECT_EQ(m_selector->mode(), CaptureMode::scrolling);
    QTest::keyClick(view, Qt::Key_Exclam, Qt::ShiftModifier);  // Shift+1 is still the first mode
    EXPECT_EQ(m_selector->mode(), CaptureMode::area);
    m_selector->select(CaptureMode::color);
    m_selector->selectNext();  // wraps from the last to the first
    EXPECT_EQ(m_selector->mode(), CaptureMode::area);

    // The toolbar's mode buttons select; its chips flip the mode's settings.
    QCoreApplication::processEvents();
    auto* windowButton = view->toolbar()->findChild<QAbstractButton*>(QStringLiteral("selectorMode_window"));
    ASSERT_NE(windowButton, nullptr);
    QTest::mouseClick(windowButton, Qt::LeftButton, {}, windowButton->rect().center());
    EXPECT_EQ(m_selector->mode(), CaptureMode::window);
    QCoreApplication::processEvents();
    const auto chips = view->toolbar()->findChildren<QAbstractButton*>(QStringLiteral("selectorChip"));
    std::vector<QAbstractButton*> visible;
    for (auto* chip : chips)
        if (chip->isVisibleTo(view->toolbar())) visible.push_back(chip);
    ASSERT_EQ(visible.size(), 1u);  // window mode: the shadow only
    EXPECT_EQ(visible.front()->accessibleName(), QStringLiteral("Include the window shadow"));
    const bool shadow = settings.includeShadow.get();
    QTest::mouseClick(visible.front(), Qt::LeftButton, {}, visible.front()->rect().center());
    EXPECT_EQ(settings.includeShadow.get(), !shadow);

    auto* cancel = view->toolbar()->findChild<QAbstractButton*>(QStringLiteral("selectorCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes.back().kind, SelectorOutcome::Kind::cancelled);

    // A single-mode session labels its mode and never stores it.
    view = beginText();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toolbar()->hintText(), QStringLiteral("Drag over text or a QR code to copy it."));
    EXPECT_NE(view->toolbar()->findChild<QWidget*>(QStringLiteral("selectorModeLabel")), nullptr);
    QTest::keyClick(view, Qt::Key_1);
    EXPECT_EQ(settings.lastModeRaw.get(), QStringLiteral("window"));
    m_selector->finish(SelectorOutcome::cancelled());
}

TEST_F(CaptureSelectorTest, WindowModeHighlightsTheFrontWindowUnderThePointerAndCapturesIt) {
    useWindows();
    CaptureSettings::shared().includeShadow.set(false);
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::window}, CaptureMode::window);
    ASSERT_NE(view, nullptr);
    // Nothing under the pointer: the whole display dimmed, no outline, no badge.
    QTest::mouseMove(view, QPoint(700, 500));
    EXPECT_FALSE(m_selector->hoveredWindow());
    EXPECT_DOUBLE_EQ(view->dimAlpha(), 0.32);
    EXPECT_FALSE(view->hole());
    EXPECT_EQ(view->badge(), nullptr);
    EXPECT_EQ(view->loupe()->isVisible(), false);  // window mode never magnifies

    // Over both windows the front one wins; it is the hole, and the badge names it.
    QTest::mouseMove(view, QPoint(200, 200));
    ASSERT_TRUE(m_selector->hoveredWindow());
    EXPECT_EQ(m_selector->hoveredWindow()->id, 41u);
    EXPECT_EQ(view->hole(), QRectF(150, 350, 200, 100));
    ASSERT_NE(view->badge(), nullptr);
    EXPECT_EQ(view->badge()->appText(), QStringLiteral("Notes"));
    EXPECT_EQ(view->badge()->detailText(), QStringLiteral("Groceries · 200 × 100"));
    QTest::mouseMove(view, QPoint(380, 280));
    EXPECT_EQ(m_selector->hoveredWindow()->id, 42u);
    EXPECT_EQ(view->badge()->appText(), QStringLiteral("Files"));
    EXPECT_EQ(view->badge()->detailText(), QStringLiteral("300 × 200"));

    QTest::mouseMove(view, QPoint(200, 200));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(200, 200));
    ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }, 2000));
    const SelectorOutcome& o = m_outcomes.front();
    EXPECT_EQ(o.kind, SelectorOutcome::Kind::image);
    EXPECT_EQ(o.imageKind, CaptureMode::window);
    EXPECT_EQ(o.app, QStringLiteral("Notes"));
    EXPECT_EQ(o.image.size(), QSize(200, 100));
    EXPECT_EQ(o.image.pixelColor(5, 5), QColor(20, 120, 220));
    EXPECT_FALSE(m_selector->isActive());
}

TEST_F(CaptureSelectorTest, AWindowThatCannotBeCapturedCancelsWithAMessage) {
    useWindows();
    auto windows = std::vector<Platform::SimScreenCapture::Window>{
        {{41, QRectF(150, 150, 200, 100), 501, QStringLiteral("Notes"), QStringLiteral("Groceries")},
         std::nullopt}};
    machine().screenCapture().setWindows(windows);
    SelectorView* view = beginWith({CaptureMode::window}, CaptureMode::window);
    ASSERT_NE(view, nullptr);
    QTest::mouseMove(view, QPoint(200, 200));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }, 2000));
    EXPECT_EQ(m_outcomes.front().kind, SelectorOutcome::Kind::cancelled);
}

TEST_F(CaptureSelectorTest, ALiveCaptureWaitsUntilTheOverlayIsUnmapped) {
    CaptureSettings::shared().freezeScreen.set(false);
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::screen}, CaptureMode::screen);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->dimAlpha(), 0);  // the active display is clear in screen mode
    auto server = simServer();
    ASSERT_TRUE(server);
    server->setStillMapped({quint64(view->winId())});
    const int asked = server->mappedQueries();
    const size_t before = machine().screenCapture().displayRequests().size();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(m_selector->isActive());
    // The server still shows the overlay: however long that lasts (below the limit), no picture is taken.
    ASSERT_TRUE(test::waitUntil([&] { return server->mappedQueries() > asked + 3; }, 2000));
    EXPECT_TRUE(m_outcomes.empty());
    EXPECT_EQ(m_selector->pendingCaptures(), 1);
    EXPECT_EQ(machine().screenCapture().displayRequests().size(), before);
    server->setStillMapped({});
    ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }, 2000));
    EXPECT_EQ(m_selector->pendingCaptures(), 0);
    EXPECT_GT(machine().screenCapture().displayRequests().size(), before);
    const SelectorOutcome& o = m_outcomes.front();
    EXPECT_EQ(o.kind, SelectorOutcome::Kind::image);
    EXPECT_EQ(o.imageKind, CaptureMode::screen);
    EXPECT_EQ(o.image.size(), QSize(800, 600));
}

TEST_F(CaptureSelectorTest, ACaptureStillUnderWayAnswersItsOwnRequest) {
    CaptureSettings::shared().freezeScreen.set(false);
    std::vector<SelectorOutcome> first, second;
    m_selector->begin(
        {{CaptureMode::area}, CaptureMode::area, [&](const SelectorOutcome& o) { first.push_back(o); }});
    ASSERT_TRUE(test::waitUntil([&] { return m_selector->isActive(); }, 2000));
    SelectorView* view = m_selector->views().front();
    auto server = simServer();
    server->setStillMapped({quint64(view->winId())});
    drag(view, QPoint(100, 100), QPoint(300, 200));
    EXPECT_FALSE(m_selector->isActive());
    EXPECT_EQ(m_selector->pendingCaptures(), 1);

    // A second session starts while the first capture waits, and ends first.
    m_selector->begin(
        {{CaptureMode::text}, CaptureMode::text, [&](const SelectorOutcome& o) { second.push_back(o); }});
    ASSERT_TRUE(test::waitUntil([&] { return m_selector->isActive(); }, 2000));
    QTest::keyClick(m_selector->views().front(), Qt::Key_Escape);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.front().kind, SelectorOutcome::Kind::cancelled);
    EXPECT_TRUE(first.empty());

    server->setStillMapped({});
    ASSERT_TRUE(test::waitUntil([&] { return !first.empty(); }, 2000));
    EXPECT_EQ(first.front().kind, SelectorOutcome::Kind::image);
    EXPECT_EQ(first.front().image.size(), QSize(200, 100));
    EXPECT_EQ(first.front().image.pixelColor(10, 10), QColor(200, 30, 30));
    EXPECT_EQ(second.size(), 1u);
}

// Over a window, a click records that window and Return the whole screen, as the hint says.
TEST_F(CaptureSelectorTest, RecordModeReturnOverAWindowRecordsTheWholeScreen) {
    useWindows();
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    QTest::mouseMove(view, QPoint(200, 200));
    ASSERT_TRUE(m_selector->hoveredWindow());
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(m_outcomes.size(), 1u);
    ASSERT_EQ(m_outcomes.back().kind, SelectorOutcome::Kind::record);
    EXPECT_EQ(*m_outcomes.back().record, RecordTarget::screenOf(7));

    view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    QTest::mouseMove(view, QPoint(200, 200));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(200, 200));
    ASSERT_EQ(m_outcomes.size(), 2u);
    ASSERT_TRUE(m_outcomes.back().record);
    EXPECT_EQ(m_outcomes.back().record->kind, RecordTarget::Kind::window);
}

TEST_F(CaptureSelectorTest, RecordModeClicksRecordTheDisplayAndDragsWaitForAdjusting) {
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_EQ(m_outcomes.size(), 1u);
    ASSERT_EQ(m_outcomes.back().kind, SelectorOutcome::Kind::record);
    EXPECT_EQ(*m_outcomes.back().record, RecordTarget::screenOf(7));

    view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    drag(view, QPoint(100, 100), QPoint(300, 200));
    EXPECT_EQ(view->phase(), SelectorView::Phase::adjusting);
    EXPECT_TRUE(view->showsHandles());
    ASSERT_NE(view->actionBar(), nullptr);
    EXPECT_EQ(view->actionBar()->sizeText(), QStringLiteral("200 × 100"));
    EXPECT_FALSE(view->sizeLabel()->isVisible());  // the bar shows the size

    // Moving it by its inside keeps its size; arrows nudge it by a point.
    drag(view, QPoint(200, 150), QPoint(250, 170));
    EXPECT_EQ(view->selection(), QRectF(150, 120, 200, 100));
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->selection(), QRectF(160, 120, 200, 100));
    // A resize under 16 points drops it.
    drag(view, QPoint(360, 220), QPoint(170, 130));
    EXPECT_EQ(view->phase(), SelectorView::Phase::idle);
    EXPECT_FALSE(view->selection());

    drag(view, QPoint(100, 100), QPoint(300, 200));
    auto* record = view->actionBar()->findChild<QAbstractButton*>(QStringLiteral("selectorRecordStart"));
    ASSERT_NE(record, nullptr);
    QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
    ASSERT_EQ(m_outcomes.size(), 2u);
    ASSERT_EQ(m_outcomes.back().kind, SelectorOutcome::Kind::record);
    EXPECT_EQ(*m_outcomes.back().record, RecordTarget::area(7, QRectF(100, 100, 200, 100)));

    // R brings the remembered area back for adjusting.
    view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_R);
    EXPECT_EQ(view->phase(), SelectorView::Phase::adjusting);
    EXPECT_EQ(view->selection(), QRectF(100, 100, 200, 100));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(m_outcomes.size(), 3u);
    EXPECT_EQ(*m_outcomes.back().record, RecordTarget::area(7, QRectF(100, 100, 200, 100)));
}

// With a recording area drawn, Tab walks the buttons of the area's bar and the toolbar (Shift+Tab
// back, both wrapping) and the area and the mode stay; Space presses the button reached, Return
// still records the area. Without an area Tab switches modes. Before, Tab threw the area away.
TEST_F(CaptureSelectorTest, TabWithAnAreaDrawnWalksTheBarsAndKeepsTheArea) {
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    drag(view, QPoint(100, 100), QPoint(300, 200));
    ASSERT_NE(view->actionBar(), nullptr);
    const auto focusedName = [&] {
        return view->focusWidget() ? view->focusWidget()->objectName() : QString();
    };
    QStringList walked;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(view, Qt::Key_Tab);
        walked << focusedName();
        // The toolbar has faded out while the area is drawn: nothing of it is reached.
        ASSERT_TRUE(view->actionBar()->isAncestorOf(view->focusWidget()))
            << walked.join(u", "_s).toStdString();
    }
    EXPECT_EQ(m_selector->mode(), CaptureMode::record);
    EXPECT_EQ(view->selection(), QRectF(100, 100, 200, 100));
    // The area's bar: its chips, Cancel, Record, and round again.
    EXPECT_EQ(walked.mid(2, 2), (QStringList{u"selectorRecordCancel"_s, u"selectorRecordStart"_s}));
    EXPECT_EQ(walked.mid(4, 4), walked.mid(0, 4));
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), u"selectorRecordCancel"_s);
    // Return records the area whichever button Tab reached.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(*m_outcomes.back().record, RecordTarget::area(7, QRectF(100, 100, 200, 100)));

    // Space presses the button reached: the area's Cancel drops the area.
    view = beginWith({CaptureMode::area, CaptureMode::record}, CaptureMode::record);
    ASSERT_NE(view, nullptr);
    drag(view, QPoint(100, 100), QPoint(300, 200));
    for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), u"selectorRecordCancel"_s);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_FALSE(view->selection());
    EXPECT_EQ(m_selector->mode(), CaptureMode::record);
    // No area now: Tab switches to the next mode.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(m_selector->mode(), CaptureMode::area);
}

TEST_F(CaptureSelectorTest, ScrollingHandsOverAnIntegralTopLeftRectangle) {
    machine().screenCapture().setDisplays(
        {{{7, QStringLiteral("Tall"), QRect(0, 0, 1440, 900), 1}, std::nullopt}});
    SelectorView* view = beginWith({CaptureMode::scrolling}, CaptureMode::scrolling);
    ASSERT_NE(view, nullptr);
    // 100 × 50 points whose bottom edge is 10 points above the display's bottom.
    drag(view, QPoint(100, 840), QPoint(200, 890));
    ASSERT_EQ(m_outcomes.size(), 1u);
    ASSERT_EQ(m_outcomes.front().kind, SelectorOutcome::Kind::scrolling);
    EXPECT_EQ(m_outcomes.front().scroll->displayID, 7u);
    EXPECT_EQ(m_outcomes.front().scroll->rect, QRectF(100, 840, 100, 50));
}

TEST_F(CaptureSelectorTest, TheLoupeFollowsThePointerAndKeysChangeIt) {
    auto& settings = CaptureSettings::shared();
    settings.showLoupe.set(true);
    std::vector<ColorPicker::Sample> copied;
    m_selector->setColorRecorder([&](const ColorPicker::Sample& s) { copied.push_back(s); });
    SelectorView* view = beginWith({CaptureMode::area, CaptureMode::color}, CaptureMode::area);
    ASSERT_NE(view, nullptr);
    QTest::mouseMove(view, QPoint(150, 120));  // inside the red block
    ASSERT_TRUE(view->loupe()->isVisible());
    EXPECT_EQ(view->loupe()->pixel, QPoint(150, 120));
    EXPECT_EQ(view->loupe()->lines, QStringList({QStringLiteral("150, 120"), QStringLiteral("#C81E1E")}));
    EXPECT_EQ(view->loupe()->swatch, QColor(200, 30, 30));
    EXPECT_TRUE(view->showsCrosshair());
    EXPECT_EQ(view->loupe()->geometry(), QRect(172, 142, 150, 188));

    // An arrow moves the pointer by one pixel; the next mouse move cancels it.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->loupe()->pixel, QPoint(149, 120));
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view->loupe()->pixel, QPoint(149, 110));

    QTest::keyClick(view, Qt::Key_C);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied.front().string(ColorPicker::Format::hex), QStringLiteral("#C81E1E"));
    EXPECT_EQ(view->loupe()->lines.back(), QStringLiteral("Copied #C81E1E"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !view->loupe()->lines.back().startsWith(QStringLiteral("Copied")); }, 3000));

    // Z turns the magnifier off for later sessions too; colour mode shows it anyway.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(settings.showLoupe.get());
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_FALSE(settings.showLoupe.get());
    EXPECT_FALSE(view->loupe()->isVisible());
    QTest::keyClick(view, Qt::Key_2);
    QTest::mouseMove(view, QPoint(152, 122));
    EXPECT_TRUE(view->loupe()->isVisible());
    EXPECT_FALSE(view->showsCrosshair());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(152, 122));
    ASSERT_EQ(m_outcomes.size(), 1u);
    ASSERT_EQ(m_outcomes.front().kind, SelectorOutcome::Kind::color);
    EXPECT_EQ(m_outcomes.front().color->string(ColorPicker::Format::hex), QStringLiteral("#C81E1E"));
    settings.showLoupe.set(true);
}

TEST_F(CaptureSelectorTest, TheOverlayInEachModeIsDrawnForAPerson) {
    useWindows();
    const std::vector<CaptureMode> all(allCaptureModes.begin(), allCaptureModes.end());
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        for (CaptureMode mode : all) {
            SCOPED_TRACE(rawValue(mode).toStdString());
            SelectorView* view = beginWith(all, mode);
            ASSERT_NE(view, nullptr);
            QTest::mouseMove(view, QPoint(200, 200));
            if (dragsArea(mode) && mode != CaptureMode::record) {
                QTest::mousePress(view, Qt::LeftButton, {}, QPoint(420, 160));
                QTest::mouseMove(view, QPoint(500, 220));
                QTest::mouseMove(view, QPoint(560, 260));
            }
            QCoreApplication::processEvents();
            const QString name =
                QStringLiteral("/capture-selector-%1-%2.png")
                    .arg(rawValue(mode), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(view->grab().save(test::outputDirectory() + name));
            m_selector->finish(SelectorOutcome::cancelled());
        }
    }
    Theme::setDarkOverride(std::nullopt);
}

TEST_F(CaptureSelectorTest, TheFreezeChipShowsOrHidesTheStillOnEveryDisplayAndScreenModeLightsTheActiveOne) {
    CaptureSettings::shared().freezeScreen.set(true);
    machine().screenCapture().setDisplays(
        {{{7, QStringLiteral("Left"), QRect(0, 0, 800, 600), 1}, still(800, 600, 1)},
         {{8, QStringLiteral("Right"), QRect(800, 0, 800, 600), 1}, still(800, 600, 1)}});
    SelectorView* left = beginWith({CaptureMode::area, CaptureMode::screen}, CaptureMode::area);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(m_selector->views().size(), 2u);
    SelectorView* right = m_selector->views()[1];
    EXPECT_TRUE(left->showsSnapshot());
    EXPECT_TRUE(right->showsSnapshot());
    QAbstractButton* freeze = nullptr;
    for (auto* chip : left->toolbar()->findChildren<QAbstractButton*>(QStringLiteral("selectorChip")))
        if (chip->accessibleName() == QStringLiteral("Freeze the screen while selecting")) freeze = chip;
    ASSERT_NE(freeze, nullptr);
    EXPECT_TRUE(freeze->toolTip().endsWith(QStringLiteral(": on")));
    QTest::mouseClick(freeze, Qt::LeftButton, {}, freeze->rect().center());
    EXPECT_FALSE(CaptureSettings::shared().freezeScreen.get());
    EXPECT_FALSE(left->showsSnapshot());
    EXPECT_FALSE(right->showsSnapshot());
    CaptureSettings::shared().freezeScreen.set(true);

    // Screen mode: the display under the pointer is clear and outlined, the other dimmed.
    m_selector->select(CaptureMode::screen);
    QTest::mouseMove(right, QPoint(100, 100));
    m_selector->activate(1);
    EXPECT_DOUBLE_EQ(right->dimAlpha(), 0);
    EXPECT_DOUBLE_EQ(left->dimAlpha(), 0.4);
    EXPECT_TRUE(right->toolbar()->isVisible());
    EXPECT_FALSE(left->toolbar()->isVisible());
    QTest::mouseClick(right, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_EQ(m_outcomes.front().imageKind, CaptureMode::screen);
    EXPECT_EQ(m_outcomes.front().image.size(), QSize(800, 600));
}

// Where only the desktop reads the screen (a Wayland portal), the session runs over the desktop's
// still: no permission of ours is asked, an area is cut from that still even with freezing off,
// and window mode, with no window of another program to pick, says so instead of doing nothing.
TEST_F(CaptureSelectorTest, ASessionOverTheDesktopsStillCutsFromItAndSaysWhyNoWindowCanBePicked) {
    machine().privacy().setScreenCaptureAllowed(false);
    Permissions::screenRecordingAllowed(true);
    CaptureSettings::shared().freezeScreen.set(false);
    useDisplay(1, false);  // this process cannot read the screen itself
    useWindows();
    const int guides = PermissionGuide::shared().showCount();
    CaptureSelector::Request request{{CaptureMode::area, CaptureMode::window, CaptureMode::screen},
                                     CaptureMode::window,
                                     [this](const SelectorOutcome& o) { m_outcomes.push_back(o); }};
    Platform::CaptureImage desktop;
    desktop.image = still(800, 600, 2);
    desktop.scale = 2;
    request.desktopStill = desktop;
    m_selector->begin(std::move(request));
    ASSERT_TRUE(test::waitUntil([&] { return m_selector->isActive(); }, 2000));
    EXPECT_EQ(PermissionGuide::shared().showCount(), guides);
    ASSERT_EQ(m_selector->views().size(), 1u);
    SelectorView* view = m_selector->views().front();
    EXPECT_TRUE(m_selector->isFrozen());

    // Window mode: nothing to hover, and the reason on the overlay.
    QTest::mouseMove(view, QPoint(200, 180));
    EXPECT_FALSE(m_selector->hoveredWindow());
    auto* notice = view->findChild<PillLabel*>(QStringLiteral("selectorNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("This desktop does not let an app capture a single window."));
    // The hint under the bar agrees: it asks for no click on a window.
    ASSERT_TRUE(view->toolbar());
    const QString hint = view->toolbar()->hintText();
    EXPECT_FALSE(hint.contains(u"window"_s)) << hint.toStdString();
    EXPECT_TRUE(hint.contains(u"Area or Screen"_s)) << hint.toStdString();
    EXPECT_FALSE(SelectorChrome::hint(CaptureMode::record, 3, false).contains(u"window"_s));
    EXPECT_TRUE(SelectorChrome::hint(CaptureMode::record, 3, true).contains(u"click a window"_s));
    m_selector->select(CaptureMode::area);
    EXPECT_FALSE(notice->isVisible());

    // The red block, cut from the desktop's still at its own two pixels a point.
    drag(view, QPoint(100, 100), QPoint(300, 200));
    ASSERT_EQ(m_outcomes.size(), 1u);
    const SelectorOutcome& o = m_outcomes.front();
    EXPECT_EQ(o.kind, SelectorOutcome::Kind::image);
    EXPECT_EQ(o.image.size(), QSize(400, 200));
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.image.pixelColor(0, 0), QColor(200, 30, 30));
    EXPECT_EQ(o.image.pixelColor(399, 199), QColor(200, 30, 30));
    EXPECT_FALSE(m_selector->isActive());
}
