#include "Core/DefaultsStore.h"
#include "Core/PlistCodec.h"
#include "Core/Preferences.h"
#include "Core/Setting.h"
#include "Core/ShortcutStore.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Services/IslandCalendar.h"
#include "Features/Island/Services/IslandDownloads.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/KeepAwake/KeepAwakePreferences.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Tools/Backup/BackupSettingsPage.h"
#include "Features/Tools/Backup/SettingsBackup.h"
#include "Features/Tools/Backup/SettingsBackupActions.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace quillmar;
using namespace Qt::StringLiterals;
namespace SB = SettingsBackup;

namespace {

QByteArray plist(const QVariant& root) { return *PlistCodec::encodeXml(root); }

QVariantMap backupRoot(QVariantMap settings, QVariant format = qint64(1)) {
    QVariantMap root{{u"app"_s, u"Quillmar"_s}, {u"settings"_s, settings}};
    if (format.isValid()) root.insert(u"format"_s, format);
    return root;
}

class SettingsBackupTest : public test::QuillmarTest {};

}  // namespace

TEST(SettingsBackup, PortabilityFollowsNamespacesExclusionsAndWords) {
    const std::vector<std::pair<const char*, bool>> cases{{"windows.switcher.trigger", true},
                                                          {"showHUD", true},
                                                          {"features.disabled", true},
                                                          {"features.known", false},
                                                          {"capture.saveFolder", false},
                                                          {"apps.cleaner.lastRun", false},
                                                          {"monitor.devices.showUSB", false},
                                                          {"output.priority", false},
                                                          {"mic.preferred", false},
                                                          {"NSWindow Frame Main", false},
                                                          {"musicBlocker.autoplay", true},
                                                          {"keepAwake.rules.apps", true},
                                                          {"tools.cleaning.unlockCombo", true},
                                                          {"island.displays", false},
                                                          {"", false}};
    for (const auto& [key, portable] : cases)
        EXPECT_EQ(SB::isPortable(QString::fromUtf8(key)), portable) << key;
    EXPECT_EQ(SB::namespaceOf(u"windows.switcher.trigger"_s), u"windows"_s);
    EXPECT_EQ(SB::proposedFileName(QDate(2025, 3, 7)), u"Quillmar Settings 2025-03-07.plist"_s);
}

TEST(SettingsBackup, ExportTakesDefaultsAndSavedValuesAndLeavesSnippetsOutOnRequest) {
    const QVariantMap registered{{u"keepAwake.clickMinutes"_s, qint64(0)},
                                 {u"snippets.items"_s, QVariantList{}},
                                 {u"files.snippets.groups"_s, QVariantList{}}};
    const QVariantMap saved{{u"keepAwake.clickMinutes"_s, qint64(30)},
                            {u"capture.saveFolder"_s, u"/home/me"_s},
                            {u"showHUD"_s, QVariant::fromValue(QPoint(1, 2))}};  // not a property-list value
    const QVariantMap out = SB::exportable(saved, registered, false);
    EXPECT_EQ(out.value(u"keepAwake.clickMinutes"_s), QVariant(qint64(30)));
    EXPECT_FALSE(out.contains(u"snippets.items"_s));
    EXPECT_TRUE(out.contains(u"files.snippets.groups"_s));
    EXPECT_FALSE(out.contains(u"capture.saveFolder"_s));
    EXPECT_FALSE(out.contains(u"showHUD"_s));
    EXPECT_TRUE(SB::exportable(saved, registered, true).contains(u"snippets.items"_s));
}

TEST(SettingsBackup, ReaderAcceptsBackupsAndRefusesEverythingElse) {
    const QVariantMap settings{{u"showHUD"_s, true}, {u"NSWindow Frame x"_s, u"1 2 3 4"_s}};
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<SB::ReadError> error;
    };
    QVariantMap lowerApp = backupRoot(settings);
    lowerApp[u"app"_s] = u"quillmar"_s;
    QVariantMap noApp = backupRoot(settings);
    noApp.remove(u"app"_s);
    QVariantMap newerWithoutSettings = backupRoot(settings, qint64(2));
    newerWithoutSettings.remove(u"settings"_s);
    const QByteArray whole = *SB::encode(settings, std::nullopt, u"1.0"_s, QDateTime::currentDateTimeUtc());
    const std::vector<Case> cases{
        {"no format", plist(backupRoot(settings, QVariant())), std::nullopt},
        {"format as text", plist(backupRoot(settings, u"1"_s)), std::nullopt},
        {"format 2", plist(backupRoot(settings, qint64(2))), SB::ReadError::newerFormat},
        {"app in lower case", plist(lowerApp), SB::ReadError::notABackup},
        {"no app", plist(noApp), SB::ReadError::notABackup},
        {"array root", plist(QVariantList{1}), SB::ReadError::notABackup},
        {"newer but no settings", plist(newerWithoutSettings), SB::ReadError::notABackup},
        {"not a property list", QByteArray("{\"app\": \"Quillmar\"}"), SB::ReadError::notABackup},
        {"settings not a dictionary", plist(QVariantMap{{u"app"_s, u"Quillmar"_s}, {u"settings"_s, u"x"_s}}),
         SB::ReadError::notABackup},
        // Cut short: ours by its start, so it is damaged; another property list cut short is not ours.
        {"backup cut short", whole.left(whole.size() * 2 / 3), SB::ReadError::damaged},
        {"backup missing its last lines", whole.chopped(40), SB::ReadError::damaged},
        {"other list cut short", plist(noApp).left(plist(noApp).size() * 2 / 3), SB::ReadError::notABackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = SB::decode(c.data);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<SB::ReadError>(result));
            EXPECT_EQ(std::get<SB::ReadError>(result), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<SB::Backup>(result));
            // A key outside the application's namespaces is never read back.
            EXPECT_EQ(std::get<SB::Backup>(result).settings, (QVariantMap{{u"showHUD"_s, true}}));
        }
    }
    EXPECT_EQ(SB::description(SB::ReadError::notABackup), u"This file isn't a Quillmar settings backup."_s);
    EXPECT_EQ(SB::description(SB::ReadError::damaged), u"This backup is damaged and can't be read."_s);
}

