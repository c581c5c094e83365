#include "Base/MainThread.h"
#include "Features/WindowLayout/DockSupport.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "WindowLayoutFixture.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

using DockSupportTest = WindowLayoutTest;

// The dock is another program's dock-type window; this application's own bar,
// ordinary windows and menus are not.
TEST_F(DockSupportTest, TheDockIsAnotherProgramsDockWindow) {
    auto window = [](int32_t pid, int layer) {
        Platform::WindowInfo w;
        w.pid = pid;
        w.layer = layer;
        return w;
    };
    struct Case {
        std::vector<Platform::WindowInfo> windows;
        int64_t dock;
    } cases[] = {
        {{}, 0},
        {{window(10, 0), window(11, 24), window(12, 3)}, 0},
        {{window(99, 20)}, 0},  // our own bar
        {{window(99, 20), window(0, 20), window(10, 0), window(42, 20)}, 42},
    };
    for (const Case& c : cases) EXPECT_EQ(DockSupport::dockProcess(c.windows, 99), c.dock);
}

// Both reasons the windows module gives: no dock at all, and a dock whose icons
// cannot be read, named when it has a name; the workspace order never needs holding.
TEST_F(DockSupportTest, TheModuleSaysWhyTheDockFeaturesCannotWork) {
    WindowsModule module;
    EXPECT_EQ(module.unavailableReason(FeatureID::dockPreview),
              u"No dock or task bar runs on this desktop, so there are no app icons to watch."_s);
    EXPECT_EQ(module.unavailableReason(FeatureID::dockClicks),
              module.unavailableReason(FeatureID::dockPreview));

    auto panel = machine().workspace().launch(u"org.example.panel"_s, u"Panel Bar"_s);
    auto bar = world().addWindow(int32_t(panel->processIdentifier()), QRectF(0, 870, 1440, 30));
    bar->layer = 20;
    DockGeometry::shared().reset();  // as when a program starts: the window list is read anew
    EXPECT_EQ(module.unavailableReason(FeatureID::dockPreview),
              u"Quillmar can't read which app's icon is under the pointer in Panel Bar, so it can't act on "
              u"its icons."_s);
    EXPECT_TRUE(DockSupport::iconsUnavailableReason(true, {}).contains(u"this desktop's task bar"_s));

    // Where no other program's interface can be read, the bar running is beside the point.
    machine().accessibility().setUnavailableReason(u"No app reads other programs here."_s);
    EXPECT_EQ(module.unavailableReason(FeatureID::dockClicks), DockSupport::iconsReadByNoAppReason());
    EXPECT_FALSE(DockSupport::iconsReadByNoAppReason().contains(u"No dock or task bar runs"_s));
    machine().accessibility().setUnavailableReason({});

    EXPECT_TRUE(module.unavailableReason(FeatureID::fixedSpaces).startsWith(u"Workspaces on this desktop"_s));
    for (FeatureID f : {FeatureID::appSwitcher, FeatureID::dragSnap, FeatureID::quitOnClose})
        EXPECT_TRUE(module.unavailableReason(f).isEmpty());
}

/// A workspace that counts the lookups of installed applications, icon and all, made away
/// from the main thread.
class ThreadNotingWorkspace : public Platform::SimWorkspace {
public:
    std::optional<InstalledApp> installedApplication(const QString& bundleID) const override {
        if (!MainThread::isCurrent()) ++offMainLookups;
        return SimWorkspace::installedApplication(bundleID);
    }
    mutable std::atomic<int> offMainLookups{0};
};

// The hit tests ask on queues of their own which application an icon stands for: there only
// the desktop entry is looked up, never the icon, which the toolkit makes and caches on the
// main thread alone (two threads filling its icon cache at once corrupted the heap).
TEST_F(DockSupportTest, AnIconsApplicationIsFoundOffTheMainThreadWithoutMakingIcons) {
    auto workspace = std::make_shared<ThreadNotingWorkspace>();
    const QString entry = u"/usr/share/applications/com.example.editor.desktop"_s;
    workspace->installed[u"com.example.editor"_s] = {u"Editor"_s, {}, entry};
    workspace->launch(u"com.example.editor"_s, u"Editor"_s);
    Platform::Services services = Platform::services();
    services.workspace = workspace;
    Platform::install(services);

    std::vector<std::optional<QUrl>> found;
    std::thread worker([&] {
        found.push_back(DockAX::applicationURL(u"Editor"_s, {}));  // a running application's name
        found.push_back(DockAX::applicationURL(u"Editor window"_s, u"com.example.editor.desktop"_s));
    });
    worker.join();
    ASSERT_EQ(found.size(), 2u);
    for (const auto& url : found) EXPECT_EQ(url, QUrl::fromLocalFile(entry));
    EXPECT_EQ(workspace->offMainLookups.load(), 0);
}

}  // namespace
}  // namespace quillmar::test
