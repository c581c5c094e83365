#include "Core/ShortcutStore.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include <csignal>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// The X server's screen saver time-out as `xset q` shows it; -1 when unreadable.
int screenSaverTimeout(e2e::Session& s) {
    const auto match = QRegularExpression(u"timeout:\\s+(\\d+)"_s).match(s.run(u"xset"_s, {u"q"_s}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

// Keep awake holds the display on where the desktop offers nothing but the X server itself
// (no login manager, no screen saver service): the server's own blanking stops while it is on,
// comes back when it is turned off, and comes back when the application is killed.
TEST(E2EKeepAwake, KeepsTheXScreenSaverOffAndGivesItBackEvenWhenKilled) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::keepAwake, true);
    // Ctrl+Alt+K toggles keep awake (it has no shortcut until the user gives it one).
    ShortcutStore(s.settings()).set(Shortcut{40, 0x1000 | 0x800, u"K"_s}, ShortcutAction::keepAwake);
    ASSERT_TRUE(s.startApp());
    const int original = screenSaverTimeout(s);
    ASSERT_GT(original, 0) << "the X server blanks after " << original << " s before anything runs";

    EXPECT_TRUE(s.keyUntil(u"ctrl+alt+k"_s, [&] { return screenSaverTimeout(s) == 0; }))
        << "keep awake left the X screen saver running";
    EXPECT_TRUE(s.keyUntil(u"ctrl+alt+k"_s, [&] { return screenSaverTimeout(s) == original; }))
        << "turning keep awake off did not give the X screen saver back";

    ASSERT_TRUE(s.keyUntil(u"ctrl+alt+k"_s, [&] { return screenSaverTimeout(s) == 0; }));
    ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return screenSaverTimeout(s) == original; }))
        << "after a kill the X server still never blanks";
}