TEST(SettingsBackup, RoundTripKeepsValuesDateVersionAndOnlyValidNotes) {
    const QVariantMap settings{{u"showHUD"_s, false},
                               {u"keepAwake.rules.apps"_s, QVariantList{u"a"_s, u"b"_s}}};
    const QDateTime made(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC);
    ScratchpadStore::Document document;
    for (const char* body : {"first", "second"})
        document.notes.append(ScratchpadStore::Note::fresh(QString::fromLatin1(body)));
    const QByteArray notes = *ScratchpadStore::encode(document);
    const auto bytes = SB::encode(settings, notes, u"2.1"_s, made);
    ASSERT_TRUE(bytes);
    auto backup = std::get<SB::Backup>(SB::decode(*bytes));
    EXPECT_EQ(backup.settings, settings);
    EXPECT_EQ(backup.created, made);
    EXPECT_EQ(backup.appVersion, u"2.1"_s);
    EXPECT_EQ(backup.scratchpad, notes);
    EXPECT_EQ(SB::noteCount(*backup.scratchpad), 2);

    backup = std::get<SB::Backup>(SB::decode(*SB::encode(settings, QByteArray("not notes"), u"2.1"_s, made)));
    EXPECT_FALSE(backup.scratchpad);
    EXPECT_EQ(backup.settings, settings);  // the rest still counts
}

TEST_F(SettingsBackupTest, OversizedFilesAreRefusedBeforeTheyAreRead) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray head = plist(backupRoot({{u"showHUD"_s, true}}));
        f.write(head);
        f.resize(std::max<qint64>(size, head.size()));  // trailing zeros: not parsed if read
        return f.fileName();
    };
    // One byte over the limit is refused without being read; a small file is read.
    EXPECT_EQ(std::get<SB::ReadError>(SB::read(write(u"big"_s, SB::kMaxFileBytes + 1))),
              SB::ReadError::notABackup);
    EXPECT_TRUE(std::holds_alternative<SB::Backup>(SB::read(write(u"ok"_s, 0))));
    EXPECT_EQ(std::get<SB::ReadError>(SB::read(dir.filePath(u"missing"_s))), SB::ReadError::notABackup);
}

TEST(SettingsBackup, ChangesAreListedSortedAndDescribed) {
    const QVariantMap current{{u"windows.a"_s, qint64(1)},
                              {u"windows.b"_s, true},
                              {u"island.x"_s, 0.5},
                              {u"commandBar.z"_s, u"a"_s},
                              {u"showHUD"_s, true}};
    const QVariantMap incoming{{u"windows.a"_s, 1.0},
                               {u"commandBar.z"_s, u"b"_s},
                               {u"showHUD"_s, false},
                               {u"commandBar.new"_s, QVariantList{1, 2}}};
    using K = SB::Change::Kind;
    const std::vector<SB::Change> expected{
        {u"commandBar.new"_s, K::added, std::nullopt, u"2 items"_s},
        {u"commandBar.z"_s, K::changed, u"“a”"_s, u"“b”"_s},
        {u"showHUD"_s, K::changed, u"On"_s, u"Off"_s},
        {u"windows.b"_s, K::reset, u"On"_s, std::nullopt},
    };
    EXPECT_EQ(SB::changes(current, incoming), expected);  // island untouched; 1 equals 1.0
    EXPECT_TRUE(SB::changes(current, current).empty());
    // A key the backup lacks goes back to its default: listed only when it is not there yet.
    const QVariantMap defaults{{u"windows.b"_s, true}, {u"commandBar.z"_s, u"b"_s}};
    std::vector<SB::Change> real = expected;
    std::erase_if(real, [](const SB::Change& c) { return c.key == u"windows.b"_s; });
    EXPECT_EQ(SB::changes(current, incoming, defaults), real);
    EXPECT_EQ(SB::changes(current, incoming, {{u"windows.b"_s, false}}), expected);
    EXPECT_EQ(SB::describe(QString(40, u'x')),
              QChar(0x201C) + QString(36, u'x') + QChar(0x2026) + QChar(0x201D));
    EXPECT_EQ(SB::describe(u""_s), u"Empty"_s);
    EXPECT_EQ(SB::describe(QVariantMap{{u"a"_s, 1}}), u"1 entry"_s);
    EXPECT_EQ(SB::describe(QByteArray()), u"0 bytes"_s);
    EXPECT_EQ(SB::sectionTitle(u"windows"_s), u"Windows and the dock"_s);
    EXPECT_EQ(SB::sectionTitle(u"input"_s), u"Input"_s);
    EXPECT_EQ(BackupSettingsPage::describe(expected[1]), u"“a” → “b”"_s);
    EXPECT_EQ(BackupSettingsPage::countText(1), u"1 change"_s);
    EXPECT_EQ(SettingsBackupActions::restoreQuestion(0), u"Restore 0 settings and relaunch Quillmar?"_s);
}

