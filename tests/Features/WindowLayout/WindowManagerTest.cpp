#include "Core/HUD.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "WindowLayoutFixture.h"

#include <QTimer>
#include <cmath>

namespace quillmar::test {
namespace {

using L = WindowManager::Layout;

struct FrameCase {
    L layout;
    double gap;
    QRectF expected;
};

bool near(QRectF a, QRectF b) {
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 &&
           std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

TEST(WindowLayoutFrames, LayoutsWithAndWithoutGap) {
    const QRectF V(0, 0, 1440, 875);
    const QRectF C(100, 100, 800, 600);
    const double third = 1400.0 / 3;
    const FrameCase cases[] = {
        {L::leftHalf, 0, {0, 0, 720, 875}},
        {L::rightHalf, 0, {720, 0, 720, 875}},
        {L::topRight, 0, {720, 437.5, 720, 437.5}},
        {L::bottomHalf, 0, {0, 0, 1440, 437.5}},
        {L::centerThird, 0, {480, 0, 480, 875}},
        {L::lastTwoThirds, 0, {480, 0, 960, 875}},
        {L::maximize, 0, {0, 0, 1440, 875}},
        {L::almostMaximize, 0, {72, 43.75, 1296, 787.5}},
        {L::leftHalf, 10, {10, 10, 705, 855}},
        {L::rightHalf, 10, {725, 10, 705, 855}},
        {L::firstThird, 10, {10, 10, third, 855}},
        {L::centerThird, 10, {10 + third + 10, 10, third, 855}},
        {L::lastThird, 10, {1430 - third, 10, third, 855}},
        {L::firstTwoThirds, 10, {10, 10, 2 * third + 10, 855}},
        {L::topLeft, 10, {10, 10 + (855 - 10) / 2.0 + 10, 705, 422.5}},
        {L::center, 0, {320, 137.5, 800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(near(WindowManager::frame(c.layout, V, C, c.gap), c.expected))
            << WindowManager::rawValue(c.layout).toStdString() << " gap " << c.gap;
    // A centred window larger than the screen takes the inset screen's size.
    EXPECT_TRUE(
        near(WindowManager::frame(L::center, V, QRectF(0, 0, 3000, 2000), 10), QRectF(10, 10, 1420, 855)));
}

TEST(WindowLayoutFrames, NamesAndSymbolsFollowTheShortcutActions) {
    EXPECT_EQ(WindowManager::title(L::leftHalf), QStringLiteral("Left half"));
    EXPECT_EQ(WindowManager::title(L::almostMaximize), QStringLiteral("Almost maximize"));
    EXPECT_EQ(WindowManager::symbol(L::firstTwoThirds), QStringLiteral("rectangle.split.3x1"));
    EXPECT_EQ(WindowManager::layoutFromRaw(QStringLiteral("restore")), std::nullopt);
    EXPECT_EQ(WindowManager::allLayouts().size(), 16u);
}

TEST_F(WindowLayoutTest, ApplyRoundsOutwardsAndShowsTheLayout) {
    preferences->windowGap.set(10);
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    EXPECT_EQ(manager.apply(L::firstThird), std::nullopt);
    // (10, 10, 466.67, 855) rounded outwards.
    EXPECT_EQ(frameOf(*w), QRectF(10, 10, 467, 855));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("First third"));
    EXPECT_EQ(HUD::shared().symbol(), QStringLiteral("rectangle.leadingthird.inset.filled"));
    manager.apply(L::lastThird);
    EXPECT_EQ(frameOf(*w), QRectF(963, 10, 467, 855));
}

TEST_F(WindowLayoutTest, FailuresOfTheFocusedWindowPath) {
    machine().accessibility().setTrusted(false);
    EXPECT_EQ(manager.apply(L::leftHalf), WindowManager::Failure::accessibility);
    machine().accessibility().setTrusted(true);
    EXPECT_EQ(manager.apply(L::leftHalf), WindowManager::Failure::noWindow);
    EXPECT_EQ(manager.restore(), WindowManager::Failure::noWindow);
    EXPECT_EQ(manager.moveToDisplay(true), WindowManager::Failure::noWindow);
    // A floating dialog is skipped for the main window; a tiny window is not usable.
    auto main = focusedWindow(QRectF(100, 100, 600, 400));
    auto dialog = focusedWindow(QRectF(200, 200, 300, 200));
    dialog->subrole = QStringLiteral("AXFloatingWindow");
    world().setMain(pid(), main->id);
    EXPECT_EQ(WindowManager::focusedWindow().get(), main.get());
    main->setFrame(QRectF(0, 0, 79, 300));
    EXPECT_EQ(WindowManager::focusedWindow(), nullptr);
}

// Where the workspace names the window that has the keyboard, layouts act on that window
// alone: also one that names no process, and never the application in front before it.
TEST_F(WindowLayoutTest, LayoutsActOnTheWindowWithTheKeyboardWithOrWithoutAProcess) {
    auto editor = focusedWindow(QRectF(100, 100, 600, 400));
    const QRectF editorFrame = frameOf(*editor);
    const QRectF tkFrame(300, 200, 420, 260);
    auto tk = world().addWindow(0, WindowManager::toAppKit(tkFrame), QStringLiteral("tkfield"));
    tk->windowClass = QStringLiteral("Tkfield");
    machine().workspace().focusWindow(tk->id);

    EXPECT_EQ(manager.apply(L::leftHalf), std::nullopt);
    EXPECT_EQ(frameOf(*tk), QRectF(0, 0, 720, 875));
    EXPECT_EQ(frameOf(*editor), editorFrame);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Left half"));
    EXPECT_EQ(manager.restore(), std::nullopt);
    EXPECT_EQ(frameOf(*tk), tkFrame);

    // An unusable window with the keyboard, or one closed since: nothing moves, and the
    // layout says there is no window.
    tk->minimized = true;
    EXPECT_EQ(manager.apply(L::rightHalf), WindowManager::Failure::noWindow);
    world().removeWindow(tk->id);
    EXPECT_EQ(manager.apply(L::rightHalf), WindowManager::Failure::noWindow);
    EXPECT_EQ(manager.moveToDisplay(true), WindowManager::Failure::noWindow);
    EXPECT_EQ(frameOf(*editor), editorFrame);

    // A window of an application with the keyboard is that window, not the one the
    // application calls focused.
    auto second = world().addWindow(pid(), WindowManager::toAppKit(QRectF(500, 300, 400, 300)));
    machine().workspace().focusWindow(second->id, app);
    EXPECT_EQ(manager.apply(L::rightHalf), std::nullopt);
    EXPECT_EQ(frameOf(*second), QRectF(720, 0, 720, 875));
    EXPECT_EQ(frameOf(*editor), editorFrame);
}

TEST_F(WindowLayoutTest, RestoreGoesBackToTheFrameBeforeTheFirstLayout) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    manager.apply(L::leftHalf);
    manager.apply(L::rightHalf);
    EXPECT_EQ(frameOf(*w), QRectF(720, 0, 720, 875));
    EXPECT_EQ(manager.restore(), std::nullopt);
    EXPECT_EQ(frameOf(*w), QRectF(100, 100, 600, 400));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Restored"));
    EXPECT_TRUE(manager.history().empty());
    HUD::shared().show(QStringLiteral("marker"), QStringLiteral("x"));
    EXPECT_EQ(manager.restore(), std::nullopt);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("marker"));  // nothing remembered: silent
}

TEST_F(WindowLayoutTest, HistoryKeepsTheNewestFiftyWindows) {
    std::vector<std::shared_ptr<Platform::SimWindow>> windows;
    for (int i = 0; i < 51; ++i) {
        windows.push_back(focusedWindow(QRectF(100 + i, 100, 600, 400)));
        manager.apply(L::maximize);
    }
    ASSERT_EQ(manager.history().size(), 50u);
    EXPECT_EQ(manager.history().front().first.get(), windows[1].get());
}

TEST_F(WindowLayoutTest, ToggleMaximizeShrinksOrGivesBack) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    EXPECT_EQ(manager.toggleMaximize(w, true), QRectF(0, 0, 1440, 875));
    EXPECT_EQ(manager.toggleMaximize(w, true), QRectF(100, 100, 600, 400));
    // Within 4 points of maximised and nothing remembered: 72 % × 78 %, centred.
    w->setFrame(WindowManager::toAppKit(QRectF(2, 3, 1437, 871)));
    EXPECT_EQ(manager.toggleMaximize(w, false), std::nullopt);
    const QRectF shrunk = *manager.toggleMaximize(w, true);
    EXPECT_EQ(shrunk.size(), QSizeF(1037, 683));  // 1036.8 and 682.5 rounded
    EXPECT_DOUBLE_EQ(shrunk.center().x(), 720);
    EXPECT_EQ(frameOf(*w), QRectF(201, 96, 1038, 683));  // set rounds outwards
}

TEST_F(WindowLayoutTest, MoveToDisplayScalesAndWraps) {
    world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900)},
                        {QRectF(1440, 0, 1920, 1200), QRectF(1440, 0, 1920, 1200)}});
    auto w = focusedWindow(QRectF(0, 0, 720, 900));
    EXPECT_EQ(manager.moveToDisplay(true), std::nullopt);
    EXPECT_EQ(frameOf(*w), QRectF(1440, 0, 960, 1200));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Next display"));
    manager.moveToDisplay(true);  // the rightmost wraps to the leftmost
    EXPECT_EQ(frameOf(*w), QRectF(0, 0, 720, 900));
}

