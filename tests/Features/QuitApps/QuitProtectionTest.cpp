#include "Core/DefaultsStore.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Features/QuitApps/QuitProtection.h"
#include "Platform/HotKeys/KeyboardGrab.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;
using Phase = KeyGuardMachine::PhaseKind;
constexpr uint64_t kCmd = 0x100000, kShift = 0x20000, kOpt = 0x80000, kCaps = 0x10000;
constexpr uint64_t kMs = 1000000;

TEST(KeyGuardMachine, DecidesEachPressByModeModifiersAndTime) {
    const uint64_t w = 700 * kMs;
    struct Step {
        std::optional<GuardMode> mode;
        uint64_t flags;
        int32_t pid;
        uint64_t at;
        GuardAction expected;
        bool repeat = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"second press inside the window performs",
         {{GuardMode::doublePress, kCmd, 1, 0, GuardAction::remindSecondPress},
          {GuardMode::doublePress, kCmd, 1, 650 * kMs, GuardAction::perform}}},
        {"a late second press reminds again and restarts the wait",
         {{GuardMode::doublePress, kCmd, 1, 0, GuardAction::remindSecondPress},
          {GuardMode::doublePress, kCmd, 1, 750 * kMs, GuardAction::remindSecondPress},
          {GuardMode::doublePress, kCmd, 1, 1400 * kMs, GuardAction::perform}}},
        {"a second press in another app starts its own wait",
         {{GuardMode::doublePress, kCmd, 1, 0, GuardAction::remindSecondPress},
          {GuardMode::doublePress, kCmd, 2, 100 * kMs, GuardAction::remindSecondPress}}},
        {"backwards time never performs",
         {{GuardMode::doublePress, kCmd, 1, 500 * kMs, GuardAction::remindSecondPress},
          {GuardMode::doublePress, kCmd, 1, 400 * kMs, GuardAction::remindSecondPress}}},
        {"other modifiers pass in hold and double-press modes",
         {{GuardMode::hold, kCmd | kShift, 1, 0, GuardAction::pass},
          {GuardMode::doublePress, kCmd | kOpt, 1, 0, GuardAction::pass}}},
        {"caps lock changes nothing", {{GuardMode::hold, kCmd | kCaps, 1, 0, GuardAction::beginHold}}},
        {"extra modifier performs, reminds or passes",
         {{GuardMode::extraModifier, kCmd | kOpt, 1, 0, GuardAction::perform},
          {GuardMode::extraModifier, kCmd, 1, 0, GuardAction::remindExtraModifier},
          {GuardMode::extraModifier, kCmd | kOpt | kShift, 1, 0, GuardAction::pass}}},
        {"unguarded apps pass", {{std::nullopt, kCmd, 1, 0, GuardAction::pass}}},
        {"repeats of a caught press are swallowed, others pass",
         {{GuardMode::hold, kCmd, 1, 0, GuardAction::beginHold},
          {GuardMode::hold, 0, 1, 10 * kMs, GuardAction::swallow, true}}},
        {"repeats of a press let through pass", {{GuardMode::hold, kCmd, 1, 0, GuardAction::pass, true}}},
    };
    for (const Case& c : cases) {
        KeyGuardMachine m;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            m.expire(s.at, w);
            EXPECT_EQ(m.keyDown(s.mode, s.flags, ExtraModifier::option, s.pid, s.at, w, s.repeat), s.expected)
                << c.name << ", step " << i;
        }
    }
}

TEST(KeyGuardMachine, KeyUpAndCommandReleaseEndAHoldButKeepSwallowing) {
    KeyGuardMachine m;
    m.keyDown(GuardMode::hold, kCmd, ExtraModifier::option, 1, 0, 0, false);
    EXPECT_TRUE(m.commandReleased());
    EXPECT_EQ(m.phase.kind, Phase::idle);
    EXPECT_TRUE(m.swallowingPress);
    EXPECT_FALSE(m.keyUp());
    EXPECT_FALSE(m.swallowingPress);

    m.keyDown(GuardMode::doublePress, kCmd, ExtraModifier::option, 1, 0, 700 * kMs, false);
    EXPECT_FALSE(m.keyUp());  // the wait survives the key-up
    EXPECT_EQ(m.phase.kind, Phase::awaitingSecond);
    EXPECT_FALSE(m.holdTimerFired());
}

