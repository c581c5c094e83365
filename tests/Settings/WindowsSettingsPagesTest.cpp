#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Features/QuitApps/ProtectionSettingsView.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Features/WindowLayout/WindowsSettingsPages.h"
#include "Settings/FeatureToggleRow.h"
#include "SettingsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar::test {
namespace {

class WindowsPagesTest : public SettingsTest {
protected:
    WindowsPreferences& prefs() { return WindowsPreferences::shared(); }
    static QStringList footers(SettingsForm& page) {
        QStringList out;
        for (FormSection* s : page.findChildren<FormSection*>())
            if (s->isVisibleTo(&page) && !s->footer().isEmpty()) out << s->footer();
        return out;
    }
};

TEST_F(WindowsPagesTest, SwitcherPageFollowsTheFeatureAndTheTrigger) {
    features->set(FeatureID::appSwitcher, false);
    setGranted(PermissionKind::accessibility, false);
    SwitcherSettingsView page;
    EXPECT_FALSE(findVisible<QComboBox>(&page, u"switcherTrigger"_s));
    EXPECT_TRUE(page.findChild<QWidget*>(u"permissionRow.Accessibility"_s));

    features->set(FeatureID::appSwitcher, true);
    auto* trigger = findVisible<QComboBox>(&page, u"switcherTrigger"_s);
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(footers(page).join(u"\n"_s).contains(u"A quick press goes straight back to the last app."_s));
    trigger->setCurrentIndex(1);
    Q_EMIT trigger->activated(1);
    EXPECT_EQ(prefs().switcherTrigger.get(), u"command"_s);
    EXPECT_TRUE(footers(page).join(u"\n"_s).contains(u"The system switcher comes back whenever"_s));
    EXPECT_EQ(page.findChildren<QWidget*>(u"keyLegend"_s).size(), 7);

    // The screen-recording row shows only while previews are on and it is missing.
    setGranted(PermissionKind::screenRecording, false);
    auto* row = page.findChild<QWidget*>(u"switcherScreenRecordingRow"_s);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisibleTo(&page));
    prefs().switcherPreviews.set(false);
    EXPECT_FALSE(row->isVisibleTo(&page));
}

TEST_F(WindowsPagesTest, QuitOnClosePageKeepsTheList) {
    features->set(FeatureID::quitOnClose, false);
    prefs().quitOnCloseApps.set({});
    QuitOnCloseSettingsView page;
    auto* apps = page.findChild<FormSection*>(u"quitOnCloseApps"_s);
    ASSERT_TRUE(apps);
    EXPECT_FALSE(apps->isVisibleTo(&page));
    features->set(FeatureID::quitOnClose, true);
    EXPECT_TRUE(apps->isVisibleTo(&page));
    auto* add = findVisible<AddAppMenu>(&page, u"addAppMenu"_s);
    ASSERT_TRUE(add);
    add->addChosen(
        {u"/usr/share/applications/org.example.Preview.desktop"_s,
         u"/usr/share/applications/org.gnome.Nautilus.desktop"_s});  // the file manager never quits
    EXPECT_EQ(prefs().quitOnCloseApps.get(), QStringList{u"org.example.Preview"_s});
    QCoreApplication::processEvents();
    QToolButton* remove = nullptr;
    for (auto* row : page.findChildren<AppListRow*>())
        if (row->bundleID() == u"org.example.Preview"_s)
            remove = row->findChild<QToolButton*>(u"removeApp"_s);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), u"Remove org.example.Preview"_s);
    remove->click();
    EXPECT_TRUE(prefs().quitOnCloseApps.get().isEmpty());
}

TEST_F(WindowsPagesTest, DockPageSliderAndFooters) {
    setGranted(PermissionKind::accessibility, true);
    features->set(FeatureID::dockPreview, true);
    features->set(FeatureID::dockClicks, true);
    DockSettingsView page;
    auto* slider = findVisible<QSlider>(&page, u"dockPreviewDelay"_s);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->minimum() * 0.05, 0.2);
    EXPECT_DOUBLE_EQ(slider->maximum() * 0.05, 0.9);
    slider->setValue(11);
    EXPECT_DOUBLE_EQ(prefs().dockPreviewDelay.get(), 0.55);
    EXPECT_EQ(page.findChild<TextLabel*>(u"dockPreviewDelayText"_s)->text(), u"0.55 s"_s);
    EXPECT_TRUE(footers(page).join(u"\n"_s).contains(u"Click again to bring the windows back."_s));
    prefs().dockClickAction.set(u"hide"_s);
    EXPECT_FALSE(footers(page).join(u"\n"_s).contains(u"Click again to bring the windows back."_s));

    features->set(FeatureID::dockPreview, false);
    features->set(FeatureID::dockClicks, false);
    EXPECT_FALSE(findVisible<QSlider>(&page, u"dockPreviewDelay"_s));
    EXPECT_TRUE(footers(page).isEmpty());
}

