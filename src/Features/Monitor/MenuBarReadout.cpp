#include "Features/Monitor/MenuBarReadout.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Monitor/Hardware/Sensors.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorPreferences.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmar::MenuBarReadout {

namespace {

const QChar kThinSpace(0x2009);
const QChar kFigureSpace(0x2007);
const QString kSeparator = QStringLiteral("  ");
constexpr qreal kImageScale = 2.0;  // drawn for high-density screens; shown at logical size
int s_drawn = 0;

QCache<QString, QImage>& readoutCache() {
    static QCache<QString, QImage> cache(300);
    return cache;
}

QString shortestDecimal(double value) { return QString::number(value, 'g', 17); }

QString colourKey(const QColor& c) { return QString::number(c.rgba(), 16); }

/// A whole number, rounded half away from zero, left-padded with figure spaces.
QString padded(double value, int width) {
    const QString digits =
        std::isfinite(value) ? QString::number(qint64(std::round(value))) : QStringLiteral("–");
    return QString(std::max<qsizetype>(0, width - digits.size()), kFigureSpace) + digits;
}

QImage newImage(QSizeF size) {
    QImage image((size * kImageScale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kImageScale);
    image.fill(Qt::transparent);
    ++s_drawn;
    return image;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

}  // namespace

std::optional<QString> batteryText(const SystemMonitor::Battery& battery) {
    if (!battery.minutesRemaining) {
        if (battery.isCalculating) return QString(QChar(0x2026));
        return std::nullopt;
    }
    const int minutes = std::max(0, *battery.minutesRemaining);
    return QString::asprintf("%d:%02d", minutes / 60, minutes % 60);
}

int quantize(double fraction, int steps) {
    if (steps <= 0) return 0;
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return int(std::round(f * steps));
}

BarLevel level(double fraction, double elevated, double critical) {
    const double criticalAt = std::max(elevated, critical);
    if (fraction >= criticalAt) return BarLevel::critical;  // false for NaN
    if (fraction >= elevated) return BarLevel::elevated;
    return BarLevel::normal;
}

QImage symbolImage(const QString& name, double pointSize, const QColor& label) {
    const QString key =
        QStringLiteral("symbol.%1.%2.%3").arg(name, shortestDecimal(pointSize), colourKey(label));
    if (QImage* hit = readoutCache().object(key)) return *hit;
    if (!Symbols::has(name)) return {};
    const double side = std::ceil(pointSize * 0.85 * 1.25);
    QImage image = newImage(QSizeF(side, side));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, QRectF(0, 0, side, side), name, label, pointSize * 0.85);
    }
    readoutCache().insert(key, new QImage(image));
    return image;
}

QImage barImage(const QString& symbol, double fraction, BarLevel barLevel, int height, const QColor& label) {
    const int steps = int(2 * std::max(height - 2, 1));
    const int filled = quantize(fraction, steps);
    const QString key = QStringLiteral("bar.%1.%2.%3.%4.%5")
                            .arg(symbol)
                            .arg(height)
                            .arg(filled)
                            .arg(int(barLevel))
                            .arg(colourKey(label));
    if (QImage* hit = readoutCache().object(key)) return *hit;

    const bool hasGlyph = Symbols::has(symbol);
    const double glyphPoint = 0.62 * height;
    const double glyph = hasGlyph ? std::ceil(glyphPoint * 1.2) : 0;
    const double gap = hasGlyph ? 1.5 : 0;
    constexpr double barWidth = 5;
    const double width = std::ceil(glyph + gap + barWidth);
    QImage image = newImage(QSizeF(width, height));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasGlyph)
        Symbols::paint(p, QRectF(0, std::round((height - glyph) / 2), glyph, glyph), symbol,
                       withAlpha(label, 0.85), glyphPoint);
    const double x0 = glyph + gap;
    const QRectF outline = QRectF(x0, 0, barWidth, height).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(label, 0.45), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 1.8, 1.8);
    const QRectF inner = QRectF(x0, 0, barWidth, height).adjusted(1.5, 1.5, -1.5, -1.5);
    const double fill = double(filled) / std::max(steps, 1);
    const double filledHeight = fill * inner.height();
    if (filledHeight > 0) {
        const QColor colour = barLevel == BarLevel::critical   ? Theme::red()
                              : barLevel == BarLevel::elevated ? Theme::orange()
                                                               : label;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Qt's y grows downwards: the fill grows from the bottom edge up.
        p.drawRoundedRect(QRectF(inner.left(), inner.bottom() - filledHeight, inner.width(), filledHeight),
                          0.8, 0.8);
    }
    p.end();
    readoutCache().insert(key, new QImage(image));
    return image;
}

