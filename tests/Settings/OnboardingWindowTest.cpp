#include "App/OnboardingFlow.h"
#include "App/OnboardingWindow.h"
#include "Settings/FeatureToggleRow.h"
#include "SettingsFixture.h"

#include <QPushButton>
#include <QTest>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

using OnboardingWindowTest = SettingsTest;

TEST_F(OnboardingWindowTest, FinishingMarksDoneAndClosesForGood) {
    ASSERT_TRUE(shouldShowOnboarding(preferences->hasCompletedOnboarding));
    OnboardingWindow w;
    w.show();
    EXPECT_FALSE(w.backButton()->isVisibleTo(&w));
    EXPECT_EQ(w.primaryButton()->text(), u"Continue"_s);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.step(), 1);
    EXPECT_TRUE(w.backButton()->isVisibleTo(&w));
    w.primaryButton()->click();
    EXPECT_EQ(w.primaryButton()->text(), u"Start using Quillmar"_s);
    EXPECT_FALSE(preferences->hasCompletedOnboarding.get());
    EXPECT_EQ(haptics, 2);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_TRUE(preferences->hasCompletedOnboarding.get());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(defaults().boolValue(u"onboarding.done"_s), true);
    EXPECT_FALSE(shouldShowOnboarding(Preferences(defaults()).hasCompletedOnboarding));
}

TEST_F(OnboardingWindowTest, ClosingEarlyAlsoCountsAsDone) {
    OnboardingWindow w;
    w.show();
    w.primaryButton()->click();
    w.close();
    EXPECT_TRUE(preferences->hasCompletedOnboarding.get());
    EXPECT_FALSE(shouldShowOnboarding(preferences->hasCompletedOnboarding));
}

TEST_F(OnboardingWindowTest, FeatureRowsSwitchAtOnceAndTipFollowsThePanelShortcut) {
    preferences->hapticsEnabled.set(false);
    OnboardingWindow w;
    w.show();
    w.primaryButton()->click();
    auto* row = w.currentPage()->findChild<FeatureToggleRow*>(u"featureRow.clipboard"_s);
    ASSERT_TRUE(row);
    const bool before = features->isEnabled(FeatureID::clipboard);
    row->toggle()->click();
    EXPECT_EQ(features->isEnabled(FeatureID::clipboard), !before);
    EXPECT_EQ(haptics, 0);

    shortcuts->set(std::nullopt, ShortcutAction::togglePanel);
    w.primaryButton()->click();
    auto* tip = w.currentPage()->findChild<QWidget*>(u"panelTip"_s);
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->isVisibleTo(&w));
}

}  // namespace
