#include "Core/EventTap.h"
#include "Features/WindowLayout/DockClicks.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "WindowLayoutFixture.h"

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

namespace ET = Platform::EventType;
using namespace Platform::EventFlags;

/// A bottom dock whose interface shows three buttons, "Editor" (the application in front),
/// "Other" (another running one) and "Trash", and clicks on a manual clock; the hit test and
/// the window snapshot run when the test lets them, window work at once (delayed work when
/// the clock passes it).
class DockClicksTest : public WindowLayoutTest {
protected:
    void SetUp() override {
        WindowLayoutTest::SetUp();
        world().setScreens({{QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 830)}});
        auto& ws = machine().workspace();
        ws.installed[u"com.example.editor"_s] = {
            u"Editor"_s, {}, u"/usr/share/applications/com.example.editor.desktop"_s};
        other = ws.launch(u"com.example.other"_s, u"Other"_s);
        dockApp = ws.launch(u"org.example.dock"_s, u"Dock"_s, Platform::ActivationPolicy::accessory);
        const int32_t dock = int32_t(dockApp->processIdentifier());
        world().addWindow(dock, QRectF(0, 830, 1440, 70))->layer = 20;
        DockGeometry::shared().reset();
        DockGeometry::shared().now = [this] { return now; };

        auto element = [dock](const QString& role, const QString& title, Platform::UIElementRef parent) {
            auto e = std::make_shared<Platform::SimUIElement>();
            e->pid = dock;
            e->attributes[u"AXRole"_s] = role;
            if (!title.isEmpty()) e->attributes[u"AXTitle"_s] = title;
            if (parent) e->attributes[u"AXParent"_s] = parent;
            return e;
        };
        dockElement = element(u"AXApplication"_s, {}, nullptr);
        machine().accessibility().applications[dock] = dockElement;
        auto list = element(u"AXGroup"_s, {}, dockElement);
        double x = 600;
        for (const QString& name : {u"Editor"_s, u"Other"_s, u"Trash"_s}) {
            auto tile = element(u"AXButton"_s, name, list);
            tile->attributes[u"AXPosition"_s] = QPointF(x, 836);
            tile->attributes[u"AXSize"_s] = QSizeF(56, 56);
            tiles.push_back(tile);
            x += 80;
        }
        dockElement->hit = [this](QPointF p) -> Platform::UIElementRef {
            for (const auto& t : tiles) {
                const QRectF f(std::get<QPointF>(t->attributes[u"AXPosition"_s]),
                               std::get<QSizeF>(t->attributes[u"AXSize"_s]));
                if (f.contains(p)) return t;
            }
            return nullptr;
        };

        auto& h = clicks.hooks();
        h.now = [this] { return now; };
        h.trusted = [] { return true; };
        h.background = [this](std::function<DockClicks::Snapshot()> work,
                              std::function<void(std::optional<DockClicks::Snapshot>)> done) {
            pending.push_back([work, done] { done(work()); });
            if (!holdSnapshots) answer();
        };
        h.windowWork = [this](double delay, std::function<void()> work) {
            if (delay <= 0)
                work();
            else
                later.push_back({now + delay, std::move(work)});
        };
        h.focusPass = [this](const Platform::UIElementRef& w, int32_t) { focusedWindows.push_back(w); };
        h.onPreview = [this](QPointF) { return onPreview; };
        clicks.setEnabled(true);
        WindowsPreferences::shared().dockClickAction.set(u"minimize"_s);
    }
    void TearDown() override {
        clicks.setEnabled(false);
        WindowsPreferences::shared().dockClickAction.set(u"minimize"_s);
        DockGeometry::shared().reset();
        DockGeometry::shared().now = [] { return 0.0; };
        WindowLayoutTest::TearDown();
    }

    void answer() {
        auto run = std::move(pending);
        pending.clear();
        for (auto& r : run) r();
    }
    /// Bottom-left coordinates of the middle of tile `i`, moved by `offset`.
    static QPointF on(int i, QPointF offset = {}) { return QPointF(628 + 80 * i, 900 - 864) + offset; }
    void send(uint32_t type, QPointF at, uint64_t flags = 0) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->location = at;
        e->flags = flags;
        clicks.handle(type, e);
    }
    /// A press and, `held` seconds later, a release `moved` points away.
    void click(int tile, uint64_t flags = 0, double held = 0.1, QPointF moved = {}) {
        send(ET::leftMouseDown, on(tile), flags);
        now += held;
        send(ET::leftMouseUp, on(tile, moved), flags);
    }
    void advance(double seconds) {
        now += seconds;
        auto due = std::move(later);
        later.clear();
        for (auto& [at, work] : due)
            if (at <= now)
                work();
            else
                later.push_back({at, std::move(work)});
    }
    std::vector<std::shared_ptr<Platform::SimWindow>> editorWindows(int count) {
        std::vector<std::shared_ptr<Platform::SimWindow>> out;
        for (int i = 0; i < count; ++i)
            out.push_back(world().addWindow(pid(), QRectF(100 + 20 * i, 100, 600, 400), u"W%1"_s.arg(i)));
        return out;
    }
    static int minimizedCount(const std::vector<std::shared_ptr<Platform::SimWindow>>& ws) {
        int n = 0;
        for (const auto& w : ws) n += w->minimized ? 1 : 0;
        return n;
    }

    DockClicks clicks;
    Platform::AppRef other, dockApp;
    std::shared_ptr<Platform::SimUIElement> dockElement;
    std::vector<std::shared_ptr<Platform::SimUIElement>> tiles;
    double now = 500;
    bool holdSnapshots = false;
    bool onPreview = false;
    std::vector<std::function<void()>> pending;
    std::vector<std::pair<double, std::function<void()>>> later;
    std::vector<Platform::UIElementRef> focusedWindows;
};

