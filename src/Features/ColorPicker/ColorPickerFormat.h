#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quillmar {

class Preferences;

namespace ColorPicker {

/// The text formats a picked colour is copied in.
enum class Format { hex, rgb, hsl, swiftUI, nsColor };

/// Every format in menu order.
const std::vector<Format>& allFormats();
QString rawValue(Format format);
std::optional<Format> formatFromRaw(const QString& raw);
/// The menu label ("HEX", "RGB", "HSL", "SwiftUI", "NSColor").
QString label(Format format);

/// The stored format; a stored text that names no format reads as hex.
Format format(const Preferences& preferences);
/// Stores the format's raw value.
void setFormat(Preferences& preferences, Format format);

}  // namespace ColorPicker
}  // namespace quillmar
