#include "Platform/Displays/Edid.h"
#include "Platform/Displays/HostDisplays.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quillmar;
using Platform::parseEdid;

namespace {

/// An EDID base block as monitors send it: vendor letters, product, serial, date,
/// size and name and serial descriptors, with its checksum.
QByteArray makeEdid(const char vendor[3], uint16_t product, uint32_t serial, int week, int year, int wcm,
                    int hcm, const QByteArray& name) {
    QByteArray e(128, '\0');
    const char header[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    memcpy(e.data(), header, 8);
    const uint16_t id =
        uint16_t((vendor[0] - 'A' + 1) << 10 | (vendor[1] - 'A' + 1) << 5 | (vendor[2] - 'A' + 1));
    e[8] = char(id >> 8);
    e[9] = char(id & 0xFF);
    e[10] = char(product & 0xFF);
    e[11] = char(product >> 8);
    for (int i = 0; i < 4; ++i) e[12 + i] = char((serial >> (8 * i)) & 0xFF);
    e[16] = char(week);
    e[17] = char(year - 1990);
    e[18] = 1;
    e[19] = 4;
    e[20] = char(0x80);
    e[21] = char(wcm);
    e[22] = char(hcm);
    // A detailed timing (1920x1080 at 60 Hz) first, as the first descriptor must be.
    const unsigned char timing[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                    0x2C, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1E};
    memcpy(e.data() + 54, timing, 18);
    auto descriptor = [&e](int offset, uint8_t tag, QByteArray text) {
        e[offset + 3] = char(tag);
        text = text.left(13);
        if (text.size() < 13) text += '\n';
        while (text.size() < 13) text += ' ';
        memcpy(e.data() + offset + 5, text.constData(), 13);
    };
    descriptor(72, 0xFC, name);
    descriptor(90, 0xFF, "SN-4411");
    descriptor(108, 0x10, {});
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = uint8_t(sum + uint8_t(e[i]));
    e[127] = char(uint8_t(256 - sum));
    return e;
}

}  // namespace

TEST(Edid, DecodesWhatTheMonitorSaysAndRefusesDamage) {
    const QByteArray blob = makeEdid("DEL", 0xA0C4, 0x31415926, 12, 2021, 60, 34, "DELL U2720Q");
    const auto info = parseEdid(blob);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->manufacturer, QStringLiteral("DEL"));
    EXPECT_EQ(info->vendor, 0x10AC);
    EXPECT_EQ(info->product, 0xA0C4);
    EXPECT_EQ(info->serial, 0x31415926u);
    EXPECT_EQ(info->week, 12);
    EXPECT_EQ(info->year, 2021);
    EXPECT_EQ(info->widthCM, 60);
    EXPECT_EQ(info->heightCM, 34);
    EXPECT_EQ(info->name, QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(info->serialText, QStringLiteral("SN-4411"));

    QByteArray damaged = blob;
    damaged[20] = char(damaged[20] ^ 1);
    EXPECT_FALSE(parseEdid(damaged));
    EXPECT_FALSE(parseEdid(blob.left(127)));
    EXPECT_FALSE(parseEdid(QByteArray(128, '\0')));

    // The same blob through the standard decoder, where it is installed.
    const QString decoder = QStandardPaths::findExecutable(QStringLiteral("edid-decode"));
    if (decoder.isEmpty()) return;
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("edid.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(blob);
    f.close();
    QProcess p;
    p.start(decoder, {f.fileName()});
    ASSERT_TRUE(p.waitForFinished(test::scaled(10000)));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    auto field = [&out](const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern)).match(out).captured(1);
    };
    EXPECT_EQ(field("Manufacturer:\\s*(\\w+)"), info->manufacturer);
    EXPECT_EQ(field("Model:\\s*(\\d+)").toUInt(), info->product);
    EXPECT_EQ(field("Serial Number:\\s*(\\d+)").toUInt(), info->serial);
    EXPECT_EQ(field("Made in:\\s*week (\\d+)").toInt(), info->week);
    EXPECT_EQ(field("Made in:.* of (\\d+)").toInt(), info->year);
    EXPECT_EQ(field("Display Product Name: '([^']*)'"), info->name);
    EXPECT_EQ(field("Maximum image size: (\\d+) cm").toInt(), info->widthCM);
}

TEST(Edid, ConnectorsFoundUnderDrmBecomeDDCChannelsAndNothingElseIsTouched) {
    QTemporaryDir dir;
    const QString sys = dir.filePath(QStringLiteral("sys"));
    auto connector = [&](const QString& name, const char* status, const QByteArray& edid, int bus) {
        const QString folder = sys + QStringLiteral("/class/drm/") + name;
        QDir().mkpath(folder);
        QFile s(folder + QStringLiteral("/status"));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QByteArray(status) + '\n');
        QFile e(folder + QStringLiteral("/edid"));
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        e.write(edid);
        QDir().mkpath(sys + QStringLiteral("/devices/i2c-%1").arg(bus));
        QFile::link(sys + QStringLiteral("/devices/i2c-%1").arg(bus), folder + QStringLiteral("/ddc"));
    };
    connector(QStringLiteral("card0-HDMI-A-1"), "connected",
              makeEdid("GSM", 0x5B7F, 77, 3, 2019, 53, 30, "LG HDR 4K"), 3);
    connector(QStringLiteral("card0-DP-2"), "disconnected", {}, 4);
    connector(QStringLiteral("card0-eDP-1"), "connected", makeEdid("BOE", 0x0747, 0, 1, 2020, 31, 17, ""), 2);

    Platform::HostDisplays::Options options;
    options.sysRoot = sys;
    options.devRoot = dir.filePath(QStringLiteral("dev"));
    options.useLogind = false;
    options.outputs = [] { return std::vector<Platform::RandROutput>{}; };
    Platform::HostDisplays host(options);
    const auto services = host.ddcServices();
    // Only the connected external monitor: the panel has no DDC/CI, a disconnected connector no monitor.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].channel, 3);
    EXPECT_EQ(services[0].location, QStringLiteral("HDMI-A-1"));
    EXPECT_EQ(services[0].name, QStringLiteral("LG HDR 4K"));
    EXPECT_EQ(services[0].serial, 77u);
    EXPECT_EQ(Platform::HostDisplays::connectorKey(QStringLiteral("HDMI-1")),
              Platform::HostDisplays::connectorKey(services[0].location));
    // No i2c-dev here: DDC says why, and buses that no connector named are never opened.
    EXPECT_FALSE(host.supportsDDC());
    EXPECT_FALSE(host.ddcUnavailableReason().isEmpty());
    EXPECT_FALSE(host.i2cWrite(9, 0x37, 0x51, QByteArray("\x82\x01\x10", 3)));
}
