#include "Core/HotKeyCenter.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Features/ColorPicker/ColorPickerSettings.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/HotKeys/UnavailableHotKeys.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/SimMachine.h"
#include "Settings/GeneralSettings.h"
#include "Settings/PermissionsSettings.h"
#include "Settings/SettingsFeatureGroup.h"
#include "Settings/SettingsPermissions.h"
#include "Settings/ShortcutsSettings.h"
#include "Settings/WindowLayoutSettings.h"
#include "SettingsFixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

using SettingsPagesTest = SettingsTest;

Shortcut controlOptionV() {
    return Shortcut{9, ShortcutModifier::control | ShortcutModifier::option, u"V"_s};
}

TEST_F(SettingsPagesTest, RecordingACombinationHeldElsewhereTakesItOver) {
    shortcuts->set(controlOptionV(), ShortcutAction::clipboardPicker);
    ShortcutsSettings page;
    page.resize(640, 900);
    page.show();
    auto* commandBar = page.row(ShortcutAction::commandBar)->recorder();
    auto* picker = page.row(ShortcutAction::clipboardPicker)->recorder();
    EXPECT_EQ(picker->displayText(), controlOptionV().display());

    commandBar->start();
    ASSERT_TRUE(commandBar->isRecording());
    QTest::keyClick(page.window(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return !commandBar->isRecording(); }));

    ASSERT_TRUE(shortcuts->shortcut(ShortcutAction::commandBar));
    EXPECT_TRUE(shortcuts->shortcut(ShortcutAction::commandBar)->sameCombination(controlOptionV()));
    EXPECT_FALSE(shortcuts->shortcut(ShortcutAction::clipboardPicker));
    EXPECT_EQ(commandBar->displayText(), controlOptionV().display());
    EXPECT_NE(picker->displayText(), controlOptionV().display());  // the other row lost it at once

    page.restoreButton()->click();
    EXPECT_EQ(shortcuts->shortcut(ShortcutAction::clipboardPicker),
              defaultShortcut(ShortcutAction::clipboardPicker));
    EXPECT_EQ(shortcuts->shortcut(ShortcutAction::commandBar), defaultShortcut(ShortcutAction::commandBar));
    EXPECT_EQ(picker->displayText(), defaultShortcut(ShortcutAction::clipboardPicker)->display());
}

TEST_F(SettingsPagesTest, ShortcutRowsSayOffForSwitchedOffFeatures) {
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, true);
    ShortcutsSettings page;
    for (ShortcutAction a : ShortcutActions::all())
        EXPECT_FALSE(page.row(a)->showsOffMark()) << rawValue(a).toStdString();
    features->set(FeatureID::windowLayout, false);
    for (ShortcutAction a : shortcutActions(FeatureID::windowLayout))
        EXPECT_TRUE(page.row(a)->showsOffMark());
    EXPECT_FALSE(page.row(ShortcutAction::togglePanel)->showsOffMark());
}

TEST_F(SettingsPagesTest, ACombinationTheDesktopRefusedSaysNotAvailable) {
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, true);
    HotKeyCenter center(Platform::services().hotKeys);
    env.hotKeys = &center;
    const Shortcut held = controlOptionV();
    machine().hotKeys().takeCombination(held.keyCode, held.modifiers);
    const Shortcut free{8, ShortcutModifier::control | ShortcutModifier::option, u"C"_s};
    center.registerHotKeys({{ShortcutAction::commandBar, held}, {ShortcutAction::center, free}});

    ShortcutsSettings page;
    EXPECT_TRUE(page.row(ShortcutAction::commandBar)->showsRefusedMark());
    EXPECT_FALSE(page.row(ShortcutAction::center)->showsRefusedMark());

    // The other program lets go; the next registration takes the keys.
    machine().hotKeys().releaseCombination(held.keyCode, held.modifiers);
    center.registerHotKeys({{ShortcutAction::commandBar, held}});
    EXPECT_FALSE(page.row(ShortcutAction::commandBar)->showsRefusedMark());
    env.hotKeys = nullptr;
}

TEST_F(SettingsPagesTest, OnlyLayoutRowsCarryALayoutGlyph) {
    ShortcutsSettings page;
    const auto hasGlyph = [&](ShortcutAction a) {
        return page.row(a)->findChild<QWidget*>(u"layoutGlyph"_s) != nullptr;
    };
    EXPECT_TRUE(hasGlyph(ShortcutAction::leftHalf));
    EXPECT_TRUE(hasGlyph(ShortcutAction::center));
    for (ShortcutAction a : {ShortcutAction::restore, ShortcutAction::nextDisplay,
                             ShortcutAction::previousDisplay, ShortcutAction::togglePanel})
        EXPECT_FALSE(hasGlyph(a)) << rawValue(a).toStdString();
}

