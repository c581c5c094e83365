#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <set>

using namespace quillmar;

// A launched app never takes the test process's own number, which readers of process lists
// take for this application; the numbers stay distinct around it.
TEST(SimWorkspaceTest, LaunchedAppsPassOverThisProcessNumber) {
    Platform::SimWorkspace workspace;
    const int64_t own = workspace.currentProcessIdentifier();
    workspace.setNextProcessIdentifier(own - 1);
    std::set<int64_t> pids;
    for (int i = 0; i < 3; ++i) {
        const Platform::AppRef app =
            workspace.launch(QStringLiteral("com.example.a%1").arg(i), QStringLiteral("A"));
        EXPECT_NE(app->processIdentifier(), own);
        pids.insert(app->processIdentifier());
    }
    EXPECT_EQ(pids, (std::set<int64_t>{own - 1, own + 1, own + 2}));
}
