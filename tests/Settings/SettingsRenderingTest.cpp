#include "App/OnboardingWindow.h"
#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Settings/SettingsWindow.h"
#include "SettingsFixture.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

/// Renders every fixed settings page and every onboarding step in both
/// appearances for a person to look at; checks only that each grab worked.
class SettingsRenderingTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        m_palette = QApplication::palette();
        // Renderings show the settled state: every spring and fade lands at once.
        m_reduceMotion = Motion::reduceMotion();
        Motion::setReduceMotion(true);
    }
    void TearDown() override {
        Motion::setReduceMotion(m_reduceMotion);
        Theme::setDarkOverride(std::nullopt);
        QApplication::setPalette(m_palette);
        SettingsTest::TearDown();
    }

    void setAppearance(bool dark) {
        QPalette p = m_palette;
        if (dark) {
            p.setColor(QPalette::Window, QColor(40, 40, 42));
            p.setColor(QPalette::WindowText, QColor(235, 235, 240));
            p.setColor(QPalette::Base, QColor(30, 30, 32));
            p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
            p.setColor(QPalette::Text, QColor(235, 235, 240));
            p.setColor(QPalette::Button, QColor(60, 60, 64));
            p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
            p.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
        }
        QApplication::setPalette(p);
        Theme::setDarkOverride(dark);
    }

    void save(QWidget& w, const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), w.size() * w.devicePixelRatioF());
        ASSERT_TRUE(image.save(outputDirectory() + u"/"_s + name + u".png"_s));
    }

private:
    QPalette m_palette;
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