// Presses that are no plain click on the front application's own icon do nothing: with
// Shift, Ctrl, Alt or Super held, on another application's icon, on the Trash, on the
// preview panel, moved 7 points or held 1.5 s. Caps Lock, 6 points and 1.4 s still act.
TEST_F(DockClicksTest, OnlyAPlainClickOnTheFrontAppsIconActs) {
    struct Case {
        const char* what;
        int tile;
        uint64_t flags;
        double held;
        QPointF moved;
        bool preview;
        bool acts;
    } cases[] = {
        {"command", 0, command, 0.1, {}, false, false},    {"shift", 0, shift, 0.1, {}, false, false},
        {"control", 0, control, 0.1, {}, false, false},    {"option", 0, option, 0.1, {}, false, false},
        {"another app", 1, 0, 0.1, {}, false, false},      {"the Trash", 2, 0, 0.1, {}, false, false},
        {"on the preview", 0, 0, 0.1, {}, true, false},    {"moved 7", 0, 0, 0.1, {7, 0}, false, false},
        {"held 1.5 s", 0, 0, 1.5, {}, false, false},       {"caps lock", 0, capsLock, 0.1, {}, false, true},
        {"6 away, 1.4 s", 0, 0, 1.4, {6, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& w : world().windows())
            if (w->pid == pid()) world().removeWindow(w->id);
        const auto ws = editorWindows(2);
        onPreview = c.preview;
        now += 1;
        click(c.tile, c.flags, c.held, c.moved);
        EXPECT_EQ(minimizedCount(ws), c.acts ? 2 : 0);
    }
}

// The release may come before the snapshot: the action runs once it arrives, unless a
// new press came in between, which drops the old snapshot.
TEST_F(DockClicksTest, ALateSnapshotActsUnlessANewPressCame) {
    const auto ws = editorWindows(2);
    holdSnapshots = true;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 0);
    answer();
    EXPECT_EQ(minimizedCount(ws), 2);

    for (const auto& w : ws) w->minimized = false;
    now += 1;
    send(ET::leftMouseDown, on(0));
    auto stale = std::move(pending);
    pending.clear();
    send(ET::leftMouseDown, on(0));  // the pointer came down again before the answer
    for (auto& r : stale) r();
    send(ET::leftMouseUp, on(0));
    EXPECT_EQ(minimizedCount(ws), 0);
    answer();
    EXPECT_EQ(minimizedCount(ws), 2);
}

