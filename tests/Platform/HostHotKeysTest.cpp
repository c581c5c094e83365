#include "Core/HotKeyCenter.h"
#include "Platform/HotKeys/HostHotKeys.h"
#include "support/QuillmarTest.h"

#include <QProcess>
#include <QStandardPaths>

namespace quillmar {
namespace {

using SA = ShortcutAction;

/// Real hot keys on the session's X11 display, pressed by a separate client.
class HostHotKeysTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
        // A server without -noreset refuses connections for a moment after its last client left.
        test::waitUntil([&] { return (hotKeys = Platform::HostHotKeys::open()) != nullptr; }, 3000);
        ASSERT_TRUE(hotKeys) << "DISPLAY is set but cannot be opened";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    }
    static bool xdotool(const QStringList& keys) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    std::shared_ptr<Platform::HostHotKeys> hotKeys;
};

TEST_F(HostHotKeysTest, PressReachesItsActionAlsoWithCapsLock) {
    HotKeyCenter center(hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    center.registerHotKeys({{SA::colorPicker, *defaultShortcut(SA::colorPicker)},  // ⌃⌥P
                            {SA::leftHalf, *defaultShortcut(SA::leftHalf)}});      // ⌃⌥←
    ASSERT_EQ(center.actions().size(), 2u);

    ASSERT_TRUE(xdotool({QStringLiteral("ctrl+alt+p")}));
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed[0], SA::colorPicker);

    ASSERT_TRUE(
        xdotool({QStringLiteral("Caps_Lock"), QStringLiteral("ctrl+alt+Left"), QStringLiteral("Caps_Lock")}));
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed[1], SA::leftHalf);

    // Suspended: the key is still grabbed, the press does nothing.
    center.setSuspended(true);
    ASSERT_TRUE(xdotool({QStringLiteral("ctrl+alt+p")}));
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(performed.size(), 2u);

    // Unregistered: the press goes elsewhere.
    center.setSuspended(false);
    center.unregisterAll();
    ASSERT_TRUE(xdotool({QStringLiteral("ctrl+alt+p")}));
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(performed.size(), 2u);
}

TEST_F(HostHotKeysTest, CombinationHeldByAnotherClientIsRefused) {
    auto other = Platform::HostHotKeys::open();
    ASSERT_TRUE(other);
    const auto s = *defaultShortcut(SA::micMute);  // ⌃⌥M
    ASSERT_TRUE(other->registerHotKey(s.keyCode, s.modifiers, {1, 1}));

    HotKeyCenter center(hotKeys);
    center.registerHotKeys({{SA::togglePanel, *defaultShortcut(SA::togglePanel)}, {SA::micMute, s}});
    EXPECT_EQ(center.actions(), (std::map<uint32_t, SA>{{1, SA::togglePanel}}));

    other.reset();  // the other client lets go: now it can be ours
    center.registerHotKeys({{SA::togglePanel, *defaultShortcut(SA::togglePanel)}, {SA::micMute, s}});
    EXPECT_EQ(center.actions().size(), 2u);
}

}  // namespace
}  // namespace quillmar