// A feature its module cannot run here shows off, says why and cannot be switched
// on, even when an earlier run stored it on; its options and footers stay away.
TEST_F(WindowsPagesTest, DockPageFeaturesThatCannotWorkSayWhy) {
    setGranted(PermissionKind::accessibility, false);
    auto& owner = *modules.emplace_back(std::make_unique<FakeModule>(
        std::vector<FeatureID>{FeatureID::dockPreview, FeatureID::dockClicks, FeatureID::fixedSpaces},
        std::vector<ModuleSettingsPage>{}));
    owner.reasons = {{FeatureID::dockPreview, u"No dock here."_s},
                     {FeatureID::dockClicks, u"No dock here."_s}};
    features->set(FeatureID::dockPreview, true);
    features->set(FeatureID::fixedSpaces, true);
    DockSettingsView page;
    auto row = [&](FeatureID f) { return page.findChild<FeatureToggleRow*>(u"featureRow."_s + rawValue(f)); };
    for (FeatureID f : {FeatureID::dockPreview, FeatureID::dockClicks}) {
        ASSERT_TRUE(row(f));
        EXPECT_FALSE(row(f)->toggle()->isEnabled());
        EXPECT_FALSE(row(f)->toggle()->isChecked());
        EXPECT_TRUE(row(f)->unavailableNote()->isVisibleTo(&page));
        EXPECT_EQ(row(f)->unavailableNote()->text(), u"No dock here."_s);
        EXPECT_FALSE(row(f)->permissionNote()->isVisibleTo(&page));
        row(f)->toggle()->click();
    }
    EXPECT_FALSE(features->isEnabled(FeatureID::dockClicks));
    EXPECT_FALSE(findVisible<QSlider>(&page, u"dockPreviewDelay"_s));
    EXPECT_FALSE(findVisible<QComboBox>(&page, u"dockClickAction"_s));
    EXPECT_FALSE(page.findChild<QWidget*>(u"permissionRow.Accessibility"_s)->isVisibleTo(&page));
    // The feature without a reason keeps its switch.
    EXPECT_TRUE(row(FeatureID::fixedSpaces)->toggle()->isEnabled());
    EXPECT_TRUE(row(FeatureID::fixedSpaces)->toggle()->isChecked());
    EXPECT_FALSE(row(FeatureID::fixedSpaces)->unavailableNote()->isVisibleTo(&page));
}

TEST_F(WindowsPagesTest, SnappingPageSectionsAndChordFooter) {
    features->set(FeatureID::dragSnap, true);
    features->set(FeatureID::maximizeButton, true);
    SnappingSettingsView page;
    page.setSystemTiling(true);
    EXPECT_TRUE(page.findChild<QWidget*>(u"systemTilingWarning"_s)->isVisibleTo(&page));
    EXPECT_TRUE(findVisible<QWidget>(&page, u"snapZoneDiagram"_s));

    prefs().snapEdges.set(false);
    EXPECT_FALSE(findVisible<QWidget>(&page, u"snapZoneDiagram"_s));
    EXPECT_FALSE(page.findChild<QWidget*>(u"systemTilingWarning"_s)->isVisibleTo(&page));

    auto* chord = page.findChild<QComboBox*>(u"dragChord"_s);
    prefs().dragMove.set(false);
    prefs().dragResize.set(false);
    EXPECT_FALSE(chord->isEnabled());
    prefs().dragChord.set(u"optionCommand"_s);
    EXPECT_TRUE(
        footers(page).contains(u"Hold Alt+Super and drag to move. Right-drag, or add Shift, to resize "
                               u"from the nearest edge or corner. A click without dragging still reaches "
                               u"the app."_s));
    prefs().dragMove.set(true);
    EXPECT_TRUE(chord->isEnabled());

    // The excluded list drops every copy of a removed identifier.
    prefs().maximizeExcluded.set({u"com.example.game"_s, u"com.example.player"_s, u"com.example.game"_s});
    auto rows = page.findChildren<QWidget*>(u"excludedApp"_s);
    ASSERT_EQ(rows.size(), 2);
    rows.front()->findChild<QToolButton*>(u"removeExcludedApp"_s)->click();
    EXPECT_EQ(prefs().maximizeExcluded.get(), QStringList{u"com.example.player"_s});

    features->set(FeatureID::dragSnap, false);
    EXPECT_FALSE(findVisible<QComboBox>(&page, u"dragChord"_s));
}

