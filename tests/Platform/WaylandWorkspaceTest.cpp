#include "Platform/WindowServer/WaylandWindowServer.h"
#include "Platform/Workspace/WaylandWorkspace.h"

#include "support/ArrangedToplevels.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Toplevel = Platform::WaylandToplevels::Toplevel;

using test::ArrangedToplevels;

Toplevel window(uint64_t id, const QString& appId, const QString& title, bool activated = false,
                bool minimized = false) {
    return ArrangedToplevels::window(id, appId, title, activated, minimized);
}

class WaylandWorkspaceTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        m_dataHome = qgetenv("XDG_DATA_HOME");
        QDir().mkpath(dir.filePath(u"applications"_s));
        test::writeText(dir.filePath(u"applications/org.example.Lantern.desktop"_s),
                        u"[Desktop Entry]\nType=Application\nName=Lantern\nExec=lantern\n"_s);
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        auto owned = std::make_unique<ArrangedToplevels>();
        toplevels = owned.get();
        workspace =
            std::make_shared<Platform::WaylandWorkspace>(std::move(owned), QStringList{u"quillmar"_s});
    }
    void TearDown() override {
        workspace.reset();
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
        QuillmarTest::TearDown();
    }
    /// The other applications, by name.
    Platform::AppRef app(const QString& name) const {
        for (const Platform::AppRef& a : workspace->runningApplications())
            if (a->localizedName() == name && a != workspace->runningApplications().front()) return a;
        return nullptr;
    }
    QStringList names() const {
        QStringList out;
        for (const Platform::AppRef& a : workspace->runningApplications()) out << a->localizedName();
        return out;
    }

    QTemporaryDir dir;
    ArrangedToplevels* toplevels = nullptr;
    std::shared_ptr<Platform::WaylandWorkspace> workspace;

private:
    QByteArray m_dataHome;
};

// Windows become applications by their app id, named after the desktop entry of that id; our own
// windows are not another application; a window without an app id is one by its title.
TEST_F(WaylandWorkspaceTest, WindowsSharingAnAppIdAreOneApplicationNamedByItsEntry) {
    QSignalSpy launched(workspace.get(), &Platform::Workspace::didLaunchApplication);
    toplevels->set({window(1, u"org.example.Lantern"_s, u"notes"_s), window(2, u"quillmar"_s, u"Quillmar"_s),
                    window(3, u"org.example.Lantern"_s, u"todo"_s),
                    window(4, u"marigold"_s, u"marigold shell"_s), window(5, {}, u"untitled tool"_s)});
    EXPECT_EQ(names(), (QStringList{u"Quillmar"_s, u"Lantern"_s, u"marigold"_s, u"untitled tool"_s}));
    EXPECT_EQ(launched.count(), 3);
    const Platform::AppRef lantern = app(u"Lantern"_s);
    ASSERT_TRUE(lantern);
    EXPECT_EQ(lantern->bundleIdentifier(), u"org.example.Lantern"_s);
    EXPECT_EQ(workspace->toplevels(lantern), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(lantern->activationPolicy(), Platform::ActivationPolicy::regular);
    // Keys, never processes: negative, distinct, and the same while a window stays open.
    std::set<int64_t> keys;
    for (const QString& name : {u"Lantern"_s, u"marigold"_s, u"untitled tool"_s}) {
        EXPECT_LT(app(name)->processIdentifier(), 0);
        keys.insert(app(name)->processIdentifier());
    }
    EXPECT_EQ(keys.size(), 3u);
    toplevels->set({window(1, u"org.example.Lantern"_s, u"notes renamed"_s)});
    EXPECT_EQ(app(u"Lantern"_s), lantern);
    EXPECT_EQ(workspace->application(lantern->processIdentifier()), lantern);
}

// The activated window tells which application is in front; our own window in front makes us
// frontmost; nothing activated keeps the last one; minimised windows hide their application.
// What may change which window covers which is told as a change of the stacking, as on X11, so that
// what follows the windows (the open switcher) hears of a window that opened or closed without its
// program quitting; a new title, or a window of ours, is no such change.
TEST_F(WaylandWorkspaceTest, WindowsComingGoingOrComingForwardAreAChangeOfTheStacking) {
    QSignalSpy stacking(workspace.get(), &Platform::Workspace::windowStackingDidChange);
    const Toplevel one = window(1, u"foot"_s, u"one"_s, true), two = window(2, u"foot"_s, u"two"_s);
    struct Step {
        const char* what;
        std::vector<Toplevel> list;
        bool told;
    };
    const std::vector<Step> steps{
        {"a window opened", {one}, true},
        {"a second one of the same program", {one, two}, true},
        {"a title changed", {window(1, u"foot"_s, u"renamed"_s, true), two}, false},
        {"the other came forward",
         {window(1, u"foot"_s, u"renamed"_s), window(2, u"foot"_s, u"two"_s, true)},
         true},
        {"a window of ours opened",
         {window(1, u"foot"_s, u"renamed"_s), window(2, u"foot"_s, u"two"_s, true),
          window(3, u"quillmar"_s, u"Quillmar"_s)},
         false},
        {"one closed, its program still running",
         {window(2, u"foot"_s, u"two"_s, true), window(3, u"quillmar"_s, u"Quillmar"_s)},
         true},
    };
    for (const Step& step : steps) {
        stacking.clear();
        toplevels->set(step.list);
        EXPECT_EQ(stacking.count(), step.told ? 1 : 0) << step.what;
    }
}

TEST_F(WaylandWorkspaceTest, TheActivatedWindowIsFrontmostAndMinimisedAppsAreHidden) {
    QSignalSpy activated(workspace.get(), &Platform::Workspace::didActivateApplication);
    QSignalSpy hidden(workspace.get(), &Platform::Workspace::didHideApplication);
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s, true), window(2, u"marigold"_s, u"b"_s)});
    EXPECT_EQ(workspace->frontmostApplication(), app(u"Lantern"_s));
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s), window(2, u"marigold"_s, u"b"_s, true)});
    EXPECT_EQ(workspace->frontmostApplication(), app(u"marigold"_s));
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s), window(2, u"marigold"_s, u"b"_s)});
    EXPECT_EQ(workspace->frontmostApplication(), app(u"marigold"_s));
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s), window(2, u"marigold"_s, u"b"_s),
                    window(9, u"quillmar"_s, u"Quillmar"_s, true)});
    EXPECT_EQ(workspace->frontmostApplication(), workspace->runningApplications().front());
    EXPECT_EQ(activated.count(), 3);

    toplevels->set(
        {window(1, u"org.example.Lantern"_s, u"a"_s, false, true), window(2, u"marigold"_s, u"b"_s)});
    EXPECT_TRUE(app(u"Lantern"_s)->isHidden());
    EXPECT_FALSE(app(u"marigold"_s)->isHidden());
    EXPECT_EQ(hidden.count(), 1);
}