// A stored modifier name reads as the app names the key elsewhere; the stored value is untouched,
// and the same words in other settings stay as they are.
TEST(SettingsBackup, ModifierValuesReadAsTheAppsKeyNames) {
    using K = SB::Change::Kind;
    const QVariantMap current{{u"windows.switcher.trigger"_s, u"option"_s},
                              {u"input.scroll.zoomModifier"_s, u"control"_s},
                              {u"commandBar.word"_s, u"option"_s}};
    const QVariantMap incoming{{u"windows.switcher.trigger"_s, u"command"_s},
                               {u"input.scroll.zoomModifier"_s, u"shift"_s},
                               {u"input.scroll.sidewaysModifier"_s, u"none"_s},
                               {u"commandBar.word"_s, u"command"_s}};
    const std::vector<SB::Change> expected{
        {u"commandBar.word"_s, K::changed, u"“option”"_s, u"“command”"_s},
        {u"input.scroll.sidewaysModifier"_s, K::added, std::nullopt, u"“none”"_s},
        {u"input.scroll.zoomModifier"_s, K::changed, u"“Ctrl”"_s, u"“Shift”"_s},
        {u"windows.switcher.trigger"_s, K::changed, u"“Alt”"_s, u"“Super”"_s},
    };
    EXPECT_EQ(SB::changes(current, incoming), expected);
}

TEST_F(SettingsBackupTest, ApplyWritesKnownValuesOfTheRightTypeAndResetsMissingKeys) {
    defaults().registerDefaults({{u"windows.a"_s, qint64(1)},
                                 {u"windows.b"_s, true},
                                 {u"showHUD"_s, true},
                                 {u"keepAwake.rules.apps"_s, QVariantList{}}});
    defaults().set(u"windows.b"_s, false);
    defaults().set(u"island.kept"_s, u"x"_s);
    const QVariantMap current = SettingsBackupActions::currentSettings(defaults(), true);
    const QVariantMap incoming{{u"windows.a"_s, qint64(5)},
                               {u"showHUD"_s, u"yes"_s},  // wrong type
                               {u"keepAwake.rules.apps"_s, QVariantList{u"org.gnome.Builder"_s}},
                               {u"windows.unknownKey"_s, true}};  // not a setting of this build
    const auto skipped = SB::apply(incoming, current, defaults());
    EXPECT_EQ(skipped, (std::vector<SB::Skipped>{{u"showHUD"_s, u"wrong type"_s},
                                                 {u"windows.unknownKey"_s, u"unknown setting"_s}}));
    EXPECT_EQ(defaults().integer(u"windows.a"_s), 5);
    EXPECT_FALSE(defaults().contains(u"windows.b"_s));  // reset to its default
    EXPECT_FALSE(defaults().contains(u"windows.unknownKey"_s));
    EXPECT_FALSE(defaults().contains(u"showHUD"_s));
    EXPECT_EQ(defaults().stringArray(u"keepAwake.rules.apps"_s), QStringList{u"org.gnome.Builder"_s});
    EXPECT_EQ(defaults().string(u"island.kept"_s), u"x"_s);  // a namespace the backup lacks is left alone
}

