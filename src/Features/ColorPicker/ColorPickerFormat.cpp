#include "Features/ColorPicker/ColorPickerFormat.h"

#include "Core/Preferences.h"

using namespace Qt::StringLiterals;

namespace quillmar::ColorPicker {

const std::vector<Format>& allFormats() {
    static const std::vector<Format> formats{Format::hex, Format::rgb, Format::hsl, Format::swiftUI,
                                             Format::nsColor};
    return formats;
}

QString rawValue(Format format) {
    switch (format) {
        case Format::hex: return u"hex"_s;
        case Format::rgb: return u"rgb"_s;
        case Format::hsl: return u"hsl"_s;
        case Format::swiftUI: return u"swiftUI"_s;
        case Format::nsColor: return u"nsColor"_s;
    }
    return {};
}

std::optional<Format> formatFromRaw(const QString& raw) {
    for (Format f : allFormats())
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

QString label(Format format) {
    switch (format) {
        case Format::hex: return u"HEX"_s;
        case Format::rgb: return u"RGB"_s;
        case Format::hsl: return u"HSL"_s;
        case Format::swiftUI: return u"SwiftUI"_s;
        case Format::nsColor: return u"NSColor"_s;
    }
    return {};
}

Format format(const Preferences& preferences) {
    return formatFromRaw(preferences.colorFormat.get()).value_or(Format::hex);
}

void setFormat(Preferences& preferences, Format format) { preferences.colorFormat.set(rawValue(format)); }

}  // namespace quillmar::ColorPicker
