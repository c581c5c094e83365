#include "Core/FeatureStore.h"
#include "Features/Input/Engine/KeyEngine.h"
#include "Features/Input/Engine/PointerEngine.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputModule.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/InputTestTime.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Input/SimInputHardware.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <functional>

namespace quillmar {
namespace {

namespace T = Platform::EventType;
using Platform::EventRef;
using test::ms;

const FeatureID kInput[] = {
    FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
    FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
    FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
    FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};

class InputEngineTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store = std::make_unique<FeatureStore>(defaults());
        for (FeatureID f : kInput) store->set(f, false);
        TouchState::shared().withLock([](TouchState::State& s) { s = {}; });
        SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) { s = {}; });
    }
    void TearDown() override {
        if (InputShared::exists()) coordinator().shutdown();
        store.reset();
        QuillmarTest::TearDown();
    }
    InputCoordinator& coordinator() { return InputCoordinator::shared(); }
    InputPreferences& prefs() { return InputPreferences::shared(); }
    Platform::SimEvents& events() { return machine().events(); }
    void set(FeatureID f, bool on = true) {
        store->set(f, on);
        coordinator().apply(*store);
        settle();
    }
    /// Waits until both tap threads and the main queue have taken in what was applied.
    void settle() {
        QCoreApplication::processEvents();
        coordinator().pointerThread().perform(true, [] {});
        coordinator().keyboardThread().perform(true, [] {});
        QCoreApplication::processEvents();
    }
    /// Runs one event through the stream; what came out (null when swallowed). Events
    /// the engine posts meanwhile pass the stream too, so the injected one is looked up.
    EventRef pass(EventRef e) {
        events().inject(e);
        EventRef out;
        EXPECT_TRUE(test::waitUntil([&] {
            for (const auto& p : events().passages())
                if (p.in == e) {
                    out = p.out;
                    return true;
                }
            return false;
        }));
        return out;
    }
    static EventRef scroll(int64_t lines, int64_t target = 700, uint64_t flags = 0) {
        auto e = std::make_shared<Platform::Event>();
        e->type = T::scrollWheel;
        e->scrollDeltaY = lines;
        e->scrollPointDeltaY = lines * 10;
        e->scrollFixedDeltaY = double(lines);
        e->targetPid = target;
        e->flags = flags;
        e->timestamp = EventClock::now();
        return e;
    }
    static EventRef tilt(int64_t lines) {
        auto e = scroll(0);
        e->scrollDeltaX = lines;
        e->scrollFixedDeltaX = double(lines);
        return e;
    }
    static EventRef button(uint32_t type, int number, uint64_t time = 0, int64_t target = 700) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->mouseButton = number;
        e->targetPid = target;
        e->timestamp = time ? time : EventClock::now();
        return e;
    }
    static EventRef key(uint32_t type, uint16_t code, uint64_t time = 0) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->keyCode = code;
        e->timestamp = time ? time : EventClock::now();
        return e;
    }
    std::vector<EventRef> postedKeys() {
        std::vector<EventRef> out;
        for (const EventRef& e : events().posted())
            if (e->type == T::keyDown || e->type == T::keyUp) out.push_back(e);
        return out;
    }
    std::unique_ptr<FeatureStore> store;
};

TEST_F(InputEngineTest, ThreadsRunExactlyWhileTheyHaveWork) {
    coordinator().apply(*store);
    settle();
    EXPECT_FALSE(coordinator().pointerThread().isRunning());
    EXPECT_FALSE(coordinator().keyboardThread().isRunning());
    EXPECT_FALSE(coordinator().isObservingSystem());

    set(FeatureID::mouseScroll);
    EXPECT_TRUE(coordinator().pointerThread().isRunning());
    EXPECT_FALSE(coordinator().keyboardThread().isRunning());

    set(FeatureID::mouseScroll, false);
    prefs().write(prefs().dragButton, 1);
    set(FeatureID::mouseButtons);
    EXPECT_FALSE(coordinator().pointerThread().isRunning())
        << "a drag on the right button alone starts nothing";
    prefs().write(prefs().dragButton, 3);
    coordinator().apply(*store);
    settle();
    EXPECT_TRUE(coordinator().pointerThread().isRunning());

    // Without the permission both threads stop; with it again they start by themselves.
    set(FeatureID::keyDebounce);
    EXPECT_TRUE(coordinator().keyboardThread().isRunning());
    machine().accessibility().setTrusted(false);
    coordinator().apply(*store);
    settle();
    EXPECT_FALSE(coordinator().pointerThread().isRunning());
    EXPECT_FALSE(coordinator().keyboardThread().isRunning());

    coordinator().shutdown();
    machine().accessibility().setTrusted(true);
    set(FeatureID::mouseScroll);
    EXPECT_FALSE(coordinator().pointerThread().isRunning()) << "nothing starts after shutdown";
}

