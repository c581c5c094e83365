#include "App/OnboardingFlow.h"
#include "App/OnboardingWindow.h"
#include "Design/Motion.h"
#include "Design/RowLabel.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionText.h"
#include "Settings/WindowLayoutSettings.h"
#include "SettingsFixture.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

using OnboardingWindowTest = SettingsTest;

/// The names of widgets that showed as windows of their own while `build` ran.
QStringList windowsShownDuring(const std::function<void()>& build) {
    struct Watch : QObject {
        QStringList shown;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow())
                shown << (watched->objectName().isEmpty()
                              ? QString::fromLatin1(watched->metaObject()->className())
                              : watched->objectName());
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    build();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&watch);
    return watch.shown;
}

TEST_F(OnboardingWindowTest, BuildingPagesOpensNoStrayWindows) {
    std::unique_ptr<OnboardingWindow> onboarding;
    EXPECT_EQ(windowsShownDuring([&] { onboarding = std::make_unique<OnboardingWindow>(); }), QStringList());
    // The rows were built and joined their page all the same.
    onboarding->primaryButton()->click();
    onboarding->show();
    auto* row = onboarding->currentPage()->findChild<FeatureToggleRow*>(u"featureRow.clipboard"_s);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisibleTo(onboarding.get()));
    EXPECT_FALSE(row->isWindow());

    std::unique_ptr<WindowLayoutSettings> layout;
    EXPECT_EQ(windowsShownDuring([&] { layout = std::make_unique<WindowLayoutSettings>(); }), QStringList());
    layout->show();
    auto* section = layout->findChild<QWidget*>(u"featureSwitchSection.windowLayout"_s);
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->isVisibleTo(layout.get()));
    EXPECT_TRUE(layout->findChild<QWidget*>(u"featureRow.windowLayout"_s)->isVisibleTo(layout.get()));
}

TEST_F(OnboardingWindowTest, TheFeaturesPageSaysHowManyToolsAreOn) {
    OnboardingWindow w;
    w.primaryButton()->click();
    auto* explanation = w.currentPage()->findChild<TextLabel*>(u"featuresExplanation"_s);
    ASSERT_TRUE(explanation);
    const auto expected = [&] {
        return u"%1 of %2 tools are on."_s.arg(features->enabled().size())
            .arg(FeatureCatalog::allFeatures().size());
    };
    EXPECT_TRUE(explanation->text().startsWith(expected())) << explanation->text().toStdString();
    features->set(FeatureID::clipboard, !features->isEnabled(FeatureID::clipboard));
    EXPECT_TRUE(explanation->text().startsWith(expected())) << explanation->text().toStdString();
}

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

// A permission this session cannot grant shows its state and why, never an Allow button that
// could do nothing; one that can be asked for keeps its button.
TEST_F(OnboardingWindowTest, PermissionsTheSessionCannotGrantShowTheirStateInsteadOfAllow) {
    setGranted(PermissionKind::accessibility, false);
    setGranted(PermissionKind::screenRecording, false);
    const auto rows = [](OnboardingWindow& w, PermissionKind kind) {
        return w.findChild<QWidget*>(u"onboardingPermission."_s + PermissionText::id(kind));
    };
    {
        OnboardingWindow w;
        w.show();
        for (PermissionKind kind : {PermissionKind::accessibility, PermissionKind::screenRecording}) {
            QWidget* row = rows(w, kind);
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->findChild<QPushButton*>(u"allow"_s)->isVisibleTo(row));
            EXPECT_FALSE(row->findChild<TextLabel*>(u"unavailable"_s)->isVisibleTo(row));
        }
    }
    machine().privacy().setKeepsGrants(false);  // as on Linux
    machine().accessibility().setUnavailableReason(u"No other apps' windows here."_s);
    machine().privacy().setScreenCaptureUnavailableReason(u"Only through the portal here."_s);
    machine().privacy().setCapturesThroughDesktop(true);
    permissions->refresh();
    OnboardingWindow w;
    w.show();
    const std::vector<std::tuple<PermissionKind, QString, QString>> cases{
        {PermissionKind::accessibility, u"Not available"_s, u"No other apps' windows here."_s},
        {PermissionKind::screenRecording, u"Through the portal"_s, u"Only through the portal here."_s}};
    for (const auto& [kind, state, reason] : cases) {
        SCOPED_TRACE(PermissionText::id(kind).toStdString());
        QWidget* row = rows(w, kind);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->findChild<QPushButton*>(u"allow"_s)->isVisibleTo(row));
        auto* shown = row->findChild<TextLabel*>(u"unavailable"_s);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisibleTo(row));
        EXPECT_EQ(shown->text(), state);
        bool said = false;
        for (auto* label : row->findChildren<TextLabel*>()) said |= label->text().endsWith(reason);
        EXPECT_TRUE(said) << "the row does not say why";
    }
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

