#include "Core/EventTap.h"
#include "Design/Motion.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/DockPreviewView.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "WindowLayoutFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

namespace ET = Platform::EventType;

/// Two running applications with icons in a bottom dock that reserves 70 points, a
/// controller on a manual clock: delayed work runs when the clock passes its time, and
/// the hit test and the window reads answer at once from the tables below.
class DockPreviewTest : public WindowLayoutTest {
protected:
    void SetUp() override {
        WindowLayoutTest::SetUp();
        world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 830)}});
        dockApp = machine().workspace().launch(u"org.example.dock"_s, u"Dock"_s,
                                               Platform::ActivationPolicy::accessory);
        world().addWindow(int32_t(dockApp->processIdentifier()), QRectF(0, 830, 1440, 70))->layer = 20;
        other = machine().workspace().launch(u"com.example.other"_s, u"Other"_s);
        DockGeometry::shared().reset();
        DockGeometry::shared().now = [this] { return now; };
        ThumbnailStore::shared().setAllowed([] { return false; });
        tiles = {{QUrl(u"application:com.example.editor"_s), QRectF(600, 836, 56, 56)},
                 {QUrl(u"application:com.example.other"_s), QRectF(680, 836, 56, 56)}};
        windows[pid()] = {entry(1, pid(), u"One"_s, 0), entry(2, pid(), u"Two"_s, 1)};
        windows[otherPid()] = {entry(3, otherPid(), u"Three"_s, 2)};
        auto& h = controller.hooks();
        h.now = [this] { return now; };
        h.after = [this](double s, std::function<void()> fn) { tasks.push_back({now + s, std::move(fn)}); };
        h.itemAt = [this](QPointF p, int32_t, std::function<void(std::optional<DockItem>)> done) {
            tested.push_back(p);
            for (const auto& [url, frame] : tiles)
                if (frame.adjusted(-2, -2, 2, 2).contains(p)) {
                    DockItem item;
                    item.frame = frame;
                    item.url = url;
                    item.isApplication = true;
                    done(item);
                    return;
                }
            done(std::nullopt);
        };
        h.load = [this](std::vector<AppSnapshot> apps, WindowCatalog::Options, bool,
                        std::function<void(std::vector<WindowEntry>)> done) {
            ++loads;
            loadTimes.push_back(now);
            std::vector<WindowEntry> out;
            for (const AppSnapshot& a : apps)
                for (const WindowEntry& e : windows[a.pid]) out.push_back(e);
            if (holdLoads)
                held.push_back([done, out] { done(out); });
            else
                done(out);
        };
        h.pointer = [this] { return pointer; };
        h.trusted = [] { return true; };
        h.focus = [this](const WindowEntry& e) { focused.push_back(e.id); };
        h.close = [this](const WindowEntry& e) { closed.push_back(e.id); };
        h.setMinimized = [this](const WindowEntry& e, bool m, std::function<void()> then) {
            minimizedCalls.push_back({e.id, m});
            pendingThen = std::move(then);
        };
        h.applyLayout = [this](const WindowEntry& e, WindowManager::Layout) {
            laidOut.push_back({e.id, now});
        };
        controller.setEnabled(true);
    }
    void TearDown() override {
        controller.setEnabled(false);
        ThumbnailStore::shared().setAllowed({});
        DockGeometry::shared().reset();
        DockGeometry::shared().now = [] { return 0.0; };
        WindowLayoutTest::TearDown();
    }

    int32_t otherPid() const { return int32_t(other->processIdentifier()); }
    static WindowEntry entry(uint32_t id, int32_t pid, QString title, int64_t order) {
        WindowEntry e;
        e.id = id;
        e.pid = pid;
        e.title = std::move(title);
        e.order = order;
        e.frame = QRectF(100, 100, 800, 500);
        return e;
    }
    /// Runs the work that is due by `t`, in time order, advancing the clock to it.
    void advance(double seconds) {
        const double until = now + seconds;
        for (;;) {
            auto next = std::min_element(tasks.begin(), tasks.end(),
                                         [](const Task& a, const Task& b) { return a.at < b.at; });
            if (next == tasks.end() || next->at > until + 1e-9) break;
            Task task = std::move(*next);
            tasks.erase(next);
            now = std::max(now, task.at);
            task.fn();
        }
        now = until;
    }
    /// The pointer moves to a point in the screens' space (bottom-left).
    void move(QPointF p, uint32_t type = ET::mouseMoved) {
        pointer = p;
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->location = p;
        controller.handle(type, e);
    }
    /// The middle of a dock tile, in the screens' space.
    QPointF over(size_t tile, QPointF offset = {}) const {
        const QRectF f = tiles[tile].second;
        return QPointF(f.center().x(), 900 - f.center().y()) + offset;
    }
    /// Rests on tile `i` until its panel opens.
    void open(size_t i) {
        move(over(i));
        advance(0.35);
        ASSERT_TRUE(controller.isVisible());
    }
    QRectF panel() const { return *controller.panelFrame(); }

    struct Task {
        double at;
        std::function<void()> fn;
    };
    DockPreviewController controller;
    Platform::AppRef dockApp, other;
    double now = 1000;
    QPointF pointer;
    std::vector<Task> tasks;
    std::vector<std::pair<QUrl, QRectF>> tiles;  // top-left frames
    std::map<int32_t, std::vector<WindowEntry>> windows;
    std::vector<QPointF> tested;
    int loads = 0;
    std::vector<double> loadTimes;
    bool loadedAt(double t) const {
        return std::any_of(loadTimes.begin(), loadTimes.end(),
                           [t](double at) { return std::abs(at - t) < 1e-6; });
    }
    bool holdLoads = false;
    std::vector<std::function<void()>> held;
    std::vector<uint32_t> focused, closed;
    std::vector<std::pair<uint32_t, bool>> minimizedCalls;
    std::function<void()> pendingThen;
    std::vector<std::pair<uint32_t, double>> laidOut;
};

