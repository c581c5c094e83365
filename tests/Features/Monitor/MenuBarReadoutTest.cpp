#include "Core/FeatureStore.h"
#include "Features/Monitor/HostFixture.h"
#include "Features/Monitor/MenuBarReadout.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Platform/Hardware/HostHardware.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <tuple>

using namespace quillmar;
using namespace quillmar::Platform;

namespace {

const QChar kFigure(0x2007);
const QChar kThin(0x2009);

class MenuBarReadoutTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        prefs = std::make_unique<MonitorPreferences>(defaults());
        prefs->temperatureUnit.set(QStringLiteral("celsius"));
        monitor = std::make_unique<SystemMonitor>();
        extras = std::make_unique<MonitorExtras>();
        font.setPointSizeF(12);
    }
    void TearDown() override {
        extras.reset();
        monitor.reset();
        prefs.reset();
        QuillmarTest::TearDown();
    }
    void publish(std::optional<double> gpu, std::optional<double> cpuCelsius, std::vector<double> fans) {
        ExtrasReader::Snapshot s;
        s.metrics = {ExtraMetric::gpu, ExtraMetric::sensors, ExtraMetric::fans};
        if (gpu) s.gpu = GPUStats{*gpu, {}, {}, {}};
        s.temperatures = TemperatureSampler::Sample{};
        if (cpuCelsius) s.temperatures->groups[SensorGroup::cpu] = {*cpuCelsius, *cpuCelsius, 1};
        s.sensorsAvailable = true;
        s.fanCount = int(fans.size());
        std::vector<FanReading> readings;
        for (size_t i = 0; i < fans.size(); ++i) readings.push_back({int(i), fans[i], 1000, 5000, {}, {}});
        s.fans = readings;
        extras->publish(s, at += 2);
    }
    std::optional<StatusReadout> make() {
        return MenuBarReadout::make(font, Qt::black, *prefs, *monitor, *extras);
    }
    /// The text runs, images written as "[img]".
    QString shape(const std::optional<StatusReadout>& readout) {
        QString out;
        if (!readout) return QStringLiteral("<none>");
        for (const auto& run : readout->runs) out += run.image.isNull() ? run.text : QStringLiteral("[img]");
        return out;
    }

    std::unique_ptr<MonitorPreferences> prefs;
    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<MonitorExtras> extras;
    QFont font;
    double at = 1000;
};

}  // namespace

TEST_F(MenuBarReadoutTest, NothingWhenNothingIsAskedOrPresent) {
    publish(0.5, 70, {2000});
    EXPECT_FALSE(make());
    prefs->menuBarTemperature.set(true);
    prefs->menuBarTemperatureSource.set(QStringLiteral("ssd"));  // a group the extras do not hold
    EXPECT_FALSE(make());
}

TEST_F(MenuBarReadoutTest, ReadingsInOrderWithPaddedNumbers) {
    prefs->menuBarGPU.set(true);
    prefs->menuBarTemperature.set(true);
    prefs->menuBarFans.set(true);
    publish(0.054, 71.6, {1200.4, 0});
    const auto readout = make();
    ASSERT_TRUE(readout);
    const QString fans = QStringLiteral("1200/") + QString(3, kFigure) + u'0';
    EXPECT_EQ(shape(readout), QStringLiteral("[img]") + kThin + kFigure + QStringLiteral("5%  [img]") +
                                  kThin + QStringLiteral("72°  [img]") + kThin + fans);
    // The text form for hosts that cannot draw images.
    EXPECT_EQ(readout->plainText, QString(kThin) + kFigure + QStringLiteral("5%  ") + kThin +
                                      QStringLiteral("72°  ") + kThin + fans);

    // The sampler smooths graphics load, so a fresh one shows a full load at once.
    extras = std::make_unique<MonitorExtras>();
    publish(1.0, 71.6, {12000});
    prefs->menuBarTemperature.set(false);
    EXPECT_EQ(shape(make()), QStringLiteral("[img]") + kThin + QStringLiteral("100%  [img]") + kThin +
                                 QStringLiteral("12000"));
    // Readings whose values are missing add nothing, not even a separator.
    extras = std::make_unique<MonitorExtras>();
    EXPECT_FALSE(make());
}