// Activating goes to the window the application was last in front with, restoring minimised
// ones first; quitting closes every window; forcing cannot; the app leaves with its last window.
TEST_F(WaylandWorkspaceTest, RequestsGoToTheCompositorAndTheAppLeavesWithItsLastWindow) {
    toplevels->set({window(1, u"marigold"_s, u"one"_s), window(2, u"marigold"_s, u"two"_s, true),
                    window(3, u"marigold"_s, u"three"_s)});
    toplevels->set({window(1, u"marigold"_s, u"one"_s, false, true),
                    window(2, u"marigold"_s, u"two"_s, false, true),
                    window(3, u"marigold"_s, u"three"_s, false, true)});
    const Platform::AppRef marigold = app(u"marigold"_s);
    ASSERT_TRUE(marigold);
    EXPECT_TRUE(workspace->activate(marigold));
    EXPECT_EQ(toplevels->requests,
              (QStringList{u"restore 1"_s, u"restore 2"_s, u"restore 3"_s, u"activate 2"_s}));
    toplevels->requests.clear();
    EXPECT_TRUE(workspace->terminate(marigold));
    EXPECT_EQ(toplevels->requests, (QStringList{u"close 1"_s, u"close 2"_s, u"close 3"_s}));
    EXPECT_FALSE(workspace->forceTerminate(marigold));

    QSignalSpy terminated(workspace.get(), &Platform::Workspace::didTerminateApplication);
    toplevels->set({});
    EXPECT_EQ(terminated.count(), 1);
    EXPECT_TRUE(marigold->isTerminated());
    EXPECT_FALSE(workspace->application(marigold->processIdentifier()));
    EXPECT_FALSE(workspace->activate(marigold));
    EXPECT_TRUE(workspace->applicationListUnavailableReason().isEmpty());
    toplevels->connected = false;
    EXPECT_FALSE(workspace->applicationListUnavailableReason().isEmpty());
}

