#include "e2e/Session.h"

#include <gtest/gtest.h>

#include <utility>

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

// On a screen drawn at twice the scale the X server reports a click in its own pixels: a click
// inside the open panel is still inside it and leaves it open, while one beside it closes it.
TEST(E2EQuickPanel, AtTwiceTheScaleAClickInsideKeepsItOpenAndOneBesideClosesIt) {
    e2e::Session s(e2e::twiceTheScale());
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    auto shown = [&] { return !s.window(e2e::kQuickPanelWindow).isEmpty(); };
    // A second press, sent while a busy machine was still drawing the first one's panel, closes
    // it again: the panel counts as open once it stays so.
    bool open = false;
    for (int tries = 0; tries < 3 && !open; ++tries)
        open = s.keyUntil(u"ctrl+super+v"_s, shown) && e2e::Session::staysTrue(shown, 1500);
    ASSERT_TRUE(open) << "the quick panel did not open from its shortcut";
    // Where it stands once placed.
    QRect panel;
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        const QRect now = s.geometry(s.window(e2e::kQuickPanelWindow));
        return !now.isEmpty() && std::exchange(panel, now) == now;
    })) << "the quick panel has no place";
    // Near its lower right corner: the spot a click read in the wrong pixels misses most.
    s.click(panel.bottomRight() - QPoint(panel.width() / 8, panel.height() / 8));
    EXPECT_TRUE(e2e::Session::staysTrue(shown, 1500))
        << "a click inside the panel at " << panel.width() << "x" << panel.height() << " closed it";
    s.click(QPoint(panel.left() > 200 ? panel.left() - 100 : panel.right() + 100, panel.center().y()));
    EXPECT_TRUE(s.waitForNoWindow(e2e::kQuickPanelWindow, 5000)) << "a click beside the panel left it open";
}