// Moving along the dock 200 times a second makes at most 60 hit tests a second, and the
// last position is always tested.
TEST_F(DockPreviewTest, HitTestsAreThrottledToSixtyASecond) {
    QPointF last;
    for (int i = 0; i < 200; ++i) {
        last = QPointF(100 + i * 5, 30);
        move(last);
        advance(0.005);
    }
    advance(0.05);
    EXPECT_LE(controller.hitTests(), 61);
    EXPECT_GE(controller.hitTests(), 50);
    ASSERT_FALSE(tested.empty());
    EXPECT_EQ(tested.back(), QPointF(last.x(), 900 - last.y()));
}

// The panel opens when the hover delay ends with the pointer still on the icon (or within
// 3 points of it), not after a shorter rest, and not 4 points off.
TEST_F(DockPreviewTest, TheHoverDelayDecidesWhetherThePanelOpens) {
    move(over(0));
    advance(0.25);
    move(QPointF(700, 400));  // off the strip
    advance(1);
    EXPECT_FALSE(controller.isVisible());

    struct Case {
        double off;
        bool opens;
    } cases[] = {{2, true}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        controller.hide();
        move(over(0));
        pointer = QPointF(tiles[0].second.right() + c.off, 900 - tiles[0].second.center().y());
        advance(0.31);
        EXPECT_EQ(controller.isVisible(), c.opens);
        if (!c.opens) continue;
        EXPECT_EQ(controller.model().windows().size(), 2u);
        EXPECT_EQ(controller.shownPIDs(), std::vector<int32_t>{pid()});
    }
}

// From the icon up into the panel keeps it open; from the panel back down over the same
// icon keeps it open; off the panel sideways it closes 0.22 s later.
TEST_F(DockPreviewTest, TheCorridorAndThePanelKeepItOpen) {
    open(0);
    const QRectF p = panel();
    EXPECT_NEAR(p.bottom(), 900 - tiles[0].second.top() - 2 + p.height(), 0.6);  // 2 below the icon's top
    move(QPointF(over(0).x(), p.top() - 6));                                     // between icon and panel
    move(QPointF(over(0).x(), p.top() + 20));
    advance(1);
    EXPECT_TRUE(controller.isVisible());
    move(over(0));
    advance(1);
    EXPECT_TRUE(controller.isVisible());
    move(QPointF(p.center().x(), p.center().y()));
    move(QPointF(p.right() + 30, p.center().y()));
    advance(0.21);
    EXPECT_TRUE(controller.isVisible());
    advance(0.02);
    EXPECT_FALSE(controller.isVisible());
}

