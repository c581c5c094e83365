#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/KeepAwake/KeepAwakeAutomation.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Features/KeepAwake/KeepAwakeSettingsPage.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Settings/SettingsForm.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QComboBox>
#include <QVBoxLayout>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class KeepAwakePageTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        preferences = std::make_unique<Preferences>(defaults());
        env.features = features.get();
        env.preferences = preferences.get();
        env.keepAwake = &session;
        scope = std::make_unique<SettingsEnvironment::Scope>(env);
        features->set(FeatureID::keepAwake, true);
    }
    void TearDown() override {
        session.end();
        scope.reset();
        QuillmarTest::TearDown();
    }
    KeepAwakePreferences& prefs() { return KeepAwakePreferences::shared(); }
    template <typename T = QWidget>
    T* find(KeepAwakeSettingsPage& page, const QString& name) {
        QCoreApplication::processEvents();  // rebuilds run on the next turn
        return findVisible<T>(&page, name);
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<Preferences> preferences;
    SettingsEnvironment env;
    std::unique_ptr<SettingsEnvironment::Scope> scope;
    KeepAwake session;
};

}  // namespace

TEST_F(KeepAwakePageTest, SectionsFollowTheFeatureTheBatteryAndTheLid) {
    features->set(FeatureID::keepAwake, false);
    KeepAwakeSettingsPage page;
    EXPECT_FALSE(find(page, u"keepAwakeStatus"_s));
    features->set(FeatureID::keepAwake, true);
    EXPECT_TRUE(find(page, u"keepAwakeStatus"_s));
    EXPECT_FALSE(find(page, u"batteryProtection"_s));  // a desktop without a battery
    EXPECT_FALSE(find(page, u"closedLid"_s));          // nor a lid

    machine().powerAssertions->power = {false, true, 60};
    machine().powerAssertions->lid = false;
    KeepAwakeSettingsPage laptop;
    EXPECT_TRUE(find(laptop, u"batteryProtection"_s));
    EXPECT_TRUE(find(laptop, u"batteryThreshold"_s));
    EXPECT_TRUE(find(laptop, u"closedLid"_s));
    EXPECT_FALSE(find(laptop, u"closedLidDim"_s));
}

TEST_F(KeepAwakePageTest, ModePickerOnlyWithTwoRulesInEffect) {
    KeepAwakeSettingsPage page;
    prefs().powerRule.set(true);
    EXPECT_FALSE(find(page, u"ruleMode"_s));
    prefs().appsRule.set(true);  // on, but with no app listed
    EXPECT_FALSE(find(page, u"ruleMode"_s));
    prefs().apps.set({u"org.kde.kdenlive"_s});
    EXPECT_TRUE(find(page, u"ruleMode"_s));
    EXPECT_TRUE(find(page, u"ruleApp:org.kde.kdenlive"_s));
    prefs().appsRule.set(false);  // hides the list but keeps it
    EXPECT_FALSE(find(page, u"ruleApp:org.kde.kdenlive"_s));
    EXPECT_EQ(prefs().apps.get(), QStringList{u"org.kde.kdenlive"_s});
}

TEST_F(KeepAwakePageTest, StatusSubtitleExplainsWhatIsGoingOn) {
    EXPECT_EQ(KeepAwakeSettingsPage::statusSubtitle(session), u"Turn it on from the panel or here"_s);
    prefs().downloadsRule.set(true);
    EXPECT_EQ(KeepAwakeSettingsPage::statusSubtitle(session), u"Rules start it when they're true"_s);
    session.start(KeepAwake::Duration::indefinitely());
    EXPECT_EQ(KeepAwakeSettingsPage::statusSubtitle(session), u"Until you turn it off"_s);
}

TEST_F(KeepAwakePageTest, ClickLengthPickerStoresMinutes) {
    KeepAwakeSettingsPage page;
    auto* picker = find<QComboBox>(page, u"keepAwakeClickMinutes"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), u"Until you turn it off"_s);
    EXPECT_EQ(picker->itemText(2), u"For 1 hour"_s);
    picker->activated(2);
    EXPECT_EQ(prefs().clickMinutes.get(), 60);
}