TEST_F(WindowLayoutTest, ApplyToAWindowThatCannotMove) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    w->positionSettable = false;
    HUD::shared().show(QStringLiteral("marker"), QStringLiteral("x"));
    EXPECT_EQ(manager.apply(L::leftHalf, w, std::nullopt, true), WindowManager::Failure::notMovable);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("marker"));
    EXPECT_TRUE(manager.history().empty());
}

TEST_F(WindowLayoutTest, EnhancedInterfaceIsOffOnlyWhileWriting) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    auto element = world().application(pid());
    element->enhancedUserInterface = true;
    manager.apply(L::leftHalf);
    EXPECT_TRUE(element->enhancedUserInterface);
    EXPECT_EQ(element->enhancedUserInterfaceWrites, 2);
    EXPECT_EQ(w->sizeWrites, 2);
    EXPECT_EQ(w->positionWrites, 2);
}

TEST_F(WindowLayoutTest, AWindowThatDidNotTakeItsFrameIsWrittenOnceMore) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    w->minimumSize = QSizeF(900, 100);  // the application refuses the half width
    manager.apply(L::leftHalf);
    w->minimumSize = QSizeF(1, 1);
    const int before = w->positionWrites;
    ASSERT_TRUE(waitUntil([&] { return w->positionWrites > before; }, 2000));
    EXPECT_EQ(frameOf(*w), QRectF(0, 0, 720, 875));
}

