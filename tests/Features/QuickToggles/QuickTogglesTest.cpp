#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Design/Theme.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "Platform/Housekeeping/SimHousekeeping.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using DesktopSetting = Platform::DesktopSettings::Setting;

namespace {

class QuickTogglesTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        HUD::shared().isEnabled = [] { return true; };
    }
    Platform::SimDesktopSettings& desktop() { return *machine().desktopSettings; }
    Platform::SimHousekeeping& housekeeping() { return *machine().housekeeping; }
    void expectHUD(const char* message, const QString& detail) {
        EXPECT_EQ(HUD::shared().message(), QString::fromUtf8(message));
        EXPECT_EQ(HUD::shared().detail().value_or(QString()), detail);
    }
};

}  // namespace

TEST_F(QuickTogglesTest, SwitchesActOnTheDesktopsSettingsAndFollowItsChanges) {
    QuickToggles toggles;
    toggles.toggleHiddenFiles();
    EXPECT_EQ(desktop().values[DesktopSetting::showHiddenFiles], true);
    EXPECT_TRUE(toggles.showsHiddenFiles());
    expectHUD("Hidden files shown", {});

    toggles.toggleDesktopIcons();
    EXPECT_EQ(desktop().values[DesktopSetting::desktopIcons], false);
    expectHUD("Desktop icons hidden", {});

    toggles.toggleDarkMode();
    EXPECT_EQ(desktop().values[DesktopSetting::colorScheme], true);
    EXPECT_TRUE(toggles.isDarkMode());

    // The desktop's own settings window switches back.
    desktop().change(DesktopSetting::colorScheme, false);
    EXPECT_FALSE(toggles.isDarkMode());
}

TEST_F(QuickTogglesTest, ASwitchTheDesktopLacksIsUnavailableAndSaysWhyInsteadOfClaimingSuccess) {
    // Table: the setting missing, locked, or every write refused.
    struct Case {
        const char* name;
        std::function<void(Platform::SimDesktopSettings&)> arrange;
    };
    const std::vector<Case> cases{
        {"missing", [](auto& d) { d.values.erase(DesktopSetting::showHiddenFiles); }},
        {"locked", [](auto& d) { d.readOnly.insert(DesktopSetting::showHiddenFiles); }},
        {"refusing", [](auto& d) { d.refusing = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop().values[DesktopSetting::showHiddenFiles] = false;
        desktop().readOnly.clear();
        desktop().refusing = false;
        c.arrange(desktop());
        QuickToggles toggles;
        EXPECT_FALSE(toggles.isAvailable(DesktopSetting::showHiddenFiles));
        toggles.toggleHiddenFiles();
        EXPECT_FALSE(toggles.showsHiddenFiles());
        EXPECT_NE(desktop().flag(DesktopSetting::showHiddenFiles), std::optional<bool>(true));
        expectHUD("Hidden files not available", desktop().unavailableReason(DesktopSetting::showHiddenFiles));
    }
}

TEST_F(QuickTogglesTest, DarkModeSwitchesOurOwnAppearanceWhereTheDesktopCannotTakeIt) {
    // Writable when asked, but the write does not stick (a store that forgets).
    class Forgetful : public Platform::SimDesktopSettings {
    public:
        bool setFlag(DesktopSetting, bool) override { return false; }
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Platform::SimDesktopSettings>()> desktop;
        QString why;
    };
    const std::vector<Case> cases{
        {"forgetful", [] { return std::make_shared<Forgetful>(); },
         QStringLiteral("The desktop did not take the change")},
        {"without the setting",
         [] {
             auto d = std::make_shared<Platform::SimDesktopSettings>();
             d->values.erase(DesktopSetting::colorScheme);
             return d;
         },
         QStringLiteral("The simulated desktop has no such setting")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::shared().ownAppearance.set(QString());
        Theme::setDarkOverride(std::nullopt);
        Theme::setDesktopDark(false);
        auto services = Platform::services();
        services.desktopSettings = c.desktop();
        Platform::install(services);
        {
            QuickToggles toggles;
            ASSERT_FALSE(toggles.isDarkMode());
            toggles.toggleDarkMode();
            EXPECT_TRUE(toggles.isDarkMode());
            EXPECT_TRUE(toggles.isOwnAppearance());
            EXPECT_TRUE(Theme::isDark());
            expectHUD("Dark mode in Quillmar only", c.why);
        }
        // Kept across starts, and the second click brings light back.
        QuickToggles restarted;
        EXPECT_TRUE(restarted.isDarkMode());
        EXPECT_TRUE(Theme::isDark());
        restarted.toggleDarkMode();
        EXPECT_FALSE(restarted.isDarkMode());
        EXPECT_FALSE(Theme::isDark());
        expectHUD("Light mode in Quillmar only", c.why);
    }
    Theme::setDarkOverride(std::nullopt);
    Theme::setDesktopDark(std::nullopt);
}

TEST_F(QuickTogglesTest, ADesktopThatTakesTheSchemeAgainEndsOurOwnAppearance) {
    Preferences::shared().ownAppearance.set(QStringLiteral("dark"));
    QuickToggles toggles;
    EXPECT_TRUE(toggles.isOwnAppearance());
    EXPECT_TRUE(toggles.isDarkMode());
    toggles.toggleDarkMode();
    EXPECT_FALSE(toggles.isOwnAppearance());
    EXPECT_EQ(desktop().values[DesktopSetting::colorScheme], false);
    EXPECT_EQ(Preferences::shared().ownAppearance.get(), QString());
    EXPECT_EQ(Theme::darkOverride(), std::nullopt);
    toggles.toggleDarkMode();
    EXPECT_EQ(desktop().values[DesktopSetting::colorScheme], true);
    EXPECT_TRUE(toggles.isDarkMode());
}

TEST_F(QuickTogglesTest, LockDisplaySleepAndEjectReportARefusalInWords) {
    QuickToggles toggles;
    housekeeping().lockRefusal = QStringLiteral("No session to lock");
    toggles.lockScreen();
    expectHUD("Couldn't lock the screen", QStringLiteral("No session to lock"));
    EXPECT_EQ(housekeeping().locks, 0);

    housekeeping().sleepRefusal = QStringLiteral("The display has no power control");
    toggles.sleepDisplay();
    expectHUD("Couldn't turn the display off", QStringLiteral("The display has no power control"));

    housekeeping().volumes = {{QStringLiteral("/media/u/Stick"), QStringLiteral("/dev/sdb1")}};
    housekeeping().ejectRefusal = QStringLiteral("Not authorized to perform operation");
    toggles.ejectAll();
    expectHUD("Couldn't eject", QStringLiteral("Not authorized to perform operation"));
    EXPECT_EQ(housekeeping().volumes.size(), 1u);

    // A busy disk keeps the "in use" words.
    housekeeping().ejectRefusal.clear();
    housekeeping().busy.insert(QStringLiteral("/media/u/Stick"));
    toggles.ejectAll();
    expectHUD("1 disk in use", QStringLiteral("Close apps using it and try again"));
}