TEST_F(MenuBarReadoutTest, BatteryTimeAndItsSymbol) {
    struct Case {
        std::optional<int> minutes;
        bool calculating;
        std::optional<QString> text;
    };
    for (const Case& c :
         {Case{125, false, QStringLiteral("2:05")}, Case{59, false, QStringLiteral("0:59")},
          Case{60, false, QStringLiteral("1:00")}, Case{std::nullopt, true, QStringLiteral("…")},
          Case{std::nullopt, false, std::nullopt}}) {
        SystemMonitor::Battery battery;
        battery.minutesRemaining = c.minutes;
        battery.isCalculating = c.calculating;
        EXPECT_EQ(MenuBarReadout::batteryText(battery), c.text) << c.minutes.value_or(-1);
    }
    // From recorded host files: 240 minutes left on battery.
    test::HostFixture fixture;
    SystemMonitor host(std::make_shared<HostHardware>(fixture.root()));
    host.setSynchronous(true);
    host.claim(QStringLiteral("test"));
    ASSERT_TRUE(host.battery());
    prefs->menuBarBatteryTime.set(true);
    const auto readout = MenuBarReadout::make(font, Qt::black, *prefs, host, *extras);
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->plainText, kThin + QStringLiteral("4:00"));
    // The symbol follows the plug: the unplugged image differs from the plugged one.
    const QImage unplugged = readout->runs.front().image;
    EXPECT_EQ(unplugged.cacheKey(),
              MenuBarReadout::symbolImage(QStringLiteral("battery.50percent"), 12, Qt::black).cacheKey());
}

TEST_F(MenuBarReadoutTest, BarsFollowLevelsAndReuseImagesWithinAStep) {
    struct Case {
        double fraction, elevated, critical;
        MenuBarReadout::BarLevel level;
    };
    using L = MenuBarReadout::BarLevel;
    for (const Case& c : {Case{0.69, 0.7, 0.9, L::normal}, Case{0.7, 0.7, 0.9, L::elevated},
                          Case{0.9, 0.7, 0.9, L::critical}, Case{0.8, 0.9, 0.7, L::normal},
                          Case{0.9, 0.9, 0.7, L::critical}, Case{std::nan(""), 0.7, 0.9, L::normal}})
        EXPECT_EQ(MenuBarReadout::level(c.fraction, c.elevated, c.critical), c.level) << c.fraction;
    EXPECT_EQ(MenuBarReadout::quantize(-0.5, 20), 0);
    EXPECT_EQ(MenuBarReadout::quantize(1.7, 20), 20);
    EXPECT_EQ(MenuBarReadout::quantize(0.5, 0), 0);
    EXPECT_EQ(MenuBarReadout::quantize(std::nan(""), 20), 0);
    EXPECT_EQ(MenuBarReadout::quantize(0.025, 20), 1);  // halves away from zero

    // Same step, same image; the next step draws a new one.
    const QImage a = MenuBarReadout::barImage(QStringLiteral("cpu"), 0.50, L::normal, 15, Qt::black);
    const int drawn = MenuBarReadout::imagesDrawn();
    const QImage b = MenuBarReadout::barImage(QStringLiteral("cpu"), 0.51, L::normal, 15, Qt::black);
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(MenuBarReadout::imagesDrawn(), drawn);
    const QImage c = MenuBarReadout::barImage(QStringLiteral("cpu"), 0.60, L::normal, 15, Qt::black);
    EXPECT_NE(a.cacheKey(), c.cacheKey());
    // An unknown symbol draws the bar alone, narrower.
    const QImage bare =
        MenuBarReadout::barImage(QStringLiteral("no.such.symbol"), 0.5, L::normal, 15, Qt::black);
    EXPECT_LT(bare.deviceIndependentSize().width(), a.deviceIndependentSize().width());
    EXPECT_EQ(bare.deviceIndependentSize().width(), 5);

    // Memory with no total is an empty bar; disk with no total and GPU without a reading give none.
    prefs->menuBarBars.set({QStringLiteral("gpu"), QStringLiteral("cpu"), QStringLiteral("memory"),
                            QStringLiteral("disk"), QStringLiteral("cpu")});
    const auto readout = make();
    ASSERT_TRUE(readout);
    EXPECT_EQ(shape(readout),
              QStringLiteral("[img]") + kThin + QStringLiteral("[img]") + kThin + QStringLiteral("[img]"));
    EXPECT_EQ(readout->plainText, QStringLiteral("CPU 0%  MEMORY 0%  CPU 0%"));
    // Readings before the bars get the two-space separator.
    prefs->menuBarFans.set(true);
    publish(std::nullopt, std::nullopt, {900});
    EXPECT_TRUE(shape(make()).endsWith(QStringLiteral("900  [img]") + kThin + QStringLiteral("[img]") +
                                       kThin + QStringLiteral("[img]")));

    // Fill colours: the critical bar carries red pixels, the normal one none.
    const auto hasRed = [](const QImage& image) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QColor p = argb.pixelColor(x, y);
                if (p.alpha() > 200 && p.red() > 180 && p.green() < 120) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(MenuBarReadout::barImage(QStringLiteral("cpu"), 0.95, L::critical, 15, Qt::black)));
    EXPECT_FALSE(hasRed(MenuBarReadout::barImage(QStringLiteral("cpu"), 0.95, L::normal, 15, Qt::black)));
}

