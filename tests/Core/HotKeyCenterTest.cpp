#include "Core/DeliveryGate.h"
#include "Core/EventTap.h"
#include "Core/HotKeyCenter.h"
#include "Platform/Events/KeyboardHold.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <utility>

namespace quillmar {
namespace {

using SA = ShortcutAction;

class HotKeyCenterTest : public test::QuillmarTest {
protected:
    Platform::SimHotKeys& hotKeys() { return machine().hotKeys(); }
    static HotKeyCenter::Binding binding(SA action) { return {action, *defaultShortcut(action)}; }
    /// Runs what the event loop has queued (a gate that opened runs its waiters so).
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    bool press(SA action) {
        auto s = *defaultShortcut(action);
        return hotKeys().press(s.keyCode, s.modifiers);
    }
};

TEST_F(HotKeyCenterTest, IdsFollowPositionsWithGapForRefusedCombination) {
    HotKeyCenter center(Platform::services().hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    const auto clip = *defaultShortcut(SA::clipboardPicker);
    hotKeys().takeCombination(clip.keyCode, clip.modifiers);

    center.registerHotKeys({binding(SA::togglePanel), binding(SA::clipboardPicker), binding(SA::commandBar)});
    EXPECT_EQ(center.actions(), (std::map<uint32_t, SA>{{1, SA::togglePanel}, {3, SA::commandBar}}));
    const auto regs = hotKeys().registrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[1].id, (Platform::HotKeyID{kSyntheticEventMarker, 3}));

    EXPECT_TRUE(press(SA::commandBar));
    EXPECT_FALSE(press(SA::clipboardPicker));  // refused, so never ours
    EXPECT_EQ(performed, std::vector<SA>{SA::commandBar});

    // Registering the same list again leaves one registration per combination.
    center.registerHotKeys({binding(SA::togglePanel), binding(SA::clipboardPicker), binding(SA::commandBar)});
    EXPECT_EQ(hotKeys().registrations().size(), 2u);
    // An empty list unregisters everything.
    center.registerHotKeys({});
    EXPECT_TRUE(hotKeys().registrations().empty());
    EXPECT_TRUE(center.actions().empty());
    center.unregisterAll();  // on an empty center: nothing happens
    EXPECT_TRUE(hotKeys().registrations().empty());
}

// A combination another program held is asked for again: once the holder lets go it works,
// under the id it was given, without registering the list anew.
TEST_F(HotKeyCenterTest, ACombinationAnotherProgramLetsGoIsTakenLater) {
    HotKeyCenter center(Platform::services().hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    int changes = 0;
    QObject::connect(&center, &HotKeyCenter::registrationChanged, [&] { ++changes; });
    const auto clip = *defaultShortcut(SA::clipboardPicker);
    hotKeys().takeCombination(clip.keyCode, clip.modifiers);
    center.registerHotKeys({binding(SA::togglePanel), binding(SA::clipboardPicker)});
    EXPECT_TRUE(center.isRefused(SA::clipboardPicker));
    EXPECT_FALSE(press(SA::clipboardPicker));

    hotKeys().releaseCombination(clip.keyCode, clip.modifiers);
    EXPECT_TRUE(
        test::waitUntil([&] { return !center.isRefused(SA::clipboardPicker); }, HotKeyCenter::kRetryMs * 3));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(center.actions(), (std::map<uint32_t, SA>{{1, SA::togglePanel}, {2, SA::clipboardPicker}}));
    EXPECT_TRUE(press(SA::clipboardPicker));
    settle();
    EXPECT_EQ(performed, std::vector<SA>{SA::clipboardPicker});
}

TEST_F(HotKeyCenterTest, PressesIgnoredWhileSuspendedOrWithoutTarget) {
    HotKeyCenter center(Platform::services().hotKeys);
    center.registerHotKeys({binding(SA::togglePanel)});
    EXPECT_TRUE(press(SA::togglePanel));  // no target yet: consumed, nothing happens

    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    // A recorder starts: suspended and unregistered; a registration during recording
    // installs the keys but presses stay ignored.
    center.setSuspended(true);
    center.unregisterAll();
    EXPECT_FALSE(press(SA::togglePanel));
    center.registerHotKeys({binding(SA::togglePanel)});
    EXPECT_TRUE(center.isSuspended());
    EXPECT_TRUE(press(SA::togglePanel));
    EXPECT_TRUE(performed.empty());

    center.setSuspended(false);
    EXPECT_TRUE(press(SA::togglePanel));
    EXPECT_EQ(performed, std::vector<SA>{SA::togglePanel});
}

TEST_F(HotKeyCenterTest, TargetMayReregisterFromInsideAPress) {
    HotKeyCenter center(Platform::services().hotKeys);
    int presses = 0;
    center.setHandler([&](SA) {
        ++presses;
        center.registerHotKeys({binding(SA::commandBar)});  // replaces what was pressed
    });
    center.registerHotKeys({binding(SA::togglePanel)});
    EXPECT_TRUE(press(SA::togglePanel));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(center.actions(), (std::map<uint32_t, SA>{{1, SA::commandBar}}));
}

// A press while text is on its way into another program runs once the text has landed, in
// the order the presses came; one whose delivery never ends runs after the wait's limit.
TEST_F(HotKeyCenterTest, PressesDuringADeliveryRunOnceItHasLanded) {
    HotKeyCenter center(Platform::services().hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    center.registerHotKeys({binding(SA::togglePanel), binding(SA::commandBar)});

    DeliveryGate::Pass first = DeliveryGate::enter();
    DeliveryGate::Pass second = DeliveryGate::enter();
    EXPECT_TRUE(press(SA::commandBar));
    EXPECT_TRUE(press(SA::togglePanel));
    first.reset();
    settle();
    EXPECT_TRUE(performed.empty());  // one still on its way
    second.reset();
    EXPECT_TRUE(test::waitUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed, (std::vector<SA>{SA::commandBar, SA::togglePanel}));

    // Suspended meanwhile (a recorder opened): the waiting press does nothing.
    DeliveryGate::Pass pass = DeliveryGate::enter();
    EXPECT_TRUE(press(SA::commandBar));
    center.setSuspended(true);
    pass.reset();
    settle();
    EXPECT_EQ(performed.size(), 2u);
    center.setSuspended(false);

    const DeliveryGate::Pass stuck = DeliveryGate::enter();
    EXPECT_TRUE(press(SA::commandBar));
    EXPECT_TRUE(test::waitUntil([&] { return performed.size() == 3; }, 2 * HotKeyCenter::kDeliveryWaitMs));
    EXPECT_FALSE(DeliveryGate::isOpen());
}

/// Keys a hold typed again that a window of ours has not read yet, until `read`.
class UnreadReplay : public Platform::NoKeyboardHold {
public:
    bool hasUnreadReplay() const override { return unread; }
    void afterReplayRead(std::function<void()> action) override { waiting.push_back(std::move(action)); }
    void read() {
        unread = false;
        for (const auto& action : std::exchange(waiting, {})) action();
    }
    bool unread = true;
    std::vector<std::function<void()>> waiting;
};

// The bar mapped late and got its query and Return typed again just before the next press: the
// press acts once the bar has read them (acting before, it would close the bar with its Return
// unrun), and after the answer that Return sent on its way has landed.
TEST_F(HotKeyCenterTest, APressActsOnceTheKeysTypedAgainAreReadAndTheirTextHasLanded) {
    const auto replay = std::make_shared<UnreadReplay>();
    Platform::Services services = Platform::services();
    services.keyboardHold = replay;
    Platform::install(services);
    HotKeyCenter center(Platform::services().hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    center.registerHotKeys({binding(SA::commandBar)});

    EXPECT_TRUE(press(SA::commandBar));
    settle();
    EXPECT_TRUE(performed.empty()) << "acted before the keys typed again were read";
    ASSERT_FALSE(replay->waiting.empty());

    DeliveryGate::Pass answer = DeliveryGate::enter();  // what their Return does as it is read
    replay->read();
    settle();
    EXPECT_TRUE(performed.empty()) << "acted while the answer was on its way";
    answer.reset();
    EXPECT_TRUE(test::waitUntil([&] { return performed.size() == 1; }));

    // Read already: the next press acts as ever.
    EXPECT_TRUE(press(SA::commandBar));
    EXPECT_TRUE(test::waitUntil([&] { return performed.size() == 2; }));
}

}  // namespace
}  // namespace quillmar
