#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace quillmar::Platform {

/// Tray icons are square and show no text beside them, so a live title
/// (readouts, a countdown, the keep-awake time) is drawn into the icon: one
/// or two lines as large as fit, light ink with a dark edge so that it reads
/// on light and dark trays. An empty title gives the icon itself.
QImage trayTitleImage(const QIcon& icon, const QString& title, int side);

/// The title as it is laid out in the tray image: at most two lines, split
/// at the space that balances them best.
QStringList trayTitleLines(const QString& title);

}  // namespace quillmar::Platform
