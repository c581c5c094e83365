#include "App/DesktopAppearance.h"
#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace quillmar::test;
using Platform::DesktopSettings;
using Platform::SimDesktopSettings;

namespace {

class DesktopAppearanceTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_override = Theme::darkOverride();
        Theme::setDarkOverride(std::nullopt);
        m_reduce = Motion::reduceMotion();
        Motion::setReduceMotion(false);
    }
    void TearDown() override {
        Theme::setDesktopDark(std::nullopt);
        Theme::setDarkOverride(m_override);
        Motion::setDesktopReducesMotion(false);
        Motion::setReduceMotion(m_reduce);
        QuillmarTest::TearDown();
    }
    std::optional<bool> m_override;
    bool m_reduce = false;
};

TEST_F(DesktopAppearanceTest, TheDesktopsColourSchemeSwitchesTheAppearanceLive) {
    auto desktop = std::make_shared<SimDesktopSettings>();
    const bool platformDark = Theme::isDark();
    DesktopAppearance follower(desktop);
    EXPECT_EQ(Theme::isDark(), platformDark);  // no preference: the platform decides

    QSignalSpy changed(&Theme::notifier(), &ThemeNotifier::appearanceChanged);
    desktop->change(DesktopSettings::Setting::colorScheme, true);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(Theme::accent(), Theme::accent(true));
    EXPECT_GE(changed.count(), 1);

    desktop->change(DesktopSettings::Setting::colorScheme, false);
    EXPECT_EQ(Theme::isDark(), platformDark);

    // The test override still wins over the desktop.
    desktop->change(DesktopSettings::Setting::colorScheme, true);
    Theme::setDarkOverride(false);
    EXPECT_FALSE(Theme::isDark());
}

TEST_F(DesktopAppearanceTest, SchemesMapToLightDarkOrNoPreference) {
    using S = DesktopSettings::ColorScheme;
    EXPECT_EQ(DesktopAppearance::darkFor(S::preferDark), std::optional<bool>(true));
    EXPECT_EQ(DesktopAppearance::darkFor(S::preferLight), std::optional<bool>(false));
    EXPECT_EQ(DesktopAppearance::darkFor(S::noPreference), std::nullopt);
    EXPECT_EQ(DesktopAppearance::darkFor(std::nullopt), std::nullopt);
}

TEST_F(DesktopAppearanceTest, TheDesktopsAnimationSwitchReducesMotion) {
    auto desktop = std::make_shared<SimDesktopSettings>();
    DesktopAppearance follower(desktop);
    EXPECT_FALSE(Motion::reduceMotion());
    desktop->change(DesktopSettings::Setting::animations, false);
    EXPECT_TRUE(Motion::reduceMotion());
    desktop->change(DesktopSettings::Setting::animations, true);
    EXPECT_FALSE(Motion::reduceMotion());
    // Our own switch reduces motion whatever the desktop says.
    Motion::setReduceMotion(true);
    EXPECT_TRUE(Motion::reduceMotion());

    // A desktop without the setting leaves motion as our switch says.
    Motion::setReduceMotion(false);
    desktop->values.erase(DesktopSettings::Setting::animations);
    follower.refresh();
    EXPECT_FALSE(Motion::reduceMotion());
}

}  // namespace
