#include "Platform/DesktopSettings/HostDesktopSettings.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <atomic>
#include <cstring>
#include <vector>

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

/// The desktop portal's settings, which keep their answers until `answer` (a portal that the
/// bus is still starting). With `readOneKnown` off it is an older portal that knows only
/// Read, whose answers come wrapped twice.
class HeldPortal : public QDBusVirtualObject {
public:
    std::atomic<bool> readOneKnown{true};
    std::atomic<int> asked{0};
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Settings")) return false;
        if (message.member() == QStringLiteral("ReadOne") && !readOneKnown) {
            connection.send(
                message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne")));
            return true;
        }
        QMutexLocker lock(&m_mutex);
        message.setDelayedReply(true);
        m_held.push_back(message);
        m_connection.emplace(connection);
        ++asked;
        return true;
    }
    /// Answers every question held: the scheme is dark, motion is not reduced.
    void answer() {
        QMutexLocker lock(&m_mutex);
        for (const QDBusMessage& m : m_held) {
            const QString key = m.arguments().value(1).toString();
            const QVariant value =
                QVariant::fromValue(QDBusVariant(key == QStringLiteral("color-scheme") ? 1u : 0u));
            m_connection->send(m.createReply(
                m.member() == QStringLiteral("Read") ? QVariant::fromValue(QDBusVariant(value)) : value));
        }
        m_held.clear();
    }

private:
    QMutex m_mutex;
    std::vector<QDBusMessage> m_held;
    std::optional<QDBusConnection> m_connection;
};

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

// A portal that the bus is still starting holds nothing up: the settings are made at once,
// and the scheme it answers later is announced as a change, from a current portal and from
// an older one that knows only Read.
TEST(HostDesktopSettings, APortalThatAnswersLateIsAnnouncedWhenItAnswers) {
    if (!test::inOwnProcess()) return;
    QTemporaryDir home;
    ASSERT_TRUE(useSettingsStore("memory", home.path())) << "GLib already chose another settings store";
    QProcess daemon;
    const QString address = test::startPrivateBus(daemon, home.path());
    if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    auto* portal = new HeldPortal;
    QThread thread;
    thread.start();
    portal->moveToThread(&thread);
    {
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("held-portal"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal));
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.portal.Desktop")))
            << "the settings do not talk to the private bus";

        for (const bool readOneKnown : {true, false}) {
            portal->readOneKnown = readOneKnown;
            portal->asked = 0;
            HostDesktopSettings settings;
            QSignalSpy spy(&settings, &DesktopSettings::changed);
            ASSERT_TRUE(test::waitUntil([&] { return portal->asked == 2; })) << "the portal was not asked";
            EXPECT_EQ(settings.colorScheme(), std::nullopt) << "known before the portal answered";
            portal->answer();
            EXPECT_TRUE(test::waitUntil([&] {
                return settings.colorScheme() == DesktopSettings::ColorScheme::preferDark;
            })) << "ReadOne known: "
                << readOneKnown;
            bool announced = false;
            for (const QList<QVariant>& signal : spy)
                announced = announced || signal.value(0).value<Setting>() == Setting::colorScheme;
            EXPECT_TRUE(announced) << "ReadOne known: " << readOneKnown;
        }
        service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("held-portal"));
    QMetaObject::invokeMethod(
        portal, [portal] { delete portal; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    daemon.kill();
    daemon.waitForFinished();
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