TEST_F(OnboardingWindowTest, TheLeftPageSlidesAwayAndThePrimaryButtonFollowsTheAppearance) {
    const bool reduced = Motion::reduceMotion();
    Motion::setReduceMotion(false);
    Theme::setDarkOverride(false);
    OnboardingWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto leaving = [&] { return w.findChild<QWidget*>(u"leavingPage"_s); };
    EXPECT_FALSE(leaving());
    w.primaryButton()->click();
    // The welcome page leaves over the incoming one, where the pages stand, and goes when done.
    ASSERT_TRUE(leaving());
    EXPECT_EQ(leaving()->geometry(), w.currentPage()->parentWidget()->geometry());
    EXPECT_FALSE(leaving()->isHidden());
    EXPECT_TRUE(waitUntil([&] { return !leaving(); }, 3000));
    // With motion reduced the page changes at once.
    Motion::setReduceMotion(true);
    w.backButton()->click();
    EXPECT_EQ(w.step(), 0);
    EXPECT_FALSE(leaving());
    Motion::setReduceMotion(reduced);

    // The primary button is ink on ink's ground in either appearance, switched while open.
    for (bool dark : {false, true, false}) {
        Theme::setDarkOverride(dark);
        QCoreApplication::processEvents();
        const QImage face = w.primaryButton()->grab().toImage();
        const QColor ground = face.pixelColor(8, face.height() / 2);
        const QColor ink = Theme::accent(dark);
        EXPECT_LE(std::abs(ground.lightness() - ink.lightness()), 12) << dark;
    }
    Theme::setDarkOverride(std::nullopt);
}

namespace {

/// Pixels of `widget`, as its window shows it, that stand out from the window's ground: a
/// symbol drawn in the other appearance's ink has next to none.
int inkPixels(QWidget& window, QWidget* widget) {
    const QImage shot = window.grab(QRect(widget->mapTo(&window, QPoint()), widget->size())).toImage();
    const int ground = shot.pixelColor(0, 0).lightness();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (std::abs(shot.pixelColor(x, y).lightness() - ground) > 60) ++n;
    return n;
}

}  // namespace

// A live switch between light and dark, either way, leaves the welcome list's badges and the
// features page's settings buttons drawn in the new appearance's ink, where they can be seen.
TEST_F(OnboardingWindowTest, SymbolsFollowALiveChangeOfAppearance) {
    // Pages change at once: a page sliding away is a picture, taken in the old appearance.
    const bool reduced = Motion::reduceMotion();
    Motion::setReduceMotion(true);
    for (bool startDark : {false, true}) {
        SCOPED_TRACE(startDark ? "started dark" : "started light");
        Theme::setDarkOverride(startDark);
        OnboardingWindow w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QList<IconBadge*> badges = w.currentPage()->findChildren<IconBadge*>();
        ASSERT_EQ(badges.size(), 3);
        w.primaryButton()->click();
        QWidget* features = w.currentPage();
        QToolButton* cog = nullptr;
        for (auto* b : features->findChildren<QToolButton*>(u"settingsButton"_s))
            if (!cog && b->isVisibleTo(&w)) cog = b;
        ASSERT_TRUE(cog) << "no tool with settings on the features page";
        features->findChild<QScrollArea*>()->ensureWidgetVisible(cog);

        Theme::setDarkOverride(!startDark);
        QCoreApplication::processEvents();
        EXPECT_GT(inkPixels(w, cog), 20) << "the settings button's cog";
        // Kept for a person to look at.
        const QString out =
            QDir(QCoreApplication::applicationDirPath()).filePath(u"test-output/onboarding"_s);
        QDir().mkpath(out);
        const QString to = startDark ? u"-switched-light.png"_s : u"-switched-dark.png"_s;
        w.grab().save(out + u"/features"_s + to);
        w.backButton()->click();
        QCoreApplication::processEvents();
        w.grab().save(out + u"/welcome"_s + to);
        for (IconBadge* badge : badges) EXPECT_GT(inkPixels(w, badge), 20) << badge->symbol().toStdString();
    }
    Theme::setDarkOverride(std::nullopt);
    Motion::setReduceMotion(reduced);
}