TEST_F(InputEngineTest, ConfigurationsFollowThePreferences) {
    prefs().write(prefs().wheelZoom, true);
    prefs().write(prefs().clickThreshold, 30.0);
    prefs().setDebouncePerKey({{7, 40}, {200, 20}});
    prefs().setBindings({{MouseTrigger::ofButton(3), MouseAction::system(SystemMouseAction::back)},
                         {MouseTrigger::ofButton(3), MouseAction::system(SystemMouseAction::forward)}});
    set(FeatureID::mouseButtons);
    EXPECT_FALSE(coordinator().lastPointerConfig().scroll.zoom) << "zoom needs a scroll feature";
    EXPECT_EQ(coordinator().lastPointerConfig().clickFilterWindow, 0u);
    EXPECT_EQ(coordinator().lastPointerConfig().buttonBindings.at(3),
              MouseAction::system(SystemMouseAction::forward));
    set(FeatureID::clickFilter);
    EXPECT_EQ(coordinator().lastPointerConfig().clickFilterWindow, 30 * ms);
    EXPECT_EQ(coordinator().lastKeyConfig().perKey[7], 40 * ms);
    EXPECT_EQ(coordinator().lastKeyConfig().perKey.size(), 128u);

    auto& keyboard = static_cast<Platform::SimKeyboardState&>(*Platform::services().keyboardState);
    for (auto [delay, watchdog] : {std::pair{0.25, 3.0}, {0.5, 3.0}, {2.0, 4.0}, {20.0, 30.0}}) {
        keyboard.repeatDelay = delay;
        coordinator().apply(*store);
        EXPECT_EQ(coordinator().lastKeyConfig().watchdog, watchdog) << delay;
    }
}

TEST_F(InputEngineTest, BurstsOfPreferenceWritesRefreshOnce) {
    coordinator().apply(*store);
    const int before = coordinator().applyCount();
    for (int i = 0; i < 10; ++i) prefs().write(prefs().invertVertical, i % 2 == 0);
    EXPECT_TRUE(InputModule::refreshScheduled());
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator().applyCount(), before + 1);
}

TEST_F(InputEngineTest, MarkedAndOwnEventsPassUntouched) {
    set(FeatureID::mouseScroll);
    set(FeatureID::smoothScroll);
    auto marked = scroll(-1);
    marked->sourceUserData = kSyntheticEventMarker;
    EXPECT_EQ(pass(marked)->scrollDeltaY, -1);
    auto own = scroll(-1);
    own->sourcePid = InputMarker::ownPID();
    EXPECT_EQ(pass(own)->scrollDeltaY, -1);
}

TEST_F(InputEngineTest, ReverseAndSmoothScrolling) {
    set(FeatureID::mouseScroll);
    const EventRef reversed = pass(scroll(-1));
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->scrollDeltaY, 1);
    EXPECT_EQ(reversed->scrollPointDeltaY, 10);

    set(FeatureID::mouseScroll, false);
    set(FeatureID::smoothScroll);
    EXPECT_FALSE(pass(scroll(-1))) << "the notch becomes a glide";
    // The frames carry the whole glide, marked, to the process under the pointer.
    int64_t total = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        total = 0;
        for (const auto& [e, pid] : events().postedToProcesses()) {
            EXPECT_EQ(pid, 700);
            EXPECT_EQ(e->sourceUserData, kSyntheticEventMarker);
            EXPECT_TRUE(e->scrollIsContinuous);
            total += e->scrollPointDeltaY;
        }
        return total == -40;
    }));
}

TEST_F(InputEngineTest, TiltBurstsRunTheirActionOnce) {
    prefs().setBinding(MouseAction::keys({0x7B, 0x100000, QStringLiteral("\u2190")}),
                       MouseTrigger::ofTilt(TiltDirection::left));
    set(FeatureID::mouseButtons);
    // With natural scrolling a wheel pushed left reports a negative delta.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pass(tilt(-1)));
    ASSERT_TRUE(test::waitUntil([&] { return postedKeys().size() >= 2; }));
    QCoreApplication::processEvents();
    const auto keys = postedKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->keyCode, 0x7B);
    EXPECT_EQ(keys[0]->flags, 0x100000u);
    EXPECT_EQ(keys[1]->type, T::keyUp);
}

