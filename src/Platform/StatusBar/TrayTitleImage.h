#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmar::Platform {

/// Tray icons are square and show no text beside them, so a live title
/// (readouts, a countdown, the keep-awake time) is drawn into the icon: one
/// or two lines as large as fit, in `ink` with an edge of the opposite
/// lightness so that it reads on any tray. An empty title gives the icon itself.
QImage trayTitleImage(const QIcon& icon, const QString& title, int side,
                      const QColor& ink = QColor(245, 245, 247));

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

/// The title as it is laid out in the tray image: at most two lines, split
/// at the space that balances them best.
QStringList trayTitleLines(const QString& title);

}  // namespace quillmar::Platform
