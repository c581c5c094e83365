#include "Features/Displays/DisplayPreferences.h"
#include "Features/Displays/DisplaysService.h"
#include "Features/Displays/PowerSourceWatcher.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/SimMachine.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;

TEST(BrightnessStepper, SnapsToTheGridOfTheStepSize) {
    struct Case {
        double from;
        bool up;
        double size;
        double expected;
    };
    for (const Case& c : {Case{0.5, true, 0.0625, 0.5625},
                          {0.5, false, 0.0625, 0.4375},
                          {0.51, true, 0.0625, 0.5625},
                          {0.51, false, 0.0625, 0.5},
                          {0.999, true, 0.0625, 1},
                          {0.0001, false, 0.0625, 0},
                          {1.4, true, 0.25, 1},
                          {std::nan(""), true, 0.25, 0.25},
                          {0.3, true, 0, 0.3}})
        EXPECT_DOUBLE_EQ(BrightnessStepper::step(c.from, c.up, c.size), c.expected)
            << c.from << (c.up ? " up " : " down ") << c.size;
}

TEST(BrightnessScale, SplitsTheShownLevelAtAQuarterWithExtraDimming) {
    EXPECT_EQ(BrightnessScale::split(0.7, false), std::make_pair(0.7, 1.0));
    EXPECT_EQ(BrightnessScale::split(1.4, false), std::make_pair(1.0, 1.0));
    auto [hw, sw] = BrightnessScale::split(0.1, true);
    EXPECT_DOUBLE_EQ(hw, 0);
    EXPECT_DOUBLE_EQ(sw, 0.4);
    EXPECT_NEAR(BrightnessScale::dimFactor(sw), 0.46, 1e-12);
    std::tie(hw, sw) = BrightnessScale::split(0.625, true);
    EXPECT_DOUBLE_EQ(hw, 0.5);
    EXPECT_DOUBLE_EQ(sw, 1);
    // Back from the levels.
    EXPECT_DOUBLE_EQ(BrightnessScale::shown(0, 0.4), 0.1);
    EXPECT_DOUBLE_EQ(BrightnessScale::shown(0.5, 1), 0.625);
    EXPECT_DOUBLE_EQ(BrightnessScale::shown(-1, 1), 0.25);
    EXPECT_DOUBLE_EQ(BrightnessScale::dimFactor(1), 1);
    EXPECT_DOUBLE_EQ(BrightnessScale::dimFactor(-0.5), 0.1);
    EXPECT_DOUBLE_EQ(BrightnessScale::reconnectFloor(0.05), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(BrightnessScale::reconnectFloor(0.5), 0.5);
}

namespace {
class DisplayPreferencesTest : public test::QuillmarTest {};
}  // namespace

TEST_F(DisplayPreferencesTest, DefaultsAndDamagedValuesReadAsTheTableSays) {
    {
        DisplayPreferences p(defaults());
        EXPECT_FALSE(p.keysEnabled.get());
        EXPECT_EQ(p.keyStepValue(), DisplayPreferences::KeyStep::half);
        EXPECT_EQ(p.keyTargetValue(), DisplayPreferences::KeyTarget::pointer);
        EXPECT_TRUE(p.showsBrightnessHUD.get());
        EXPECT_EQ(p.dimmingStyleValue(), DisplayPreferences::DimmingStyle::gamma);
        EXPECT_TRUE(p.forcedSoftware.get().isEmpty());
        EXPECT_TRUE(p.extraDimming.get().isEmpty());
        EXPECT_FALSE(p.extraBrightnessOn.get());
        EXPECT_DOUBLE_EQ(p.extraBrightnessLevel.get(), 0.6);
        EXPECT_TRUE(p.extraBrightnessPausesOnBattery.get());
        EXPECT_TRUE(p.bluetoothRestoresOnWake.get());
    }
    defaults().set(QStringLiteral("displays.keys.step"), QStringLiteral("Half"));
    defaults().set(QStringLiteral("displays.keys.target"), QStringLiteral("All"));
    defaults().set(QStringLiteral("displays.dimming.style"), 3);
    defaults().set(QStringLiteral("displays.extraBrightness.level"), 1.7);
    defaults().set(QStringLiteral("displays.dimming.extra"), QVariantList{QStringLiteral("a"), 4});
    DisplayPreferences p(defaults());
    EXPECT_EQ(p.keyStepValue(), DisplayPreferences::KeyStep::half);
    EXPECT_EQ(p.keyTargetValue(), DisplayPreferences::KeyTarget::pointer);
    EXPECT_EQ(p.dimmingStyleValue(), DisplayPreferences::DimmingStyle::gamma);
    EXPECT_DOUBLE_EQ(p.extraBrightnessLevel.get(), 1.0);
    EXPECT_TRUE(p.extraDimming.get().isEmpty());
    defaults().set(QStringLiteral("displays.extraBrightness.level"), -0.2);
    EXPECT_DOUBLE_EQ(DisplayPreferences(defaults()).extraBrightnessLevel.get(), 0.0);
}

TEST_F(DisplayPreferencesTest, PerDisplayRecordsStayBounded) {
    DisplayPreferences p(defaults());
    p.setDimLevel(1.4, QStringLiteral("x"));
    EXPECT_EQ(p.dimLevel(QStringLiteral("x")), 1.0);
    p.setDimLevel(std::nullopt, QStringLiteral("x"));
    EXPECT_FALSE(p.dimLevel(QStringLiteral("x")));

    // 32 stored levels: a 33rd drops the undimmed ones but keeps dimmed ones and itself.
    for (int i = 0; i < 32; ++i) p.setDimLevel(i % 2 ? 1.0 : 0.3, QStringLiteral("d%1").arg(i));
    p.setDimLevel(1.0, QStringLiteral("new"));
    const QVariantMap levels = *defaults().dictionary(QStringLiteral("displays.dimming.levels"));
    EXPECT_EQ(levels.size(), 17);
    EXPECT_TRUE(levels.contains(QStringLiteral("new")));
    EXPECT_FALSE(levels.contains(QStringLiteral("d1")));

    // The write-only list keeps the 16 most recent; remembering again moves to the end.
    for (int i = 0; i < 17; ++i) p.rememberWriteOnly(QStringLiteral("w%1").arg(i));
    QStringList list = p.writeOnlyList();
    EXPECT_EQ(list.size(), 16);
    EXPECT_EQ(list.first(), QStringLiteral("w1"));
    p.rememberWriteOnly(QStringLiteral("w1"));
    EXPECT_EQ(p.writeOnlyList().last(), QStringLiteral("w1"));

    // 16 write-only levels: a 17th of an unlisted display keeps itself and the listed ones.
    for (int i = 0; i < 16; ++i) p.setWriteOnlyLevel(0.5, QStringLiteral("u%1").arg(i));
    p.setWriteOnlyLevel(0.5, QStringLiteral("w3"));
    p.setWriteOnlyLevel(0.7, QStringLiteral("stranger"));
    const QVariantMap wl = *defaults().dictionary(QStringLiteral("displays.ddc.writeOnlyLevels"));
    EXPECT_EQ(wl.size(), 2);
    EXPECT_TRUE(wl.contains(QStringLiteral("w3")));
    EXPECT_EQ(p.writeOnlyLevel(QStringLiteral("stranger")), 0.7);

    // Forgetting an unlisted display writes nothing.
    int writes = 0;
    QObject::connect(&defaults(), &DefaultsStore::changed, [&writes] { ++writes; });
    p.forgetWriteOnly(QStringLiteral("nobody"));
    EXPECT_EQ(writes, 0);

    defaults().set(QStringLiteral("displays.turnedOff"),
                   QVariantMap{{QStringLiteral("1-2-3"), 7}, {QStringLiteral("4-5-6"), QStringLiteral("x")}});
    const auto off = p.turnedOffDisplays();
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off.at(QStringLiteral("1-2-3")), 7u);
}

