#include "Platform/Displays/Edid.h"

namespace quillmar::Platform {
namespace {

uint8_t byteAt(const QByteArray& b, int i) { return uint8_t(b.at(i)); }

/// The text of a display descriptor: up to 13 bytes, ended by a line feed, padded with blanks.
QString descriptorText(const QByteArray& b, int offset) {
    QByteArray text = b.mid(offset + 5, 13);
    const int end = text.indexOf('\n');
    if (end >= 0) text.truncate(end);
    QString out;
    for (char c : text) {
        // Only printable ASCII: the field is outside data and ends up in the user interface.
        if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) out += QLatin1Char(c);
    }
    return out.trimmed();
}

}  // namespace

std::optional<EdidInfo> parseEdid(const QByteArray& bytes) {
    static const QByteArray header("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8);
    if (bytes.size() < 128 || !bytes.startsWith(header)) return std::nullopt;
    uint8_t sum = 0;
    for (int i = 0; i < 128; ++i) sum = uint8_t(sum + byteAt(bytes, i));
    if (sum != 0) return std::nullopt;

    EdidInfo info;
    info.vendor = uint16_t(byteAt(bytes, 8) << 8 | byteAt(bytes, 9));
    for (int shift : {10, 5, 0}) {
        const int letter = (info.vendor >> shift) & 0x1F;
        if (letter >= 1 && letter <= 26) info.manufacturer += QLatin1Char(char('A' + letter - 1));
    }
    info.product = uint16_t(byteAt(bytes, 11) << 8 | byteAt(bytes, 10));
    info.serial = uint32_t(byteAt(bytes, 15)) << 24 | uint32_t(byteAt(bytes, 14)) << 16 |
                  uint32_t(byteAt(bytes, 13)) << 8 | byteAt(bytes, 12);
    info.week = byteAt(bytes, 16);
    info.year = 1990 + byteAt(bytes, 17);
    // Both sizes zero, or one of them zero (an aspect ratio), leave the size unknown.
    if (byteAt(bytes, 21) != 0 && byteAt(bytes, 22) != 0) {
        info.widthCM = byteAt(bytes, 21);
        info.heightCM = byteAt(bytes, 22);
    }
    for (int offset = 54; offset <= 108; offset += 18) {
        // A display descriptor has a zero pixel clock; its tag says what it holds.
        if (byteAt(bytes, offset) != 0 || byteAt(bytes, offset + 1) != 0) continue;
        const uint8_t tag = byteAt(bytes, offset + 3);
        if (tag == 0xFC) info.name = descriptorText(bytes, offset);
        if (tag == 0xFF) info.serialText = descriptorText(bytes, offset);
    }
    return info;
}

}  // namespace quillmar::Platform
