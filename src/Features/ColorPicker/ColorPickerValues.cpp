#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Features/ColorPicker/ColorPicker.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quillmar {

// The colour values and their texts, apart from the picker so that the
// stored list's decoding can be exercised on its own.
namespace {

/// A restored backup's recent colours must read whole, every component within 0…1.
QString recentColorsMisfit(const QByteArray& bytes) {
    QString why;
    if (!ColorPicker::decodeRecent(bytes, &why)) return QStringLiteral("not a list of colours");
    return why;
}
[[maybe_unused]] const bool s_recentColorsDeclared =
    DefaultsStore::declare(ColorPicker::recentKey, DefaultsRules::data(&recentColorsMisfit));

/// Rounds halves away from zero.
long roundHalfAway(double v) { return std::lround(v); }

struct HSL {
    double h = 0, s = 0, l = 0;
};

HSL hsl(double r, double g, double b) {
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    HSL out;
    out.l = (max + min) * 0.5;
    if (max == min) return out;
    const double d = max - min;
    out.s = out.l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max == r) {
        out.h = (g - b) / d + (g < b ? 6 : 0);
    } else if (max == g) {
        out.h = (b - r) / d + 2;
    } else {
        out.h = (r - g) / d + 4;
    }
    out.h *= 60;
    return out;
}

}  // namespace

QString ColorPicker::rawValue(Format format) {
    switch (format) {
        case Format::hex: return QStringLiteral("hex");
        case Format::rgb: return QStringLiteral("rgb");
        case Format::hsl: return QStringLiteral("hsl");
        case Format::swiftUI: return QStringLiteral("swiftUI");
        case Format::nsColor: return QStringLiteral("nsColor");
    }
    return QStringLiteral("hex");
}

std::optional<ColorPicker::Format> ColorPicker::fromRaw(const QString& raw) {
    for (Format f : allFormats) {
        if (rawValue(f) == raw) return f;
    }
    return std::nullopt;
}

QString ColorPicker::label(Format format) {
    switch (format) {
        case Format::hex: return QStringLiteral("HEX");
        case Format::rgb: return QStringLiteral("RGB");
        case Format::hsl: return QStringLiteral("HSL");
        case Format::swiftUI: return QStringLiteral("SwiftUI");
        case Format::nsColor: return QStringLiteral("NSColor");
    }
    return QStringLiteral("HEX");
}

ColorPicker::Sample ColorPicker::Sample::make(double red, double green, double blue) {
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), red, green, blue};
}

QString ColorPicker::Sample::string(Format format) const {
    const long r = roundHalfAway(red * 255), g = roundHalfAway(green * 255), b = roundHalfAway(blue * 255);
    switch (format) {
        case Format::hex: return QString::asprintf("#%02lX%02lX%02lX", r, g, b);
        case Format::rgb: return QStringLiteral("rgb(%1, %2, %3)").arg(r).arg(g).arg(b);
        case Format::hsl: {
            const HSL c = hsl(red, green, blue);
            return QStringLiteral("hsl(%1, %2%, %3%)")
                .arg(roundHalfAway(c.h))
                .arg(roundHalfAway(c.s * 100))
                .arg(roundHalfAway(c.l * 100));
        }
        case Format::swiftUI:
            return QString::asprintf("Color(red: %.3f, green: %.3f, blue: %.3f)", red, green, blue);
        case Format::nsColor:
            return QString::asprintf("NSColor(srgbRed: %.3f, green: %.3f, blue: %.3f, alpha: 1)", red, green,
                                     blue);
    }
    return {};
}

std::optional<std::vector<ColorPicker::Sample>> ColorPicker::decodeRecent(const QByteArray& bytes,
                                                                          QString* misfit) {
    auto json = parseJson(bytes);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<Sample> recent;
    const auto skipped = [&](const char* why) {
        if (misfit && misfit->isEmpty()) *misfit = QString::fromLatin1(why);
    };
    // One damaged entry is skipped rather than losing the whole list.
    for (const Json& item : *json) {
        // Past the limit, entries are only judged, while the caller asks why one does not fit.
        const bool full = int(recent.size()) == recentLimit;
        if (full && !(misfit && misfit->isEmpty())) break;
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) {
            skipped("damaged colour");
            continue;
        }
        double components[3] = {};
        bool numbers = true;
        int i = 0;
        for (const char* key : {"red", "green", "blue"}) {
            numbers = numbers && item.contains(key) && item[key].is_number();
            if (!numbers) break;
            const double value = item[key].get<double>();
            // A hand-edited value outside the colour range would print as a hex text of the wrong length.
            if (!(value >= 0 && value <= 1)) skipped("out of range");
            components[i++] = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
        }
        if (!numbers) {
            skipped("damaged colour");
            continue;
        }
        if (!full)
            recent.push_back({QString::fromStdString(item["id"].get<std::string>()), components[0],
                              components[1], components[2]});
    }
    return recent;
}

}  // namespace quillmar
