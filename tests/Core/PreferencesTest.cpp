#include "Core/DefaultsStore.h"
#include "Core/Preferences.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace Qt::StringLiterals;

class PreferencesTest : public test::QuillmarTest {};

TEST_F(PreferencesTest, FreshDomainReadsEveryDefaultAndWritesNothing) {
    Preferences prefs(defaults());
    EXPECT_TRUE(prefs.hapticsEnabled);
    EXPECT_TRUE(prefs.showHUD);
    EXPECT_FALSE(prefs.menuBarCPU);
    EXPECT_FALSE(prefs.menuBarMemory);
    EXPECT_FALSE(prefs.menuBarNetwork);
    EXPECT_FALSE(prefs.monitorAlerts);
    EXPECT_TRUE(prefs.keepDisplayAwake);
    EXPECT_EQ(prefs.clipboardLimit.get(), 200);
    EXPECT_TRUE(prefs.clipboardPasteOnSelect);
    EXPECT_TRUE(prefs.clipboardSaveImages);
    EXPECT_TRUE(prefs.clipboardExcludedApps.get().isEmpty());
    EXPECT_TRUE(prefs.cleanLinksAutomatically);
    EXPECT_EQ(prefs.clipboardAutoClearMinutes.get(), 0);
    EXPECT_TRUE(prefs.quitProtectionExcluded.get().isEmpty());
    EXPECT_EQ(prefs.windowGap.get(), 0.0);
    EXPECT_EQ(prefs.colorFormat.get(), u"hex"_s);
    EXPECT_EQ(prefs.panelTab.get(), u"home"_s);
    EXPECT_FALSE(prefs.hasCompletedOnboarding);
    EXPECT_TRUE(defaults().userValues().isEmpty());
    // Keys never written read as their registered defaults for other readers too.
    EXPECT_EQ(defaults().integer(u"clipboard.limit"_s), 200);
    EXPECT_EQ(defaults().boolValue(u"menuBar.cpu"_s), false);
}

TEST_F(PreferencesTest, WritesThroughAndNotifiesOnlyOnChange) {
    Preferences prefs(defaults());
    QSignalSpy limitSpy(&prefs.clipboardLimit, &SettingSignals::changed);

    prefs.clipboardLimit.set(200);  // the current value
    EXPECT_EQ(defaults().userValues().value(u"clipboard.limit"_s), QVariant(qint64(200)));
    EXPECT_EQ(limitSpy.count(), 0);

    prefs.clipboardLimit.set(0);  // stored unchanged, no clamping
    prefs.windowGap.set(-4.5);
    prefs.clipboardExcludedApps.set({u"com.example.vault"_s});
    prefs.menuBarCPU.set(true);
    EXPECT_EQ(limitSpy.count(), 1);
    EXPECT_EQ(defaults().integer(u"clipboard.limit"_s), 0);
    EXPECT_EQ(defaults().doubleValue(u"windowLayout.gap"_s), -4.5);
    EXPECT_EQ(defaults().stringArray(u"clipboard.excludedApps"_s), QStringList{u"com.example.vault"_s});
    EXPECT_EQ(defaults().boolValue(u"menuBar.cpu"_s), true);

    Preferences reread(defaults());
    EXPECT_EQ(reread.clipboardLimit.get(), 0);
    EXPECT_EQ(reread.windowGap.get(), -4.5);
    EXPECT_EQ(reread.clipboardExcludedApps.get(), QStringList{u"com.example.vault"_s});
    EXPECT_TRUE(reread.menuBarCPU);
}

TEST_F(PreferencesTest, LoadsWhatAnEarlierRunStoredAndFallsBackOnDamage) {
    defaults().set(u"panel.tab"_s, u"monitor"_s);
    defaults().set(u"colorPicker.format"_s, 3);                             // not a string
    defaults().set(u"clipboard.excludedApps"_s, u"com.example.app"_s);      // not an array
    defaults().set(u"quitProtection.excluded"_s, QVariantList{u"a"_s, 1});  // not all strings
    defaults().set(u"showHUD"_s, u"no"_s);                                  // not a Boolean
    defaults().set(u"clipboard.limit"_s, 12.5);                             // not an integer
    Preferences prefs(defaults());
    EXPECT_EQ(prefs.panelTab.get(), u"monitor"_s);
    EXPECT_EQ(prefs.colorFormat.get(), u"hex"_s);
    EXPECT_TRUE(prefs.clipboardExcludedApps.get().isEmpty());
    EXPECT_TRUE(prefs.quitProtectionExcluded.get().isEmpty());
    EXPECT_TRUE(prefs.showHUD);
    EXPECT_EQ(prefs.clipboardLimit.get(), 200);

    // Later writes by someone else are not picked up.
    defaults().set(u"panel.tab"_s, u"tools"_s);
    EXPECT_EQ(prefs.panelTab.get(), u"monitor"_s);
}
