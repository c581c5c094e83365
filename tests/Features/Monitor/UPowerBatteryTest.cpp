#include "Features/Monitor/Hardware/Peripherals.h"
#include "Features/Monitor/HostFixture.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/UPowerBattery.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QObject>

using namespace quillmar;
using namespace quillmar::Platform;

using BlueZInterfaces = QMap<QString, QVariantMap>;
using BlueZObjects = QMap<QDBusObjectPath, BlueZInterfaces>;
Q_DECLARE_METATYPE(BlueZInterfaces)
Q_DECLARE_METATYPE(BlueZObjects)

namespace {

/// The Bluetooth service's object list at "/".
class FakeBlueZ : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.ObjectManager")
public:
    BlueZObjects objects;
public Q_SLOTS:
    BlueZObjects GetManagedObjects() { return objects; }
};

/// A fake power daemon: the manager and one device, on the private session bus.
class FakeUPowerManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
public:
    QList<QDBusObjectPath> devices;
public Q_SLOTS:
    QList<QDBusObjectPath> EnumerateDevices() { return devices; }
};

class FakeUPowerDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.Device")
    Q_PROPERTY(uint Type MEMBER type)
    Q_PROPERTY(bool PowerSupply MEMBER powerSupply)
    Q_PROPERTY(int ChargeCycles MEMBER chargeCycles)
    Q_PROPERTY(double EnergyFullDesign MEMBER energyFullDesign)
    Q_PROPERTY(double EnergyFull MEMBER energyFull)
    Q_PROPERTY(double Voltage MEMBER voltage)
    Q_PROPERTY(double EnergyRate MEMBER energyRate)
    Q_PROPERTY(uint State MEMBER state)
    Q_PROPERTY(double Temperature MEMBER temperature)
    Q_PROPERTY(QString Model MEMBER model)
    Q_PROPERTY(QString Serial MEMBER serial)
    Q_PROPERTY(double Percentage MEMBER percentage)
    Q_PROPERTY(bool IsPresent MEMBER present)
public:
    uint type = 2;
    bool powerSupply = true;
    int chargeCycles = 0;
    double energyFullDesign = 57.0;
    double energyFull = 51.3;
    double voltage = 11.9;
    double energyRate = 8.33;
    uint state = 2;
    double temperature = 0;
    QString model, serial;
    double percentage = 0;
    bool present = true;
};

}  // namespace

