#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/Motion.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsFeatureRow.h"
#include "Settings/SettingsInspector.h"
#include "Settings/SettingsRailButton.h"
#include "Settings/SettingsWindow.h"
#include "SettingsFixture.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "Design/ColumnSearchField.h"

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

class SettingsWindowTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The windows module's snapping page serves two features; the tools
        // module's backup page serves none.
        modules.push_back(std::make_unique<FakeModule>(
            std::vector{FeatureID::dragSnap, FeatureID::maximizeButton, FeatureID::appSwitcher},
            std::vector<ModuleSettingsPage>{
                {u"windows.switcher"_s,
                 u"Switcher"_s,
                 u"rectangle.stack"_s,
                 {FeatureID::appSwitcher},
                 namedContent(u"switcherPage"_s)},
                {u"windows.snapping"_s,
                 u"Snapping"_s,
                 u"rectangle.split.2x1"_s,
                 {FeatureID::dragSnap, FeatureID::maximizeButton},
                 namedContent(u"snappingPage"_s)},
            }));
        modules.push_back(std::make_unique<FakeModule>(
            std::vector{FeatureID::cleaningMode},
            std::vector<ModuleSettingsPage>{{u"tools.backup"_s,
                                             u"Backup"_s,
                                             u"externaldrive.badge.timemachine"_s,
                                             {},
                                             namedContent(u"backupPage"_s)}}));
    }

    std::unique_ptr<SettingsWindow> openWindow(std::optional<SettingsSelection> initial = std::nullopt) {
        auto window = std::make_unique<SettingsWindow>(initial);
        window->show();
        return window;
    }

    static QString inspectorName(SettingsWindow& w) {
        return w.inspector() ? w.inspector()->objectName() : QString();
    }
};

TEST_F(SettingsWindowTest, NewWindowShowsTheRoutedSelection) {
    auto w = openWindow();
    EXPECT_EQ(inspectorName(*w), u"appInspector.general"_s);
    EXPECT_TRUE(w->railButton(SettingsRail::app())->isSelected());
    EXPECT_EQ(w->headerTitle(), u"Quillmar"_s);

    routed = SettingsSelection::feature(FeatureID::middleClick);
    auto second = openWindow();
    EXPECT_EQ(inspectorName(*second), u"featureInspector.middleClick"_s);
    EXPECT_EQ(second->headerTitle(), u"Keyboard and mouse"_s);
    auto* row = second->list()->findChild<SettingsFeatureRow*>(u"settingsFeatureRow.middleClick"_s);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isSelected());
}

TEST_F(SettingsWindowTest, OpenSettingsRequestMovesTheOpenWindow) {
    for (FeatureID f : {FeatureID::dragSnap, FeatureID::appSwitcher, FeatureID::windowLayout})
        features->set(f, true);
    auto w = openWindow();
    // Page, module page with features, module page without features, feature.
    struct Case {
        SettingsSelection selection;
        QString inspector;
        QString content;
    } cases[] = {
        {SettingsSelection::page(SettingsPage::shortcuts), u"appInspector.shortcuts"_s,
         u"shortcutsSettings"_s},
        {SettingsSelection::module(u"windows.snapping"_s), u"featureInspector.dragSnap"_s, u"snappingPage"_s},
        {SettingsSelection::module(u"tools.backup"_s), u"appInspector.tools.backup"_s, u"backupPage"_s},
        {SettingsSelection::feature(FeatureID::appSwitcher), u"featureInspector.appSwitcher"_s,
         u"switcherPage"_s},
        {SettingsSelection::page(SettingsPage::windowLayout), u"featureInspector.windowLayout"_s,
         u"windowLayoutSettings"_s},
    };
    for (const auto& c : cases) {
        env.openSettings(c.selection);
        ASSERT_EQ(opened.back(), c.selection);
        EXPECT_EQ(inspectorName(*w), c.inspector) << c.selection.payload().toStdString();
        EXPECT_TRUE(w->inspector()->findChild<QWidget*>(c.content)) << c.content.toStdString();
        EXPECT_EQ(w->findChildren<SettingsFeatureInspector*>().size() +
                      w->findChildren<SettingsAppInspector*>().size(),
                  1);
    }
    // The backup page is listed between Permissions and About, and selected.
    env.openSettings(SettingsSelection::module(u"tools.backup"_s));
    auto* backup = w->list()->findChild<ColumnRow*>(u"appRow.tools.backup"_s);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(backup->isSelected());
}