// Text chosen in our windows goes to the other program's window last in front, while it is open;
// bringing it forward for input waits for the compositor to activate it, and gives up when it does
// not; a terminal is known by its app id.
TEST_F(WaylandWorkspaceTest, TheOtherWindowLastInFrontTakesInputOnceActivated) {
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s, true), window(2, u"kitty"_s, u"shell"_s)});
    const Platform::AppRef lantern = app(u"Lantern"_s), foot = app(u"kitty"_s);
    ASSERT_TRUE(lantern && foot);
    EXPECT_EQ(workspace->lastInputTarget().window, 1u);
    EXPECT_TRUE(workspace->holdsKeyboard({lantern, 1}));
    EXPECT_FALSE(workspace->holdsKeyboard({foot, 2}));
    EXPECT_TRUE(workspace->isTerminal({foot, 2}));
    EXPECT_FALSE(workspace->isTerminal({lantern, 1}));
    // Our own window in front holds the keyboard for none of theirs, and is no target.
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s), window(2, u"kitty"_s, u"shell"_s),
                    window(9, u"quillmar"_s, u"Quillmar"_s, true)});
    EXPECT_EQ(workspace->lastInputTarget().app, lantern);
    EXPECT_EQ(workspace->lastInputTarget().window, 1u);
    EXPECT_FALSE(workspace->holdsKeyboard({lantern, 1}));

    std::optional<bool> focused;
    workspace->activateForInput({foot}, 5000, [&](bool f) { focused = f; });
    EXPECT_EQ(toplevels->requests.back(), u"activate 2"_s);
    EXPECT_FALSE(focused);
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s), window(2, u"kitty"_s, u"shell"_s, true)});
    ASSERT_TRUE(test::waitUntil([&] { return focused.has_value(); }));
    EXPECT_TRUE(*focused);
    EXPECT_EQ(workspace->lastInputTarget().window, 2u);

    // Never activated in time: not focused.
    focused.reset();
    workspace->activateForInput({lantern, 1}, 30, [&](bool f) { focused = f; });
    ASSERT_TRUE(test::waitUntil([&] { return focused.has_value(); }));
    EXPECT_FALSE(*focused);
    // Closed: no target, and nothing to bring forward.
    toplevels->set({window(1, u"org.example.Lantern"_s, u"a"_s)});
    EXPECT_TRUE(workspace->lastInputTarget().isEmpty());
    focused.reset();
    workspace->activateForInput({foot, 2}, 5000, [&](bool f) { focused = f; });
    ASSERT_TRUE(test::waitUntil([&] { return focused.has_value(); }));
    EXPECT_FALSE(*focused);
}

// The window server over the same list: other programs' windows by title and app id, each with its
// application's key for a process, the one with the keyboard first; requests from any thread reach
// the compositor on the main thread, and a window that is gone is refused.
TEST_F(WaylandWorkspaceTest, TheWindowServerListsOtherProgramsWindowsAndPassesRequestsOn) {
    Platform::WaylandWindowServer server(workspace);
    toplevels->set({window(1, u"org.example.Lantern"_s, u"notes"_s), window(2, u"quillmar"_s, u"Quillmar"_s),
                    window(3, u"marigold"_s, u"marigold shell"_s, true),
                    window(4, u"org.example.Lantern"_s, u"todo"_s, false, true)});
    const auto all = server.list(false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, u"marigold shell"_s);
    EXPECT_EQ(all[0].pid, app(u"marigold"_s)->processIdentifier());
    EXPECT_EQ(all[0].windowClass, u"marigold"_s);
    for (const Platform::WindowInfo& w : all) {
        EXPECT_NE(w.title, u"Quillmar"_s);
        EXPECT_TRUE(w.bounds.isNull()) << "the protocol tells no place";
    }
    EXPECT_EQ(all[1].pid, app(u"Lantern"_s)->processIdentifier());
    EXPECT_EQ(all[2].pid, all[1].pid);
    EXPECT_EQ(server.list(true).size(), 2u) << "a minimised window is not on screen";
    EXPECT_EQ(server.info(1)->title, u"notes"_s);
    EXPECT_FALSE(server.info(2)) << "our own window is no other program's";

    std::thread([&] {
        EXPECT_TRUE(server.activate(1));
        EXPECT_TRUE(server.close(4));
        EXPECT_FALSE(server.activate(2));
        EXPECT_FALSE(server.close(99));
    }).join();
    EXPECT_TRUE(test::waitUntil([&] { return toplevels->requests.size() == 2; }));
    EXPECT_EQ(toplevels->requests, (QStringList{u"activate 1"_s, u"close 4"_s}));

    toplevels->set({window(3, u"marigold"_s, u"renamed"_s)});
    ASSERT_EQ(server.list(false).size(), 1u);
    EXPECT_EQ(server.list(false)[0].title, u"renamed"_s);
    EXPECT_FALSE(server.info(1));
}

}  // namespace
}  // namespace quillmar