// A window the user drags away right after a layout (a fast hand after a snap) stays where
// it was put: the check that writes a dropped frame again must not pull it back.
TEST_F(WindowLayoutTest, TheCheckLeavesAWindowTheUserMovedSince) {
    auto moved = focusedWindow(QRectF(100, 100, 600, 400));
    manager.apply(L::leftHalf);
    const QRectF put(400, 300, 600, 400);
    moved->setFrame(put);
    // A second window's refused frame is written again by its own check, which comes after.
    auto refusing = focusedWindow(QRectF(200, 200, 600, 400));
    refusing->minimumSize = QSizeF(900, 100);
    manager.apply(L::rightHalf);
    refusing->minimumSize = QSizeF(1, 1);
    const int writes = refusing->positionWrites;
    ASSERT_TRUE(waitUntil([&] { return refusing->positionWrites > writes; }, 2000));
    EXPECT_EQ(moved->frame(), put);
}

TEST_F(WindowLayoutTest, TheCheckOfAnEarlierLayoutNeverUndoesALaterOne) {
    auto w = focusedWindow(QRectF(100, 100, 600, 400));
    manager.apply(L::leftHalf);
    manager.apply(L::rightHalf);  // within the first one's 0.3 s
    QTimer marker;
    marker.setSingleShot(true);
    marker.start(450);
    ASSERT_TRUE(waitUntil([&] { return !marker.isActive(); }));
    EXPECT_EQ(frameOf(*w), QRectF(720, 0, 720, 875));
}

