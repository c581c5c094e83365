#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Features/KeepAwake/KeepAwakeRules.h"
#include "Features/KeepAwake/LidInhibitors.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using namespace Qt::StringLiterals;
using namespace KeepAwakeRules;

namespace {

struct RuleCase {
    const char* name;
    Config config;
    State state;
    Verdict expected;
    const char* reason;  // of the verdict's conditions, when it keeps awake
};

State onBattery(int percent) {
    State s;
    s.onACPower = false;
    s.batteryPercent = percent;
    return s;
}

Config rules(bool power, bool display, Mode mode = Mode::any) {
    Config c;
    c.powerRule = power;
    c.displayRule = display;
    c.mode = mode;
    return c;
}

}  // namespace

TEST(KeepAwakeRules, VerdictsFollowTheRulesTheBatteryAndTheMode) {
    State plugged;
    plugged.batteryPercent = 8;
    State noBattery;
    noBattery.onACPower = false;
    State pluggedWithDisplay = plugged;
    pluggedWithDisplay.externalDisplay = true;
    Config noProtection;
    noProtection.batteryProtection = false;
    Config appsRule;
    appsRule.apps = {u"org.gnome.Builder"_s, u"org.kde.kdenlive"_s};
    State appsRunning;
    appsRunning.runningApps = {{u"org.kde.kdenlive"_s, u"Kdenlive"_s}};

    const std::vector<RuleCase> cases{
        {"no rule on AC", Config{}, State{}, Verdict::idle(), ""},
        {"low battery at 8", Config{}, onBattery(8), Verdict::batteryLow(8), ""},
        {"threshold is inclusive", Config{}, onBattery(10), Verdict::batteryLow(10), ""},
        {"above threshold", Config{}, onBattery(11), Verdict::idle(), ""},
        {"low but plugged in", Config{}, plugged, Verdict::idle(), ""},
        {"no battery", Config{}, noBattery, Verdict::idle(), ""},
        {"protection off", noProtection, onBattery(3), Verdict::idle(), ""},
        {"battery wins over rules", rules(true, false), onBattery(5), Verdict::batteryLow(5), ""},
        {"any: one of two", rules(true, true), plugged, Verdict::keepAwake({Condition::acPower()}),
         "your computer is plugged in"},
        {"all: one of two", rules(true, true, Mode::all), plugged, Verdict::idle(), ""},
        {"all: both", rules(true, true, Mode::all), pluggedWithDisplay,
         Verdict::keepAwake({Condition::acPower(), Condition::externalDisplay()}),
         "your computer is plugged in and an external display is connected"},
        {"apps not running", appsRule, State{}, Verdict::idle(), ""},
        {"one app running", appsRule, appsRunning, Verdict::keepAwake({Condition::apps({u"Kdenlive"_s})}),
         "Kdenlive is open"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict v = evaluate(c.config, c.state);
        EXPECT_EQ(v, c.expected);
        if (v.kind == Verdict::Kind::keepAwake) {
            EXPECT_EQ(reason(v.conditions), QString::fromUtf8(c.reason));
        }
    }
}

TEST(KeepAwakeRules, ReasonsNameAppsAndJoinConditions) {
    const std::vector<std::pair<std::vector<Condition>, QString>> cases{
        {{}, u"a rule is on"_s},
        {{Condition::apps({})}, u"an app is open"_s},
        {{Condition::apps({u"Xcode"_s, u"Simulator"_s})}, u"Xcode and Simulator are open"_s},
        {{Condition::apps({u"Xcode"_s, u"A"_s, u"B"_s, u"C"_s})}, u"Xcode and 3 other apps are open"_s},
        {{Condition::acPower(), Condition::externalDisplay(), Condition::downloads()},
         u"your computer is plugged in, an external display is connected and files are downloading"_s},
    };
    for (const auto& [conditions, expected] : cases) EXPECT_EQ(reason(conditions), expected);
}

class KeepAwakePreferencesTest : public test::QuillmarTest {};

TEST_F(KeepAwakePreferencesTest, DefaultsModeFallbackAndAppsOnlyWhileTheRuleIsOn) {
    KeepAwakePreferences prefs(defaults());
    EXPECT_EQ(prefs.clickMinutes.get(), 0);
    EXPECT_TRUE(prefs.batteryProtection.get());
    EXPECT_EQ(prefs.batteryThreshold.get(), 10);
    EXPECT_FALSE(prefs.closedLid.get());
    EXPECT_TRUE(prefs.dimsWhenLidClosed.get());
    EXPECT_EQ(prefs.ruleMode(), Mode::any);

    defaults().set(u"keepAwake.rules.mode"_s, u"All"_s);  // misspelt
    EXPECT_EQ(KeepAwakePreferences(defaults()).ruleMode(), Mode::any);

    prefs.apps.set({u"org.gnome.Builder"_s});
    EXPECT_TRUE(prefs.ruleConfig().apps.isEmpty());
    prefs.appsRule.set(true);
    EXPECT_EQ(prefs.ruleConfig().apps, QStringList{u"org.gnome.Builder"_s});

    defaults().set(KeepAwakePreferences::kSavedBrightnessKey, u"bright"_s);
    EXPECT_FALSE(prefs.savedLidBrightness());
    defaults().set(KeepAwakePreferences::kSavedBrightnessKey, 0.6);
    EXPECT_EQ(prefs.savedLidBrightness(), 0.6);
}

TEST(LidInhibitors, OnlyOtherProcessesBlockingTheLidOrSleepKeepItAwake) {
    using Platform::Inhibitor;
    const Inhibitor ours{u"handle-lid-switch"_s, u"Quillmar"_s, {}, u"block"_s, 1000, 42};
    const Inhibitor lid{u"handle-power-key:handle-lid-switch"_s, u"GNOME"_s, {}, u"block"_s, 1000, 7};
    const Inhibitor sleepDelay{u"sleep"_s, u"NetworkManager"_s, {}, u"delay"_s, 0, 8};
    const Inhibitor sleepBlock{u"idle:sleep"_s, u"Player"_s, {}, u"block"_s, 1000, 9};
    const Inhibitor idleOnly{u"idle"_s, u"Player"_s, {}, u"block"_s, 1000, 9};
    EXPECT_FALSE(LidInhibitors::blocksSleep({}, 42));
    EXPECT_FALSE(LidInhibitors::blocksSleep({ours}, 42));
    EXPECT_TRUE(LidInhibitors::blocksSleep({ours, lid}, 42));
    EXPECT_FALSE(LidInhibitors::blocksSleep({sleepDelay, idleOnly}, 42));
    EXPECT_TRUE(LidInhibitors::blocksSleep({sleepBlock}, 42));
    EXPECT_TRUE(LidInhibitors::holdsLid({sleepDelay, ours}, u"Quillmar"_s));
    EXPECT_FALSE(LidInhibitors::holdsLid({lid}, u"Quillmar"_s));
}