TEST_F(InputEngineTest, CaptureTakesTheFirstButtonAndSwallowsItsRelease) {
    set(FeatureID::mouseButtons);
    std::optional<MouseTrigger> captured;
    coordinator().startCapture([&](const MouseTrigger& t) { captured = t; });
    settle();
    EXPECT_TRUE(pass(button(T::leftMouseDown, 0))) << "left clicks are never captured";
    EXPECT_FALSE(pass(button(T::otherMouseDown, 5)));
    EXPECT_TRUE(test::waitUntil([&] { return captured.has_value(); }));
    EXPECT_EQ(*captured, MouseTrigger::ofButton(5));
    EXPECT_FALSE(coordinator().capturing());
    settle();
    EXPECT_FALSE(pass(button(T::otherMouseUp, 5))) << "the captured press's release";
    EXPECT_TRUE(test::waitUntil([&] {
        settle();
        return coordinator().lastPointerConfig().captureRelease < 0;
    }));
    EXPECT_TRUE(pass(button(T::otherMouseUp, 5))) << "later releases are the application's";
}

TEST_F(InputEngineTest, BoundButtonsAndTheirExclusions) {
    prefs().setBinding(MouseAction::system(SystemMouseAction::escape), MouseTrigger::ofButton(3));
    set(FeatureID::mouseButtons);
    EXPECT_FALSE(pass(button(T::otherMouseDown, 3)));
    EXPECT_FALSE(pass(button(T::otherMouseDragged, 3)));
    EXPECT_FALSE(pass(button(T::otherMouseUp, 3)));
    ASSERT_TRUE(test::waitUntil([&] { return postedKeys().size() == 2; }));
    EXPECT_EQ(postedKeys()[0]->keyCode, KeyEngine::kEscape);

    // The application under the pointer is left alone.
    const auto app = machine().workspace().launch(QStringLiteral("org.example.Game"), QStringLiteral("Game"));
    prefs().write(prefs().excludedApps, QStringList{QStringLiteral("org.example.Game")});
    QCoreApplication::processEvents();
    settle();
    const int64_t pid = app->processIdentifier();
    EXPECT_TRUE(pass(button(T::otherMouseDown, 3, 0, pid)));
    EXPECT_TRUE(pass(button(T::otherMouseDragged, 3, 0, pid)));
    EXPECT_TRUE(pass(button(T::otherMouseUp, 3, 0, pid)));
}

TEST_F(InputEngineTest, AClickOfTheDragButtonIsGivenBack) {
    prefs().write(prefs().dragButton, 4);
    set(FeatureID::mouseButtons);
    EXPECT_FALSE(pass(button(T::otherMouseDown, 4)));
    EXPECT_TRUE(pass(button(T::otherMouseUp, 4)));
    std::vector<EventRef> presses;
    for (const EventRef& e : events().posted())
        if (e->type == T::otherMouseDown) presses.push_back(e);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0]->mouseButton, 4);
    EXPECT_EQ(presses[0]->sourceUserData, kSyntheticEventMarker);
}

TEST_F(InputEngineTest, ClickFilterDropsChatterAndCountsIt) {
    prefs().write(prefs().clickThreshold, 30.0);
    set(FeatureID::clickFilter);
    const uint64_t t = EventClock::now();
    EXPECT_TRUE(pass(button(T::leftMouseDown, 0, t)));
    EXPECT_TRUE(pass(button(T::leftMouseUp, 0, t + 80 * ms)));
    EXPECT_FALSE(pass(button(T::leftMouseDown, 0, t + 100 * ms)));
    EXPECT_FALSE(pass(button(T::leftMouseUp, 0, t + 110 * ms)));
    EXPECT_TRUE(test::waitUntil([&] { return coordinator().filteredClicks() == 1; }));
    EXPECT_TRUE(coordinator().lastFilteredClick());
}

