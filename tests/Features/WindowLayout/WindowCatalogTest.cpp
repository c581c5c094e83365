#include "Base/SerialQueue.h"
#include "Features/WindowLayout/SwitcherLogic.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/WindowServer/WaylandWindowServer.h"
#include "Platform/Workspace/WaylandWorkspace.h"
#include "WindowLayoutFixture.h"
#include "support/ArrangedToplevels.h"

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

// Windows that name no process are listed as the program of their window class: one
// entry per class, with a key that is no process, in front while one of them has the
// keyboard, and focusing one brings that very window forward.
TEST_F(WindowLayoutTest, WindowsWithoutAProcessAreListedByTheirClass) {
    world().addWindow(pid(), QRectF(100, 100, 600, 400), u"notes"_s);
    auto addTk = [&](const QString& cls, const QString& title, QRectF frame) {
        auto w = world().addWindow(0, frame, title);
        w->windowClass = cls;
        return w;
    };
    auto field = addTk(u"Tkfield"_s, u"tkfield"_s, QRectF(300, 200, 420, 260));
    auto second = addTk(u"Tkfield"_s, u"second field"_s, QRectF(320, 220, 420, 260));
    auto plot = addTk(u"Gnuplot"_s, u"plot"_s, QRectF(340, 240, 420, 260));
    addTk(u"Menu"_s, u"menu"_s, QRectF(0, 0, 200, 300))->layer = 24;  // no ordinary window

    const auto extra = WindowCatalog::processlessApps(field->id);
    ASSERT_EQ(extra.size(), 2u);
    std::map<QString, AppSnapshot> byName;
    for (const AppSnapshot& a : extra) byName[a.name] = a;
    ASSERT_TRUE(byName.count(u"Tkfield"_s) && byName.count(u"Gnuplot"_s));
    const AppSnapshot tk = byName[u"Tkfield"_s];
    EXPECT_FALSE(tk.namesProcess());
    EXPECT_LT(tk.pid, 0);
    EXPECT_EQ(tk.pid, WindowCatalog::classKey(u"Tkfield"_s));
    EXPECT_NE(tk.pid, byName[u"Gnuplot"_s].pid);
    EXPECT_TRUE(tk.isActive);
    EXPECT_FALSE(byName[u"Gnuplot"_s].isActive);

    auto apps = WindowCatalog::runningApps();
    apps.insert(apps.end(), extra.begin(), extra.end());
    const auto windows = WindowCatalog::windows(apps, {});
    std::map<QString, WindowEntry> byTitle;
    for (const WindowEntry& e : windows) byTitle[e.title] = e;
    ASSERT_TRUE(byTitle.count(u"tkfield"_s) && byTitle.count(u"second field"_s) && byTitle.count(u"plot"_s));
    EXPECT_EQ(byTitle[u"tkfield"_s].pid, tk.pid);
    EXPECT_EQ(byTitle[u"second field"_s].pid, tk.pid);
    EXPECT_EQ(byTitle[u"tkfield"_s].id, field->id);
    EXPECT_EQ(byTitle[u"tkfield"_s].element.get(), field.get());
    EXPECT_EQ(byTitle[u"plot"_s].pid, byName[u"Gnuplot"_s].pid);
    EXPECT_FALSE(byTitle.count(u"menu"_s));

    // The active program of windows without a process leads; a minimised one is no
    // placeholder of its own when its windows are left out.
    plot->minimized = true;
    SwitcherLogic::Options options;
    options.windowlessApps = true;
    const auto groups = SwitcherLogic::groups(apps, WindowCatalog::windows(apps, {}), {}, options);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front().pid, tk.pid);
    EXPECT_EQ(groups.front().items.size(), 2u);
    for (const SwitcherGroup& g : groups) EXPECT_NE(g.pid, byName[u"Gnuplot"_s].pid);

    WindowActions::focus(byTitle[u"second field"_s]);
    windowActionsQueue().drain();
    EXPECT_EQ(world().windows().front().get(), second.get());
}

// On a Wayland desktop that lists its windows, the switcher's windows are the compositor's, each
// with its title under its application (a key, no process) though no window element can be read;
// bringing one forward and closing it go to the compositor.
TEST_F(WindowLayoutTest, AWaylandDesktopsListedWindowsAreSwitchableWithoutElements) {
    auto owned = std::make_unique<ArrangedToplevels>();
    ArrangedToplevels* toplevels = owned.get();
    auto workspace =
        std::make_shared<Platform::WaylandWorkspace>(std::move(owned), QStringList{u"quillmar"_s});
    Platform::Services services = Platform::services();
    services.workspace = workspace;
    services.windowServer = std::make_shared<Platform::WaylandWindowServer>(workspace);
    Platform::install(services);
    toplevels->set({ArrangedToplevels::window(1, u"foot"_s, u"lantern notes"_s),
                    ArrangedToplevels::window(2, u"foot"_s, u"marigold shell"_s, true),
                    ArrangedToplevels::window(3, u"quillmar"_s, u"Quillmar"_s)});

    const auto apps = WindowCatalog::runningApps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_LT(apps[0].pid, 0);
    EXPECT_TRUE(apps[0].isActive);
    EXPECT_TRUE(WindowCatalog::processlessApps(0).empty()) << "the windows' program is listed already";
    const auto windows = WindowCatalog::windows(apps, {});
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].title, u"marigold shell"_s);
    EXPECT_EQ(windows[1].title, u"lantern notes"_s);
    for (const WindowEntry& w : windows) EXPECT_EQ(w.pid, apps[0].pid);
    const auto groups = SwitcherLogic::groups(apps, windows, {}, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].items.size(), 2u);

    WindowActions::focus(windows[1]);
    WindowActions::close(windows[0]);
    windowActionsQueue().drain();
    EXPECT_TRUE(waitUntil([&] { return toplevels->requests.size() == 2; }));
    EXPECT_EQ(toplevels->requests, (QStringList{u"activate 1"_s, u"close 2"_s}));
}

}  // namespace
}  // namespace quillmar::test