TEST_F(SettingsBackupTest, RestoreChecksEveryValueAllTheWayDown) {
    // Settings as their owners declare them, with their types and ranges.
    Setting<QStringList> apps(defaults(), u"keepAwake.rules.apps"_s, {});
    Setting<int> threshold(defaults(), u"keepAwake.battery.threshold"_s, 10,
                           [](int v) { return std::clamp(v, 5, 50); });
    Setting<double> gap(defaults(), u"windowLayout.gap"_s, 0.0,
                        [](double v) { return std::clamp(v, 0.0, 64.0); });
    Setting<QString> format(defaults(), u"colorPicker.format"_s, u"hex"_s);
    // Keys registered without a setting are judged by the shape of their default.
    defaults().registerDefaults(
        {{u"island.widths"_s, QVariantMap{{u"notch"_s, qint64(200)}}},
         {u"windows.rules"_s, QVariantList{QVariantMap{{u"app"_s, u"org.x"_s}, {u"float"_s, true}}}}});
    struct Case {
        const char* key;
        QVariant value;
        const char* why;  ///< empty when restored
    };
    const std::vector<Case> cases{
        {"keepAwake.rules.apps", QVariantList{u"org.gnome.Builder"_s}, ""},
        {"keepAwake.rules.apps", QVariantList{u"a"_s, QVariantMap{{u"b"_s, 1}}}, "wrong type"},
        {"keepAwake.battery.threshold", qint64(20), ""},
        {"keepAwake.battery.threshold", 1e300, "wrong type"},
        {"keepAwake.battery.threshold", qint64(500), "out of range"},
        {"windowLayout.gap", qint64(8), ""},  // an integer is a fine real
        {"windowLayout.gap", 1e300, "out of range"},
        {"windowLayout.gap", std::numeric_limits<double>::quiet_NaN(), "out of range"},
        {"colorPicker.format", u"rgb"_s, ""},
        {"colorPicker.format", QString(100000, u'x'), "too long"},
        {"island.widths", QVariantMap{{u"notch"_s, qint64(180)}, {u"wide"_s, qint64(400)}}, ""},
        {"island.widths", QVariantMap{{u"notch"_s, u"wide"_s}}, "wrong type"},
        {"windows.rules", QVariantList{QVariantMap{{u"app"_s, u"org.y"_s}, {u"float"_s, false}}}, ""},
        {"windows.rules", QVariantList{QVariantMap{{u"app"_s, qint64(5)}}}, "wrong type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().left(20).toStdString());
        const QString key = QString::fromLatin1(c.key);
        defaults().remove(key);
        const QVariantMap current = SettingsBackupActions::currentSettings(defaults(), true);
        const auto skipped = SB::apply({{key, c.value}}, current, defaults());
        if (*c.why) {
            EXPECT_EQ(skipped, (std::vector<SB::Skipped>{{key, QString::fromLatin1(c.why)}}));
            EXPECT_FALSE(defaults().contains(key));
        } else {
            EXPECT_TRUE(skipped.empty());
            EXPECT_TRUE(defaults().contains(key));
        }
    }
}

// On a fresh home nothing has written the stores kept in one value each yet: they are judged by
// their owners' rules all the same, and every number is held to its setting's range.
TEST_F(SettingsBackupTest, AFreshHomeJudgesStoresItNeverWroteByTheirOwnRules) {
    DefaultsStore made;
    ShortcutStore(made).set(Shortcut{13, 0x1000 | 0x800, u"W"_s}, ShortcutAction::radialMenu);
    RadialProfile wheel;
    wheel.name = u"Letters"_s;
    const QByteArray bindings = *made.data(ShortcutStore::key);
    QByteArray farKey = bindings;
    farKey.replace("\"keyCode\":13", "\"keyCode\":70000");
    ASSERT_NE(farKey, bindings);
    KeepAwakePreferences keepAwake(defaults());
    struct Case {
        QString key;
        QVariant value;
        const char* why;  ///< empty when restored
    };
    const std::vector<Case> cases{
        {ShortcutStore::key, bindings, ""},
        {ShortcutStore::key, farKey, "out of range"},
        {ShortcutStore::key, QByteArray("[1,2]"), "not a list of shortcuts"},
        {ShortcutStore::key, u"text"_s, "wrong type"},
        {RadialStore::key, RadialCoding::encode({wheel}), ""},
        {RadialStore::key, QByteArray("[{\"name\":5}]"), "damaged wheel"},
        {u"keepAwake.clickMinutes"_s, qint64(120), ""},
        {u"keepAwake.clickMinutes"_s, qint64(99999), "out of range"},
        {u"radialMenu.somethingElse"_s, true, "unknown setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.value.toString().left(20).toStdString());
        ASSERT_FALSE(defaults().contains(c.key));
        const QVariantMap current = SettingsBackupActions::currentSettings(defaults(), true);
        const auto skipped = SB::apply({{c.key, c.value}}, current, defaults());
        if (*c.why) {
            EXPECT_EQ(skipped, (std::vector<SB::Skipped>{{c.key, QString::fromLatin1(c.why)}}));
        } else {
            EXPECT_TRUE(skipped.empty());
            EXPECT_EQ(defaults().object(c.key), c.value);
        }
        defaults().remove(c.key);
    }
}

// Every store a backup carries that keeps its values raw, made through its owner on one home
// and restored on a fresh one where nothing has been stored or registered: every value lands,
// and a value its owner would not read whole, or a number outside its range, is refused.
TEST_F(SettingsBackupTest, EveryRawStoreABackupCarriesLandsOnAFreshHome) {
    DefaultsStore made;
    {
        CommandPreferences command(made);
        command.setScripts(CommandScript::defaults());
        command.setSource(CommandSource::apps, false);
        command.setQuickFavorites({u"toggle.darkMode"_s});
        InputPreferences input(made);
        input.setBinding(MouseAction::system(SystemMouseAction::back), MouseTrigger::ofButton(4));
        input.setDebouncePerKey({{12, 80}});
        ProtectionSettings protection(made);
        GuardConfig quit;
        quit.exceptions = {{u"org.gnome.Terminal"_s, std::nullopt}};
        protection.set(GuardedShortcut::quit, quit);
        IslandSettings island(made);
        island.setOpenMode(IslandSettings::OpenMode::hover);
        island.setHoverDelay(0.3);
        MirrorSettings mirror(made);
        mirror.setShape(MirrorSettings::Shape::circle);
        DisplayPreferences displays(made);
        displays.setDimLevel(0.4, u"DEL-41"_s);
        displays.setTurnedOffDisplays({{u"DEL-41"_s, 7}});
        MixerStore mixer(&made);
        mixer.setMuted(true, u"org.x"_s);
        mixer.setBoostLimit(1.5);
        mixer.flush();
        Preferences preferences(made);
        FilesPreferences files(made, preferences);
        files.setClipboardAutoClearSeconds(300);
        files.setSnippetMenuShortcut(Shortcut{9, 0x1000 | 0x800, u"V"_s});
    }
    made.set(ColorPicker::recentKey, QByteArray(R"([{"id":"a","red":1,"green":0.5,"blue":0}])"));
    made.set(u"capture.editor.tool"_s, rawValue(AnnotationTool::rectangle));
    made.set(u"capture.editor.color"_s, QVariantList{1.0, 0.0, 0.0});
    made.set(u"capture.editor.width"_s, qint64(2));
    made.set(u"capture.editor.beautify"_s, AnnotationEditorModel::beautifyDictionary(Beautify{}));
    made.set(u"capture.editor.watermark"_s, AnnotationEditorModel::watermarkDictionary(Watermark{}));
    made.set(IslandDownloads::kEnabledKey, true);
    made.set(IslandCalendar::kFilesKey, QStringList{u"/home/a/work.ics"_s});
    made.set(IslandFileTray::kKey, QStringList{u"/home/a/report.pdf"_s});
    made.set(CaptureSettings::kCounterKey, qint64(12));
    SpeedTestResult run;
    run.id = QUuid::createUuid();
    run.date = QDateTime::currentDateTimeUtc();
    run.download = 8e7;
    made.set(SpeedTest::historyKey, SpeedTest::encode({run}));
    made.set(CommandLearningStore::key, CommandLearning().encode());
    made.set(u"apps.updates.announced"_s, QStringList{u"brew:git"_s});

    const QStringList stores{CommandPreferences::scriptsKey,
                             CommandPreferences::disabledSourcesKey,
                             CommandPreferences::favoritesKey,
                             QString::fromLatin1(InputPreferences::kBindingsKey),
                             QString::fromLatin1(InputPreferences::kPerKeyKey),
                             ProtectionSettings::key(GuardedShortcut::quit),
                             IslandSettings::kOpenMode,
                             IslandSettings::kHoverDelay,
                             MirrorSettings::kShape,
                             u"displays.dimming.levels"_s,
                             u"displays.turnedOff"_s,
                             QString::fromLatin1(MixerStore::kKey),
                             ColorPicker::recentKey,
                             FilesPreferences::autoClearSecondsKey,
                             FilesPreferences::snippetMenuShortcutKey,
                             u"capture.editor.tool"_s,
                             u"capture.editor.color"_s,
                             u"capture.editor.width"_s,
                             u"capture.editor.beautify"_s,
                             u"capture.editor.watermark"_s,
                             IslandDownloads::kEnabledKey,
                             IslandCalendar::kFilesKey,
                             IslandFileTray::kKey,
                             CaptureSettings::kCounterKey,
                             SpeedTest::historyKey,
                             CommandLearningStore::key,
                             u"apps.updates.announced"_s};
    const auto backup = std::get<SB::Backup>(
        SB::decode(*SB::encode(SB::exportable(made.userValues(), made.registeredValues(), true), std::nullopt,
                               u"1"_s, QDateTime::currentDateTimeUtc())));
    QVariantMap incoming;
    for (const QString& key : stores) {
        ASSERT_TRUE(backup.settings.contains(key)) << key.toStdString();
        incoming.insert(key, backup.settings.value(key));
    }
    EXPECT_EQ(SB::apply(incoming, {}, defaults()), std::vector<SB::Skipped>{});
    for (const QString& key : stores)
        EXPECT_EQ(defaults().object(key), made.object(key)) << key.toStdString();

    const auto mixer = [](const char* levels, double limit) {
        return QByteArray(R"({"levels":)") + levels +
               R"(,"muted":[],"optedIn":[],"favorites":[],"routes":{},"names":{},"boostLimit":)" +
               QByteArray::number(limit) + R"(,"showsSilentApps":false})";
    };
    struct Case {
        QString key;
        QVariant value;
        const char* why;
    };
    const std::vector<Case> refused{
        {CommandPreferences::scriptsKey, QByteArray("{}"), "damaged scripts"},
        {CommandPreferences::favoritesKey, QVariantList{u"a"_s, qint64(1)}, "wrong type"},
        {QString::fromLatin1(InputPreferences::kBindingsKey), QByteArray(R"([{"button":99}])"),
         "damaged binding"},
        {QString::fromLatin1(InputPreferences::kPerKeyKey), QVariantMap{{u"12"_s, qint64(9000)}},
         "out of range"},
        {QString::fromLatin1(InputPreferences::kPerKeyKey), QVariantMap{{u"400"_s, qint64(80)}},
         "out of range"},
        {ProtectionSettings::key(GuardedShortcut::close), QByteArray("[]"), "not a protection record"},
        {IslandSettings::kHoverDelay, 30.0, "out of range"},
        {IslandSettings::kOpenMode, u"always"_s, "unknown value"},
        {u"displays.dimming.levels"_s, QVariantMap{{u"DEL-41"_s, 4.0}}, "out of range"},
        {u"displays.turnedOff"_s, QVariantMap{{u"DEL-41"_s, qint64(-1)}}, "out of range"},
        {QString::fromLatin1(MixerStore::kKey), QByteArray(R"({"levels":{}})"), "damaged mixer record"},
        {QString::fromLatin1(MixerStore::kKey), mixer(R"({"org.x":50})", 1.5), "out of range"},
        {QString::fromLatin1(MixerStore::kKey), mixer("{}", 9), "out of range"},
        {ColorPicker::recentKey, QByteArray(R"([{"id":"a","red":300,"green":0,"blue":0}])"), "out of range"},
        {ColorPicker::recentKey, QByteArray(R"([{"id":"a"}])"), "damaged colour"},
        // Past the list's limit too, though those entries are never read.
        {ColorPicker::recentKey,
         "[" + QByteArray(R"({"id":"a","red":1,"green":0,"blue":0},)").repeated(ColorPicker::recentLimit) +
             R"({"id":"b","red":2,"green":0,"blue":0}])",
         "out of range"},
        {FilesPreferences::autoClearSecondsKey, qint64(99999999), "out of range"},
        {u"capture.editor.width"_s, qint64(7), "out of range"},
        {u"capture.editor.color"_s, QVariantList{2.0, 0.0, 0.0}, "out of range"},
        {u"capture.editor.beautify"_s, QVariantMap{{u"corner"_s, 1e9}}, "out of range"},
        {u"capture.editor.watermark"_s, QVariantMap{{u"anchor"_s, qint64(99)}}, "out of range"},
        {IslandDownloads::kEnabledKey, u"yes"_s, "wrong type"},
        {IslandFileTray::kKey, qint64(3), "wrong type"},
        {IslandCalendar::kFilesKey, QVariantList{u"a.ics"_s, QByteArray("b")}, "wrong type"},
        {CaptureSettings::kCounterKey, qint64(-1), "out of range"},
        {SpeedTest::historyKey, QByteArray("not a history"), "damaged history"},
        {CommandLearningStore::key, QByteArray("{\"habits\":7}"), "damaged learned choices"},
        {u"apps.updates.announced"_s, QVariantMap{}, "wrong type"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(SB::check({{c.key, c.value}}, defaults()),
                  (std::vector<SB::Skipped>{{c.key, QString::fromLatin1(c.why)}}));
    }
    EXPECT_EQ(SB::check({{QString::fromLatin1(MixerStore::kKey), mixer(R"({"org.x":0.5})", 2)}}, defaults()),
              std::vector<SB::Skipped>{});
}

// Every number a backup carries is held to its setting's range, whether the setting clamps what
// it reads or reads it as stored: the range is the one its controls offer. A value of the wrong
// kind or outside the range is left out and the current value stays; what the settings file
// itself holds is still read as its owner reads it.
TEST_F(SettingsBackupTest, EveryNumberIsHeldToItsSettingsRange) {
    Preferences preferences(defaults());
    AppsPreferences apps(defaults());
    CaptureSettings capture(defaults());
    MonitorPreferences monitor(defaults());
    InputPreferences input(defaults());
    FilesPreferences files(defaults(), preferences);
    KeepAwakePreferences keepAwake(defaults());
    struct Case {
        const char* key;
        QVariant fits;
        QVariant outside;
    };
    const std::vector<Case> cases{
        {"clipboard.limit", qint64(500), qint64(5)},
        {"clipboard.autoClearMinutes", qint64(5), qint64(100000)},
        {"windowLayout.gap", 8.0, 5000.0},
        {"apps.messaging.ageDays", qint64(14), qint64(0)},
        {"apps.messaging.sizeMB", qint64(5), qint64(-3)},
        {"apps.cleaner.hour", qint64(7), qint64(30)},
        {"apps.cleaner.minute", qint64(30), qint64(60)},
        {"apps.cleaner.weekday", qint64(7), qint64(9)},
        {"apps.cleaner.downloadsMB", qint64(250), qint64(0)},
        {"apps.cleaner.downloadsDays", qint64(60), qint64(99999)},
        {"capture.quality", 0.5, 7.0},
        {"capture.thumbnailSeconds", qint64(10), 0.0},
        {"capture.record.fps", qint64(30), qint64(7)},
        {"capture.gif.fps", qint64(24), qint64(1000)},
        {"capture.gif.width", qint64(800), qint64(1000000000)},
        {"monitor.menuBar.barElevated", 0.6, 0.1},
        {"monitor.menuBar.barCritical", 1.0, 1.5},
        {"monitor.alert.cpuThreshold", 0.75, 0.2},
        {"monitor.alert.cpuTemperatureThreshold", qint64(80), 400.0},
        {"monitor.alert.batteryTemperatureThreshold", 45.0, -40.0},
        {"monitor.alert.diskThreshold", 0.2, 0.9},
        {"monitor.alert.batteryThreshold", 0.05, 0.0},
        {"monitor.alert.cooldownMinutes", qint64(30), qint64(31)},
        {"monitor.fan.level", qint64(75), qint64(101)},
        {"input.buttons.dragButton", qint64(3), qint64(0)},
        {"files.clipboard.retentionDays", qint64(365), qint64(366)},
        {"files.finder.renameKey", qint64(122), qint64(0)},
        {"keepAwake.clickMinutes", qint64(60), qint64(99999)},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(c.key);
        const QVariant before = defaults().object(key);
        ASSERT_TRUE(before.isValid());
        EXPECT_EQ(SB::check({{key, c.fits}}, defaults()), std::vector<SB::Skipped>{});
        const QVariantMap current = SettingsBackupActions::currentSettings(defaults(), true);
        EXPECT_EQ(SB::apply({{key, c.outside}}, current, defaults()),
                  (std::vector<SB::Skipped>{{key, u"out of range"_s}}));
        EXPECT_EQ(SB::apply({{key, u"many"_s}}, current, defaults()),
                  (std::vector<SB::Skipped>{{key, u"wrong type"_s}}));
        EXPECT_EQ(defaults().object(key), before);
    }
    // Read as stored where its owner reads so: a hand-edited file keeps working as before.
    defaults().set(u"capture.thumbnailSeconds"_s, 0.0);
    defaults().set(u"capture.gif.width"_s, qint64(2000));
    CaptureSettings edited(defaults());
    EXPECT_EQ(edited.thumbnailSeconds.get(), 0.0);
    EXPECT_EQ(edited.gifWidth.get(), 2000);
}

// A default the fan curve's owner reads as "no curve" is empty data: it is neither exported nor,
// from a backup that has it, written, so the next start never sets it aside as damaged.
TEST_F(SettingsBackupTest, AnEmptyFanCurveStaysAbsentThroughABackup) {
    const QString curve = u"monitor.fan.curve"_s;
    DefaultsStore made;
    { MonitorPreferences monitor(made); }
    const QVariantMap exported = SB::exportable(made.userValues(), made.registeredValues(), true);
    EXPECT_FALSE(exported.contains(curve));
    EXPECT_TRUE(exported.contains(u"monitor.fan.level"_s));  // other defaults still travel

    test::StoreNotices notices;
    MonitorPreferences here(defaults());
    // An older backup that carries the empty default.
    EXPECT_TRUE(SB::apply({{curve, QByteArray()}}, {}, defaults()).empty());
    EXPECT_FALSE(defaults().contains(curve));
    MonitorPreferences next(defaults());
    EXPECT_FALSE(defaults().contains(curve + u".unreadable"_s));
    EXPECT_FALSE(notices.setAside(u"fan curve"_s));
}

TEST_F(SettingsBackupTest, PreviewMarksWhatIsLeftOutAndCountsOnlyWhatChanges) {
    Setting<int> minutes(defaults(), u"timer.minutes"_s, 10, [](int v) { return std::clamp(v, 5, 50); });
    Setting<bool> sound(defaults(), u"timer.sound"_s, false);
    Setting<int> clicks(defaults(), u"keepAwake.clickMinutes"_s, 10,
                        [](int v) { return std::clamp(v, 1, 60); });
    BackupSettingsPage page;
    SB::Backup backup;
    backup.settings = {{u"timer.minutes"_s, qint64(500)},
                       {u"timer.sound"_s, true},
                       {u"keepAwake.clickMinutes"_s, qint64(99999)}};
    page.showChoice(backup, u"b.plist"_s);
    auto* left = page.findChild<TextLabel*>(u"skipped:timer.minutes"_s);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->text(), u"left out: out of range"_s);
    EXPECT_FALSE(page.findChild<TextLabel*>(u"skipped:timer.sound"_s));
    // Each section counts what it lists; one whose only value is left out is not listed, and
    // what is left out is listed on its own.
    auto* group = page.findChild<QToolButton*>(u"group:"_s + SB::sectionTitle(u"timer"_s));
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->text().endsWith(u"1 change"_s)) << group->text().toStdString();
    EXPECT_FALSE(page.findChild<QToolButton*>(u"group:"_s + SB::sectionTitle(u"keepAwake"_s)));
    auto* leftOut = page.findChild<QToolButton*>(u"group:Left out"_s);
    ASSERT_TRUE(leftOut);
    EXPECT_TRUE(leftOut->text().endsWith(u"2 settings"_s)) << leftOut->text().toStdString();
    EXPECT_TRUE(page.findChild<TextLabel*>(u"skipped:keepAwake.clickMinutes"_s));
    // The restore's notice uses the same words, and does not blame the version for a value.
    const QString report = SB::leftOutReport(SB::check(backup.settings, defaults()));
    EXPECT_TRUE(report.contains(u"keepAwake.clickMinutes (left out: out of range)"_s))
        << report.toStdString();
    EXPECT_FALSE(report.contains(u"version"_s)) << report.toStdString();

    // Nothing but left-out values: nothing to restore.
    backup.settings = {{u"timer.minutes"_s, qint64(500)}, {u"timer.sound"_s, false}};
    page.showChoice(backup, u"c.plist"_s);
    auto* restore = findVisible<QPushButton>(&page, u"restoreBackup"_s);
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->isEnabled());
}