// A pointer that leaves the panel with no further motion (or with a motion read before it
// landed, still inside) closes it all the same, within half a second; one resting on the
// icon or in the panel keeps it open.
TEST_F(DockPreviewTest, APointerThatLeavesAndRestsClosesThePanel) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "motion read inside the panel" : "no motion at all");
        open(0);
        const QRectF p = panel();
        move(p.center());
        advance(2);
        ASSERT_TRUE(controller.isVisible());
        if (stale) move(p.center() + QPointF(0, 10));
        pointer = QPointF(710, 450);
        advance(0.5);
        EXPECT_FALSE(controller.isVisible());
    }
}

// With A's panel open, B's icon switches it after 0.1 s; coming back to A within that
// time cancels the switch.
TEST_F(DockPreviewTest, AnotherIconSwitchesThePanel) {
    open(0);
    move(over(1));
    advance(0.05);
    move(over(0));
    advance(0.2);
    EXPECT_EQ(controller.shownPIDs(), std::vector<int32_t>{pid()});
    move(over(1));
    advance(0.11);
    EXPECT_EQ(controller.shownPIDs(), std::vector<int32_t>{otherPid()});
    EXPECT_EQ(controller.model().appName(), u"Other"_s);
}

// The task bar moves its buttons under a pointer that rests, sending no motion: by the next
// refresh the panel follows what lies there now. Another app's button switches it, none closes
// it, and when the shown app has quit the app whose button slid there opens in its place. A
// busy bar that lays the next button out only after the panel closed over the gap still gets
// that button's panel.
TEST_F(DockPreviewTest, ThePanelFollowsTheButtonUnderARestingPointer) {
    struct Case {
        const char* name;
        bool otherSlidesThere, shownQuits, opens;
        double slidesAfter = 0;
    } cases[] = {
        {"another app's button", true, false, true},
        {"no button", false, false, false},
        {"another app's button, laid out late", true, false, true, 3},
        {"the shown app quit", true, true, true},  // last: it stays quit
    };
    const double settle = std::max({DockPreviewController::kSwitchDelay, DockPreviewController::kHideDelay,
                                    WindowsPreferences::shared().dockPreviewDelay.get()}) +
                          0.05;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(0);
        const auto before = tiles;
        tiles[0].second.translate(0, 200);  // off the bar
        if (c.otherSlidesThere && c.slidesAfter == 0) tiles[1].second = before[0].second;
        if (c.shownQuits) machine().workspace().quit(app);
        advance(DockPreviewController::kRefreshInterval + 0.05);
        advance(settle);
        if (c.slidesAfter > 0) {
            EXPECT_FALSE(controller.isVisible()) << "the gap closed no panel";
            advance(c.slidesAfter);
            tiles[1].second = before[0].second;
            advance(DockPreviewController::kRefreshInterval + settle);
        }
        EXPECT_EQ(controller.isVisible(), c.opens);
        if (c.opens) {
            EXPECT_EQ(controller.shownPIDs(), std::vector<int32_t>{otherPid()});
        }
        controller.hide();
        tiles = before;
    }
}

// A click in the panel or less than 4 points outside it keeps it open; anywhere else closes it.
TEST_F(DockPreviewTest, AClickElsewhereClosesThePanel) {
    open(0);
    const QRectF p = panel();
    for (QPointF at : {p.center(), QPointF(p.right() + 3.5, p.center().y())}) {
        move(at, ET::leftMouseDown);
        move(at, ET::rightMouseDown);
        EXPECT_TRUE(controller.isVisible());
    }
    move(QPointF(p.right() + 5, p.center().y()), ET::leftMouseDown);
    EXPECT_FALSE(controller.isVisible());
}

// Another Space shown, sleep and a switched session close the panel at once.
TEST_F(DockPreviewTest, ASpaceChangeSleepOrAnotherSessionClosesThePanel) {
    auto& ws = machine().workspace();
    for (auto notice : {&Platform::Workspace::activeSpaceDidChange, &Platform::Workspace::willSleep,
                        &Platform::Workspace::sessionDidResignActive}) {
        open(0);
        Q_EMIT(ws.*notice)();
        EXPECT_FALSE(controller.isVisible());
    }
}