// The About page's privacy statement names every kind of request the application makes without
// being asked: the update feeds, link previews and a player's cover picture.
TEST_F(SettingsPagesTest, TheAboutPageNamesEveryRequestMadeUnasked) {
    AboutSettings page;
    const auto* privacy = page.findChild<TextLabel*>(u"privacyStatement"_s);
    ASSERT_TRUE(privacy);
    for (const QString& named : {u"update feeds"_s, u"link previews"_s, u"cover picture"_s})
        EXPECT_TRUE(privacy->text().contains(named)) << named.toStdString();
}

TEST_F(SettingsPagesTest, GeneralPageCountsFeaturesAndFollowsTheLoginItem) {
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, true);
    GeneralSettings page;
    page.show();
    EXPECT_EQ(page.turnedOnText(), u"63 of 63"_s);
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, false);
    EXPECT_EQ(page.turnedOnText(), u"0 of 63"_s);

    loginRefused = true;
    page.launchAtLoginToggle()->click();
    EXPECT_FALSE(page.launchAtLoginToggle()->isChecked());  // sprang back
    loginRefused = false;
    page.launchAtLoginToggle()->click();
    EXPECT_TRUE(loginItem);
    EXPECT_TRUE(page.launchAtLoginToggle()->isChecked());

    EXPECT_TRUE(page.hapticsToggle()->isVisible());
    page.hapticsToggle()->click();
    EXPECT_FALSE(preferences->hapticsEnabled.get());
    preferences->showHUD.set(false);
    EXPECT_FALSE(page.showHUDToggle()->isChecked());

    // Without a haptic device (Linux desktops have none) the switch is not offered.
    SettingsEnvironment plain = env;
    plain.haptic = nullptr;
    SettingsEnvironment::Scope scope(plain);
    GeneralSettings withoutHaptics;
    withoutHaptics.show();
    EXPECT_FALSE(withoutHaptics.hapticsToggle()->isVisible());
}

TEST_F(SettingsPagesTest, WindowLayoutAndColorPickerPagesReadTheirPreferences) {
    preferences->windowGap.set(12);
    WindowLayoutSettings layout;
    EXPECT_EQ(layout.gapPicker()->currentText(), u"12 pt"_s);
    EXPECT_EQ(WindowLayoutSettings::gapLabel(0), u"None"_s);
    layout.gapPicker()->setCurrentIndex(0);
    Q_EMIT layout.gapPicker()->activated(0);
    EXPECT_EQ(preferences->windowGap.get(), 0.0);

    preferences->colorFormat.set(u"cmyk"_s);
    ColorPickerSettings picker;
    EXPECT_EQ(picker.formatPicker()->currentText(), u"HEX"_s);
    Q_EMIT picker.formatPicker()->activated(3);
    EXPECT_EQ(preferences->colorFormat.get(), u"swiftUI"_s);

    // Without a focus the page starts with the feature's own row.
    setGranted(PermissionKind::accessibility, true);
    WindowLayoutSettings plain;
    ASSERT_FALSE(plain.sections().isEmpty());
    EXPECT_TRUE(plain.sections().first()->findChild<QWidget*>(u"featureRow.windowLayout"_s));
}

TEST_F(SettingsPagesTest, PermissionsPageShowsUseAndState) {
    for (FeatureID f : FeatureCatalog::allFeatures()) features->set(f, false);
    setGranted(PermissionKind::screenRecording, false);
    setGranted(PermissionKind::fullDiskAccess, true);
    PermissionsSettings page;
    EXPECT_TRUE(page.usedByText(PermissionKind::screenRecording).isEmpty());
    features->set(FeatureID::dockPreview, true);
    EXPECT_EQ(page.usedByText(PermissionKind::accessibility), u"Used by Dock previews"_s);
    EXPECT_EQ(page.usedByText(PermissionKind::screenRecording), u"Used by Dock previews"_s);
    EXPECT_EQ(page.statusText(PermissionKind::screenRecording), u"Allow…"_s);
    EXPECT_EQ(page.statusText(PermissionKind::fullDiskAccess), u"Allowed"_s);

    // Granted in the system settings, but this process cannot capture yet: the
    // window titles of other apps show, while the capture check still says no.
    machine().privacy().setWindows(
        std::vector<Platform::PrivacyWindowInfo>{{4242, u"Notes"_s, u"Shopping"_s}});
    permissions->refresh();
    ASSERT_TRUE(permissions->screenRecording());
    EXPECT_EQ(page.statusText(PermissionKind::screenRecording), u"Relaunch to finish"_s);
    // After the restart the capture check passes too.
    setGranted(PermissionKind::screenRecording, true);
    PermissionsSettings restarted;
    EXPECT_EQ(restarted.statusText(PermissionKind::screenRecording), u"Allowed"_s);
}

