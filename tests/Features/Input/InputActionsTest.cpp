#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Features/Input/System/InputActions.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/DesktopActions/DesktopActions.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>

namespace quillmar {
namespace {

using Platform::SimUIElement;
using Platform::TapLocation;
using Platform::UIElementRef;
namespace T = Platform::EventType;
using Direction = InputActions::Direction;
using Outcome = InputActions::Outcome;

constexpr double kMenuCommand = 0;  // the command key alone, in menu modifiers
constexpr double kMenuShiftCommand = 1;
constexpr double kMenuAlt = 10;

std::shared_ptr<SimUIElement> menuElement(std::map<QString, Platform::UIValue> attributes = {}) {
    auto e = std::make_shared<SimUIElement>();
    e->attributes = std::move(attributes);
    return e;
}

std::shared_ptr<SimUIElement> menuItem(const QString& key, double modifiers,
                                       std::optional<bool> enabled = true) {
    auto e = menuElement(
        {{QStringLiteral("AXMenuItemCmdChar"), key}, {QStringLiteral("AXMenuItemCmdModifiers"), modifiers}});
    if (enabled) e->attributes[QStringLiteral("AXEnabled")] = *enabled;
    return e;
}

/// An application whose menu bar holds the system menu, then one menu with `items`.
/// The system menu carries a Back key of its own, which the walk must skip.
std::shared_ptr<SimUIElement> menuApplication(std::vector<std::shared_ptr<SimUIElement>> items) {
    std::vector<UIElementRef> list(items.begin(), items.end());
    auto systemMenu = menuElement({{QStringLiteral("AXChildren"),
                                    std::vector<UIElementRef>{menuItem(QStringLiteral("["), kMenuCommand)}}});
    auto menu = menuElement({{QStringLiteral("AXChildren"), list}});
    auto bar = menuElement(
        {{QStringLiteral("AXChildren"),
          std::vector<UIElementRef>{
              menuElement({{QStringLiteral("AXChildren"), std::vector<UIElementRef>{systemMenu}}}),
              menuElement({{QStringLiteral("AXChildren"), std::vector<UIElementRef>{menu}}})}}});
    return menuElement({{QStringLiteral("AXMenuBar"), UIElementRef(bar)}});
}

class InputActionsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        // Over this test's machine, made by the set-up above.
        m_actions = std::make_unique<InputActions>(Platform::services().inputEvents,
                                                   [this](QString id) { ran.push_back(id); });
    }
    void TearDown() override {
        m_actions.reset();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<InputActions> m_actions;
    InputActions& actions() { return *m_actions; }
    std::vector<QString> ran;

    int64_t frontmostWith(std::shared_ptr<SimUIElement> app) {
        auto& ws = machine().workspace();
        const auto running = ws.launch(QStringLiteral("org.example.Viewer"), QStringLiteral("Viewer"));
        ws.activate(running);
        if (app) machine().accessibility().applications[running->processIdentifier()] = std::move(app);
        return running->processIdentifier();
    }
    /// Runs what the queues and the main thread have been given.
    void settle() {
        actions().queue().drain();
        actions().sideButtonsQueue().drain();
        QCoreApplication::processEvents();
    }
    std::vector<Platform::EventRef> posted() { return machine().events().posted(); }
};

TEST_F(InputActionsTest, BoundKeysEscapeAndMiddleClicksArePostedMarked) {
    actions().run(MouseAction::keys({0xFFFF, 0x100000, QStringLiteral("none")}), 0);
    EXPECT_TRUE(posted().empty()) << "an unassigned key posts nothing";

    actions().run(MouseAction::keys({12, 0x100000, QStringLiteral("Ctrl+Q")}), 0);
    actions().run(MouseAction::system(SystemMouseAction::escape), 0);
    machine().events().setPointerLocation({300, 200});
    actions().run(MouseAction::system(SystemMouseAction::middleClick), 0);
    const auto events = posted();
    const auto at = machine().events().postedLocations();
    ASSERT_EQ(events.size(), 6u);
    const std::vector<std::tuple<uint32_t, int, TapLocation>> expected{
        {T::keyDown, 12, TapLocation::hid},        {T::keyUp, 12, TapLocation::hid},
        {T::keyDown, 53, TapLocation::session},    {T::keyUp, 53, TapLocation::session},
        {T::otherMouseDown, -1, TapLocation::hid}, {T::otherMouseUp, -1, TapLocation::hid}};
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& [type, key, location] = expected[i];
        EXPECT_EQ(events[i]->type, type) << i;
        EXPECT_EQ(at[i], location) << i;
        EXPECT_EQ(events[i]->sourceUserData, kSyntheticEventMarker) << i;
        if (key >= 0) EXPECT_EQ(events[i]->keyCode, key) << i;
    }
    EXPECT_EQ(events[0]->flags, 0x100000u);
    EXPECT_EQ(events[2]->flags, 0u);
    EXPECT_EQ(events[4]->mouseButton, 2);
    EXPECT_EQ(events[4]->clickState, 1);
    EXPECT_EQ(events[4]->location, QPointF(300, 200));

