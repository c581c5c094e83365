#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <csignal>

using namespace quillmar;
using namespace Qt::StringLiterals;

// When the session ends, the X server goes away under the application: it ends with status 0,
// never with a crash, with its panel open or closed, and also when the session's SIGTERM
// arrives while the display is going away. Several runs: the race it must not lose is one of
// timing.
TEST(E2ESessionEnd, TheApplicationEndsCleanlyWhenTheDisplayGoesAway) {
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        // Every other run with the panel open: more of its own connections and windows in use.
        if (run % 2 == 1) {
            EXPECT_TRUE(s.keyUntil(u"ctrl+alt+space"_s, [&] { return !s.window(u"Quillmar"_s).isEmpty(); }));
        }
        // The last runs get the session's SIGTERM at the same moment.
        if (run >= 4) ::kill(pid_t(s.appPid()), SIGTERM);
        s.endDisplay();
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 15000))
            << "the application outlived its display";
        EXPECT_EQ(s.stopApp(), 0) << "it did not end cleanly:\n" << s.appLog().right(3000).toStdString();
    }
}