TEST(GuardConfig, ModeForFollowsScopeAndFirstRule) {
    GuardConfig c;
    EXPECT_EQ(c.modeFor(std::nullopt), GuardMode::hold);
    c.exceptions = {{u"x"_s, std::nullopt}, {u"y"_s, GuardMode::doublePress}, {u"y"_s, GuardMode::hold}};
    EXPECT_EQ(c.modeFor(u"x"_s), std::nullopt);
    EXPECT_EQ(c.modeFor(u"y"_s), GuardMode::doublePress);
    EXPECT_EQ(c.modeFor(u"Y"_s), GuardMode::hold);
    c.scope = GuardScope::onlyListed;
    c.included = {{u"a"_s, std::nullopt}};
    EXPECT_EQ(c.modeFor(u"a"_s), GuardMode::hold);
    EXPECT_EQ(c.modeFor(u"b"_s), std::nullopt);
    EXPECT_EQ(c.modeFor(std::nullopt), std::nullopt);
    EXPECT_EQ(c.window(), 700 * kMs);
    c.doublePressInterval = -5;
    EXPECT_EQ(c.window(), 0u);
}

TEST(GuardConfig, DecodesStrictlyButKeepsTheGoodRules) {
    const QByteArray stored =
        R"({"mode":"doublePress","scope":"allApps","holdDuration":0.8,"doublePressInterval":0.6,"extraModifier":"option","exceptions":[{"bundleID":"com.example.files"},{"bundleID":"a","mode":null},{"bundleID":7},{"bundleID":"b","mode":"sideways"}],"included":[]})";
    int skipped = 0;
    const auto c = GuardConfig::decode(stored, &skipped);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mode, GuardMode::doublePress);
    EXPECT_EQ(c->exceptions,
              (std::vector<GuardRule>{{u"com.example.files"_s, std::nullopt}, {u"a"_s, std::nullopt}}));
    EXPECT_EQ(skipped, 2);
    // A rule without a mode is written without the key; the round trip is exact.
    EXPECT_FALSE(c->encode().contains("\"mode\":null"));
    EXPECT_EQ(GuardConfig::decode(c->encode()), c);
    for (const QByteArray& bad : {QByteArray(R"({"mode":"hold"})"), QByteArray("[1]"), QByteArray("{"),
                                  QByteArray(R"({"mode":"hold","scope":"allApps","holdDuration":"x",)"
                                             R"("doublePressInterval":0.6,"extraModifier":"option",)"
                                             R"("exceptions":[],"included":[]})")})
        EXPECT_FALSE(GuardConfig::decode(bad)) << bad.constData();
}

class ProtectionSettingsTest : public test::QuillmarTest {};

TEST_F(ProtectionSettingsTest, MigratesWithoutWritingAndKeepsUnreadableBytesOnSave) {
    test::StoreNotices notices;
    defaults().set(u"quitProtection.excluded"_s, QStringList{u"one"_s, u"two"_s});
    defaults().set(u"windows.protection.quit"_s, QByteArray(R"({"mode":"hold"})"));
    ProtectionSettings settings(defaults());
    EXPECT_EQ(settings.config(GuardedShortcut::quit).exceptions,
              (std::vector<GuardRule>{{u"one"_s, std::nullopt}, {u"two"_s, std::nullopt}}));
    EXPECT_EQ(defaults().data(u"windows.protection.quit"_s), QByteArray(R"({"mode":"hold"})"));
    EXPECT_FALSE(defaults().data(u"windows.protection.close"_s));

    settings.update(GuardedShortcut::quit, [](GuardConfig& c) { c.mode = GuardMode::doublePress; });
    ProtectionSettings reread(defaults());
    EXPECT_EQ(reread.config(GuardedShortcut::quit).mode, GuardMode::doublePress);
    EXPECT_EQ(defaults().data(u"windows.protection.quit.unreadable"_s), QByteArray(R"({"mode":"hold"})"));
    ASSERT_TRUE(notices.setAside(ProtectionSettings::storeName));
    EXPECT_EQ(notices.setAside(ProtectionSettings::storeName)->lost,
              u"Your quit and close protection rules are back to their defaults."_s);
}