    actions().run(MouseAction::quillmar(QStringLiteral("togglePanel")), 0);
    EXPECT_TRUE(test::waitUntil([&] { return ran == std::vector<QString>{QStringLiteral("togglePanel")}; }));
}

TEST_F(InputActionsTest, BackAndForwardPressTheApplicationsOwnMenuItem) {
    // Shift-Command-[ is not Back; Linux applications put Back on Alt+Left.
    auto shifted = menuItem(QStringLiteral("["), kMenuShiftCommand);
    auto back = menuItem(QStringLiteral("Left"), kMenuAlt);
    auto forward = menuItem(QStringLiteral("]"), kMenuCommand);
    const int64_t pid = frontmostWith(menuApplication({shifted, back, forward}));

    actions().run(MouseAction::system(SystemMouseAction::back), 0);
    settle();
    EXPECT_TRUE(back->performed.empty()) << "no application in front: nothing";

    actions().run(MouseAction::system(SystemMouseAction::back), pid);
    actions().run(MouseAction::system(SystemMouseAction::forward), pid);
    settle();
    EXPECT_EQ(back->performed, std::vector<QString>{QStringLiteral("AXPress")});
    EXPECT_EQ(forward->performed, std::vector<QString>{QStringLiteral("AXPress")});
    EXPECT_TRUE(shifted->performed.empty());
    EXPECT_TRUE(posted().empty());
}

TEST_F(InputActionsTest, AFoundItemIsRememberedUntilItFails) {
    auto back = menuItem(QStringLiteral("["), kMenuCommand);
    auto app = menuApplication({back});
    const int64_t pid = frontmostWith(app);
    EXPECT_EQ(actions().press(Direction::back, pid), Outcome::pressed);
    // Without its menu bar the application can only be served from what was found.
    app->attributes.erase(QStringLiteral("AXMenuBar"));
    EXPECT_EQ(actions().press(Direction::back, pid), Outcome::pressed);
    EXPECT_EQ(back->performed.size(), 2u);

    // Another application under the same number: the remembered item fails, the walk runs.
    back->actionsSucceed = false;
    auto newBack = menuItem(QStringLiteral("["), kMenuCommand);
    machine().accessibility().applications[pid] = menuApplication({newBack});
    EXPECT_EQ(actions().press(Direction::back, pid), Outcome::pressed);
    EXPECT_EQ(newBack->performed.size(), 1u);
    EXPECT_EQ(back->performed.size(), 3u);
    EXPECT_EQ(actions().press(Direction::back, pid), Outcome::pressed);
    EXPECT_EQ(back->performed.size(), 3u) << "the failed item was forgotten";
    EXPECT_EQ(newBack->performed.size(), 2u);
}