int imagesDrawn() { return s_drawn; }

std::optional<Platform::StatusReadout> make(const QFont& font, const QColor& label,
                                            const MonitorPreferences& prefs, const SystemMonitor& monitor,
                                            const MonitorExtras& extras) {
    if (!prefs.hasMenuBarReadout()) return std::nullopt;
    Platform::StatusReadout readout;
    const double pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    const auto appendText = [&](const QString& text) {
        if (!readout.runs.empty() && readout.runs.back().image.isNull())
            readout.runs.back().text += text;
        else
            readout.runs.push_back({text, {}});
        readout.plainText += text;
    };
    const auto appendImage = [&](const QImage& image) { readout.runs.push_back({{}, image}); };
    const auto reading = [&](const QString& symbol, const QString& text) {
        if (!readout.runs.empty()) appendText(kSeparator);
        const QImage image = symbolImage(symbol, pointSize, label);
        if (!image.isNull()) {
            appendImage(image);
            appendText(QString(kThinSpace));
        }
        appendText(text);
    };

    if (prefs.menuBarGPU.get() && extras.gpuUsage())
        reading(QStringLiteral("cube"), padded(*extras.gpuUsage() * 100, 2) + u'%');
    if (prefs.menuBarTemperature.get()) {
        if (const auto group = SensorGroups::fromRaw(prefs.menuBarTemperatureSource.get())) {
            const auto it = extras.temperatures().find(*group);
            if (it != extras.temperatures().end())
                reading(QStringLiteral("thermometer.medium"),
                        TemperatureUnits::shortText(TemperatureUnits::fromRaw(prefs.temperatureUnit.get()),
                                                    it->second.hottest));
        }
    }
    if (prefs.menuBarFans.get() && !extras.fans().empty()) {
        QStringList speeds;
        for (const FanReading& fan : extras.fans()) speeds << padded(fan.rpm, 4);
        reading(QStringLiteral("fan"), speeds.join(u'/'));
    }
    if (prefs.menuBarBatteryTime.get() && monitor.battery())
        if (const auto text = batteryText(*monitor.battery()))
            reading(monitor.battery()->isPluggedIn ? QStringLiteral("battery.100percent.bolt")
                                                   : QStringLiteral("battery.50percent"),
                    *text);

    const int capHeight = int(std::ceil(QFontMetricsF(font).capHeight() + 6));
    std::vector<QImage> bars;
    QStringList barTexts;
    for (const QString& metric : prefs.menuBarBars.get()) {
        std::optional<double> fraction;
        QString symbol;
        if (metric == QLatin1String("cpu")) {
            fraction = monitor.cpu();
            symbol = QStringLiteral("cpu");
        } else if (metric == QLatin1String("gpu")) {
            fraction = extras.gpuUsage();
            symbol = QStringLiteral("cube");
        } else if (metric == QLatin1String("memory")) {
            fraction = monitor.memoryTotal() == 0
                           ? 0.0
                           : double(monitor.memoryUsed()) / double(monitor.memoryTotal());
            symbol = QStringLiteral("memorychip");
        } else if (metric == QLatin1String("disk")) {
            if (monitor.diskTotal() > 0)
                fraction = 1.0 - double(monitor.diskFree()) / double(monitor.diskTotal());
            symbol = QStringLiteral("internaldrive");
        }
        if (!fraction) continue;
        bars.push_back(barImage(symbol, *fraction,
                                level(*fraction, prefs.barElevated.get(), prefs.barCritical.get()), capHeight,
                                label));
        barTexts << metric.toUpper() + u' ' + padded(std::clamp(*fraction, 0.0, 1.0) * 100, 1) + u'%';
    }
    if (!bars.empty()) {
        if (!readout.runs.empty()) appendText(kSeparator);
        for (size_t i = 0; i < bars.size(); ++i) {
            if (i > 0) readout.runs.push_back({QString(kThinSpace), {}});
            appendImage(bars[i]);
        }
        // Text-only hosts (a tray icon) show the bars as percentages.
        if (!readout.plainText.isEmpty()) readout.plainText += kSeparator;
        readout.plainText += barTexts.join(kSeparator);
    }
    if (readout.runs.empty()) return std::nullopt;
    return readout;
}

}  // namespace quillmar::MenuBarReadout