TEST_F(SettingsBackupTest, AnExportedBackupIsReadByAStandardPropertyListReader) {
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty()) GTEST_SKIP() << "python3 is not installed";
    defaults().registerDefaults({{u"showHUD"_s, true}, {u"windowLayout.gap"_s, 4.5}});
    defaults().set(u"keepAwake.rules.apps"_s, QStringList{u"org.gnome.Builder"_s, u"ünïcode & <markup>"_s});
    defaults().set(u"apps.updates.skipped"_s, QVariantMap{{u"org.x"_s, u"2.0"_s}});
    const QString path = root() + u"/backup.plist"_s;
    const auto [title, detail] = SettingsBackupActions::exportFile(path, defaults(), nullptr, true, false);
    ASSERT_EQ(title, u"Settings exported"_s);
    // The standard library's reader, which refuses dates in any form but the format's own.
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s,
                                u"import plistlib, sys\n"
                                u"d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                u"s = d['settings']\n"
                                u"print(d['app'], d['format'], d['created'].year > 2000, s['showHUD'],"
                                u" s['windowLayout.gap'], '|'.join(s['keepAwake.rules.apps']),"
                                u" s['apps.updates.skipped']['org.x'])"_s,
                                path});
    ASSERT_TRUE(python.waitForFinished(test::scaled(20000)));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              u"Quillmar 1 True True 4.5 org.gnome.Builder|ünïcode & <markup> 2.0"_s);
}

