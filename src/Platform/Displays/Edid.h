#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillmar::Platform {

/// What a display's EDID base block says about the display itself.
struct EdidInfo {
    uint16_t vendor = 0;   ///< the manufacturer id as stored (big-endian, three packed letters)
    uint16_t product = 0;  ///< the product code (stored low byte first)
    uint32_t serial = 0;   ///< the numeric serial number, 0 when not given
    int week = 0;          ///< week of manufacture, 0 when not given (255: the year is a model year)
    int year = 0;          ///< year of manufacture (or model year)
    int widthCM = 0;       ///< image size in centimetres, 0 when unknown or an aspect ratio
    int heightCM = 0;
    QString manufacturer;  ///< the three letters of `vendor`, e.g. "DEL"
    QString name;          ///< the monitor name descriptor, empty when absent
    QString serialText;    ///< the serial number descriptor, empty when absent

    bool operator==(const EdidInfo&) const = default;
};

/// Decodes the 128-byte base block; nothing when the header or the checksum is wrong.
std::optional<EdidInfo> parseEdid(const QByteArray& bytes);

}  // namespace quillmar::Platform
