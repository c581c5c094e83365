#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Features/Tools/Cleaning/CleaningOverlay.h"
#include "Features/Tools/Cleaning/UnlockCombo.h"
#include "Features/Tools/ToolsSettings.h"
#include "Features/Tools/ToolsSettingsPages.h"
#include "Platform/InputLock/InputLock.h"
#include "Platform/Workspace/Workspace.h"
#include "support/QuillmarTest.h"

#include <QTest>
#include <QWindow>

using namespace quillmar;
using namespace Qt::StringLiterals;
using Phase = CleaningMode::Phase;

namespace {

class CleaningModeTest : public test::QuillmarTest {
public:
    void SetUp() override {
        QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
        mode = std::make_unique<CleaningMode>();
        mode->showsOverlay = false;
        mode->uptime = [this] { return t; };
        mode->now = [this] {
            return QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addMSecs(qint64(t * 1000));
        };
    }
    Platform::SimInputLock& input() {
        return static_cast<Platform::SimInputLock&>(*Platform::services().inputLock);
    }
    /// Advances the clocks by `seconds` in ticks of 50 ms.
    void run(double seconds) {
        for (double end = t + seconds; t < end - 1e-9;) {
            t += 0.05;
            mode->tick();
        }
    }
    QString hud() const { return HUD::shared().message(); }
    Platform::Workspace& session() { return *Platform::services().workspace; }

    double t = 0;
    std::unique_ptr<CleaningMode> mode;
};

}  // namespace

TEST_F(CleaningModeTest, WaitsForKeysThenLocksAndUnlocksAfterAThreeSecondHold) {
    input().down = {59, 3};  // the shortcut's keys are still down
    mode->start();
    EXPECT_EQ(mode->phase(), Phase::preparing);
    EXPECT_FALSE(input().locked);
    run(0.5);
    EXPECT_EQ(mode->phase(), Phase::preparing);
    input().down.clear();
    run(0.05);
    EXPECT_EQ(mode->phase(), Phase::locked);
    EXPECT_TRUE(input().locked);
    EXPECT_FALSE(input().pointerLocked);

    input().down = {55, 54};
    run(1.5);
    EXPECT_NEAR(mode->holdProgress(), 0.5, 0.05);
    input().down = {55};  // letting go of one key starts over
    run(0.1);
    EXPECT_EQ(mode->holdProgress(), 0);
    input().down = {55, 54};
    run(3.1);
    EXPECT_EQ(mode->phase(), Phase::releasing);  // keys still down: still swallowed
    EXPECT_TRUE(input().locked);
    input().down.clear();
    run(0.05);
    EXPECT_EQ(mode->phase(), Phase::off);
    EXPECT_FALSE(input().locked);
    EXPECT_EQ(hud(), u"Keyboard unlocked"_s);
}

