#include "Core/HUD.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "Platform/Housekeeping/SimHousekeeping.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using Setting = Platform::DesktopSettings::Setting;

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
    EXPECT_EQ(desktop().values[Setting::showHiddenFiles], true);
    EXPECT_TRUE(toggles.showsHiddenFiles());
    expectHUD("Hidden files shown", {});

    toggles.toggleDesktopIcons();
    EXPECT_EQ(desktop().values[Setting::desktopIcons], false);
    expectHUD("Desktop icons hidden", {});

    toggles.toggleDarkMode();
    EXPECT_EQ(desktop().values[Setting::colorScheme], true);
    EXPECT_TRUE(toggles.isDarkMode());

    // The desktop's own settings window switches back.
    desktop().change(Setting::colorScheme, false);
    EXPECT_FALSE(toggles.isDarkMode());
}

TEST_F(QuickTogglesTest, ASwitchTheDesktopLacksIsUnavailableAndSaysWhyInsteadOfClaimingSuccess) {
    // Table: the setting missing, locked, or every write refused.
    struct Case {
        const char* name;
        std::function<void(Platform::SimDesktopSettings&)> arrange;
    };
    const std::vector<Case> cases{
        {"missing", [](auto& d) { d.values.erase(Setting::showHiddenFiles); }},
        {"locked", [](auto& d) { d.readOnly.insert(Setting::showHiddenFiles); }},
        {"refusing", [](auto& d) { d.refusing = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop().values[Setting::showHiddenFiles] = false;
        desktop().readOnly.clear();
        desktop().refusing = false;
        c.arrange(desktop());
        QuickToggles toggles;
        EXPECT_FALSE(toggles.isAvailable(Setting::showHiddenFiles));
        toggles.toggleHiddenFiles();
        EXPECT_FALSE(toggles.showsHiddenFiles());
        EXPECT_NE(desktop().flag(Setting::showHiddenFiles), std::optional<bool>(true));
        expectHUD("Hidden files not available", desktop().unavailableReason(Setting::showHiddenFiles));
    }
}

TEST_F(QuickTogglesTest, DarkModeFlipsBackWhenTheDesktopDoesNotTakeIt) {
    // Writable when asked, but the write does not stick (a store that forgets).
    class Forgetful : public Platform::SimDesktopSettings {
    public:
        bool setFlag(Setting, bool) override { return false; }
    };
    auto forgetful = std::make_shared<Forgetful>();
    auto services = Platform::services();
    services.desktopSettings = forgetful;
    Platform::install(services);
    QuickToggles onForgetful;
    onForgetful.toggleDarkMode();
    EXPECT_FALSE(onForgetful.isDarkMode());
    expectHUD("Couldn't switch dark mode", QStringLiteral("The desktop did not take the change"));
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
