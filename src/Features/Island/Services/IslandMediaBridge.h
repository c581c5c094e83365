#pragma once

#include "Platform/Media/Media.h"

#include <QColor>
#include <QImage>

#include <array>
#include <optional>

namespace quillmar::IslandMediaBridge {

using Player = Media::Player;
using PlayerState = Media::PlayerState;
using Reading = Media::Reading;

/// Album artwork cut down for display, with an accent colour taken from it.
struct Artwork {
    QImage image;  ///< at most 360 pixels on its long side, shown at half that size in points
    std::optional<QColor> tint;
};

/// Name of the change notification each player posts.
QString notificationName(Player player);

/// Reads a player's change notification; none when it reports a stop or lacks a title.
std::optional<PlayerState> playerState(const QVariantMap& userInfo, Player player);

/// Decodes image bytes into display artwork; none when they are not an image.
std::optional<Artwork> artwork(const QByteArray& bytes);

/// The image's average colour made legible, or none for a greyish image.
std::optional<QColor> averageTint(const QImage& image);

using RGB = std::array<double, 3>;
/// A saturated, bright accent from an average colour; none when it is near grey.
std::optional<RGB> legibleTint(double red, double green, double blue);
/// The standard six-sector conversion; all values from 0 to 1.
RGB hsvToRGB(double hue, double saturation, double value);

}  // namespace quillmar::IslandMediaBridge