TEST(UPowerBatteryTest, DaemonFirstThenTheKernelFiles) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    FakeUPowerManager manager;
    FakeUPowerDevice mouse, battery;
    mouse.type = 5;  // an accessory: never the machine's battery
    mouse.powerSupply = false;
    battery.chargeCycles = 418;
    manager.devices = {QDBusObjectPath(QStringLiteral("/org/freedesktop/UPower/devices/mouse")),
                       QDBusObjectPath(QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0"))};
    const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/UPower"), &manager, options));
    ASSERT_TRUE(bus.registerObject(manager.devices[0].path(), &mouse, options));
    ASSERT_TRUE(bus.registerObject(manager.devices[1].path(), &battery, options));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.UPower")));

    auto read = UPowerBattery::read(bus);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cycleCount, 418);
    EXPECT_EQ(read->designCapacity, 57000000);
    EXPECT_EQ(read->fullChargeCapacity, 51300000);
    EXPECT_EQ(read->voltage, 11900);
    EXPECT_EQ(read->amperage, -700);  // 8.33 W at 11.9 V, discharging
    EXPECT_EQ(read->temperature, std::nullopt);

    // The daemon's figures win; what it lacks comes from the kernel's files.
    test::HostFixture fixture;
    HostHardware host(fixture.root());
    host.setPowerDaemonBus(bus);
    auto smart = host.smartBattery();
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->cycleCount, 418);
    EXPECT_EQ(smart->fullChargeCapacity, 51300000);
    EXPECT_EQ(smart->temperature, 3050);
    EXPECT_EQ(smart->condition, QStringLiteral("Good"));
    const auto shown = SystemMonitor::makeBattery(host.powerSources(), smart);
    ASSERT_TRUE(shown && shown->health);
    EXPECT_NEAR(*shown->health, 0.9, 1e-9);
    EXPECT_EQ(shown->cycleCount, 418);

    // Without the daemon the kernel's files alone.
    bus.unregisterService(QStringLiteral("org.freedesktop.UPower"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/UPower"));
    EXPECT_FALSE(UPowerBattery::read(bus));
    HostHardware plain(fixture.root());
    EXPECT_EQ(plain.smartBattery()->cycleCount, 312);
}

TEST(UPowerBatteryTest, AccessoriesIncludeWirelessDevicesOnce) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    // The Bluetooth service: the headset the daemon relays too, a gamepad it does not,
    // a phone that reports no battery and the adapter.
    qDBusRegisterMetaType<BlueZInterfaces>();
    qDBusRegisterMetaType<BlueZObjects>();
    FakeBlueZ bluez;
    const auto device = [&](const char* path, const char* alias, const char* address, const char* icon,
                            std::optional<uchar> level) {
        BlueZInterfaces& object = bluez.objects[QDBusObjectPath(QString::fromLatin1(path))];
        object[QStringLiteral("org.bluez.Device1")] = {
            {QStringLiteral("Alias"), QString::fromUtf8(alias)},
            {QStringLiteral("Address"), QString::fromLatin1(address)},
            {QStringLiteral("Icon"), QString::fromLatin1(icon)}};
        if (level) object[QStringLiteral("org.bluez.Battery1")] = {{QStringLiteral("Percentage"), *level}};
    };
    device("/org/bluez/hci0/dev_AC_80_0A_11_22_33", "Studio Buds", "AC:80:0A:11:22:33", "audio-headset", 70);
    device("/org/bluez/hci0/dev_5C_BA_37_00_11_22", "Pro Controller", "5C:BA:37:00:11:22", "input-gaming",
           55);
    device("/org/bluez/hci0/dev_F0_99_B6_01_02_03", "Phone", "F0:99:B6:01:02:03", "phone", std::nullopt);
    bluez.objects[QDBusObjectPath(QStringLiteral("/org/bluez/hci0"))][QStringLiteral("org.bluez.Adapter1")] =
        {{QStringLiteral("Powered"), true}};
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/"), &bluez, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.bluez")));

    FakeUPowerManager manager;
    // A Bluetooth headset the kernel does not list; the mouse the kernel lists
    // too (same serial); a keyboard that reports no figure; the machine's battery.
    FakeUPowerDevice headset, mouse, keyboard, battery;
    const auto accessory = [](FakeUPowerDevice& d, uint type, const char* model, const char* serial,
                              double level) {
        d.type = type;
        d.powerSupply = false;
        d.model = QString::fromUtf8(model);
        d.serial = QString::fromUtf8(serial);
        d.percentage = level;
    };
    accessory(headset, 17, "Studio Buds", "AC:80:0A:11:22:33", 70);
    accessory(mouse, 5, "Wireless Mouse", "4F:2A:91:0C", 30);
    accessory(keyboard, 6, "Slim Keys", "", 0);
    const QString base = QStringLiteral("/org/freedesktop/UPower/devices/");
    for (const char* name : {"headset_dev_AC_80", "mouse_hidpp", "keyboard", "battery_BAT0"})
        manager.devices << QDBusObjectPath(base + QLatin1String(name));
    const auto options = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/UPower"), &manager, options));
    FakeUPowerDevice* objects[] = {&headset, &mouse, &keyboard, &battery};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(bus.registerObject(manager.devices[i].path(), objects[i], options));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.UPower")));

    test::HostFixture fixture;
    HostHardware host(fixture.root());
    host.setPowerDaemonBus(bus);
    const auto list = PeripheralReader::registryBatteries(host);
    bus.unregisterService(QStringLiteral("org.freedesktop.UPower"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/UPower"), QDBusConnection::UnregisterTree);
    // Without the daemon the Bluetooth service's own devices still show.
    const auto bluetoothOnly = PeripheralReader::registryBatteries(host);
    bus.unregisterService(QStringLiteral("org.bluez"));
    bus.unregisterObject(QStringLiteral("/"));

    // In the order of their names.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, QStringLiteral("Pro Controller"));
    EXPECT_EQ(list[0].id, QStringLiteral("5c:ba:37:00:11:22"));
    EXPECT_EQ(list[0].kind, Peripheral::Kind::gamepad);
    EXPECT_EQ(list[0].level, 0.55);
    EXPECT_EQ(list[1].name, QStringLiteral("Studio Buds"));
    EXPECT_EQ(list[1].id, QStringLiteral("ac:80:0a:11:22:33"));
    EXPECT_EQ(list[1].kind, Peripheral::Kind::headphones);
    EXPECT_EQ(list[1].level, 0.7);
    EXPECT_EQ(list[2].name, QStringLiteral("Wireless Mouse"));
    EXPECT_EQ(list[2].kind, Peripheral::Kind::mouse);
    EXPECT_EQ(list[2].level, 0.3);
    QStringList names;
    for (const Peripheral& p : bluetoothOnly) names << p.name;
    EXPECT_TRUE(names.contains(QStringLiteral("Studio Buds"))) << names.join(u", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Pro Controller"))) << names.join(u", ").toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Phone")));
}

#include "UPowerBatteryTest.moc"