TEST_F(WindowLayoutTest, WindowFinders) {
    auto w = world().addWindow(pid(), QRectF(100, 100, 600, 400));
    EXPECT_EQ(AX::window(pid(), w->id, std::nullopt, 0.35).get(), w.get());
    world().windowNumbersAvailable = false;
    EXPECT_EQ(AX::window(pid(), w->id, std::nullopt, 0.35), nullptr);
    EXPECT_EQ(AX::window(pid(), w->id, QRectF(101.9, 100, 600, 400), 0.35).get(), w.get());
    EXPECT_EQ(AX::window(pid(), w->id, QRectF(102, 100, 600, 400), 0.35), nullptr);

    // The window server's normal windows: layer 0, visible, 80 × 80, another process.
    EXPECT_EQ(WindowServer::normalWindow(QPointF(150, 150))->id, w->id);
    EXPECT_FALSE(WindowServer::normalWindow(QPointF(50, 50)));
    w->layer = 3;
    EXPECT_FALSE(WindowServer::normalWindow(QPointF(150, 150)));
    w->layer = 0;
    w->setFrame(QRectF(100, 100, 79, 400));
    EXPECT_FALSE(WindowServer::normalWindow(QPointF(150, 150)));
    auto own = world().addWindow(int32_t(QCoreApplication::applicationPid()), QRectF(0, 0, 500, 500));
    EXPECT_FALSE(WindowServer::normalWindow(QPointF(10, 10)));

    // A window that names no process is found by its number alone; no application element
    // (not even one for process 0) lists it.
    auto tk = world().addWindow(0, QRectF(900, 100, 400, 300));
    EXPECT_EQ(AX::window(0, tk->id, std::nullopt, 0.35).get(), tk.get());
    EXPECT_EQ(WindowServer::normalWindow(QPointF(950, 150))->id, tk->id);
    EXPECT_TRUE(AX::elements(AX::application(0), QStringLiteral("AXWindows")).empty());
}

TEST_F(WindowLayoutTest, WindowContainingAnElement) {
    auto w = world().addWindow(pid(), QRectF(100, 100, 600, 400));
    auto chain = [&](int depth) {
        Platform::UIElementRef parent = w;
        std::shared_ptr<Platform::SimUIElement> leaf;
        for (int i = 0; i < depth; ++i) {
            leaf = std::make_shared<Platform::SimUIElement>();
            leaf->attributes[QStringLiteral("AXParent")] = parent;
            parent = leaf;
        }
        return leaf;
    };
    EXPECT_EQ(AX::window(w, pid()).get(), w.get());
    EXPECT_EQ(AX::window(chain(8), pid()).get(), w.get());
    EXPECT_EQ(AX::window(chain(9), pid()), nullptr);
    auto child = std::make_shared<Platform::SimUIElement>();
    child->attributes[QStringLiteral("AXParent")] = Platform::UIElementRef(world().application(pid()));
    EXPECT_EQ(AX::window(child, pid()), nullptr);
}

}  // namespace
}  // namespace quillmar::test