TEST_F(DisplayPreferencesTest, OneBadMemberCostsNothingElse) {
    DisplayPreferences p(defaults());
    QVariantMap levels{{QStringLiteral("a@x"), 0.4}, {QStringLiteral("bad@y"), QStringLiteral("junk")}};
    defaults().set(QStringLiteral("displays.dimming.levels"), levels);
    EXPECT_EQ(p.dimLevel(QStringLiteral("a@x")), 0.4);
    EXPECT_FALSE(p.dimLevel(QStringLiteral("bad@y")));
    p.setDimLevel(0.7, QStringLiteral("c@z"));
    const QVariantMap stored = *defaults().dictionary(QStringLiteral("displays.dimming.levels"));
    EXPECT_EQ(stored.value(QStringLiteral("a@x")).toDouble(), 0.4);
    EXPECT_EQ(stored.value(QStringLiteral("c@z")).toDouble(), 0.7);
    EXPECT_EQ(stored.value(QStringLiteral("bad@y")).toString(), QStringLiteral("junk"));  // kept as it was
}

TEST_F(DisplayPreferencesTest, PowerSourceReadingsAndTheirWatcher) {
    auto& hw = *machine().hardware;
    auto battery = [](std::optional<int64_t> current, std::optional<int64_t> maximum, const char* state) {
        Platform::PowerSourceDescription d;
        d.type = QStringLiteral("InternalBattery");
        d.powerSourceState = QString::fromLatin1(state);
        d.currentCapacity = current;
        d.maxCapacity = maximum;
        return d;
    };
    struct Case {
        std::optional<std::vector<Platform::PowerSourceDescription>> sources;
        PowerSourceSnapshot expected;
    };
    Platform::PowerSourceDescription ups;
    ups.type = QStringLiteral("UPS");
    const Case cases[] = {
        {std::nullopt, {true, false, std::nullopt}},
        {std::vector<Platform::PowerSourceDescription>{}, {true, false, std::nullopt}},
        {std::vector{battery(50, 100, "Battery Power")}, {false, true, 50}},
        {std::vector{battery(2, 3, "AC Power")}, {true, true, 67}},
        {std::vector{battery(1, 8, "AC Power")}, {true, true, 13}},
        {std::vector{battery(5, 0, "AC Power")}, {true, true, std::nullopt}},
        {std::vector{ups}, {true, false, std::nullopt}},
    };
    for (const Case& c : cases) {
        hw.powerSources = c.sources;
        EXPECT_EQ(PowerSourceSnapshot::read(), c.expected);
    }

    PowerSourceWatcher watcher;
    std::vector<QString> heard;
    watcher.observe(QStringLiteral("a"),
                    [&](const PowerSourceSnapshot&) { heard.push_back(QStringLiteral("old a")); });
    watcher.observe(QStringLiteral("a"),
                    [&](const PowerSourceSnapshot&) { heard.push_back(QStringLiteral("a")); });
    watcher.observe(QStringLiteral("b"),
                    [&](const PowerSourceSnapshot&) { heard.push_back(QStringLiteral("b")); });
    watcher.check();  // nothing changed: nobody is called
    EXPECT_TRUE(heard.empty());
    hw.powerSources = std::vector{battery(40, 100, "Battery Power")};
    watcher.check();
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    watcher.remove(QStringLiteral("a"));
    EXPECT_TRUE(watcher.isListening());
    watcher.remove(QStringLiteral("b"));
    EXPECT_FALSE(watcher.isListening());
}
