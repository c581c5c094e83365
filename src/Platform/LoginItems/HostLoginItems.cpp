#include "Platform/LoginItems/HostLoginItems.h"

#include "Core/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmar::Platform {
namespace {

/// Quotes an Exec argument as the desktop-entry format asks (paths with spaces).
QString quoteExecArgument(const QString& arg) {
    QString escaped = arg;
    for (const char* c : {"\\", "\"", "`", "$"})
        escaped.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

HostLoginItems::HostLoginItems(QString entryPath, QString executable)
    : m_path(std::move(entryPath)), m_executable(std::move(executable)) {
    if (m_path.isEmpty()) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        m_path = config + QStringLiteral("/autostart/quillmar.desktop");
    }
    if (m_executable.isEmpty()) m_executable = QCoreApplication::applicationFilePath();
}

LoginItems::Status HostLoginItems::status() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
    const QString text = QString::fromUtf8(file.readAll());
    // An entry the user switched off in their session settings does not start us.
    const bool hidden = text.contains(QStringLiteral("\nHidden=true")) ||
                        text.contains(QStringLiteral("\nX-GNOME-Autostart-enabled=false"));
    return hidden ? Status::notRegistered : Status::enabled;
}

bool HostLoginItems::registerApp(QString* error) {
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        if (error) *error = QStringLiteral("Could not create the autostart folder.");
        return false;
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quillmar\n"
                              "Comment=Menu-bar utility\n"
                              "Exec=%1\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoteExecArgument(m_executable));
    if (!AtomicFile::write(m_path, entry.toUtf8())) {
        if (error) *error = QStringLiteral("Could not write the autostart entry.");
        return false;
    }
    return true;
}

bool HostLoginItems::unregisterApp(QString* error) {
    if (!QFile::exists(m_path)) return true;
    if (!QFile::remove(m_path)) {
        if (error) *error = QStringLiteral("Could not remove the autostart entry.");
        return false;
    }
    return true;
}

}  // namespace quillmar::Platform