TEST_F(CleaningModeTest, EveryWayOutReleasesTheGrab) {
    struct Case {
        const char* name;
        std::function<void(CleaningModeTest&)> act;
        const char* message;  // empty: no message
    };
    const std::vector<Case> cases{
        {"time limit", [](CleaningModeTest& f) { f.run(121); }, "Cleaning mode ended"},
        {"grab lost",
         [](CleaningModeTest& f) {
             f.input().lost = true;
             f.run(0.05);
         },
         "Cleaning mode ended"},
        {"feature off", [](CleaningModeTest& f) { f.mode->end(CleaningMode::EndReason::featureOff); }, ""},
        {"quit", [](CleaningModeTest& f) { f.mode->end(CleaningMode::EndReason::quit); }, ""},
        {"unlock button", [](CleaningModeTest& f) { f.mode->end(CleaningMode::EndReason::unlocked); },
         "Keyboard unlocked"},
        {"screen locked", [](CleaningModeTest& f) { Q_EMIT f.session().screenDidLock(); }, ""},
        {"machine sleeps", [](CleaningModeTest& f) { Q_EMIT f.session().willSleep(); }, ""},
        {"displays dark", [](CleaningModeTest& f) { Q_EMIT f.session().screensDidSleep(); }, ""},
        {"user switched", [](CleaningModeTest& f) { Q_EMIT f.session().sessionDidResignActive(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input().lost = false;
        HUD::shared().present(u"-"_s, u"x"_s, std::nullopt);
        mode->start();
        run(0.05);
        ASSERT_EQ(mode->phase(), Phase::locked);
        c.act(*this);
        EXPECT_EQ(mode->phase(), Phase::off);
        EXPECT_FALSE(input().locked);
        EXPECT_EQ(hud(), *c.message ? QString::fromUtf8(c.message) : u"-"_s);
    }
    // Once off, session events no longer reach the finished lock.
    HUD::shared().present(u"-"_s, u"x"_s, std::nullopt);
    Q_EMIT session().screenDidLock();
    EXPECT_EQ(mode->phase(), Phase::off);
}

TEST_F(CleaningModeTest, AGrabHeldByAnotherProgramIsReportedAndNothingStaysUp) {
    input().refusal = u"Another app is holding the keyboard"_s;
    mode->start();
    run(0.05);
    EXPECT_EQ(mode->phase(), Phase::off);
    EXPECT_EQ(hud(), u"Couldn't lock the keyboard"_s);
    EXPECT_EQ(HUD::shared().detail().value_or(QString()), u"Another app is holding the keyboard"_s);

    input().refusal.clear();
    input().unavailable = u"Wayland keeps input to each app"_s;
    mode->start();
    EXPECT_EQ(mode->phase(), Phase::off);
    EXPECT_EQ(HUD::shared().detail().value_or(QString()), u"Wayland keeps input to each app"_s);
}

TEST_F(CleaningModeTest, SettingsAreCopiedAtTheStartAndThePointerLockHidesUnlock) {
    ToolsSettings& settings = ToolsSettings::shared();
    settings.cleaningLocksPointer.set(true);
    settings.setCleaningCombo(UnlockCombo::escapeAndReturn());
    mode->start();
    run(0.05);
    EXPECT_TRUE(input().pointerLocked);
    settings.setCleaningCombo(UnlockCombo::bothShifts());
    EXPECT_EQ(mode->combo(), UnlockCombo::escapeAndReturn());
    CleaningPanel panel(*mode, ToolsSettings::CleaningStyle::black, true);
    EXPECT_FALSE(panel.offersUnlock());
    EXPECT_EQ(panel.subtitle(), u"Keys, clicks and the trackpad are off. Wipe away."_s);
    EXPECT_EQ(panel.holdHint(), u"Hold Esc and Enter for 3 seconds to unlock"_s);
    input().down = {53, 76};  // Esc and the keypad's Enter fill both positions
    run(3.1);
    EXPECT_EQ(mode->phase(), Phase::releasing);
    EXPECT_EQ(panel.title(), u"Unlocked"_s);
    input().down.clear();
    input().button = true;  // a button still down keeps the lock while the pointer is locked
    run(0.1);
    EXPECT_EQ(mode->phase(), Phase::releasing);
    run(5);
    EXPECT_EQ(mode->phase(), Phase::off);  // at most 5 s
}

TEST(UnlockCombo, EncodingPresetsAndRecordedCombinations) {
    EXPECT_EQ(UnlockCombo::fromEncoded(*UnlockCombo::bothCommands().encoded()), UnlockCombo::bothCommands());
    for (const char* bad :
         {R"({"groups":[[55]],"label":"x"})", R"({"groups":[[55],[]],"label":"x"})",
          R"({"groups":[[55],[200]],"label":"x"})", R"({"groups":[[55],[54]]})", "nonsense"})
        EXPECT_FALSE(UnlockCombo::fromEncoded(QString::fromUtf8(bad))) << bad;

    const auto combo = UnlockCombo::custom({{54, UnlockCombo::name(54)}, {56, UnlockCombo::name(56)}});
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->groups, (std::vector<std::vector<uint16_t>>{{56}, {54}}));
    EXPECT_EQ(combo->label, u"Left Shift + Right Super"_s);
    EXPECT_EQ(UnlockCombo::custom({{0, u"A"_s}, {55, u"Left Super"_s}})->groups,
              (std::vector<std::vector<uint16_t>>{{55}, {0}}));
    EXPECT_FALSE(UnlockCombo::custom({{0, u"A"_s}, {0, u"A"_s}}));
    EXPECT_FALSE(UnlockCombo::custom({{0, u"A"_s}, {1, u"S"_s}, {2, u"D"_s}, {3, u"F"_s}, {4, u"H"_s}}));
    // Names are the app's own words for keys.
    const std::pair<uint16_t, const char*> names[] = {
        {36, "Enter"}, {76, "Enter"},     {51, "Backspace"},   {117, "Delete"},    {53, "Esc"},
        {122, "F1"},   {59, "Left Ctrl"}, {60, "Right Shift"}, {55, "Left Super"}, {10, "Key 10"},
    };
    for (const auto& [code, word] : names)
        EXPECT_EQ(UnlockCombo::name(code), QString::fromUtf8(word)) << code;
    EXPECT_EQ(UnlockCombo::name(0, u"a"_s), u"A"_s);
    EXPECT_EQ(UnlockCombo::name(49, u" "_s), u"Space"_s);
    EXPECT_EQ(UnlockCombo::bothShifts().label, u"Left Shift and right Shift"_s);
    EXPECT_EQ(UnlockCombo::escapeAndReturn().label, u"Esc and Enter"_s);
    // A preset stored under an older wording is still that preset and shows today's words.
    const auto older = UnlockCombo::fromEncoded(uR"({"groups":[[56],[60]],"label":"Left ⇧ and right ⇧"})"_s);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->presetIndex(), 1u);
    EXPECT_EQ(older->shownLabel(), u"Left Shift and right Shift"_s);
    EXPECT_EQ(combo->shownLabel(), combo->label);
    EXPECT_EQ(UnlockCombo::modifierBit(62), 0x2000u);
    EXPECT_FALSE(UnlockCombo::modifierBit(0));
}

TEST_F(CleaningModeTest, RecorderStoresTheFirstLargestSetAndExplainsRefusals) {
    ToolsSettings& settings = ToolsSettings::shared();
    UnlockComboPicker picker;
    const auto record = [&](const std::vector<std::pair<uint16_t, bool>>& events) {
        picker.startRecording();
        for (const auto& [code, down] : events)
            picker.handle(code, down, code < 10 ? std::optional(u"a"_s) : std::nullopt);
        EXPECT_FALSE(picker.isRecording());
    };
    // A and B together, B up, C down while A is held: the first largest set wins.
    record({{0, true}, {11, true}, {11, false}, {8, true}, {0, false}, {8, false}});
    EXPECT_EQ(settings.cleaningCombo().groups, (std::vector<std::vector<uint16_t>>{{0}, {11}}));
    record({{0, true}, {0, false}, {11, true}, {11, false}});
    EXPECT_EQ(picker.hint(), u"Use two or more keys, so a stray press can't unlock it."_s);
    EXPECT_EQ(settings.cleaningCombo().groups, (std::vector<std::vector<uint16_t>>{{0}, {11}}));  // kept
    record({{0, true},
            {1, true},
            {2, true},
            {3, true},
            {4, true},
            {0, false},
            {1, false},
            {2, false},
            {3, false},
            {4, false}});
    EXPECT_EQ(picker.hint(), u"Use four keys or fewer."_s);
    picker.startRecording();
    picker.stopRecording();
    EXPECT_FALSE(picker.hint());
}

// Keys come to the application through its window, as the desktop delivers them: held
// together and let go, they become the combination, named in the app's own words.
TEST_F(CleaningModeTest, RecorderTakesKeysHeldInItsWindow) {
    ToolsSettings& settings = ToolsSettings::shared();
    QWidget window;
    auto* picker = new UnlockComboPicker(&window);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const auto record = [&](const std::vector<std::pair<Qt::Key, bool>>& events) {
        picker->startRecording();
        for (const auto& [key, down] : events)
            QTest::sendKeyEvent(down ? QTest::Press : QTest::Release, window.windowHandle(), key, QString(),
                                Qt::NoModifier);
        EXPECT_FALSE(picker->isRecording());
    };
    record({{Qt::Key_Backspace, true},
            {Qt::Key_Delete, true},
            {Qt::Key_Backspace, false},
            {Qt::Key_Delete, false}});
    EXPECT_EQ(settings.cleaningCombo().groups, (std::vector<std::vector<uint16_t>>{{51}, {117}}));
    EXPECT_EQ(settings.cleaningCombo().label, u"Backspace + Delete"_s);
    record({{Qt::Key_Return, true}, {Qt::Key_Shift, true}, {Qt::Key_Shift, false}, {Qt::Key_Return, false}});
    EXPECT_EQ(settings.cleaningCombo().label, u"Left Shift + Enter"_s);
    EXPECT_EQ(settings.cleaningCombo().groups, (std::vector<std::vector<uint16_t>>{{56}, {36}}));
}

TEST_F(CleaningModeTest, ToolsSettingsReadOnlyAllowedValues) {
    defaults().set(u"tools.scratchpad.fontSize"_s, 30.0);
    defaults().set(u"tools.cleaning.limitSeconds"_s, qint64(45));
    defaults().set(u"tools.agents.notifyAfterSeconds"_s, qint64(-1));
    defaults().set(u"tools.cleaning.style"_s, u"Indicator"_s);
    defaults().set(u"tools.cleaning.unlockCombo"_s, u"{}"_s);
    ToolsSettings s(defaults());
    EXPECT_EQ(s.noteFontSize.get(), 22.0);
    EXPECT_EQ(s.cleaningLimit.get(), 120);
    EXPECT_EQ(s.agentNotifyAfter.get(), -1);
    EXPECT_EQ(s.cleaningStyle(), ToolsSettings::CleaningStyle::black);
    EXPECT_EQ(s.cleaningCombo(), UnlockCombo::bothCommands());
    EXPECT_EQ(defaults().doubleValue(u"tools.scratchpad.fontSize"_s), 30.0);  // the store keeps the bad value
    int calls = 0;
    s.onChange = [&] { ++calls; };
    s.setTracked(u"copilot"_s, false);
    s.setTracked(u"claude"_s, false);
    s.setTracked(u"claude"_s, false);
    EXPECT_EQ(defaults().stringArray(u"tools.agents.hidden"_s), (QStringList{u"claude"_s, u"copilot"_s}));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(CleaningSettingsPage::limitTitle(30), u"30 seconds"_s);
    EXPECT_EQ(CleaningSettingsPage::limitTitle(600), u"10 minutes"_s);
}