TEST_F(InputActionsTest, WhatTheMenuWalkFindsDecidesWhatHappens) {
    std::vector<std::shared_ptr<SimUIElement>> many;
    for (int i = 0; i < 600; ++i) many.push_back(menuItem(QStringLiteral("x"), kMenuCommand));
    many.push_back(menuItem(QStringLiteral("["), kMenuCommand));
    const struct Case {
        const char* name;
        std::vector<std::shared_ptr<SimUIElement>> items;
        Outcome outcome;
        bool lastPressed;
    } cases[] = {
        {"one disabled match", {menuItem(QStringLiteral("["), kMenuCommand, false)}, Outcome::pressed, true},
        {"two disabled matches",
         {menuItem(QStringLiteral("["), kMenuCommand, false),
          menuItem(QStringLiteral("["), kMenuCommand, false)},
         Outcome::inconclusive,
         false},
        {"no match", {menuItem(QStringLiteral("["), kMenuShiftCommand)}, Outcome::noMenuItem, false},
        {"a match past 600 items", many, Outcome::inconclusive, false},
    };
    for (const Case& c : cases) {
        const int64_t pid = frontmostWith(menuApplication(c.items));
        EXPECT_EQ(actions().press(Direction::back, pid), c.outcome) << c.name;
        EXPECT_EQ(c.items.back()->performed.size(), c.lastPressed ? 1u : 0u) << c.name;
    }
}

TEST_F(InputActionsTest, ARealPressThatNoMenuServesIsHandedBack) {
    const int64_t pid = frontmostWith(menuApplication({menuItem(QStringLiteral("q"), kMenuCommand)}));
    actions().sideButton(Direction::back, pid, pid, std::nullopt);
    settle();
    EXPECT_TRUE(posted().empty()) << "a bound action without a menu item does nothing";

    actions().sideButton(Direction::back, pid, pid, 3);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return posted().size() == 2;
    }));
    const auto events = posted();
    EXPECT_EQ(events[0]->type, T::otherMouseDown);
    EXPECT_EQ(events[1]->type, T::otherMouseUp);
    for (const auto& e : events) {
        EXPECT_EQ(e->mouseButton, 3);
        EXPECT_EQ(e->sourceUserData, kSyntheticEventMarker);
    }
    EXPECT_EQ(machine().events().postedLocations().front(), TapLocation::session);

    // Aimed at another window than the frontmost application's: not handed back.
    actions().sideButton(Direction::back, pid, pid + 1, 3);
    settle();
    EXPECT_EQ(posted().size(), 2u);
}

TEST_F(InputActionsTest, ApplicationsWithoutReadableMenusGetTheDesktopsKeyOrTheRealPress) {
    const int64_t pid = frontmostWith(nullptr);
    actions().sideButton(Direction::forward, pid, pid, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return posted().size() == 2;
    }));
    EXPECT_EQ(posted()[0]->keyCode, 124) << "Alt+Right";
    EXPECT_EQ(posted()[0]->flags, 0x80000u);

    // A real press goes back as it was made, rather than typing into, say, a terminal.
    actions().sideButton(Direction::forward, pid, pid, 4);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return posted().size() == 4;
    }));
    EXPECT_EQ(posted()[2]->type, T::otherMouseDown);
    EXPECT_EQ(posted()[2]->mouseButton, 4);

    // An item whose press fails: the desktop's key instead.
    auto back = menuItem(QStringLiteral("["), kMenuCommand);
    back->actionsSucceed = false;
    const int64_t other = frontmostWith(menuApplication({back}));
    actions().sideButton(Direction::back, other, other, 3);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return posted().size() == 6;
    }));
    EXPECT_EQ(posted()[4]->keyCode, 123) << "Alt+Left";
}

