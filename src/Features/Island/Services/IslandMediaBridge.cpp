#include "Features/Island/Services/IslandMediaBridge.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace quillmar::IslandMediaBridge {
namespace {

constexpr int kMaxPixels = 360;

std::optional<double> number(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
        }
        default: return std::nullopt;
    }
}

QString string(const QVariant& value) {
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

/// A persistent identifier as decimal text; 64-bit values are kept exact.
std::optional<QString> identifierText(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UInt: return QString::number(value.toULongLong());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort: return QString::number(value.toLongLong());
        default:
            if (auto d = number(value)) return QString::number(static_cast<qint64>(*d));
            return std::nullopt;
    }
}

}  // namespace

QString notificationName(Player player) {
    return player == Player::music ? QStringLiteral("com.apple.Music.playerInfo")
                                   : QStringLiteral("com.spotify.client.PlaybackStateChanged");
}

std::optional<PlayerState> playerState(const QVariantMap& info, Player player) {
    const QString state = string(info.value(QStringLiteral("Player State"))).toLower();
    if (state == u"stopped") return std::nullopt;
    const QString name = string(info.value(QStringLiteral("Name")));
    if (name.isEmpty()) return std::nullopt;
    PlayerState s;
    s.player = player;
    s.title = name;
    s.artist = string(info.value(QStringLiteral("Artist")));
    s.album = string(info.value(QStringLiteral("Album")));
    const auto ms = number(
        info.value(player == Player::music ? QStringLiteral("Total Time") : QStringLiteral("Duration")));
    if (ms && *ms / 1000 > 0) s.duration = *ms / 1000;
    s.position = number(info.value(QStringLiteral("Playback Position")));
    const QVariant trackID = info.value(QStringLiteral("Track ID"));
    if (trackID.metaType().id() == QMetaType::QString)
        s.trackID = trackID.toString();
    else if (auto id = identifierText(info.value(QStringLiteral("PersistentID"))))
        s.trackID = *id;
    else if (auto id2 = identifierText(info.value(QStringLiteral("Persistent ID"))))
        s.trackID = *id2;
    else
        s.trackID = s.title + u'|' + s.artist + u'|' + s.album;
    s.isPlaying = state == u"playing";
    return s;
}

std::optional<Artwork> artwork(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Scale while decoding where the format allows it, so a large cover never
    // sits in memory at full size.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxPixels)
        reader.setScaledSize(size.scaled(kMaxPixels, kMaxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (std::max(image.width(), image.height()) > kMaxPixels)
        image = image.scaled(kMaxPixels, kMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Artwork art;
    art.tint = averageTint(image);
    image.setDevicePixelRatio(2);
    art.image = image;
    return art;
}

std::optional<QColor> averageTint(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage pixel = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                             .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (pixel.isNull()) return std::nullopt;
    const uchar* p = pixel.constBits();
    const auto rgb = legibleTint(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0);
    if (!rgb) return std::nullopt;
    return QColor::fromRgbF(float((*rgb)[0]), float((*rgb)[1]), float((*rgb)[2]), 1.0f);
}

std::optional<RGB> legibleTint(double red, double green, double blue) {
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double delta = max - min;
    const double saturation = max > 0 ? delta / max : 0;
    if (delta < 0.06 || saturation < 0.18) return std::nullopt;
    double hue;
    if (max == red)
        hue = (green - blue) / delta;
    else if (max == green)
        hue = (blue - red) / delta + 2;
    else
        hue = (red - green) / delta + 4;
    hue = std::fmod(hue / 6, 1.0);
    if (hue < 0) hue += 1;
    return hsvToRGB(hue, std::clamp(saturation, 0.35, 0.75), std::max(max, 0.82));
}

RGB hsvToRGB(double hue, double saturation, double value) {
    const double scaled = hue * 6;
    const int i = static_cast<int>(scaled);
    const double f = scaled - i;
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    switch (((i % 6) + 6) % 6) {
        case 0: return {value, t, p};
        case 1: return {q, value, p};
        case 2: return {p, value, t};
        case 3: return {p, q, value};
        case 4: return {t, p, value};
        default: return {value, p, q};
    }
}

}  // namespace quillmar::IslandMediaBridge