// A busy dock answers after the next click: each released click is still decided, in the order
// made, whichever answer comes first, and the second one restores what the first minimised (its
// snapshot, read before the first acted, sees the windows as that left them). A press dragged
// away in between holds nothing up.
TEST_F(DockClicksTest, LateSnapshotsAreDecidedInTheOrderOfTheClicks) {
    for (const bool secondAnswersFirst : {false, true}) {
        SCOPED_TRACE(secondAnswersFirst ? "the second answer first" : "in order");
        for (const auto& w : world().windows())
            if (w->pid == pid()) world().removeWindow(w->id);
        focusedWindows.clear();
        const auto ws = editorWindows(2);
        holdSnapshots = true;
        now += 1;
        click(0);
        now += 0.3;
        click(0, 0, 0.1, {7, 0});  // dragged: no click
        now += 0.3;
        click(0);
        ASSERT_EQ(pending.size(), 3u);
        EXPECT_EQ(minimizedCount(ws), 0);
        auto run = std::move(pending);
        pending.clear();
        if (secondAnswersFirst) {
            run[2]();
            run[1]();
            EXPECT_EQ(minimizedCount(ws), 0) << "a later click was decided before the first";
            run[0]();
        } else {
            run[0]();
            EXPECT_EQ(minimizedCount(ws), 2) << "the first click did not minimise";
            run[1]();
            run[2]();
        }
        EXPECT_EQ(minimizedCount(ws), 0) << "the second click did not bring the windows back";
        EXPECT_EQ(focusedWindows.size(), 1u);
        advance(1);
        EXPECT_EQ(minimizedCount(ws), 0) << "the first click's second pass undid the second";
        EXPECT_TRUE(clicks.minimizedByUs().empty());
    }
}

// The pointer rested on the icon just before the press: the click takes what that hover found
// and does not ask the dock again, unless the press lies off that icon or the dock's layout
// changed since (a window opened or another desktop shows: the buttons may have moved).
TEST_F(DockClicksTest, APressOnTheHoveredIconTakesWhatTheHoverFound) {
    const int32_t dock = int32_t(dockApp->processIdentifier());
    int asked = 0;
    const auto hit = dockElement->hit;
    dockElement->hit = [&](QPointF p) {
        ++asked;
        return hit(p);
    };
    const auto ws = editorWindows(2);
    struct Case {
        const char* what;
        int tile;
        std::function<void()> change;
        bool asks;
    } cases[] = {
        {"unchanged", 0, [] {}, false},
        {"another icon", 1, [] {}, true},
        {"a window opened", 0, [&] { world().addWindow(pid(), QRectF(300, 300, 200, 200), u"new"_s); }, true},
        {"another desktop", 0, [&] { world().visible.current = {2}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& w : ws) w->minimized = false;
        clicks.setEnabled(false);
        clicks.setEnabled(true);
        const std::optional<DockItem> item = DockAX::item(QPointF(628, 864), dock);  // tile 0's middle
        ASSERT_TRUE(item && item->url);
        DockGeometry::shared().hovered = HoveredDockItem{*item, dock, DockAX::layoutKey(dock)};
        c.change();
        asked = 0;
        now += 1;
        click(c.tile);
        EXPECT_EQ(asked > 0, c.asks);
        EXPECT_EQ(minimizedCount(ws), c.tile == 0 ? 2 : 0);
    }
}

// Minimise records exactly the visible windows; the next click restores those, last to
// first, and focuses the first; a third minimises again. A window that ignored the first
// request is minimised again 0.9 s later. Switching off and on forgets the record.
TEST_F(DockClicksTest, MinimiseAndRestoreWhatWasMinimised) {
    auto ws = editorWindows(4);
    ws[3]->minimized = true;
    Platform::UIElementRef firstVisible;
    for (const auto& w : WindowCatalog::standardWindows(pid()))
        if (!w.minimized && !firstVisible) firstVisible = w.element;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 4);
    ASSERT_EQ(clicks.minimizedByUs().at(pid()).size(), 3u);
    ws[1]->minimized = false;  // brought back at once, as by the dock's own reaction
    advance(0.95);
    EXPECT_TRUE(ws[1]->minimized);

    now += 1;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 1);
    EXPECT_TRUE(ws[3]->minimized);
    ASSERT_EQ(focusedWindows.size(), 1u);
    EXPECT_TRUE(Platform::sameElement(focusedWindows[0], firstVisible));
    now += 1;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 4);

    clicks.setEnabled(false);
    clicks.setEnabled(true);
    EXPECT_TRUE(clicks.minimizedByUs().empty());
    now += 1;
    click(0);  // nothing recorded to restore: the dock's own reaction is left alone
    EXPECT_EQ(minimizedCount(ws), 4);
}