// A window list that arrives after the panel was hidden opens nothing; an application
// with 15 windows lists the first 12 in 140 × 88 cards.
TEST_F(DockPreviewTest, StaleListsAreDroppedAndTwelveAreListed) {
    holdLoads = true;
    move(over(0));
    now += 1.5;  // the read-ahead list is too old to be used
    advance(0.31);
    ASSERT_FALSE(held.empty());
    controller.hide();
    for (auto& answer : held) answer();
    EXPECT_FALSE(controller.isVisible());

    holdLoads = false;
    windows[pid()].clear();
    for (uint32_t i = 0; i < 15; ++i) windows[pid()].push_back(entry(10 + i, pid(), u"W%1"_s.arg(i), i));
    open(0);
    ASSERT_EQ(controller.model().windows().size(), 12u);
    EXPECT_EQ(controller.model().windows().back().id, 21u);
    EXPECT_EQ(controller.entries().size(), 12u);
    EXPECT_EQ(controller.model().cardSize(), QSizeF(140, 88));
}

// On a left dock the panel overlaps the icon by 2 points and is centred on it, 4 points
// inside the screen.
TEST_F(DockPreviewTest, OnALeftDockThePanelSitsBesideTheIcon) {
    for (const auto& w : world().windows())
        if (w->pid == int32_t(dockApp->processIdentifier())) w->setFrame(QRectF(0, 0, 70, 900));
    world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(70, 0, 1370, 900)}});
    DockGeometry::shared().reset();
    tiles = {{QUrl(u"application:com.example.editor"_s), QRectF(6, 840, 56, 56)}};
    open(0);
    const QRectF p = panel();
    EXPECT_EQ(p.left(), 62 - 2);
    EXPECT_EQ(p.top(), 4);  // centring would push it below the screen
}

// Along the top edge (a task bar there) the strip is the bar's band and the panel opens below
// the button, overlapping it by 2 points, not above it off the screen.
TEST_F(DockPreviewTest, UnderATopTaskBarThePanelOpensBelowTheButton) {
    for (const auto& w : world().windows())
        if (w->pid == int32_t(dockApp->processIdentifier())) w->setFrame(QRectF(0, 0, 1440, 30));
    world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 870)}});
    DockGeometry::shared().reset();
    tiles = {{QUrl(u"application:com.example.editor"_s), QRectF(600, 2, 160, 26)}};
    open(0);
    const QRectF p = panel();  // bottom-left coordinates
    EXPECT_EQ(p.bottom(), 900 - 28 + 2);
    EXPECT_NEAR(p.center().x(), 680, 0.6);
}

// Closing refreshes 0.35 s later; minimising 0.3 s after the minimise is done; snapping a
// window on another Space closes the panel, focuses it and lays it out 0.8 s later.
TEST_F(DockPreviewTest, WindowActionsRefreshOrCloseThePanel) {
    windows[pid()][1].isOnOtherSpace = true;
    open(0);
    const double closedAt = now;
    controller.close(1);
    EXPECT_EQ(closed, std::vector<uint32_t>{1});
    advance(0.4);
    EXPECT_TRUE(loadedAt(closedAt + 0.35));

    controller.toggleMinimized(1);
    ASSERT_EQ(minimizedCalls.size(), 1u);
    EXPECT_TRUE(minimizedCalls[0].second);
    advance(0.2);
    const double doneAt = now;
    pendingThen();
    advance(0.31);
    EXPECT_TRUE(loadedAt(doneAt + 0.3));

    controller.toggleMinimized(999);  // not listed
    EXPECT_EQ(minimizedCalls.size(), 1u);
    const double at = now;
    controller.snap(2, WindowManager::Layout::leftHalf);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(focused, std::vector<uint32_t>{2});
    advance(1);
    ASSERT_EQ(laidOut.size(), 1u);
    EXPECT_NEAR(laidOut[0].second - at, 0.8, 1e-6);
}

