#include "Platform/DesktopSettings/HostDesktopSettings.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

using namespace quillmar;
using namespace quillmar::Platform;
using Setting = DesktopSettings::Setting;

namespace {

/// Points GLib's settings at a store of the given kind. GLib picks its store
/// once per process, so each of these tests runs in a process of its own
/// (test::inOwnProcess); run together, the second one fails here.
bool useSettingsStore(const char* kind, const QString& configHome) {
    qputenv("GSETTINGS_BACKEND", kind);
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "openbox");
    GSettingsBackend* backend = g_settings_backend_get_default();
    const char* type = G_OBJECT_TYPE_NAME(backend);
    const bool ok = std::strcmp(kind, "keyfile") == 0 ? std::strcmp(type, "GKeyfileSettingsBackend") == 0
                                                      : std::strcmp(type, "GMemorySettingsBackend") == 0;
    g_object_unref(backend);
    return ok;
}

QString keyfileText(const QString& configHome) {
    QFile file(configHome + QStringLiteral("/glib-2.0/settings/keyfile"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

}  // namespace

TEST(HostDesktopSettings, ChangesAreStoredWhereOtherProgramsReadThemAndTheirChangesAreAnnounced) {
    if (!test::inOwnProcess()) return;
    QTemporaryDir home;
    ASSERT_TRUE(useSettingsStore("keyfile", home.path())) << "GLib already chose another settings store";
    if (!schemaInstalled("org.gnome.desktop.interface") || !schemaInstalled("org.gtk.Settings.FileChooser"))
        GTEST_SKIP() << "desktop schemas are not installed";

    HostDesktopSettings settings;
    for (Setting s : {Setting::colorScheme, Setting::showHiddenFiles, Setting::animations}) {
        EXPECT_TRUE(settings.canChange(s)) << settings.unavailableReason(s).toStdString();
        EXPECT_TRUE(settings.unavailableReason(s).isEmpty());
    }
    EXPECT_EQ(settings.flag(Setting::colorScheme), false);

    // Our writes land in the store the desktop reads.
    ASSERT_TRUE(settings.setFlag(Setting::colorScheme, true));
    ASSERT_TRUE(settings.setFlag(Setting::showHiddenFiles, true));
    ASSERT_TRUE(settings.setFlag(Setting::animations, false));
    EXPECT_TRUE(test::waitUntil([&] {
        return keyfileText(home.path()).contains(QStringLiteral("prefer-dark"));
    })) << keyfileText(home.path()).toStdString();
    const QString text = keyfileText(home.path());
    EXPECT_TRUE(text.contains(QStringLiteral("show-hidden=true"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("enable-animations=false"))) << text.toStdString();
    EXPECT_EQ(settings.colorScheme(), DesktopSettings::ColorScheme::preferDark);

    // Another program switches back to light: we hear of it and read it.
    QSignalSpy spy(&settings, &DesktopSettings::changed);
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                     QStringLiteral("color-scheme"), QStringLiteral("prefer-light")});
    ASSERT_TRUE(gsettings.waitForFinished(test::scaled(10000)));
    ASSERT_EQ(gsettings.exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] {
        for (const auto& args : spy) {
            if (args.at(0).value<Setting>() == Setting::colorScheme) return true;
        }
        return false;
    }));
    EXPECT_EQ(settings.colorScheme(), DesktopSettings::ColorScheme::preferLight);
    EXPECT_EQ(settings.flag(Setting::colorScheme), false);
}

TEST(HostDesktopSettings, AStoreThatForgetsOnExitOffersNoChange) {
    if (!test::inOwnProcess()) return;
    QTemporaryDir home;
    ASSERT_TRUE(useSettingsStore("memory", home.path())) << "GLib already chose another settings store";
    HostDesktopSettings settings;
    for (Setting s :
         {Setting::colorScheme, Setting::showHiddenFiles, Setting::desktopIcons, Setting::animations}) {
        EXPECT_FALSE(settings.canChange(s));
        EXPECT_FALSE(settings.unavailableReason(s).isEmpty());
        const auto before = settings.flag(s);
        EXPECT_FALSE(settings.setFlag(s, !before.value_or(false)));
        EXPECT_EQ(settings.flag(s), before);
    }
    // Openbox draws no desktop icons: nothing to read there.
    EXPECT_FALSE(settings.canRead(Setting::desktopIcons));
    EXPECT_EQ(settings.unavailableReason(Setting::desktopIcons),
              QStringLiteral("This desktop has no desktop icons to hide"));
}

TEST(SimDesktopSettings, AMissingOrLockedSettingRefusesChanges) {
    SimDesktopSettings settings;
    QSignalSpy spy(&settings, &DesktopSettings::changed);
    EXPECT_TRUE(settings.setFlag(Setting::showHiddenFiles, true));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(settings.setFlag(Setting::showHiddenFiles, true));  // unchanged: no announcement
    EXPECT_EQ(spy.count(), 1);

    settings.values.erase(Setting::desktopIcons);
    EXPECT_FALSE(settings.canRead(Setting::desktopIcons));
    EXPECT_FALSE(settings.setFlag(Setting::desktopIcons, false));
    settings.readOnly.insert(Setting::colorScheme);
    EXPECT_FALSE(settings.setColorScheme(DesktopSettings::ColorScheme::preferDark));
    EXPECT_EQ(settings.colorScheme(), DesktopSettings::ColorScheme::noPreference);
    EXPECT_FALSE(settings.unavailableReason(Setting::colorScheme).isEmpty());
}