TEST_F(KeepAwakePageTest, RendersInBothAppearances) {
    machine().powerAssertions->power = {false, true, 60};
    machine().powerAssertions->lid = false;
    prefs().appsRule.set(true);
    prefs().apps.set({u"org.kde.kdenlive"_s});
    prefs().powerRule.set(true);
    prefs().closedLid.set(true);
    session.start(KeepAwake::Duration::forMinutes(30));
    for (bool dark : {false, true}) {
        QWidget frame;
        test::paintAsPanel(frame, dark);
        auto* layout = new QVBoxLayout(&frame);
        layout->addWidget(new KeepAwakeSettingsPage);
        frame.resize(560, 1250);
        frame.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage image = frame.grab().toImage();
        ASSERT_FALSE(image.isNull());
        image.save(test::outputDirectory() + u"/keepawake-settings"_s +
                   (dark ? u"-dark.png"_s : u"-light.png"_s));
    }
    Theme::setDarkOverride(std::nullopt);
}

TEST_F(KeepAwakePageTest, StatusSaysWhichMechanismsThisDesktopOffers) {
    using M = Platform::KeepAwakeMechanism;
    auto& power = *machine().powerAssertions;
    const std::vector<std::pair<std::vector<M>, QString>> cases{
        {{{u"the login manager"_s, false},
          {u"the desktop portal"_s, true},
          {u"the X server's blanking"_s, true}},
         u"On this desktop, keep awake works through the desktop portal and the X server's blanking."_s},
        {{{u"the login manager"_s, true}}, u"On this desktop, keep awake works through the login manager."_s},
        {{{u"the login manager"_s, false}},
         u"Nothing on this desktop can keep it awake: no login manager, screen saver service, session "
         u"manager, "
         u"desktop portal or X server answers."_s},
    };
    for (const auto& [mechanisms, text] : cases) {
        power.mechanisms = mechanisms;
        KeepAwakeSettingsPage page;
        QStringList footers;
        for (FormSection* section : page.findChildren<FormSection*>()) footers << section->footer();
        EXPECT_TRUE(footers.contains(text)) << footers.join(u" | "_s).toStdString();
    }
}

// Where every way of the desktop holds the display (a compositor's idle inhibitor alone), the
// display cannot be let sleep: the switch shows on, cannot be turned off and says why, and keep
// awake holds the display even where the preference once said otherwise. One way that holds the
// system alone brings the choice back.
TEST_F(KeepAwakePageTest, TheDisplaySwitchSaysWhyWhereOnlyTheDisplaysWaysHold) {
    using M = Platform::KeepAwakeMechanism;
    using Type = Platform::PowerAssertions::Type;
    auto& power = *machine().powerAssertions;
    preferences->keepDisplayAwake.set(false);
    session.keepDisplayAwake = [] { return false; };
    struct Case {
        std::vector<M> mechanisms;
        bool choice;
    };
    for (const Case& c :
         {Case{{{u"the login manager"_s, false}, {u"the compositor's idle inhibitor"_s, true, true}}, false},
          Case{{{u"the login manager"_s, true}, {u"the compositor's idle inhibitor"_s, true, true}}, true}}) {
        power.mechanisms = c.mechanisms;
        KeepAwakeSettingsPage page;
        auto* display = find<SwitchButton>(page, u"keepAwakeDisplay"_s);
        ASSERT_TRUE(display);
        EXPECT_EQ(display->isEnabled(), c.choice);
        EXPECT_EQ(display->isChecked(), !c.choice);
        const QString reason = KeepAwake::displayStaysOnReason();
        EXPECT_EQ(reason.isEmpty(), c.choice) << reason.toStdString();
        if (!c.choice) {
            EXPECT_TRUE(reason.contains(u"only the compositor's idle inhibitor keeps it awake"_s))
                << reason.toStdString();
            bool shown = false;
            for (const TextLabel* label : page.findChildren<TextLabel*>()) shown |= label->text() == reason;
            EXPECT_TRUE(shown) << "the page does not say why the screen stays on";
        }
        ASSERT_TRUE(session.createAssertion());
        EXPECT_EQ(power.holds(Type::preventUserIdleDisplaySleep), !c.choice);
        EXPECT_EQ(power.holds(Type::preventUserIdleSystemSleep), c.choice);
        session.end();
        power.held.clear();
    }
}