// After a card's minimise button the list changes under a still pointer: the card now under it
// is the one pointed at, with its controls, and the one that moved away lets its highlight go.
TEST_F(DockPreviewTest, AfterTheListChangesTheCardUnderTheStillPointerIsHovered) {
    open(0);
    DockPreviewView* view = controller.view();
    ASSERT_TRUE(view);
    const QRectF first = *view->entryRect(1);
    const QPointF button = view->controlRect(1, 2)->center();
    // The pointer in the panel, on card 1's minimise button (the view's coordinates are the panel's).
    const QRectF frame = panel();
    pointer = QPointF(frame.left() + button.x(), frame.top() + frame.height() - button.y());
    QTest::mouseMove(view, button.toPoint());
    ASSERT_EQ(view->hovered(), 1u);

    controller.toggleMinimized(1);
    windows[pid()][0].isMinimized = true;
    pendingThen();
    advance(0.31);
    ASSERT_NE(view->entryRect(1), first) << "the minimised window's card did not move";
    EXPECT_EQ(view->hovered(), 2u);
    EXPECT_TRUE(waitUntil([&] { return view->hoverLevel(1) == 0.0 && view->hoverLevel(2) == 1.0; }, 3000));
}

// Closing the window of the card under the pointer shrinks the panel: it keeps the pointer where
// it was across it, with the card left under it, and stays open while the pointer rests there;
// it closes once the pointer moves off it.
TEST_F(DockPreviewTest, APanelThatShrinksUnderTheRestingPointerStaysUnderIt) {
    open(0);
    DockPreviewView* view = controller.view();
    ASSERT_TRUE(view);
    const QRectF frame = panel();
    // The card farther from the panel's middle, on its close button (the view's coordinates are
    // the panel's).
    const uint32_t far = view->entryRect(1)->left() > view->entryRect(2)->left() ? 1 : 2;
    const uint32_t left = far == 1 ? 2 : 1;
    const QPointF button = view->controlRect(far, 3)->center();
    move(QPointF(frame.left() + button.x(), frame.top() + frame.height() - button.y()));
    controller.close(far);
    std::erase_if(windows[pid()], [&](const WindowEntry& e) { return e.id == far; });
    advance(0.4);
    ASSERT_LT(panel().width(), frame.width()) << "the panel did not shrink";
    EXPECT_TRUE(panel().contains(pointer)) << "the panel pulled away from the pointer";
    const QPointF inView(pointer.x() - panel().left(), panel().top() + panel().height() - pointer.y());
    EXPECT_TRUE(view->entryRect(left)->contains(inView)) << "the card left is not under the pointer";
    advance(2);  // refreshed meanwhile
    EXPECT_TRUE(controller.isVisible()) << "the panel closed under the resting pointer";
    EXPECT_TRUE(panel().contains(pointer)) << "a refresh moved the panel back from under the pointer";
    move(QPointF(710, 450));
    advance(1);
    EXPECT_FALSE(controller.isVisible()) << "the panel stayed open after the pointer left";
}

// Switching off while the panel is open closes it and removes the handler; switching on
// twice registers once.
TEST_F(DockPreviewTest, SwitchingOffClosesAndUnregisters) {
    open(0);
    controller.setEnabled(false);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(EventTap::shared().isRegistered(u"windows.dockPreview"_s));
    controller.setEnabled(true);
    controller.setEnabled(true);
    EXPECT_TRUE(EventTap::shared().isRegistered(u"windows.dockPreview"_s));
    // An icon of an application that does not run is nothing.
    tiles[0].first = QUrl(u"application:org.example.notRunning"_s);
    move(over(0));
    advance(1);
    EXPECT_FALSE(controller.isVisible());
}