/// The controller fed with tap events, a manual clock and recorded effects.
class QuitProtectionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        app = std::make_shared<Platform::RunningApplication>(4242, u"org.example.editor"_s, u"Editor"_s,
                                                             Platform::ActivationPolicy::regular);
        auto& h = protection.hooks();
        h.frontmost = [this] { return app; };
        h.ownPid = [] { return 1; };
        h.now = [this] { return now; };
        h.keysDown = [this](uint16_t) { return keysDown; };
        h.terminate = [this](const Platform::AppRef& a) { terminated.push_back(a); };
        h.postKey = [this](uint16_t code) { posted.push_back(code); };
        h.showHint = [this](const QString& m, const QString&, double) { hints.push_back(m); };
        h.showHold = [this](const QString& m, const QString&, double) { holds.push_back(m); };
        h.hide = [] {};
        h.confirm = [this] { ++confirmations; };
        h.cancel = [this](const std::optional<QString>& m) {
            if (m) hints.push_back(*m);
        };
        h.registerFilter = [] {};
        h.unregisterFilter = [] {};
        protection.quitEnabled = protection.closeEnabled = true;
        protection.updateRegistration();
    }
    Platform::EventRef send(uint32_t type, uint16_t code, uint64_t flags, QString text = {},
                            bool repeat = false) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->keyCode = code;
        e->flags = flags;
        e->characters = std::move(text);
        e->autorepeat = repeat;
        return protection.handle(type, e);
    }
    void guardWith(GuardedShortcut s, GuardMode mode) {
        ProtectionSettings::shared().update(s, [mode](GuardConfig& c) { c.mode = mode; });
    }

    QuitProtection protection;
    Platform::AppRef app;
    uint64_t now = 1000 * kMs;
    bool keysDown = true;
    std::vector<Platform::AppRef> terminated;
    std::vector<uint16_t> posted;
    std::vector<QString> hints, holds;
    int confirmations = 0;
};

TEST_F(QuitProtectionTest, HoldQuitsOnlyWhenHeldToTheEnd) {
    using namespace Platform::EventType;
    EXPECT_EQ(send(keyDown, 12, kCmd, u"q"_s), nullptr);
    EXPECT_EQ(holds, std::vector<QString>{u"Hold to quit Editor"_s});
    EXPECT_TRUE(protection.isHolding());
    EXPECT_EQ(send(keyDown, 12, kCmd, u"q"_s, true), nullptr);  // auto-repeat stays with us
    protection.holdTimer().stop();
    QMetaObject::invokeMethod(&protection.holdTimer(), "timeout");
    EXPECT_EQ(terminated.size(), 1u);
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(send(keyUp, 12, kCmd), nullptr);  // the release after the quit is kept too
    EXPECT_NE(send(keyUp, 12, kCmd), nullptr);  // a later release is not ours
}

TEST_F(QuitProtectionTest, ReleasingEarlyCancelsWithAReminder) {
    using namespace Platform::EventType;
    for (bool releaseCommandFirst : {false, true}) {
        hints.clear();
        send(keyDown, 12, kCmd, u"q"_s);
        if (releaseCommandFirst) {
            EXPECT_NE(send(flagsChanged, 0, 0), nullptr);
            EXPECT_EQ(send(keyUp, 12, 0), nullptr);
        } else {
            EXPECT_EQ(send(keyUp, 12, kCmd), nullptr);
        }
        EXPECT_FALSE(protection.isHolding());
        EXPECT_FALSE(protection.holdTimer().isActive());
        EXPECT_EQ(hints, std::vector<QString>{u"Hold Ctrl+Q to quit Editor"_s});
    }
    EXPECT_TRUE(terminated.empty());
}

TEST_F(QuitProtectionTest, DoublePressClosesByPostingTheKey) {
    using namespace Platform::EventType;
    guardWith(GuardedShortcut::close, GuardMode::doublePress);
    EXPECT_EQ(send(keyDown, 13, kCmd, u"w"_s), nullptr);
    EXPECT_EQ(hints, std::vector<QString>{u"Press Ctrl+W again to close Editor"_s});
    send(keyUp, 13, kCmd);
    now += 650 * kMs;
    EXPECT_EQ(send(keyDown, 13, kCmd, u"w"_s), nullptr);
    EXPECT_EQ(posted, std::vector<uint16_t>{13});
}