TEST_F(InputEngineTest, TrackpadPressesWithThreeFingersBecomeMiddleClicks) {
    set(FeatureID::middleClick);
    const std::vector<TouchState::Contact> three{{0.3f, 0.5f}, {0.4f, 0.5f}, {0.5f, 0.5f}};
    TouchState::shared().record(9, three.data(), 3, EventClock::now() - 100 * ms);
    TouchState::shared().record(9, three.data(), 3, EventClock::now());
    const EventRef down = pass(button(T::leftMouseDown, 0));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, T::otherMouseDown);
    EXPECT_EQ(down->mouseButton, 2);
    const EventRef up = pass(button(T::leftMouseUp, 0));
    EXPECT_EQ(up->type, T::otherMouseUp);
    EXPECT_TRUE(test::waitUntil([&] { return coordinator().middleClicks() == 1; }));
}

// An excluded app's window under the pointer, as the press says it, keeps its press; the
// window list is not asked on the tap thread (here it names another app).
TEST_F(InputEngineTest, APressOverAnExcludedAppStaysAPressWithoutAskingTheWindowList) {
    set(FeatureID::middleClick);
    const auto game =
        machine().workspace().launch(QStringLiteral("org.example.Game"), QStringLiteral("Game"));
    const auto other =
        machine().workspace().launch(QStringLiteral("org.example.Other"), QStringLiteral("Other"));
    prefs().write(prefs().excludedApps, QStringList{QStringLiteral("org.example.Game")});
    QCoreApplication::processEvents();
    settle();
    machine().windows->addWindow(int32_t(other->processIdentifier()), QRectF(0, 0, 4000, 4000));
    const std::vector<TouchState::Contact> three{{0.3f, 0.5f}, {0.4f, 0.5f}, {0.5f, 0.5f}};
    TouchState::shared().record(9, three.data(), 3, EventClock::now() - 100 * ms);
    TouchState::shared().record(9, three.data(), 3, EventClock::now());
    const EventRef down = pass(button(T::leftMouseDown, 0, 0, game->processIdentifier()));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, T::leftMouseDown);
    EXPECT_EQ(pass(button(T::leftMouseUp, 0, 0, game->processIdentifier()))->type, T::leftMouseUp);
}

TEST_F(InputEngineTest, KeyDebounceDropsChatterButNeverModifiers) {
    set(FeatureID::keyDebounce);
    const uint64_t t = EventClock::now();
    EXPECT_TRUE(pass(key(T::keyDown, 0, t)));
    EXPECT_TRUE(pass(key(T::keyUp, 0, t + 60 * ms)));
    EXPECT_FALSE(pass(key(T::keyDown, 0, t + 63 * ms)));
    EXPECT_TRUE(pass(key(T::flagsChanged, 56, t + 64 * ms)));
    EXPECT_TRUE(test::waitUntil([&] { return coordinator().filteredKeys() == 1; }));
}

class SuperKeyEngineTest : public InputEngineTest {
protected:
    void SetUp() override {
        InputEngineTest::SetUp();
        mappings().setKeyboards({{QStringLiteral("1"), {}}, {QStringLiteral("2"), {}}});
        set(FeatureID::superKey);
        ASSERT_TRUE(test::waitUntil([&] {
            settle();
            return coordinator().lastKeyConfig().mappingActive;
        }));
    }
    Platform::SimKeyMappings& mappings() {
        return static_cast<Platform::SimKeyMappings&>(*Platform::services().keyMappings);
    }
};

TEST_F(SuperKeyEngineTest, HeldItAddsItsModifiersAndTappedItPressesEscape) {
    EXPECT_EQ(InputShared::get().superKey().status(), SuperKeyController::Status::active);
    EXPECT_EQ(defaults().integer(QString::fromLatin1(SuperKeyController::kMarkerKey)), qint64(30064771129));
    EXPECT_FALSE(pass(key(T::keyDown, 79)));
    const EventRef h = pass(key(T::keyDown, 4));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->flags & 0x1E0000, 0x1E0000u);
    EXPECT_EQ(pass(key(T::keyUp, 4))->flags & 0x1E0000, 0x1E0000u);
    EXPECT_FALSE(pass(key(T::keyUp, 79)));
    EXPECT_TRUE(postedKeys().empty()) << "not a lone tap";

    EXPECT_FALSE(pass(key(T::keyDown, 79)));
    EXPECT_FALSE(pass(key(T::keyUp, 79)));
    ASSERT_TRUE(test::waitUntil([&] { return postedKeys().size() == 2; }));
    EXPECT_EQ(postedKeys()[0]->keyCode, KeyEngine::kEscape);
    EXPECT_EQ(postedKeys()[0]->sourceUserData, kSyntheticEventMarker);
}

