#pragma once

#include <QProcess>
#include <QString>

namespace quillmar::test {

/// Starts a private X server that picks a free display number itself, so
/// tests running side by side can never start two servers on one number.
/// Returns the display (":N"), or an empty string when none started.
QString startPrivateX(QProcess& xvfb, const QString& size = QStringLiteral("1440x900x24"));

/// The same for a server that must outlive this process; its pid goes to
/// `pid`. `folder` holds the file the server writes its number to.
QString startDetachedPrivateX(const QString& folder, qint64* pid,
                              const QString& size = QStringLiteral("1440x900x24"));

}  // namespace quillmar::test