TEST_F(SettingsPagesTest, PermissionsPageListsWhatThisDesktopDoesNotOffer) {
    // An X11 desktop where every feature can work: no such section.
    env.desktopLimitations = [] { return std::vector<Platform::DesktopSession::Limitation>{}; };
    {
        PermissionsSettings page;
        EXPECT_FALSE(page.findChild<QWidget*>(u"desktopLimitations"_s));
    }
    env.desktopLimitations = [] {
        return std::vector<Platform::DesktopSession::Limitation>{
            {u"Keyboard shortcuts"_s, u"This desktop offers no global shortcuts to apps."_s},
            {u"Window list and switching"_s, u"This desktop offers no window list to other programs."_s}};
    };
    PermissionsSettings page;
    auto* section = page.findChild<QWidget*>(u"desktopLimitations"_s);
    ASSERT_TRUE(section);
    // Each facility in its own row, with its reason beside its name.
    for (const QString& title : {u"Keyboard shortcuts"_s, u"Window list and switching"_s}) {
        auto* row = section->findChild<QWidget*>(u"limitation."_s + title);
        ASSERT_TRUE(row) << title.toStdString();
        auto* reason = row->findChild<TextLabel*>(u"reason"_s);
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->text().startsWith(u"This desktop offers no"_s)) << reason->text().toStdString();
    }
}

TEST_F(SettingsPagesTest, PermissionsPageOffersNoAskingWhereTheSessionKeepsNoGrants) {
    setGranted(PermissionKind::screenRecording, false);
    setGranted(PermissionKind::fullDiskAccess, true);
    Permissions::screenRecordingAllowed(true);
    permissions->refresh();
    {
        PermissionsSettings page;
        page.show();
        EXPECT_TRUE(page.resetButton()->isVisible());
    }
    machine().privacy().setKeepsGrants(false);  // as on Linux
    permissions->refresh();
    PermissionsSettings page;
    page.show();
    EXPECT_FALSE(page.resetButton()->isVisible());
    EXPECT_EQ(page.statusText(PermissionKind::screenRecording), u"Not available"_s);
    EXPECT_EQ(page.statusText(PermissionKind::fullDiskAccess), u"Allowed"_s);
}

TEST_F(SettingsPagesTest, ShortcutsPageSaysWhyTheSessionGivesNoShortcuts) {
    {
        ShortcutsSettings page;
        EXPECT_FALSE(page.findChild<TextLabel*>(u"hotKeysUnavailable"_s));
    }
    Platform::Services services = Platform::services();
    services.hotKeys = std::make_shared<Platform::UnavailableHotKeys>(u"No shortcuts in this session."_s);
    Platform::install(services);
    ShortcutsSettings page;
    auto* reason = page.findChild<TextLabel*>(u"hotKeysUnavailable"_s);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text(), u"No shortcuts in this session."_s);
}

TEST_F(SettingsPagesTest, PermissionsTheSessionCannotGrantSayWhyInsteadOfAsking) {
    setGranted(PermissionKind::accessibility, false);
    setGranted(PermissionKind::screenRecording, false);
    machine().accessibility().setUnavailableReason(u"No other apps' windows here."_s);
    machine().privacy().setScreenCaptureUnavailableReason(u"No screen here."_s);
    permissions->refresh();
    PermissionsSettings page;
    page.resize(640, 900);
    page.show();
    for (PermissionKind kind : {PermissionKind::accessibility, PermissionKind::screenRecording}) {
        EXPECT_EQ(page.statusText(kind), u"Not available"_s);
        auto* row = page.findChild<QWidget*>(u"permission."_s + permissionTitle(kind));
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->findChild<QPushButton*>(u"allow"_s)->isVisible());
        auto* reason = row->findChild<TextLabel*>(u"unavailableReason"_s);
        ASSERT_TRUE(reason && reason->isVisible());
        EXPECT_EQ(reason->text(), kind == PermissionKind::accessibility ? u"No other apps' windows here."_s
                                                                        : u"No screen here."_s);
    }
    // Where the desktop captures through its own portal, the card does not call capture unavailable.
    machine().privacy().setCapturesThroughDesktop(true);
    {
        PermissionsSettings portal;
        EXPECT_EQ(portal.statusText(PermissionKind::screenRecording), u"Through the portal"_s);
        EXPECT_EQ(portal.statusText(PermissionKind::accessibility), u"Not available"_s);
    }
    // Full disk access has no such limit: still asked for.
    setGranted(PermissionKind::fullDiskAccess, false);
    EXPECT_EQ(page.statusText(PermissionKind::fullDiskAccess), u"Allow…"_s);
}

}  // namespace
