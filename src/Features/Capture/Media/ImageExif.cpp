#include "Features/Capture/Media/MediaJobs.h"

// The byte work on camera details, apart from the media tools so the parsers'
// checks build it alone.

namespace quillmar {

std::optional<QByteArray> ImageTools::jpegExif(const QByteArray& jpeg) {
    if (!jpeg.startsWith("\xFF\xD8")) return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xDA || length < 2) break;  // the picture data begins
        if (marker == 0xE1 && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6))
            return jpeg.mid(at + 4, length - 2);
        at += 2 + length;
    }
    return std::nullopt;
}

QByteArray ImageTools::uprightExif(QByteArray exif) {
    if (exif.size() < 14) return exif;
    const qsizetype tiff = 6;
    const bool little = exif.mid(tiff, 2) == "II";
    auto u16 = [&](qsizetype at) -> int {
        if (at + 2 > exif.size()) return 0;
        const uchar a = uchar(exif[at]), b = uchar(exif[at + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    auto u32 = [&](qsizetype at) -> qint64 {
        if (at + 4 > exif.size()) return 0;
        return little ? qint64(u16(at)) | (qint64(u16(at + 2)) << 16)
                      : (qint64(u16(at)) << 16) | qint64(u16(at + 2));
    };
    const qsizetype ifd = tiff + u32(tiff + 4);
    const int entries = u16(ifd);
    for (int i = 0; i < entries && i < 512; ++i) {
        const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
        if (entry + 12 > exif.size()) break;
        if (u16(entry) != 0x0112) continue;
        // A SHORT value sits in the first two bytes of the value field.
        exif[entry + 8] = char(little ? 1 : 0);
        exif[entry + 9] = char(little ? 0 : 1);
    }
    return exif;
}

QByteArray ImageTools::withExif(const QByteArray& encoded, const QByteArray& exif, ImageFormat format) {
    if (format == ImageFormat::jpeg && encoded.startsWith("\xFF\xD8") && exif.size() + 2 < 65536) {
        QByteArray segment("\xFF\xE1", 2);
        const int length = int(exif.size()) + 2;
        segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
        return encoded.left(2) + segment + encoded.mid(2);
    }
    if (format == ImageFormat::png && encoded.startsWith("\x89PNG")) {
        // The eXIf chunk carries the TIFF data without the "Exif" header, before the first IDAT.
        const QByteArray body = exif.mid(6);
        const qsizetype idat = encoded.indexOf("IDAT");
        if (idat < 4) return encoded;
        QByteArray chunk;
        const quint32 length = quint32(body.size());
        chunk.append(char(length >> 24))
            .append(char(length >> 16))
            .append(char(length >> 8))
            .append(char(length));
        const QByteArray typed = QByteArray("eXIf") + body;
        chunk.append(typed);
        quint32 crc = 0xFFFFFFFFu;
        for (char c : typed) {
            crc ^= uchar(c);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        return encoded.left(idat - 4) + chunk + encoded.mid(idat - 4);
    }
    return encoded;
}

}  // namespace quillmar
