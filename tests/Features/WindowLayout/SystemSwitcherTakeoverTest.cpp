#include "Core/DefaultsStore.h"
#include "Features/WindowLayout/SystemSwitcherTakeover.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/HotKeys/HostSystemSwitcherKeys.h"
#include "Platform/HotKeys/SystemSwitcherKeys.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::KeyChord;
using Platform::EventFlags::command;
using Platform::EventFlags::option;
using Platform::EventFlags::shift;
using Chords = std::vector<KeyChord>;

Chords sortedChords(Chords c) {
    std::sort(c.begin(), c.end(), [](const KeyChord& a, const KeyChord& b) { return a.flags < b.flags; });
    return c;
}

const Chords kTakeAltTab{{48, option}, {48, option | shift}};
const Chords kTakeSuperTab{{48, command}, {48, command | shift}};

class SystemSwitcherTakeoverTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        machine().accessibility().setTrusted(true);
        keys = std::dynamic_pointer_cast<Platform::SimSystemSwitcherKeys>(
            Platform::services().systemSwitcherKeys);
        ASSERT_TRUE(keys);
        original = keys->bindings;
    }
    bool offFlag() { return defaults().boolValue(u"windows.switcher.systemSwitcherOff"_s).value_or(false); }
    Chords next() { return keys->bindings[u"switch-applications"_s]; }

    std::shared_ptr<Platform::SimSystemSwitcherKeys> keys;
    std::map<QString, Chords> original;
};

TEST_F(SystemSwitcherTakeoverTest, TakesOnlyTheTriggerAndGivesEverythingBack) {
    SystemSwitcherTakeover takeover;
    takeover.update(true, kTakeAltTab);
    EXPECT_TRUE(takeover.isApplied());
    EXPECT_TRUE(offFlag());
    EXPECT_EQ(next(), (Chords{{48, command}}));  // the Super binding stays the desktop's
    EXPECT_EQ(keys->bindings[u"switch-applications-backward"_s], (Chords{{48, command | shift}}));
    // Nothing left to wait for: no clock runs.
    EXPECT_FALSE(takeover.isWatching());
    // While the owner waits for a chord to come free, the re-check runs on its clock.
    bool waiting = true;
    takeover.retryPending = [&] { return waiting; };
    takeover.rearm();
    EXPECT_TRUE(takeover.isWatching());
    waiting = false;
    takeover.tick();
    EXPECT_FALSE(takeover.isWatching());

    takeover.update(true, kTakeSuperTab);  // another trigger: the old chord comes back first
    EXPECT_EQ(next(), (Chords{{48, option}}));

    takeover.update(false);
    EXPECT_FALSE(takeover.isApplied());
    EXPECT_FALSE(offFlag());
    EXPECT_FALSE(takeover.isWatching());
    for (auto& [name, list] : original)
        EXPECT_EQ(sortedChords(keys->bindings[name]), sortedChords(list)) << name.toStdString();
}

TEST_F(SystemSwitcherTakeoverTest, WaitsForAccessibilityAndNoticesItOnTheTick) {
    machine().accessibility().setTrusted(false);
    SystemSwitcherTakeover takeover;
    int ticks = 0;
    takeover.onTick = [&] { ++ticks; };
    takeover.update(true, kTakeAltTab);
    EXPECT_FALSE(takeover.isApplied());
    EXPECT_TRUE(takeover.isWatching());  // waiting for accessibility
    EXPECT_EQ(next(), original[u"switch-applications"_s]);
    machine().accessibility().setTrusted(true);
    ASSERT_TRUE(
        test::waitUntil([&] { return takeover.isApplied(); }, SystemSwitcherTakeover::kRecheckMs * 3));
    EXPECT_GE(ticks, 1);
    EXPECT_FALSE(takeover.isWatching());
    machine().accessibility().setTrusted(false);
    takeover.tick();
    EXPECT_FALSE(takeover.isApplied());
    EXPECT_EQ(next(), original[u"switch-applications"_s]);
}

TEST_F(SystemSwitcherTakeoverTest, AnUnchangeableDesktopIsLeftAlone) {
    keys->available = false;
    SystemSwitcherTakeover takeover;
    takeover.update(true, kTakeAltTab);
    EXPECT_FALSE(takeover.isApplied());
    EXPECT_FALSE(offFlag());
    EXPECT_EQ(keys->bindings, original);
}

TEST_F(SystemSwitcherTakeoverTest, ALaunchAfterACrashGivesTheKeysBack) {
    keys->takeOver(kTakeAltTab);
    defaults().set(u"windows.switcher.systemSwitcherOff"_s, true);
    SystemSwitcherTakeover takeover;
    EXPECT_FALSE(offFlag());
    EXPECT_FALSE(keys->isTakenOver());
    EXPECT_EQ(sortedChords(next()), sortedChords(original[u"switch-applications"_s]));
}

TEST(HostSystemSwitcherKeys, ReadsTheDesktopsAccelerators) {
    struct Case {
        const char* accelerator;
        std::optional<KeyChord> chord;
    };
    const Case cases[] = {
        {"<Alt>Tab", KeyChord{48, option}},
        {"<Super>Tab", KeyChord{48, command}},
        {"<Shift><Alt>Tab", KeyChord{48, option | shift}},
        {"<Mod1>ISO_Left_Tab", KeyChord{48, option | shift}},
        {"<Primary><Mod4>Tab", KeyChord{48, command | Platform::EventFlags::control}},
        {"<Alt>Above_Tab", std::nullopt},
        {"<Hyper>Tab", std::nullopt},
        {"Tab<Alt>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::HostSystemSwitcherKeys::chordOf(QString::fromLatin1(c.accelerator)), c.chord)
            << c.accelerator;
}

}  // namespace
}  // namespace quillmar
