#include "Features/Mixer/MixerLogic.h"

#include "Core/Format.h"

#include <QSet>
#include <QStringView>

#include <cmath>

namespace quillmar {

namespace AppPolicyRules {
namespace {

QStringList components(const QString& id) { return id.split(QLatin1Char('.'), Qt::SkipEmptyParts); }

}  // namespace

AppPolicy of(const std::optional<QString>& bundleID, const QString& name) {
    static const QSet<QString> zoomNames{QStringLiteral("zoom"), QStringLiteral("zoom workplace"),
                                         QStringLiteral("zoom.us")};
    static const QStringList leftAlonePrefixes{
        QStringLiteral("com.apple.logic"), QStringLiteral("com.apple.garageband"),
        QStringLiteral("com.apple.mainstage"), QStringLiteral("com.cockos.reaper"),
        QStringLiteral("com.fender.studioapp")};
    static const QStringList leftAloneVendors{
        QStringLiteral("com.ableton"),  QStringLiteral("com.avid"),   QStringLiteral("com.steinberg"),
        QStringLiteral("com.presonus"), QStringLiteral("com.bitwig"), QStringLiteral("com.image-line"),
        QStringLiteral("com.motu"),     QStringLiteral("us.zoom")};
    static const QSet<QString> optInExact{QStringLiteral("com.microsoft.teams"),
                                          QStringLiteral("com.microsoft.teams2")};

    if (zoomNames.contains(name.toLower())) return AppPolicy::leftAlone;
    if (!bundleID || bundleID->isEmpty()) return AppPolicy::normal;
    const QString id = bundleID->toLower();
    for (const QString& prefix : leftAlonePrefixes) {
        if (id.startsWith(prefix)) return AppPolicy::leftAlone;
    }
    const QStringList parts = components(id);
    for (const QString& vendor : leftAloneVendors) {
        const QStringList v = components(vendor);
        if (parts.size() >= v.size() && std::equal(v.begin(), v.end(), parts.begin()))
            return AppPolicy::leftAlone;
    }
    if (optInExact.contains(id)) return AppPolicy::optIn;
    if (parts.size() == 3 && parts[0] == QLatin1String("com") && parts[1] == QLatin1String("hnc") &&
        parts[2].startsWith(QLatin1String("discord")))
        return AppPolicy::optIn;
    return AppPolicy::normal;
}

}  // namespace AppPolicyRules

namespace MixerOrdering {

QStringList move(const QString& key, int offset, QStringList order) {
    const int from = int(order.indexOf(key));
    if (from < 0) return order;
    order.move(from, std::clamp(from + offset, 0, int(order.size()) - 1));
    return order;
}

}  // namespace MixerOrdering

namespace PercentInput {

std::optional<double> position(const QString& text, double limit, const QLocale& locale) {
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%'))) t = t.chopped(1).trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QString separator = locale.decimalPoint();
    if (separator != QLatin1String(".")) t.replace(separator, QStringLiteral("."));
    bool ok = false;
    const double number = t.toDouble(&ok);  // the C locale's own rules: digits, one "." and a sign
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return std::clamp(number / 100, 0.0, limit);
}

QString text(double level) {
    if (!std::isfinite(level)) return QStringLiteral("100%");
    return QString::number(qint64(std::round(std::max(level, 0.0) * 100))) + QLatin1Char('%');
}

}  // namespace PercentInput

}  // namespace quillmar
