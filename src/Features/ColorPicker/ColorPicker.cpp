#include "Features/ColorPicker/ColorPicker.h"

#include "Core/DefaultsStore.h"
#include "Core/Json.h"
#include "Core/Preferences.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QPointer>

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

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

ColorPicker::ColorPicker(DefaultsStore& defaults, Preferences& preferences,
                         std::function<void(const QString&)> setClipboardText, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_preferences(preferences),
      m_setClipboardText(std::move(setClipboardText)),
      m_sampler(Platform::services().colorSampler) {
    if (!m_setClipboardText) {
        m_setClipboardText = [](const QString& text) { Platform::services().pasteboard->setString(text); };
    }
    connect(&m_preferences.colorFormat, &SettingSignals::changed, this, &ColorPicker::formatChanged);
    load();
}

ColorPicker::Format ColorPicker::format() const {
    return fromRaw(m_preferences.colorFormat.get()).value_or(Format::hex);
}

void ColorPicker::setFormat(Format format) { m_preferences.colorFormat.set(rawValue(format)); }

void ColorPicker::load() {
    auto bytes = m_defaults.data(recentKey);
    if (!bytes) return;
    auto json = parseJson(*bytes);
    if (!json || !json->is_array()) {
        m_unreadable = *bytes;
        return;
    }
    // One damaged entry is skipped rather than losing the whole list.
    for (const Json& item : *json) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) continue;
        bool numbers = true;
        for (const char* key : {"red", "green", "blue"})
            numbers = numbers && item.contains(key) && item[key].is_number();
        if (!numbers) continue;
        m_recent.push_back({QString::fromStdString(item["id"].get<std::string>()), item["red"].get<double>(),
                            item["green"].get<double>(), item["blue"].get<double>()});
    }
}

void ColorPicker::save() {
    if (m_unreadable) {
        m_defaults.set(recentKey + QStringLiteral(".unreadable"), *m_unreadable);
        m_unreadable.reset();
    }
    Json list = Json::array();
    for (const Sample& s : m_recent) {
        list.push_back({{"id", s.id.toStdString()}, {"red", s.red}, {"green", s.green}, {"blue", s.blue}});
    }
    m_defaults.set(recentKey, toBytes(list));
}

void ColorPicker::pick() {
    if (!m_sampler) return;
    QPointer<ColorPicker> self = this;
    m_sampler->show([self](std::optional<QColor> color) {
        if (!color || !self) return;
        self->handle(*color);
    });
}

void ColorPicker::handle(const QColor& color) {
    const QColor srgb = color.toRgb();
    if (!srgb.isValid()) return;
    record(Sample::make(srgb.redF(), srgb.greenF(), srgb.blueF()));
}

void ColorPicker::record(const Sample& sample) {
    const QString hex = sample.string(Format::hex);
    std::vector<Sample> next;
    next.push_back(sample);
    for (const Sample& s : m_recent) {
        if (s.string(Format::hex) != hex) next.push_back(s);
    }
    if (next.size() > size_t(recentLimit)) next.resize(recentLimit);
    if (next != m_recent) {
        m_recent = std::move(next);
        Q_EMIT recentChanged();
    }
    save();
    copy(sample);
}

void ColorPicker::copy(const Sample& sample) {
    const QString text = sample.string(format());
    m_setClipboardText(text);
    Q_EMIT notice(QStringLiteral("Copied ") + text, QStringLiteral("eyedropper"), {});
}

}  // namespace quillmar