// The model: the order of ranks (then the catalogue's order), the card size by the count
// before the limit, titles and aspects, the name of a quit application, and the width of
// the icon's own screen.
TEST_F(DockPreviewTest, TheModelOrdersAndSizesTheWindows) {
    DockPreviewModel model;
    world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 830)},
                        {QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080)}});
    auto e = [](uint32_t id, int64_t order, bool minimized, bool otherSpace) {
        WindowEntry w = entry(id, 0, {}, order);
        w.isMinimized = minimized;
        w.isOnOtherSpace = otherSpace;
        return w;
    };
    std::vector<WindowEntry> list{e(1, 5, true, false), e(2, 9, false, true), e(3, 7, false, false),
                                  e(4, 7, false, false), e(5, 1, true, true)};
    for (auto& w : list) w.pid = pid();
    list[0].frame = QRectF(0, 0, 400, 0);
    const auto filled = model.fill(list, {pid()}, QRectF(2000, 10, 50, 50));
    ASSERT_TRUE(filled);
    std::vector<uint32_t> order;
    for (const auto& w : model.windows()) order.push_back(w.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 4, 2, 5, 1}));
    EXPECT_EQ(model.windows()[4].aspect, 1.6);
    EXPECT_EQ(model.windows()[0].title, u"Editor"_s);
    EXPECT_EQ(model.maxWidth(), 1840);
    EXPECT_EQ(model.cardSize(), QSizeF(170, 106));
    for (auto [n, size] : std::vector<std::pair<size_t, QSizeF>>{{1, {210, 132}},
                                                                 {4, {210, 132}},
                                                                 {5, {170, 106}},
                                                                 {8, {170, 106}},
                                                                 {9, {140, 88}},
                                                                 {15, {140, 88}}})
        EXPECT_EQ(DockPreviewModel::cardSizeFor(n), size) << n;

    QSignalSpy names(&model, &DockPreviewModel::appNameChanged);
    QSignalSpy listed(&model, &DockPreviewModel::windowsChanged);
    QSignalSpy widths(&model, &DockPreviewModel::maxWidthChanged);
    model.fill(list, {pid()}, QRectF(2000, 10, 50, 50));
    EXPECT_EQ(names.count() + listed.count() + widths.count(), 0);
    model.fill(list, {pid()}, QRectF(100, 10, 50, 50));
    EXPECT_EQ(widths.count(), 1);
    EXPECT_EQ(listed.count(), 0);

    machine().workspace().quit(app);
    model.fill(list, {pid()}, QRectF(100, 10, 50, 50));
    EXPECT_EQ(model.appName(), u"App"_s);
    EXPECT_TRUE(model.icon().isNull());
    EXPECT_FALSE(model.fill({}, {pid()}, {}));
    EXPECT_EQ(model.appName(), u"App"_s);
}

// The view's words and symbols: the count, the badges of a minimised window on another
// Space, the controls of a minimised and a normal window, and the placeholder's shape.
TEST_F(DockPreviewTest, TheViewNamesWhatItShows) {
    EXPECT_EQ(DockPreviewView::countText(1), u"1 window"_s);
    EXPECT_EQ(DockPreviewView::countText(2), u"2 windows"_s);
    EXPECT_EQ(DockPreviewView::countText(0), u"0 windows"_s);
    DockPreviewWindow both{1, 1, u"T"_s, true, true, 1.6};
    EXPECT_EQ(DockPreviewView::cardBadge(both), u"minus.circle"_s);
    EXPECT_EQ(DockPreviewView::rowSymbol(both), u"minus.square"_s);
    DockPreviewWindow away{1, 1, u"T"_s, false, true, 1.6};
    EXPECT_EQ(DockPreviewView::cardBadge(away), u"macwindow.on.rectangle"_s);
    DockPreviewWindow plain{1, 1, u"T"_s, false, false, 1.6};
    EXPECT_TRUE(DockPreviewView::cardBadge(plain).isEmpty());
    EXPECT_EQ(DockPreviewView::rowSymbol(plain), u"macwindow"_s);
    EXPECT_EQ(DockPreviewView::controls(both)[2].label, u"Restore"_s);
    EXPECT_EQ(DockPreviewView::controls(both)[2].symbol, u"arrow.up.left.and.arrow.down.right"_s);
    EXPECT_EQ(DockPreviewView::controls(plain)[2].label, u"Minimize"_s);
    EXPECT_EQ(DockPreviewView::controls(plain)[2].symbol, u"minus"_s);
    EXPECT_EQ(DockPreviewView::iconCardAspect(10), 3);
    EXPECT_EQ(DockPreviewView::iconCardAspect(0.2), 0.5);
}

