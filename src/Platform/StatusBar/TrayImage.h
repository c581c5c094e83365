#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>
#include <vector>

namespace quillmar::Platform {

/// Tray icons are square and small (16 to 24 pixels in most trays): a live title (readouts, a
/// countdown, the keep-awake time) drawn into one could not be read, and would hide the icon.
/// So the tray shows the icon itself, `side` pixels square, and while a title is `live` a small
/// mark in its lower right corner says there is more to read (the tooltip and the panel have
/// it). The mark's colour reads on light and dark trays alike.
QImage trayIconImage(const QIcon& icon, bool live, int side);

/// Whether the tray behind our icon is light, judged by the screen's pixels
/// where the icon leaves the tray showing: `screen` is what the screen shows at
/// the icon's place and `drawn` the icon as drawn there. Pixels next to the
/// icon's ink are left out (its soft edge). Absent when too few pixels show the
/// tray or the pictures do not match in size.
std::optional<bool> trayLooksLight(const QImage& screen, const QImage& drawn);

/// Whether a tray's stated colours (_NET_SYSTEM_TRAY_COLORS: foreground, error,
/// warning and success, 16 bits a channel) are those of a light tray: dark ink
/// for symbolic icons. Absent when the list is malformed.
std::optional<bool> trayColorsAreLight(const std::vector<unsigned long>& colors);

}  // namespace quillmar::Platform