TEST_F(SettingsWindowTest, FeatureSwitchesWriteTheEnabledSetInEveryCategory) {
    auto w = openWindow();
    for (FeatureCategory c : FeatureCatalog::allCategories()) {
        w->pick(SettingsRail::of(c));
        for (const auto& group : settingsGroups(c)) {
            for (FeatureID f : group.features) {
                auto* row = w->list()->findChild<SettingsFeatureRow*>(u"settingsFeatureRow."_s + rawValue(f));
                ASSERT_TRUE(row) << rawValue(f).toStdString();
                const bool before = features->isEnabled(f);
                EXPECT_EQ(row->toggle()->isChecked(), before);
                row->toggle()->click();
                EXPECT_EQ(features->isEnabled(f), !before) << rawValue(f).toStdString();
                const QStringList disabled =
                    defaults().stringArray(FeatureStore::key).value_or(QStringList());
                EXPECT_EQ(disabled.contains(rawValue(f)), before);
            }
        }
        // Every feature of the category was flipped once.
        int on = 0;
        for (FeatureID f : quillmar::features(c)) on += features->isEnabled(f);
        EXPECT_EQ(w->headerDetail(), u"%1 of %2 on"_s.arg(on).arg(quillmar::features(c).size()));
    }
    // One level-change per switch, one generic pattern per rail move.
    EXPECT_EQ(haptics, kFeatureCount + kFeatureCategoryCount);
    preferences->hapticsEnabled.set(false);
    w->list()->findChildren<SettingsFeatureRow*>().first()->toggle()->click();
    EXPECT_EQ(haptics, kFeatureCount + kFeatureCategoryCount);
}

TEST_F(SettingsWindowTest, SearchListsMatchesAndKeepsTheInspector) {
    auto w = openWindow(SettingsSelection::feature(FeatureID::sound));
    w->setQuery(u"mouse"_s);
    EXPECT_EQ(w->headerTitle(), u"Search"_s);
    const auto rows = w->list()->findChildren<SettingsFeatureRow*>();
    EXPECT_EQ(w->headerDetail(), u"%1 features"_s.arg(rows.size()));
    EXPECT_EQ(inspectorName(*w), u"featureInspector.sound"_s);
    // Choosing a result moves the rail but keeps the results.
    rows.first()->findChild<MiniSwitch*>();
    w->select(rows.first()->feature());
    EXPECT_EQ(w->navigator().rail(), SettingsRail::of(FeatureCategory::input));
    EXPECT_EQ(w->headerTitle(), u"Search"_s);

    w->setQuery(u"qqqzz"_s);
    EXPECT_TRUE(w->list()->findChild<QWidget*>(u"noFeatures"_s));
    EXPECT_EQ(w->headerDetail(), u"0 features"_s);

    // A rail click clears the search even on the selected button, without a haptic.
    const int before = haptics;
    QTest::mouseClick(w->railButton(SettingsRail::of(FeatureCategory::input)), Qt::LeftButton);
    EXPECT_TRUE(w->searchField()->text().isEmpty());
    EXPECT_EQ(haptics, before);

    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(waitUntil([&] { return w->isActiveWindow(); }));
    w->railButton(SettingsRail::app())->setFocus();
    ASSERT_FALSE(w->searchField()->isFocused());
    QTest::keySequence(w.get(), QKeySequence::Find);
    EXPECT_TRUE(w->searchField()->isFocused());
}

// The list's switch and the inspector's of a feature that cannot work here stay off and
// disabled, and the inspector says why in place of the options.
TEST_F(SettingsWindowTest, UnavailableFeatureCannotBeSwitchedOn) {
    auto& owner = *modules.emplace_back(std::make_unique<FakeModule>(
        std::vector<FeatureID>{FeatureID::dockClicks}, std::vector<ModuleSettingsPage>{}));
    owner.reasons = {{FeatureID::dockClicks, u"No dock here."_s}};
    features->set(FeatureID::dockClicks, true);
    auto w = openWindow(SettingsSelection::feature(FeatureID::dockClicks));
    auto* inspector = qobject_cast<SettingsFeatureInspector*>(w->inspector());
    ASSERT_TRUE(inspector);
    EXPECT_FALSE(inspector->toggle()->isEnabled());
    EXPECT_FALSE(inspector->toggle()->isChecked());
    auto* note = qobject_cast<SettingsInspectorNote*>(inspector->optionsContent());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), u"Dock clicks isn't available here"_s);
    auto* row = w->list()->findChild<SettingsFeatureRow*>(u"settingsFeatureRow.dockClicks"_s);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->toggle()->isEnabled());
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_EQ(row->toggle()->toolTip(), u"No dock here."_s);
}