// Rows without previews are 320 × 32 whatever the title; pointing at a card shows its
// controls, a click on a control acts on its window, a click on the card focuses it.
// Pictures of both looks, light and dark, are kept for a person to see.
TEST_F(DockPreviewTest, TheViewLaysOutAndActs) {
    DockPreviewModel model;
    std::vector<WindowEntry> list{
        entry(1, pid(), u"Short"_s, 0),
        entry(2, pid(), u"A very long title that never fits in one row at all"_s, 1)};
    list[1].isMinimized = true;
    model.fill(list, {pid()}, QRectF(600, 10, 56, 56));
    DockPreviewView view(model);
    std::vector<std::pair<uint32_t, int>> acted;
    view.onFocus = [&](uint32_t id) { acted.push_back({id, -1}); };
    view.onClose = [&](uint32_t id) { acted.push_back({id, 3}); };
    view.onSnap = [&](uint32_t id, WindowManager::Layout l) {
        acted.push_back({id, l == WindowManager::Layout::leftHalf ? 0 : 1});
    };
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString out = QDir(QCoreApplication::applicationDirPath()).filePath(u"test-output/dock"_s);
    QDir().mkpath(out);
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        view.grab().save(out + (dark ? u"/preview-cards-dark.png"_s : u"/preview-cards-light.png"_s));
    }
    Theme::setDarkOverride(std::nullopt);

    const QRectF card = *view.entryRect(1);
    QTest::mouseMove(&view, card.center().toPoint());
    EXPECT_EQ(view.hovered(), 1u);
    for (QPoint at : {view.controlRect(1, 3)->center().toPoint(), view.controlRect(1, 0)->center().toPoint(),
                      card.center().toPoint() + QPoint(0, 40)}) {
        QTest::mouseMove(&view, at);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(acted, (std::vector<std::pair<uint32_t, int>>{{1, 3}, {1, 0}, {1, -1}}));

    model.setShowsPreviews(false);
    for (uint32_t id : {1u, 2u}) EXPECT_EQ(view.entryRect(id)->size(), QSizeF(320, 32));
    view.resize(view.sizeHint());
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        view.grab().save(out + (dark ? u"/preview-rows-dark.png"_s : u"/preview-rows-light.png"_s));
    }
    Theme::setDarkOverride(std::nullopt);
}

// Pointing at an entry fades its highlight and controls in with the quick spring and
// the one left fades out; with motion reduced they change at once. The header's count
// is a rolling figure that follows the list.
TEST_F(DockPreviewTest, HoverFadesInAndOutAndTheCountFollowsTheList) {
    const bool reduced = Motion::reduceMotion();
    Motion::setReduceMotion(false);
    DockPreviewModel model;
    model.fill({entry(1, pid(), u"One"_s, 0), entry(2, pid(), u"Two"_s, 1)}, {pid()},
               QRectF(600, 10, 56, 56));
    DockPreviewView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.countLabel()->text(), u"2 windows"_s);

    QTest::mouseMove(&view, view.entryRect(1)->center().toPoint());
    EXPECT_LT(view.hoverLevel(1), 1.0);  // not yet: it fades in
    EXPECT_TRUE(waitUntil([&] { return view.hoverLevel(1) == 1.0; }, 3000));
    QTest::mouseMove(&view, view.entryRect(2)->center().toPoint());
    EXPECT_GT(view.hoverLevel(1), 0.0);  // the card left fades out rather than vanishing
    EXPECT_TRUE(waitUntil([&] { return view.hoverLevel(1) == 0.0 && view.hoverLevel(2) == 1.0; }, 3000));

    Motion::setReduceMotion(true);
    QTest::mouseMove(&view, view.entryRect(1)->center().toPoint());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.hoverLevel(1), 1.0);
    EXPECT_EQ(view.hoverLevel(2), 0.0);
    Motion::setReduceMotion(reduced);

    // A third window: the count says so; a window that leaves takes its hover with it.
    model.fill({entry(2, pid(), u"Two"_s, 1), entry(3, pid(), u"Three"_s, 2), entry(4, pid(), u"Four"_s, 3)},
               {pid()}, QRectF(600, 10, 56, 56));
    EXPECT_EQ(view.countLabel()->text(), u"3 windows"_s);
    EXPECT_EQ(view.hoverLevel(1), 0.0);
    EXPECT_TRUE(view.countLabel()->geometry().right() <= int(view.glassRect().right()));
}

}  // namespace
}  // namespace quillmar::test
