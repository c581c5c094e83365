#include "Core/FrontmostApp.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

namespace quillmar {
namespace {

using Platform::ActivationPolicy;

class FrontmostAppTest : public test::QuillmarTest {
protected:
    Platform::SimWorkspace& workspace() { return machine().workspace(); }
};

TEST_F(FrontmostAppTest, OnlyOtherRegularLiveApplicationsCount) {
    workspace().activate(workspace().self());
    FrontmostApp front(Platform::services().workspace);
    EXPECT_FALSE(front.last());  // started while we were frontmost

    auto menuBarOnly = workspace().launch(QStringLiteral("com.example.menu"), QStringLiteral("Menu"),
                                          ActivationPolicy::accessory);
    workspace().activate(menuBarOnly);
    workspace().announceEmptyActivation();
    auto editor = workspace().launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
    auto quit = workspace().launch(QStringLiteral("com.example.gone"), QStringLiteral("Gone"));
    workspace().quit(quit);
    workspace().announceActivation(quit);
    EXPECT_FALSE(front.last());
    EXPECT_TRUE(front.recentActivations().empty());

    int changes = 0;
    QObject::connect(&front, &FrontmostApp::lastChanged, [&] { ++changes; });
    workspace().activate(editor);
    workspace().activate(workspace().self());
    EXPECT_EQ(front.last(), editor);
    front.setLast(editor);
    EXPECT_EQ(changes, 1);

    // A tracker created while another application is frontmost starts with it.
    FrontmostApp later(Platform::services().workspace);
    workspace().activate(editor);
    FrontmostApp third(Platform::services().workspace);
    EXPECT_EQ(third.last(), editor);
    EXPECT_TRUE(third.recentActivations().empty());
}

TEST_F(FrontmostAppTest, KeepsTwentyAndDrainsWithLast) {
    FrontmostApp front(Platform::services().workspace);
    EXPECT_TRUE(front.drainActivations().empty());  // nothing activated and no last

    std::vector<Platform::AppRef> apps;
    for (int i = 0; i < 25; ++i) {
        apps.push_back(
            workspace().launch(QStringLiteral("com.example.app%1").arg(i), QStringLiteral("App %1").arg(i)));
        workspace().activate(apps.back());
    }
    ASSERT_EQ(front.recentActivations().size(), 20u);
    const auto drained = front.drainActivations();
    ASSERT_EQ(drained.size(), 20u);  // last is already in the list: not appended again
    EXPECT_EQ(drained.front(), apps[5]);
    EXPECT_EQ(drained.back(), apps[24]);
    EXPECT_TRUE(front.recentActivations().empty());

    // Draining again gives just last.
    EXPECT_EQ(front.drainActivations(), std::vector<Platform::AppRef>{apps[24]});

    // An activation of another app: the list holds it, and last is that app.
    workspace().activate(apps[3]);
    workspace().activate(apps[4]);
    front.setLast(apps[1]);
    EXPECT_EQ(front.drainActivations(), (std::vector<Platform::AppRef>{apps[3], apps[4], apps[1]}));
}

// A window without a process (a Tk program's) that takes the keyboard after an app hides that
// app: what happens there is not credited to it.
TEST_F(FrontmostAppTest, AWindowWithoutAProcessInFrontIsNotTheLastApp) {
    FrontmostApp front(Platform::services().workspace);
    auto editor = workspace().launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
    workspace().activate(editor);
    front.drainActivations();

    workspace().focusWindow(77, nullptr);
    EXPECT_EQ(front.drainActivations(), std::vector<Platform::AppRef>{nullptr});
    EXPECT_TRUE(front.drainActivations().empty());  // still in front: nobody known
    EXPECT_EQ(front.last(), editor);                // the app to go back to stays known

    // Activated in the same stretch, both are listed: which one copied is not known.
    workspace().activate(editor);
    workspace().focusWindow(78, nullptr);
    EXPECT_EQ(front.drainActivations(), (std::vector<Platform::AppRef>{editor, nullptr}));
    // An app in front again is the one things come from.
    workspace().activate(editor);
    front.drainActivations();
    EXPECT_EQ(front.drainActivations(), std::vector<Platform::AppRef>{editor});
}

}  // namespace
}  // namespace quillmar