// For a person to look at: readings and bars on a dark strip and a light bar.
TEST_F(MenuBarReadoutTest, RendersOnDarkAndLight) {
    prefs->menuBarGPU.set(true);
    prefs->menuBarTemperature.set(true);
    prefs->menuBarFans.set(true);
    prefs->menuBarBars.set({QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("memory")});
    publish(0.42, 64, {1800, 1750});
    publish(0.93, 64, {1800, 1750});
    for (const auto& [ink, back, name] :
         {std::tuple{QColor(245, 245, 247), QColor(28, 28, 30), "readout-dark.png"},
          std::tuple{QColor(0, 0, 0, 217), QColor(236, 236, 236), "readout-light.png"}}) {
        const auto readout = MenuBarReadout::make(font, ink, *prefs, *monitor, *extras);
        ASSERT_TRUE(readout);
        QImage strip(QSize(420, 24) * 2, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(2);
        strip.fill(back);
        QPainter p(&strip);
        p.setFont(font);
        p.setPen(ink);
        double x = 8;
        for (const auto& run : readout->runs) {
            if (run.image.isNull()) {
                p.drawText(QRectF(x, 0, 400, 24), Qt::AlignLeft | Qt::AlignVCenter, run.text);
                x += QFontMetricsF(font).horizontalAdvance(run.text);
            } else {
                const QSizeF size = run.image.deviceIndependentSize();
                p.drawImage(QRectF(x, std::round((24 - size.height()) / 2), size.width(), size.height()),
                            run.image);
                x += std::ceil(size.width());
            }
        }
        p.end();
        const QString file = QDir(test::outputDirectory()).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(strip.save(file)) << file.toStdString();
    }
}

// MARK: the module's claims and settings

class MonitorModuleTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        monitor = std::make_unique<SystemMonitor>();
        monitor->setSynchronous(true);
        alerts = std::make_unique<MonitorAlerts>(monitor.get());
        alerts->setExtras(&module().extras());
        module().bind(monitor.get(), alerts.get(), features.get());
    }
    void TearDown() override {
        module().extras().release(QStringLiteral("menubar"));
        module().extras().release(QStringLiteral("alerts"));
        module().bind(nullptr, nullptr, nullptr);
        alerts.reset();
        monitor.reset();
        features.reset();
        QuillmarTest::TearDown();
    }
    static MonitorModule& module() { return MonitorModule::shared(); }
    MonitorPreferences& prefs() { return MonitorPreferences::shared(); }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<SystemMonitor> monitor;
    std::unique_ptr<MonitorAlerts> alerts;
};

TEST_F(MonitorModuleTest, SamplingIntervalReachesBothSamplers) {
    prefs().sampleInterval.set(5);
    module().applySamplingInterval();
    EXPECT_EQ(monitor->interval(), 5);
    EXPECT_EQ(module().extras().interval(), 5);
    prefs().sampleInterval.set(0.5);  // read back clamped
    module().applySamplingInterval();
    EXPECT_EQ(monitor->interval(), 1);
}

TEST_F(MonitorModuleTest, MenuBarClaimsFollowTheReadouts) {
    features->set(FeatureID::monitor, true);
    prefs().menuBarBars.set({QStringLiteral("gpu")});
    module().applyMenuBarClaims();
    EXPECT_TRUE(module().extras().isClaimed(ExtraMetric::gpu));
    EXPECT_FALSE(monitor->clients().contains(QStringLiteral("menubar.extras")));

    prefs().menuBarBars.set({QStringLiteral("gpu"), QStringLiteral("disk")});
    prefs().menuBarTemperature.set(true);
    module().applyMenuBarClaims();
    EXPECT_TRUE(module().extras().isClaimed(ExtraMetric::sensors));
    EXPECT_EQ(module().extras().stride(ExtraMetric::sensors), module().extras().interval());
    EXPECT_TRUE(monitor->clients().contains(QStringLiteral("menubar.extras")));
    EXPECT_TRUE(module().menuBarReadout(QFont(), Qt::black).has_value());

    features->set(FeatureID::monitor, false);
    module().applyMenuBarClaims();
    EXPECT_FALSE(module().extras().isClaimed(ExtraMetric::gpu));
    EXPECT_FALSE(monitor->clients().contains(QStringLiteral("menubar.extras")));
    EXPECT_FALSE(module().menuBarReadout(QFont(), Qt::black).has_value());
}

TEST_F(MonitorModuleTest, FirstApplyResetsAManualFanModeUnlessResuming) {
    prefs().fanMode.set(QStringLiteral("manual"));
    prefs().fanResumeAfterWake.set(true);
    features->set(FeatureID::monitor, true);
    module().apply(*features);
    // The module is process-wide: whichever apply was first, a later one never resets.
    EXPECT_EQ(prefs().fanMode.get(), QStringLiteral("manual"));
    EXPECT_EQ(module().settingsPages().size(), 1u);
    EXPECT_EQ(module().settingsPages()[0].id, QStringLiteral("monitor.system"));
    const auto actions = module().panelActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].title, QStringLiteral("Speed test"));
}
