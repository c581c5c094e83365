#include "Features/Displays/DisplaysService.h"
#include "Platform/Displays/HostDisplays.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quillmar;
using Platform::HostDisplays;

namespace {

/// A copy of the few sysfs files the host displays read.
class HostDisplaysTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        sys = root() + QStringLiteral("/sys");
        device(QStringLiteral("class/backlight/intel_backlight"), "raw", "300", "1000");
        device(QStringLiteral("class/backlight/acpi_video0"), "firmware", "5", "10");
        device(QStringLiteral("class/leds/input3::capslock"), nullptr, "0", "1");
        device(QStringLiteral("class/leds/tpacpi::kbd_backlight"), nullptr, "1", "2");
    }
    void device(const QString& path, const char* type, const char* brightness, const char* maximum) {
        const QString folder = sys + QLatin1Char('/') + path;
        QDir().mkpath(folder);
        auto write = [&folder](const char* name, const char* text) {
            QFile f(folder + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(text) + '\n');
        };
        if (type) write("type", type);
        write("brightness", brightness);
        write("max_brightness", maximum);
    }
    QByteArray contents(const QString& path) {
        QFile f(sys + QLatin1Char('/') + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void makeReadOnly(const QString& path) {
        QFile::setPermissions(sys + QLatin1Char('/') + path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }
    std::shared_ptr<HostDisplays> host() {
        HostDisplays::Options options;
        options.sysRoot = sys;
        options.devRoot = sys + QStringLiteral("/dev");
        options.useLogind = false;
        options.outputs = [] {
            Platform::RandROutput hdmi;
            hdmi.name = QStringLiteral("HDMI-1");
            hdmi.id = 70;
            hdmi.active = true;
            hdmi.geometry = QRect(1920, 0, 1920, 1080);
            Platform::RandROutput panel;
            panel.name = QStringLiteral("eDP-1");
            panel.id = 71;
            panel.active = true;
            panel.geometry = QRect(0, 0, 1920, 1080);
            return std::vector<Platform::RandROutput>{hdmi, panel};
        };
        return std::make_shared<HostDisplays>(options);
    }
    QString sys;
};

}  // namespace

TEST_F(HostDisplaysTest, ReadsScreensBacklightAndKeyboardLightFromSysfs) {
    auto h = host();
    const auto list = h->displays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].isBuiltIn);
    EXPECT_EQ(list[0].name, QStringLiteral("HDMI-1"));
    EXPECT_TRUE(list[1].isBuiltIn);
    EXPECT_EQ(list[1].name, QString());          // the service names it "Built-in display"
    EXPECT_EQ(h->displays()[1].id, list[1].id);  // ids stay put

    // The firmware interface wins over the raw one; external monitors have no backlight.
    EXPECT_EQ(h->systemBrightness(list[1].id), 0.5);
    EXPECT_FALSE(h->systemBrightness(list[0].id));
    EXPECT_TRUE(h->setSystemBrightness(list[1].id, 0.8));
    EXPECT_EQ(contents(QStringLiteral("class/backlight/acpi_video0/brightness")), "8\n");
    EXPECT_EQ(contents(QStringLiteral("class/backlight/intel_backlight/brightness")), "300\n");

    ASSERT_TRUE(h->hasKeyboardBacklight());
    EXPECT_EQ(h->keyboardBacklight(), 0.5);
    EXPECT_TRUE(h->setKeyboardBacklight(1.0));
    EXPECT_EQ(contents(QStringLiteral("class/leds/tpacpi::kbd_backlight/brightness")), "2\n");
    EXPECT_FALSE(h->supportsExtraBrightness());
    EXPECT_FALSE(h->supportsDDC());
}

// An output without a model name is named by its connector, written as a heading: an upper-case
// connector as it is, a lower-case one with a capital.
TEST_F(HostDisplaysTest, AnOutputWithoutAModelNameIsNamedByItsConnector) {
    HostDisplays::Options options;
    options.sysRoot = sys;
    options.devRoot = sys + QStringLiteral("/dev");
    options.useLogind = false;
    options.outputs = [] {
        std::vector<Platform::RandROutput> list;
        uint32_t id = 80;
        for (const char* connector : {"screen", "DP-2", "Virtual-1"}) {
            Platform::RandROutput o;
            o.name = QString::fromLatin1(connector);
            o.id = id++;
            o.active = true;
            o.geometry = QRect(int(id) * 2000, 0, 1280, 720);
            list.push_back(o);
        }
        return list;
    };
    HostDisplays h(options);
    QStringList names;
    for (const auto& d : h.displays()) names << d.name;
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Screen"), QStringLiteral("DP-2"), QStringLiteral("Virtual-1")}));
}

TEST_F(HostDisplaysTest, ABacklightThisProcessMayNotSetMeansSoftwareDimming) {
    makeReadOnly(QStringLiteral("class/backlight/acpi_video0/brightness"));
    makeReadOnly(QStringLiteral("class/leds/tpacpi::kbd_backlight/brightness"));
    auto h = host();
    const uint32_t builtIn = h->displays()[1].id;
    EXPECT_FALSE(h->systemBrightness(builtIn));
    EXPECT_FALSE(h->setSystemBrightness(builtIn, 0.2));
    EXPECT_EQ(contents(QStringLiteral("class/backlight/acpi_video0/brightness")), "5\n");
    EXPECT_FALSE(h->hasKeyboardBacklight());

    // Without a backlight, DDC/CI, a gamma table or covers that blend, nothing
    // can darken these screens, so the service offers no slider for them.
    EXPECT_FALSE(h->canDimWithOverlay());
    Platform::Services services = Platform::services();
    services.displays = h;
    Platform::install(services);
    DisplaysService& service = DisplaysService::shared();
    service.setEnabled(true);
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.displays().empty());
    service.setEnabled(false);
}

TEST_F(HostDisplaysTest, NoBacklightAndBrokenFilesReadAsNothing) {
    device(QStringLiteral("class/backlight/acpi_video0"), "firmware", "garbage", "0");
    QDir(sys + QStringLiteral("/class/backlight/intel_backlight")).removeRecursively();
    QDir(sys + QStringLiteral("/class/leds/tpacpi::kbd_backlight")).removeRecursively();
    auto h = host();
    EXPECT_FALSE(h->systemBrightness(h->displays()[1].id));
    EXPECT_FALSE(h->hasKeyboardBacklight());
    EXPECT_FALSE(h->keyboardBacklight());
    EXPECT_FALSE(h->setKeyboardBacklight(0.5));
}