TEST_F(SettingsWindowTest, FeatureInspectorFollowsStateAndPermissions) {
    features->set(FeatureID::dockPreview, false);
    auto w = openWindow(SettingsSelection::feature(FeatureID::dockPreview));
    auto* inspector = qobject_cast<SettingsFeatureInspector*>(w->inspector());
    ASSERT_TRUE(inspector);
    auto* note = qobject_cast<SettingsInspectorNote*>(inspector->optionsContent());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), u"Dock previews is off"_s);
    EXPECT_FALSE(inspector->tabPicker());  // no shortcut actions

    setGranted(PermissionKind::accessibility, false);
    setGranted(PermissionKind::screenRecording, false);
    EXPECT_EQ(inspector->permissionNote()->text(), u"Needs window control"_s);
    setGranted(PermissionKind::accessibility, true);
    EXPECT_EQ(inspector->permissionNote()->text(), u"Needs screen capture"_s);
    auto* row = w->list()->findChild<SettingsFeatureRow*>(u"settingsFeatureRow.dockPreview"_s);
    EXPECT_FALSE(row->hasBadge());  // off features never show the dot

    inspector->toggle()->click();
    EXPECT_TRUE(features->isEnabled(FeatureID::dockPreview));
    EXPECT_TRUE(row->hasBadge());
    EXPECT_TRUE(w->railButton(SettingsRail::app())->hasBadge());
    note = qobject_cast<SettingsInspectorNote*>(inspector->optionsContent());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), u"Nothing to set up"_s);
    setGranted(PermissionKind::screenRecording, true);
    EXPECT_FALSE(row->hasBadge());
    EXPECT_FALSE(inspector->permissionNote()->isVisibleTo(inspector));

    // Tabs reset per feature.
    w->select(FeatureID::windowLayout);
    auto* layout = qobject_cast<SettingsFeatureInspector*>(w->inspector());
    ASSERT_TRUE(layout && layout->tabPicker());
    layout->setTab(SettingsFeatureInspector::Tab::shortcuts);
    w->select(FeatureID::dragSnap);
    w->select(FeatureID::windowLayout);
    EXPECT_EQ(qobject_cast<SettingsFeatureInspector*>(w->inspector())->tab(),
              SettingsFeatureInspector::Tab::options);
}

TEST_F(SettingsWindowTest, FocusHidesTheFocusedSwitchAndOtherFeaturesSections) {
    SettingsEnvironment focused = env;
    focused.settingsFocus = FeatureID::windowLayout;
    SettingsEnvironment::Scope scope(focused);
    FeatureToggleRow own(FeatureID::windowLayout);
    FeatureToggleRow other(FeatureID::clipboard);
    EXPECT_TRUE(own.isHidden());
    EXPECT_FALSE(other.isHidden());
    EXPECT_TRUE(other.settingsButton()->isHidden());  // no gear under a focus

    setGranted(PermissionKind::accessibility, true);
    FeatureSwitchSection granted(FeatureID::windowLayout, PermissionKind::accessibility);
    EXPECT_TRUE(granted.isHidden());
    setGranted(PermissionKind::accessibility, false);
    EXPECT_FALSE(granted.isHidden());
    EXPECT_TRUE(granted.findChild<QWidget*>(u"permissionRow.Accessibility"_s));

    auto* mine = new QLabel;
    auto* theirs = new QLabel;
    EXPECT_EQ(settingsSection(mine, FeatureID::windowLayout), mine);
    QWidget* holder = settingsSection(theirs, FeatureID::dragSnap);
    EXPECT_NE(holder, theirs);
    EXPECT_TRUE(holder->isHidden());
    delete mine;
    delete holder;
}

TEST_F(SettingsWindowTest, ToggleRowOffersSettingsOnlyWhenThereAreAny) {
    FeatureToggleRow picker(FeatureID::colorPicker);
    EXPECT_FALSE(picker.settingsButton()->isHidden());
    picker.settingsButton()->click();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), SettingsSelection::feature(FeatureID::colorPicker));
    FeatureToggleRow noPages(FeatureID::monitor);  // no module page lists it
    EXPECT_TRUE(noPages.settingsButton()->isHidden());
    features->set(FeatureID::colorPicker, false);
    EXPECT_TRUE(picker.settingsButton()->isHidden());
}

}  // namespace

TEST_F(SettingsWindowTest, ReducedMotionCrossFadesRailChangesWithTheShortEaseInsteadOfJumping) {
    const bool reduced = Motion::reduceMotion();
    Motion::setReduceMotion(true);
    routed = SettingsSelection::feature(FeatureID::middleClick);
    auto w = openWindow();
    auto* highlight = w->findChild<QWidget*>(u"settingsRail"_s)->findChild<SpringValue*>();
    ASSERT_TRUE(highlight);
    // The first showing lands at once: nothing fades, the highlight does not travel.
    EXPECT_FALSE(w->list()->graphicsEffect());
    EXPECT_FALSE(w->inspector()->graphicsEffect());
    EXPECT_FALSE(highlight->isAnimating());
    for (bool reduce : {true, false}) {
        Motion::setReduceMotion(reduce);
        w->pick(SettingsRail::of(reduce ? FeatureCategory::windows : FeatureCategory::sound));
        // The list, the inspector and the rail's highlight move; none of them jumps.
        ASSERT_TRUE(w->inspector());
        EXPECT_TRUE(w->inspector()->graphicsEffect()) << reduce;
        EXPECT_TRUE(w->list()->graphicsEffect()) << reduce;
        EXPECT_TRUE(highlight->isAnimating()) << reduce;
        EXPECT_TRUE(waitUntil(
            [&] {
                return !w->inspector()->graphicsEffect() && !w->list()->graphicsEffect() &&
                       !highlight->isAnimating();
            },
            3000));
    }
    // A selection shown without animation still lands at once.
    Motion::setReduceMotion(true);
    w->apply(SettingsSelection::page(SettingsPage::shortcuts), false);
    EXPECT_FALSE(w->inspector()->graphicsEffect());
    Motion::setReduceMotion(reduced);
}
