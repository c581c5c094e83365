#include "e2e/Session.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {}  // namespace

// Ctrl+Super+V toggles the quick panel; typing filters, so the first Escape only clears the
// filter and the second closes.
TEST(E2EQuickPanel, OpensFromItsShortcutAndClosesWithEscape) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    auto shown = [&] { return !s.window(e2e::kQuickPanelWindow).isEmpty(); };

    // The window manager hands the keyboard over shortly after the panel appears: a slow
    // machine gets more tries.
    bool clearedFirst = false;
    for (int tries = 0; tries < 3 && !clearedFirst; ++tries) {
        ASSERT_TRUE(s.keyUntil(u"ctrl+super+v"_s, shown)) << "the quick panel did not open from its shortcut";
        s.type(u"zz"_s, 40);
        s.key(u"Escape"_s);
        clearedFirst = !s.waitForNoWindow(e2e::kQuickPanelWindow, 600);
    }
    EXPECT_TRUE(clearedFirst) << "the first Escape should only clear the filter";
    s.key(u"Escape"_s);
    EXPECT_TRUE(s.waitForNoWindow(e2e::kQuickPanelWindow, 5000));
    s.key(u"ctrl+super+v"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(shown, 5000));
    s.key(u"ctrl+super+v"_s);
    EXPECT_TRUE(s.waitForNoWindow(e2e::kQuickPanelWindow, 5000));
}
