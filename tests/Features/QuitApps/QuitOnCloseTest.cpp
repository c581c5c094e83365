#include "Features/QuitApps/QuitOnClose.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/SimMachine.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class QuitOnCloseTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().accessibility().setTrusted(true);
        editor = machine().workspace().launch(u"org.example.editor"_s, u"Editor"_s);
        WindowsPreferences::shared().quitOnCloseApps.set({u"org.example.editor"_s});
    }
    void TearDown() override {
        quitOnClose.setEnabled(false);
        QuillmarTest::TearDown();
    }
    int32_t pid() const { return int32_t(editor->processIdentifier()); }
    uint32_t openWindow() {
        return machine().windows->addWindow(pid(), QRectF(100, 100, 600, 400), u"Doc"_s)->id;
    }
    bool quitRequested() { return !machine().workspace().terminations().empty(); }
    /// Waits for the watch to have read its windows and for its checks to end.
    bool settled() {
        return test::waitUntil([&] { return !quitOnClose.hasPendingChecks(pid()) && !quitRequested(); },
                               4000);
    }

    QuitOnClose quitOnClose;
    Platform::AppRef editor;
};

TEST_F(QuitOnCloseTest, ClosingTheLastWindowQuitsTheAppAfterTheChecks) {
    const uint32_t window = openWindow();
    quitOnClose.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return quitOnClose.isEligible(pid()); }));
    machine().windows->removeWindow(window);
    ASSERT_TRUE(test::waitUntil([&] { return quitOnClose.hasPendingChecks(pid()); }));
    ASSERT_TRUE(test::waitUntil([&] { return quitRequested(); }, 4000));
    EXPECT_EQ(machine().workspace().terminations().front(),
              (Platform::SimWorkspace::Termination{editor->processIdentifier(), false}));
}

TEST_F(QuitOnCloseTest, AnotherWindowOrHidingDuringTheChecksKeepsItRunning) {
    for (bool hide : {false, true}) {
        const uint32_t window = openWindow();
        quitOnClose.setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return quitOnClose.isEligible(pid()); }));
        machine().windows->removeWindow(window);
        ASSERT_TRUE(test::waitUntil([&] { return quitOnClose.hasPendingChecks(pid()); }));
        if (hide)
            machine().workspace().hide(editor);
        else
            openWindow();
        EXPECT_TRUE(test::waitUntil([&] { return !quitOnClose.hasPendingChecks(pid()); }, 4000));
        EXPECT_FALSE(quitRequested()) << hide;
        quitOnClose.setEnabled(false);
        machine().workspace().unhide(editor);
        for (const auto& w : machine().windows->windows())
            if (w->pid == pid()) machine().windows->removeWindow(w->id);
    }
}

TEST_F(QuitOnCloseTest, AppsThatAreNeverWatched) {
    struct Case {
        QString bundle;
        bool listed;
    };
    const Case cases[] = {
        {u"org.gnome.Nautilus"_s, true},   // the desktop's file manager
        {QString(), true},                 // no desktop entry
        {u"org.example.viewer"_s, false},  // not chosen
    };
    for (const Case& c : cases) {
        auto app = machine().workspace().launch(c.bundle, u"Other"_s);
        if (c.listed && !c.bundle.isEmpty())
            WindowsPreferences::shared().quitOnCloseApps.set({u"org.example.editor"_s, c.bundle});
        quitOnClose.setEnabled(true);
        EXPECT_FALSE(quitOnClose.isWatching(int32_t(app->processIdentifier()))) << c.bundle.toStdString();
        EXPECT_TRUE(quitOnClose.isWatching(pid()));
        quitOnClose.setEnabled(false);
    }
}

TEST_F(QuitOnCloseTest, WatchesFollowTheListTrustAndTheSwitch) {
    machine().accessibility().setTrusted(false);
    quitOnClose.setEnabled(true);
    EXPECT_FALSE(quitOnClose.isWatching(pid()));
    machine().accessibility().setTrusted(true);
    quitOnClose.sync();
    EXPECT_TRUE(quitOnClose.isWatching(pid()));
    WindowsPreferences::shared().quitOnCloseApps.set({});
    quitOnClose.sync();
    EXPECT_FALSE(quitOnClose.isWatching(pid()));
    WindowsPreferences::shared().quitOnCloseApps.set({u"org.example.editor"_s});
    quitOnClose.setEnabled(true);  // on again: a sync
    EXPECT_TRUE(quitOnClose.isWatching(pid()));
    quitOnClose.setEnabled(false);
    EXPECT_FALSE(quitOnClose.isWatching(pid()));
}

TEST_F(QuitOnCloseTest, AnAppWithoutWindowsIsNotQuitUntilItHadOne) {
    quitOnClose.setEnabled(true);
    ASSERT_TRUE(quitOnClose.isWatching(pid()));
    auto other = openWindow();
    machine().windows->removeWindow(other);  // may go before the watch ever saw it
    EXPECT_TRUE(settled());
    EXPECT_FALSE(quitRequested());
}

TEST_F(QuitOnCloseTest, WhatCountsAsAWindowLeft) {
    struct Case {
        const char* name;
        QSizeF size;
        bool onScreen;
        double alpha;
        int layer;
        bool onADesktop;
        bool left;
    };
    const Case cases[] = {
        {"visible", {300, 200}, true, 1, 0, true, true},
        {"tiny visible", {30, 200}, true, 1, 0, true, false},
        {"transparent", {300, 200}, true, 0, 0, true, false},
        {"on another desktop", {300, 200}, false, 1, 0, true, true},
        {"off screen on no desktop", {300, 200}, false, 1, 0, false, false},
        {"off screen and small", {70, 200}, false, 1, 0, true, false},
        {"off screen panel", {300, 200}, false, 1, 8, true, false},
    };
    EXPECT_TRUE(QuitOnClose::noWindowLeft(pid()));
    for (const Case& c : cases) {
        auto w = machine().windows->addWindow(pid(), QRectF(QPointF(10, 10), c.size), u"Doc"_s);
        w->onScreen = c.onScreen;
        w->layer = c.layer;
        w->alpha = c.alpha;
        // Not in the application's own window list: only the window server's list counts here.
        w->subrole = u"AXFloatingWindow"_s;
        machine().windows->windowSpaces[w->id] =
            c.onADesktop ? std::vector<uint64_t>{1} : std::vector<uint64_t>{};
        EXPECT_EQ(QuitOnClose::noWindowLeft(pid()), !c.left) << c.name;
        machine().windows->removeWindow(w->id);
    }
    // A window in the application's own list (a minimised one, say) keeps it open.
    auto minimised = machine().windows->addWindow(pid(), QRectF(10, 10, 300, 200), u"Doc"_s);
    minimised->minimized = true;
    minimised->onScreen = false;
    EXPECT_FALSE(QuitOnClose::noWindowLeft(pid()));
}

}  // namespace
}  // namespace quillmar