TEST_F(SuperKeyEngineTest, AClickDuringTheHoldIsStampedAndSilencesTheTap) {
    set(FeatureID::clickFilter);  // any click tap will do
    ASSERT_TRUE(coordinator().lastPointerConfig().superStamp);
    EXPECT_FALSE(pass(key(T::keyDown, 79)));
    const EventRef click = pass(button(T::leftMouseDown, 0));
    ASSERT_TRUE(click);
    EXPECT_EQ(click->flags & 0x1E0000, 0x1E0000u);
    EXPECT_FALSE(pass(key(T::keyUp, 79)));
    settle();
    EXPECT_TRUE(postedKeys().empty());
    EXPECT_EQ(SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) { return s.stamp; }), 0u);
}

TEST_F(SuperKeyEngineTest, SecureInputAndExcludedAppsGiveTheKeyBack) {
    auto& keyboard = static_cast<Platform::SimKeyboardState&>(*Platform::services().keyboardState);
    keyboard.setSecureInput(true);
    QCoreApplication::processEvents();
    settle();
    EXPECT_TRUE(pass(key(T::keyDown, 79))) << "secure input: the key passes as it is";
    keyboard.setSecureInput(false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return coordinator().lastKeyConfig().mappingActive && !coordinator().lastKeyConfig().secureInput;
    }));

    // With a super-key exception in front the mapping goes, and only the super key's entry.
    const KeyRemap user{0x7000000E4, 0x700000029};
    mappings().setKeyboards({{QStringLiteral("1"), {user, HIDKeyMapping::entry(SuperKeySource::capsLock)}},
                             {QStringLiteral("2"), {HIDKeyMapping::entry(SuperKeySource::capsLock)}}});
    const auto app =
        machine().workspace().launch(QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"));
    prefs().write(prefs().superExcluded, QStringList{QStringLiteral("org.example.Terminal")});
    machine().workspace().activate(app);
    ASSERT_TRUE(test::waitUntil([&] {
        InputShared::get().superKey().drain();
        settle();
        return InputShared::get().superKey().status() == SuperKeyController::Status::off;
    }));
    EXPECT_EQ(mappings().keyboards()[0].remaps, std::vector<KeyRemap>{user});
    EXPECT_TRUE(mappings().keyboards()[1].remaps.empty());
    EXPECT_FALSE(defaults().contains(QString::fromLatin1(SuperKeyController::kMarkerKey)));
    EXPECT_TRUE(pass(key(T::keyDown, 79)));
}

TEST_F(SuperKeyEngineTest, TheSourceKeyArrivingUnmappedReinstallsTheMapping) {
    mappings().restoreProgram = QStringList{QStringLiteral("true")};
    mappings().setKeyboards({{QStringLiteral("1"), {HIDKeyMapping::entry(SuperKeySource::capsLock)}},
                             {QStringLiteral("2"), {HIDKeyMapping::entry(SuperKeySource::capsLock)}},
                             {QStringLiteral("3"), {}}});
    const int writes = mappings().writes;
    EXPECT_FALSE(pass(key(T::flagsChanged, 57)));
    ASSERT_TRUE(test::waitUntil([&] {
        InputShared::get().superKey().drain();
        return mappings().writes > writes;
    }));
    EXPECT_EQ(mappings().keyboards()[2].remaps,
              std::vector<KeyRemap>{HIDKeyMapping::entry(SuperKeySource::capsLock)});
    // The guard is armed again for the keyboard mapped now.
    ASSERT_TRUE(test::waitUntil([&] {
        const RestoreGuard* guard = InputShared::get().superKey().guard();
        return guard && guard->commands().size() == 3;
    }));
    EXPECT_EQ(InputShared::get().superKey().guard()->commands()[2],
              (QStringList{QStringLiteral("true"), QStringLiteral("3")}));
    // A second unmapped key within 3 s does not write again.
    const int after = mappings().writes;
    EXPECT_FALSE(pass(key(T::flagsChanged, 57)));
    settle();
    InputShared::get().superKey().drain();
    EXPECT_EQ(mappings().writes, after);
}