TEST_F(SettingsBackupTest, RelaunchQuitsOnlyOnceTheRelauncherRuns) {
    const auto original = SettingsBackupActions::startDetached;
    QStringList seen;
    SettingsBackupActions::startDetached = [&](const QString& program, const QStringList& args) {
        seen = QStringList{program} + args;
        return false;
    };
    EXPECT_FALSE(SettingsBackupActions::relaunch());
    EXPECT_EQ(seen.value(0), u"/bin/sh"_s);
    SettingsBackupActions::startDetached = original;
    const QStringList args =
        SettingsBackupActions::relaunchArguments(42, u"/opt/q uill/quillmar"_s, {u"--x"_s});
    EXPECT_EQ(args.mid(2),
              (QStringList{u"/opt/q uill/quillmar"_s, u"--x"_s}));  // positional, never script text
    EXPECT_FALSE(args[1].contains(u"quill/"_s));
}

TEST_F(SettingsBackupTest, PageShowsTheErrorOrThePreview) {
    defaults().registerDefaults({{u"showHUD"_s, true}});
    BackupSettingsPage page;
    page.showChoice(SB::ReadError::notABackup, u"x.plist"_s);
    auto* error = findVisible<QWidget>(&page, u"backupError"_s);
    ASSERT_TRUE(error);
    SB::Backup backup;
    backup.settings = {{u"showHUD"_s, true}};
    page.showChoice(backup, u"same.plist"_s);
    EXPECT_FALSE(findVisible<QWidget>(&page, u"backupError"_s));
    EXPECT_TRUE(findVisible<QWidget>(&page, u"backupMatches"_s));
    auto* restore = findVisible<QPushButton>(&page, u"restoreBackup"_s);
    ASSERT_TRUE(restore);
    EXPECT_FALSE(restore->isEnabled());
    backup.settings = {{u"showHUD"_s, false}};
    page.showChoice(backup, u"other.plist"_s);
    restore = findVisible<QPushButton>(&page, u"restoreBackup"_s);
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->isEnabled());
}