// A task bar with a button per window restores that window itself on the click that asks for
// the windows back: the click brings back the rest and does not minimise them again.
TEST_F(DockClicksTest, AWindowTheTaskBarRestoredOnTheSameClickIsNotMinimisedAgain) {
    auto ws = editorWindows(3);
    click(0);
    advance(1);
    ASSERT_EQ(minimizedCount(ws), 3);
    now += 1;
    ws[0]->minimized = false;  // the task bar's own reaction, before the windows are read
    click(0);
    advance(0.95);
    EXPECT_EQ(minimizedCount(ws), 0);
    EXPECT_TRUE(clicks.minimizedByUs().empty());
}

// A task bar that toggles the clicked window itself finds it back in front on the restoring
// click and minimises it again: 0.9 s later it comes back once more. A click that acts before a
// second pass is due wins over that pass: minimise, then restore half a second later, stays up.
TEST_F(DockClicksTest, TheSecondPassUndoesTheTaskBarsToggleButNotALaterClick) {
    auto ws = editorWindows(2);
    click(0);
    advance(1);
    ASSERT_EQ(minimizedCount(ws), 2);
    now += 1;
    click(0);
    ASSERT_EQ(minimizedCount(ws), 0);
    ws[0]->minimized = true;  // the task bar's own reaction, after ours
    advance(0.95);
    EXPECT_EQ(minimizedCount(ws), 0);
    EXPECT_EQ(focusedWindows.size(), 2u);

    now += 1;
    click(0);
    ASSERT_EQ(minimizedCount(ws), 2);
    now += 0.4;
    click(0);
    ASSERT_EQ(minimizedCount(ws), 0);
    advance(1);
    EXPECT_EQ(minimizedCount(ws), 0) << "the minimise's second pass undid the later click";
}

// Minimised, an application is no longer in front here: the window manager hands the keyboard
// to another one, and a click on the minimised application's icon still brings its windows
// back. A press made before the minimise's second pass is due stops that pass, though its own
// snapshot comes late and the dock has already restored a window on that press.
TEST_F(DockClicksTest, TheNextClickBringsTheWindowsBackWhateverIsInFrontAndHoweverLate) {
    auto ws = editorWindows(2);
    click(0);
    advance(1);
    ASSERT_EQ(minimizedCount(ws), 2);
    machine().workspace().activate(other);
    now += 1;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 0) << "the click with another application in front did nothing";

    machine().workspace().activate(app);
    now += 1;
    click(0);
    ASSERT_EQ(minimizedCount(ws), 2);
    now += 0.4;
    holdSnapshots = true;
    click(0);
    ws[0]->minimized = false;  // the dock's own reaction to that press
    advance(0.6);
    EXPECT_FALSE(ws[0]->minimized) << "the first click's second pass ran after the next press";
    answer();
    EXPECT_EQ(minimizedCount(ws), 0);
}

// Two action clicks on one application 0.2 s apart: the second does nothing; 0.3 s apart
// both act. A full-screen window turns every action off.
TEST_F(DockClicksTest, RepeatsAndFullScreenDoNothing) {
    const auto ws = editorWindows(2);
    click(0);
    now += 0.1;  // 0.2 s after the first click's release
    click(0);
    EXPECT_EQ(minimizedCount(ws), 2);  // the restoring click was ignored
    now += 0.2;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 0);

    ws[0]->fullScreen = true;
    now += 1;
    click(0);
    EXPECT_EQ(minimizedCount(ws), 0);
}

// Cycle raises the window last in the application's list, and needs two visible ones;
// hide hides the application also when all its windows are minimised, not without any.
TEST_F(DockClicksTest, CycleAndHide) {
    WindowsPreferences::shared().dockClickAction.set(u"cycle"_s);
    auto ws = editorWindows(1);
    click(0);
    EXPECT_TRUE(focusedWindows.empty());
    ws = editorWindows(2);  // three now
    now += 1;
    click(0);
    ASSERT_EQ(focusedWindows.size(), 1u);
    const auto listed = WindowCatalog::standardWindows(pid());
    EXPECT_TRUE(Platform::sameElement(focusedWindows[0], listed.back().element));

    WindowsPreferences::shared().dockClickAction.set(u"hide"_s);
    for (const auto& w : world().windows())
        if (w->pid == pid()) w->minimized = true;
    now += 1;
    click(0);
    EXPECT_TRUE(app->isHidden());
    machine().workspace().unhide(app);
    for (const auto& w : world().windows())
        if (w->pid == pid()) world().removeWindow(w->id);
    now += 1;
    click(0);
    EXPECT_FALSE(app->isHidden());
}

}  // namespace
}  // namespace quillmar::test
