#include "Core/AppPresence.h"
#include "Core/FrontmostApp.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QWidget>

using namespace quillmar;
using namespace quillmar::test;

namespace {

class AppPresenceTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        frontmost = std::make_unique<FrontmostApp>(Platform::services().workspace);
        AppPresence::start();
        AppPresence::shared().reactivatePrevious = AppPresence::handBackTo(*frontmost);
    }
    void TearDown() override {
        AppPresence::shared().reactivatePrevious = {};
        frontmost.reset();
        QuillmarTest::TearDown();
    }
    Platform::SimWorkspace& ws() { return machine().workspace(); }
    std::unique_ptr<FrontmostApp> frontmost;
};

}  // namespace

TEST_F(AppPresenceTest, ClosingTheLastOwnWindowHandsTheFocusBack) {
    auto editor = ws().launch(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    ws().activate(editor);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Own window"));
    AppPresence::show(&window);
    ws().activate(ws().self());  // our window took the focus
    ASSERT_EQ(frontmost->last(), editor);

    window.close();
    ASSERT_TRUE(waitUntil([] { return AppPresence::shared().policy() == ActivationPolicy::accessory; }));
    EXPECT_EQ(ws().frontmostApplication(), editor);
}

TEST_F(AppPresenceTest, APreviousApplicationThatQuitGetsNothing) {
    auto editor = ws().launch(QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    ws().activate(editor);
    ws().activate(ws().self());
    ws().quit(editor);
    AppPresence::shared().reactivatePrevious();
    EXPECT_EQ(ws().frontmostApplication(), ws().self());

    // Nor does anything happen once the tracker is gone.
    auto other = ws().launch(QStringLiteral("org.example.other"), QStringLiteral("Other"));
    ws().activate(other);
    ws().activate(ws().self());
    auto handBack = AppPresence::shared().reactivatePrevious;
    frontmost.reset();
    handBack();
    EXPECT_EQ(ws().frontmostApplication(), ws().self());
}
