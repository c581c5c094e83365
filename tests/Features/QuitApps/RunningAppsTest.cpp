#include "Core/FrontmostApp.h"
#include "Features/QuitApps/RunningApps.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

class RunningAppsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        m_frontmost = std::make_unique<FrontmostApp>(services().workspace);
        m_apps = std::make_unique<RunningApps>(services().workspace, m_frontmost.get());
    }
    void TearDown() override {
        m_apps.reset();
        m_frontmost.reset();
        test::QuillmarTest::TearDown();
    }
    static const Services& services() { return Platform::services(); }
    SimWorkspace& ws() { return machine().workspace(); }
    QStringList names() const {
        QStringList out;
        for (const auto& a : m_apps->apps())
            out << a.name + (a.isFrontmost ? QStringLiteral("*") : QString());
        return out;
    }

    std::unique_ptr<FrontmostApp> m_frontmost;
    std::unique_ptr<RunningApps> m_apps;
};

using Termination = SimWorkspace::Termination;

}  // namespace

TEST_F(RunningAppsTest, ListsRegularAppsSortedAndLeavesOutTheRest) {
    for (const auto& a : ws().runningApplications()) {
        if (a != ws().self()) ws().quit(a);
    }
    ws().launch(QStringLiteral("org.example.zed"), QStringLiteral("zed"));
    auto browser = ws().launch(QStringLiteral("org.example.browser"), QStringLiteral("Browser"));
    ws().launch({}, QStringLiteral("alpha"));  // no bundle identifier: still listed
    ws().launch(QStringLiteral("org.example.nameless"), {});
    ws().launch(QStringLiteral("com.apple.finder"), QStringLiteral("Finder"));
    ws().launch(QStringLiteral("com.apple.dock"), QStringLiteral("Dock"));
    ws().launch(QStringLiteral("org.example.tray"), QStringLiteral("Tray"), ActivationPolicy::accessory);
    ws().launch(QStringLiteral("org.example.daemon"), QStringLiteral("Daemon"), ActivationPolicy::prohibited);
    ws().activate(browser);
    ws().activate(ws().self());  // this application in front: the one before stays flagged
    m_apps->refresh();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("alpha"), QStringLiteral("App"),
                                    QStringLiteral("Browser*"), QStringLiteral("zed")}));
}

TEST_F(RunningAppsTest, WatchingFollowsTheWorkspaceAndUnchangedListsNotifyNobody) {
    m_apps->refresh();
    QSignalSpy changed(m_apps.get(), &RunningApps::appsChanged);
    m_apps->refresh();
    EXPECT_EQ(changed.count(), 0);

    auto app = ws().launch(QStringLiteral("org.example.new"), QStringLiteral("New"));
    EXPECT_EQ(changed.count(), 0);  // not watching
    m_apps->setWatching(true);
    ws().quit(app);
    ws().launch(QStringLiteral("org.example.other"), QStringLiteral("Other"));
    EXPECT_TRUE(names().contains(QStringLiteral("Other")));
    EXPECT_FALSE(names().contains(QStringLiteral("New")));
}

TEST_F(RunningAppsTest, QuitAllSkipsTheFrontmostOnRequestAndCounts) {
    for (const auto& a : ws().runningApplications()) {
        if (a != ws().self()) ws().quit(a);
    }
    auto one = ws().launch(QStringLiteral("org.example.one"), QStringLiteral("One"));
    auto two = ws().launch(QStringLiteral("org.example.two"), QStringLiteral("Two"));
    ws().setRefusesToQuit(one, true);  // asks to save first, so it stays
    ws().activate(two);
    m_apps->refresh();
    QSignalSpy notices(m_apps.get(), &RunningApps::notice);

    m_apps->quitAll(true);
    EXPECT_EQ(ws().terminations(), (std::vector<Termination>{{one->processIdentifier(), false}}));
    EXPECT_FALSE(one->isTerminated());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), u"Quitting 1 app");
    EXPECT_EQ(notices[0][1].toString(), u"xmark.app");

    m_apps->quitAll(false);
    EXPECT_EQ(ws().terminations(), (std::vector<Termination>{{one->processIdentifier(), false},
                                                             {one->processIdentifier(), false},
                                                             {two->processIdentifier(), false}}));
    EXPECT_TRUE(two->isTerminated());
    EXPECT_EQ(notices.last()[0].toString(), u"Quitting 2 apps");

    // Only the frontmost one listed: nothing to do, nothing shown.
    ws().quit(one);
    auto three = ws().launch(QStringLiteral("org.example.three"), QStringLiteral("Three"));
    ws().activate(three);
    m_apps->refresh();
    const size_t asked = ws().terminations().size();
    m_apps->quitAll(true);
    EXPECT_EQ(ws().terminations().size(), asked);
    EXPECT_EQ(notices.count(), 2);
}

TEST_F(RunningAppsTest, QuitAsksOnceAndCatchesUpLater) {
    auto app = ws().launch(QStringLiteral("org.example.one"), QStringLiteral("One"));
    m_apps->refresh();
    const auto entry = *std::find_if(m_apps->apps().begin(), m_apps->apps().end(),
                                     [&](const auto& a) { return a.id == app->processIdentifier(); });
    m_apps->quit(entry);
    EXPECT_EQ(ws().terminations(), (std::vector<Termination>{{app->processIdentifier(), false}}));
    // It quit, but the panel is closed: only the delayed refresh notices.
    EXPECT_TRUE(names().contains(QStringLiteral("One")));
    ASSERT_TRUE(test::waitUntil([&] { return !names().contains(QStringLiteral("One")); }, 6000));

    // Gone already: nothing is sent.
    m_apps->quit(entry);
    EXPECT_EQ(ws().terminations().size(), 1u);
}

TEST_F(RunningAppsTest, HidingAndUnhidingReachTheListWhileWatching) {
    auto app = ws().launch(QStringLiteral("org.example.one"), QStringLiteral("One"));
    m_apps->setWatching(true);
    m_apps->refresh();
    auto hidden = [&] {
        for (const auto& a : m_apps->apps())
            if (a.id == app->processIdentifier()) return a.isHidden;
        return false;
    };
    QSignalSpy changed(m_apps.get(), &RunningApps::appsChanged);
    ws().hide(app);
    EXPECT_TRUE(hidden());
    ws().activate(app);  // activation shows it again
    EXPECT_FALSE(hidden());
    EXPECT_GE(changed.count(), 2);
}