/// The key engine on its own, with a configuration handed to it.
class KeyEngineTest : public InputEngineTest {
protected:
    void SetUp() override {
        InputEngineTest::SetUp();
        engine = std::make_unique<KeyEngine>(Platform::services().inputEvents, hooks());
    }
    void apply(KeyConfig c) {
        thread.start();
        thread.perform(true, [&] { engine->apply(c); });
    }
    void TearDown() override {
        thread.perform(true, [&] { engine->teardown(); });
        thread.stop();
        engine.reset();
        InputEngineTest::TearDown();
    }
    KeyEngine::Hooks hooks() {
        KeyEngine::Hooks h;
        h.toggleCapsLock = [this] { ++toggles; };
        return h;
    }
    TapThread thread{QStringLiteral("test keyboard")};
    std::atomic<int> toggles{0};
    std::unique_ptr<KeyEngine> engine;
};

TEST_F(KeyEngineTest, AnExcludedAppGetsCapsLockBackFromTheMappedKey) {
    KeyConfig c;
    c.canTap = true;
    c.superKey = true;
    c.mappingActive = true;
    c.frontmostExcluded = true;
    apply(c);
    EXPECT_FALSE(pass(key(T::keyDown, 79)));
    EXPECT_FALSE(pass(key(T::keyUp, 79)));
    EXPECT_EQ(toggles, 1);
    c.source = SuperKeySource::rightOption;
    apply(c);
    EXPECT_TRUE(pass(key(T::keyDown, 79)));
}

TEST_F(KeyEngineTest, TheWatchdogReleasesAKeyWhoseReleaseWasLost) {
    KeyConfig c;
    c.canTap = true;
    c.superKey = true;
    c.mappingActive = true;
    apply(c);
    EXPECT_FALSE(pass(key(T::keyDown, 79)));
    events().setKeyDown(79, true);
    thread.perform(true, [&] { engine->watchdogFired(); });
    EXPECT_TRUE(engine->machine().held) << "still down: the watchdog waits again";
    events().setKeyDown(79, false);
    thread.perform(true, [&] { engine->watchdogFired(); });
    EXPECT_FALSE(engine->machine().held);
    EXPECT_EQ(SuperKeyShared::shared().withLock([](SuperKeyShared::State& s) { return s.stamp; }), 0u);
}

TEST_F(KeyEngineTest, AMaskThatStaysKeepsTheTap) {
    KeyConfig c;
    c.canTap = true;
    apply(c);
    EXPECT_FALSE(engine->hasTap());
    c.debounce = true;
    apply(c);
    const int created = events().tapsCreated();
    c.watchdog = 9;
    apply(c);
    EXPECT_EQ(events().tapsCreated(), created);
}

// While every input feature is off the engine is not built: no tap threads, no device
// watches. It is built when a feature is first switched on, and at once at start when an
// earlier run left a change to the devices behind for it to put back.
class InputModuleTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store = std::make_unique<FeatureStore>(defaults());
        for (FeatureID f : kInput) store->set(f, false);
    }
    void TearDown() override {
        if (InputShared::hasCoordinator()) InputCoordinator::shared().shutdown();
        store.reset();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<FeatureStore> store;
};

TEST_F(InputModuleTest, TheEngineIsBuiltWhenAFeatureIsFirstSwitchedOn) {
    InputModule module;
    module.apply(*store);
    EXPECT_FALSE(InputShared::hasCoordinator());
    store->set(FeatureID::focusFollowsMouse, true);
    module.apply(*store);
    ASSERT_TRUE(InputShared::hasCoordinator());
    EXPECT_GT(InputCoordinator::shared().applyCount(), 0);
    // Switched off again, the engine that was built hears of it.
    const int applied = InputCoordinator::shared().applyCount();
    store->set(FeatureID::focusFollowsMouse, false);
    module.apply(*store);
    EXPECT_EQ(InputCoordinator::shared().applyCount(), applied + 1);
    module.shutdown();
}

TEST_F(InputModuleTest, ALeftoverOfACrashedRunBuildsTheEngineToPutItBack) {
    const struct {
        const char* what;
        std::function<void()> leave;
    } leftovers[] = {
        {"a super key mapping",
         [this] { defaults().set(QString::fromLatin1(SuperKeyController::kMarkerKey), qint64(0x700E6)); }},
        {"a mouse made linear",
         [] {
             QFile journal(AccelerationWork::journalPath());
             ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
             journal.write("{}");
         }},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.what);
        TearDown();
        SetUp();
        leftover.leave();
        InputModule().apply(*store);
        EXPECT_TRUE(InputShared::hasCoordinator());
    }
}

}  // namespace
}  // namespace quillmar