TEST_F(QuitProtectionTest, WhatIsNeverGuarded) {
    using namespace Platform::EventType;
    EXPECT_NE(send(keyDown, 12, kCmd | kShift, u"q"_s), nullptr);
    EXPECT_NE(send(keyDown, 12, 0, u"q"_s), nullptr);
    EXPECT_NE(send(keyDown, 48, kCmd), nullptr);  // the system switcher's chord
    EXPECT_NE(send(keyDown, 12, kCmd, u"q"_s), nullptr);
    send(flagsChanged, 0, 0);
    EXPECT_EQ(send(keyDown, 12, kCmd, u"q"_s), nullptr);  // guarded again
    protection.cancelPending();
    protection.hooks().switcherActive = [] { return true; };
    EXPECT_NE(send(keyDown, 12, kCmd, u"q"_s), nullptr);
    protection.hooks().switcherActive = [] { return false; };
    app = std::make_shared<Platform::RunningApplication>(1, u"self"_s, u"Self"_s,
                                                         Platform::ActivationPolicy::regular);
    EXPECT_NE(send(keyDown, 12, kCmd, u"q"_s), nullptr);
    // Cyrillic layouts: the physical Q key; other Latin letters are not Q.
    Platform::Event cyrillic;
    cyrillic.keyCode = 12;
    cyrillic.characters = u"й"_s;
    EXPECT_EQ(QuitProtection::shortcutFor(cyrillic), GuardedShortcut::quit);
    cyrillic.characters = u"a"_s;
    EXPECT_EQ(QuitProtection::shortcutFor(cyrillic), std::nullopt);
}

TEST_F(QuitProtectionTest, TurningBothOffResetsAndStopsTheHold) {
    using namespace Platform::EventType;
    send(keyDown, 12, kCmd, u"q"_s);
    protection.quitEnabled = protection.closeEnabled = false;
    protection.updateRegistration();
    EXPECT_FALSE(protection.isHolding());
    EXPECT_EQ(protection.machine(GuardedShortcut::quit), KeyGuardMachine{});
    EXPECT_FALSE(protection.guards(GuardedShortcut::quit, std::nullopt));
}

/// Where chords are grabbed: what the grab was asked to catch, and what it let through.
class RecordingGrab : public Platform::KeyboardGrab {
public:
    bool isAvailable() const override { return true; }
    bool configure(std::vector<Platform::KeyChord>, Handler h) override {
        handler = std::move(h);
        return true;
    }
    void release() override {}
    bool isHeld() const override { return false; }
    void passThrough() override { ++passed; }
    std::shared_ptr<KeyboardGrab> another() override { return self.lock(); }
    Handler handler;
    int passed = 0;
    std::weak_ptr<RecordingGrab> self;
};

// A grabbed chord comes on the grab's own connection, and the notice of the window brought
// forward just before it may not have been read: the chord is still that window's.
TEST_F(QuitProtectionTest, AGrabbedChordRightAfterAWindowCameForwardIsGuardedForIt) {
    using namespace Platform::EventType;
    auto grab = std::make_shared<RecordingGrab>();
    grab->self = grab;
    const Platform::Services before = Platform::services();
    Platform::Services withGrab = before;
    withGrab.keyboardGrab = grab;
    Platform::install(withGrab);
    QuitProtection guarded;
    guarded.hooks().showHold = guarded.hooks().showHint = [](const QString&, const QString&, double) {};
    guarded.hooks().registerFilter = guarded.hooks().unregisterFilter = [] {};
    guarded.closeEnabled = true;
    guarded.updateRegistration();
    ASSERT_TRUE(grab->handler);
    auto& workspace = machine().workspace();
    workspace.activateUnannounced(workspace.launch(u"org.example.editor"_s, u"Editor"_s));
    auto press = std::make_shared<Platform::Event>();
    press->type = keyDown;
    press->keyCode = 13;
    press->flags = Platform::EventFlags::control;  // the grab's own terms: Ctrl, as typed
    press->characters = u"w"_s;
    grab->handler(keyDown, press);
    EXPECT_EQ(grab->passed, 0) << "Ctrl+W went on to the window, unguarded";
    EXPECT_TRUE(guarded.isHolding());
    guarded.closeEnabled = false;
    guarded.updateRegistration();
    Platform::install(before);
}

}  // namespace
}  // namespace quillmar
