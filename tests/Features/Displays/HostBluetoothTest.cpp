#include "Platform/Hardware/HostBluetoothPower.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>

using namespace quillmar;

using BlueZInterfaces = QMap<QString, QVariantMap>;
using BlueZObjects = QMap<QDBusObjectPath, BlueZInterfaces>;
Q_DECLARE_METATYPE(BlueZInterfaces)
Q_DECLARE_METATYPE(BlueZObjects)

namespace {

/// One adapter as BlueZ shows it: its "Powered" property.
class FakeAdapter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Adapter1")
    Q_PROPERTY(bool Powered READ powered WRITE setPowered)
public:
    bool powered() const { return m_powered; }
    void setPowered(bool on) {
        m_powered = on;
        ++writes;
    }
    bool m_powered = true;
    int writes = 0;
};

/// BlueZ's object list at "/".
class FakeObjectManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    bool withAdapter = true;
public Q_SLOTS:
    BlueZObjects GetManagedObjects() {
        BlueZObjects objects;
        objects[QDBusObjectPath(QStringLiteral("/org/bluez"))][QStringLiteral("org.bluez.AgentManager1")] =
            {};
        if (withAdapter)
            objects[QDBusObjectPath(QStringLiteral("/org/bluez/hci0"))]
                   [QStringLiteral("org.bluez.Adapter1")] = {{QStringLiteral("Powered"), true}};
        return objects;
    }
};

}  // namespace

TEST(HostBluetooth, SwitchesTheAdapterThroughBlueZ) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    qDBusRegisterMetaType<BlueZInterfaces>();
    qDBusRegisterMetaType<BlueZObjects>();
    QProcess daemon;
    daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--print-address"),
                           QStringLiteral("--nofork")});
    ASSERT_TRUE(daemon.waitForStarted(test::scaled(5000)));
    ASSERT_TRUE(test::waitUntil([&] { return daemon.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-bluez"));
    FakeAdapter adapter;
    FakeObjectManager manager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/bluez/hci0"), &adapter,
                                       QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.bluez")));

    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("bluez-client"));
    Platform::HostBluetoothPower power(client, client);
    // The private bus is served from this thread: answer while the calls wait.
    std::optional<bool> powered;
    bool supported = false;
    QThread* worker = QThread::create([&] {
        supported = power.isSupported();
        powered = power.isPoweredOn();
        power.setPowered(false);
    });
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }, 15000));
    delete worker;
    EXPECT_TRUE(supported);
    EXPECT_EQ(powered, true);
    EXPECT_EQ(adapter.writes, 1);
    EXPECT_FALSE(adapter.powered());

    // No adapter: unsupported, with the reason.
    manager.withAdapter = false;
    QString reason;
    worker = QThread::create([&] {
        supported = power.isSupported();
        reason = power.unsupportedReason();
    });
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return worker->isFinished(); }, 15000));
    delete worker;
    EXPECT_FALSE(supported);
    EXPECT_FALSE(reason.isEmpty());

    QDBusConnection::disconnectFromBus(QStringLiteral("bluez-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-bluez"));
    daemon.kill();
    daemon.waitForFinished(test::scaled(3000));
}

#include "HostBluetoothTest.moc"