TEST_F(WindowsPagesTest, AGreenButtonThatCannotWorkHereSaysWhyAndShowsNoOptions) {
    auto& owner = *modules.emplace_back(
        std::make_unique<FakeModule>(std::vector<FeatureID>{FeatureID::dragSnap, FeatureID::maximizeButton},
                                     std::vector<ModuleSettingsPage>{}));
    owner.reasons = {{FeatureID::maximizeButton, u"No title-bar buttons here."_s}};
    features->set(FeatureID::maximizeButton, true);
    SnappingSettingsView page;
    auto* row = page.findChild<FeatureToggleRow*>(u"featureRow.maximizeButton"_s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->toggle()->isEnabled());
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_EQ(row->unavailableNote()->text(), u"No title-bar buttons here."_s);
    EXPECT_TRUE(row->unavailableNote()->isVisibleTo(&page));
    EXPECT_FALSE(findVisible<QWidget>(&page, u"maximizeExcludedSection"_s));
    EXPECT_FALSE(footers(page).join(u"\n"_s).contains(u"Alt+click the green button"_s));
}

TEST_F(WindowsPagesTest, FocusOnTheGreenButtonHidesTheDragGroup) {
    setGranted(PermissionKind::accessibility, false);
    SettingsEnvironment focused = env;
    focused.settingsFocus = FeatureID::maximizeButton;
    SettingsEnvironment::Scope scope(focused);
    SnappingSettingsView page;
    EXPECT_FALSE(findVisible<QWidget>(&page, u"permissionRow.Accessibility"_s));
    EXPECT_FALSE(findVisible<QComboBox>(&page, u"dragChord"_s));
}

TEST(SnapZoneDiagramTest, ZonesOfAConfiguration) {
    using SnapZones::BottomEdge;
    using SnapZones::TopEdge;
    auto zones = SnapZoneDiagram::zones({false, false, TopEdge::maximize, BottomEdge::off});
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].rect, QRectF(16, 0, 100, 7));
    zones = SnapZoneDiagram::zones({false, false, TopEdge::maximize, BottomEdge::thirds});
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_DOUBLE_EQ(zones[1].rect.width(), 100.0 / 3 - 2);
    EXPECT_EQ(zones[1].rect.y(), 77);
    zones = SnapZoneDiagram::zones({true, true, TopEdge::thirds, BottomEdge::bottomHalf});
    EXPECT_EQ(zones.size(), 2u + 4u + 3u + 1u);
    EXPECT_EQ(zones[0].rect, QRectF(0, 16, 7, 52));
    EXPECT_TRUE(zones[2].strong);
}

TEST_F(WindowsPagesTest, RenderingsOfTheWindowsPages) {
    const bool reduce = Motion::reduceMotion();
    Motion::setReduceMotion(true);
    for (FeatureID f :
         {FeatureID::appSwitcher, FeatureID::dockPreview, FeatureID::dockClicks, FeatureID::fixedSpaces,
          FeatureID::dragSnap, FeatureID::maximizeButton, FeatureID::quitOnClose})
        features->set(f, true);
    setGranted(PermissionKind::accessibility, true);
    setGranted(PermissionKind::screenRecording, true);
    prefs().maximizeExcluded.set({u"com.example.game"_s});
    prefs().quitOnCloseApps.set({u"org.example.Preview"_s});
    const QPalette original = QApplication::palette();
    for (bool dark : {false, true}) {
        QPalette p = original;
        if (dark) {
            p.setColor(QPalette::Window, QColor(40, 40, 42));
            p.setColor(QPalette::WindowText, QColor(235, 235, 240));
            p.setColor(QPalette::Base, QColor(30, 30, 32));
            p.setColor(QPalette::Text, QColor(235, 235, 240));
            p.setColor(QPalette::Button, QColor(60, 60, 64));
            p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
        }
        QApplication::setPalette(p);
        Theme::setDarkOverride(dark);
        const std::pair<QString, std::function<SettingsForm*()>> pages[] = {
            {u"switcher"_s, [] { return new SwitcherSettingsView; }},
            {u"dock"_s, [] { return new DockSettingsView; }},
            {u"quit-on-close"_s, [] { return new QuitOnCloseSettingsView; }},
            {u"snapping"_s,
             [] {
                 auto* s = new SnappingSettingsView;
                 s->setSystemTiling(true);
                 return s;
             }},
        };
        for (const auto& [name, make] : pages) {
            QWidget frame;
            paintAsPanel(frame, dark);
            auto* layout = new QVBoxLayout(&frame);
            layout->addWidget(make());
            frame.resize(560, 1100);
            frame.show();
            QCoreApplication::processEvents();
            const QImage image = frame.grab().toImage();
            ASSERT_FALSE(image.isNull());
            image.save(outputDirectory() + u"/windows-"_s + name + (dark ? u"-dark.png"_s : u"-light.png"_s));
        }
    }
    QApplication::setPalette(original);
    Theme::setDarkOverride(std::nullopt);
    Motion::setReduceMotion(reduce);
}

}  // namespace
}  // namespace quillmar::test