TEST_F(InputActionsTest, SpaceAndOverviewActionsDoWhatTheWindowManagerAllows) {
    auto& world = *machine().windows;
    auto hudAfter = [&](SystemMouseAction action) -> QString {
        const qint64 before = HUD::shared().generation();
        actions().triggerSystem(action);
        settle();  // the message, if any, is shown by now
        return HUD::shared().generation() != before ? HUD::shared().message() : QString();
    };

    world.desktopCount = 3;
    EXPECT_EQ(hudAfter(SystemMouseAction::previousSpace), QString()) << "at the first desktop: nothing";
    EXPECT_EQ(world.currentDesktop, 0);
    EXPECT_EQ(hudAfter(SystemMouseAction::nextSpace), QString());
    EXPECT_EQ(world.currentDesktop, 1);
    world.desktopCount = 0;
    EXPECT_EQ(hudAfter(SystemMouseAction::nextSpace), QStringLiteral("Desktop to the right isn't available"));

    world.showDesktopSupported = true;
    EXPECT_EQ(hudAfter(SystemMouseAction::showDesktop), QString());
    EXPECT_TRUE(world.showingDesktop);
    world.showDesktopSupported = false;
    EXPECT_EQ(hudAfter(SystemMouseAction::showDesktop), QStringLiteral("Show desktop isn't available"));

    // A desktop with an overview of every window but none of one application's.
    auto& desktop = static_cast<Platform::SimDesktopActions&>(*Platform::services().desktopActions);
    desktop.hasOverview = true;
    EXPECT_EQ(hudAfter(SystemMouseAction::missionControl), QString());
    EXPECT_EQ(desktop.overviewsOpened, 1);
    EXPECT_EQ(hudAfter(SystemMouseAction::appWindows), QStringLiteral("App windows isn't available"));
    EXPECT_EQ(HUD::shared().detail(),
              QStringLiteral("This desktop has no window overview that other programs can open."));
    desktop.hasApplicationOverview = true;
    EXPECT_EQ(hudAfter(SystemMouseAction::appWindows), QString());
    EXPECT_EQ(desktop.applicationOverviewsOpened, 1);
    desktop.hasOverview = false;
    EXPECT_EQ(hudAfter(SystemMouseAction::missionControl), QStringLiteral("Overview isn't available"));
}

TEST_F(InputActionsTest, WhereTheWindowManagerCannotTheUsersOwnShortcutIsTyped) {
    using Platform::DesktopAction;
    auto& desktop = static_cast<Platform::SimDesktopActions&>(*Platform::services().desktopActions);
    desktop.setShortcut(DesktopAction::previousDesktop,
                        {true, Platform::KeyChord{116, Platform::EventFlags::command}});
    desktop.setShortcut(DesktopAction::showDesktop, {true, std::nullopt});
    desktop.setShortcut(DesktopAction::overview,
                        {true, Platform::KeyChord{1, Platform::EventFlags::command}});

    actions().triggerSystem(SystemMouseAction::previousSpace);
    actions().triggerSystem(SystemMouseAction::missionControl);
    settle();
    const auto events = posted();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]->keyCode, 116);
    EXPECT_EQ(events[0]->flags, Platform::EventFlags::command);
    EXPECT_EQ(events[2]->keyCode, 1);
    EXPECT_EQ(machine().events().postedLocations()[0], TapLocation::hid);

    // Switched off by the user: they are told where to turn it on.
    const qint64 before = HUD::shared().generation();
    actions().triggerSystem(SystemMouseAction::showDesktop);
    settle();
    ASSERT_NE(HUD::shared().generation(), before);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Turn on the Show desktop shortcut"));
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("Keyboard Shortcuts › Navigation in Settings"));
    desktop.setShortcut(DesktopAction::overview, {true, std::nullopt});
    actions().triggerSystem(SystemMouseAction::missionControl);
    settle();
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Turn on the Overview shortcut"));
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("Keyboard Shortcuts › System in Settings"));
    EXPECT_EQ(posted().size(), 4u);
}

}  // namespace
}  // namespace quillmar
