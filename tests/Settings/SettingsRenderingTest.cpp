#include "App/OnboardingWindow.h"
#include "Design/AppStyle.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Settings/SettingsWindow.h"
#include "SettingsFixture.h"
#include "support/LookCheck.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

/// Renders every fixed settings page and every onboarding step in both
/// appearances for a person to look at, and checks what a person would notice
/// first: the wrong tone for the appearance, cut texts and missing symbols.
class SettingsRenderingTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_palette = QApplication::palette();
        Symbols::clearMissingNames();
        // Renderings show the settled state: every spring and fade lands at once.
        m_reduceMotion = Motion::reduceMotion();
        Motion::setReduceMotion(true);
    }
    void TearDown() override {
        Motion::setReduceMotion(m_reduceMotion);
        Theme::setDarkOverride(std::nullopt);
        QApplication::setPalette(m_palette);
        qApp->setStyleSheet(QString());
        SettingsTest::TearDown();
    }

    /// The application's own look in one appearance, as AppStyle installs it.
    void setAppearance(bool dark) {
        Theme::setDarkOverride(dark);
        QApplication::setPalette(AppStyle::palette(dark));
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        m_dark = dark;
    }

    void save(QWidget& w, const QString& name) {
        Symbols::clearMissingNames();
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), w.size() * w.devicePixelRatioF());
        ASSERT_TRUE(image.save(outputDirectory() + u"/"_s + name + u".png"_s));
        // The window paints its own background in the appearance's tone: a
        // dark window's corner and its whole are dark, a light one's light.
        const double corner = lightnessAt(image, image.width() - 3, image.height() - 3);
        if (m_dark) {
            EXPECT_LT(corner, 0.25) << name.toStdString();
            EXPECT_LT(meanLightness(image), 0.35) << name.toStdString();
        } else {
            EXPECT_GT(corner, 0.75) << name.toStdString();
            EXPECT_GT(meanLightness(image), 0.6) << name.toStdString();
        }
        EXPECT_EQ(clippedTexts(&w).join(u", "_s).toStdString(), "") << name.toStdString();
        EXPECT_EQ(Symbols::missingNames(), QStringList()) << name.toStdString();
    }

private:
    QPalette m_palette;
    bool m_dark = false;
    bool m_reduceMotion = false;
};

TEST_F(SettingsRenderingTest, SettingsPagesAndOnboardingSteps) {
    features->set(FeatureID::dockPreview, true);
    setGranted(PermissionKind::accessibility, true);
    setGranted(PermissionKind::screenRecording, false);
    struct Page {
        QString name;
        SettingsSelection selection;
        QString query;
    };
    const std::vector<Page> pages{
        {u"general"_s, SettingsSelection::page(SettingsPage::general), {}},
        {u"shortcuts"_s, SettingsSelection::page(SettingsPage::shortcuts), {}},
        {u"permissions"_s, SettingsSelection::page(SettingsPage::permissions), {}},
        {u"about"_s, SettingsSelection::page(SettingsPage::about), {}},
        {u"features"_s, SettingsSelection::page(SettingsPage::features), {}},
        {u"windowLayout"_s, SettingsSelection::page(SettingsPage::windowLayout), {}},
        {u"colorPicker"_s, SettingsSelection::feature(FeatureID::colorPicker), {}},
        {u"dockPreview"_s, SettingsSelection::feature(FeatureID::dockPreview), {}},
        {u"search"_s, SettingsSelection::feature(FeatureID::sound), u"mouse"_s},
    };
    for (bool dark : {false, true}) {
        setAppearance(dark);
        const QString suffix = dark ? u"-dark"_s : u"-light"_s;
        for (const auto& page : pages) {
            SettingsWindow w(page.selection);
            w.show();
            if (!page.query.isEmpty()) w.setQuery(page.query);
            save(w, u"settings-"_s + page.name + suffix);
        }
        OnboardingWindow onboarding;
        onboarding.show();
        for (int step = 0; step <= OnboardingFlow::kLastStep; ++step) {
            save(onboarding, u"onboarding-"_s + QString::number(step) + suffix);
            if (step < OnboardingFlow::kLastStep) onboarding.primaryButton()->click();
        }
    }
}

}  // namespace
