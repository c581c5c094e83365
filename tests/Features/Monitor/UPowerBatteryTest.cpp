#include "Features/Monitor/HostFixture.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/UPowerBattery.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QObject>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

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

#include "UPowerBatteryTest.moc"
