#include "Platform/LoginItems/HostLoginItems.h"

#include "Base/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmar::Platform {

QString HostLoginItems::execValue(const QString& executable) {
    // Control characters have no safe spelling in an Exec line.
    for (const QChar c : executable)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return {};
    // First the Exec rules: the path as one quoted argument, with the four
    // reserved characters escaped inside the quotes, and "%" doubled so that
    // it is not read as a field code.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') quoted += u'\\';
        quoted += c;
        if (c == u'%') quoted += u'%';
    }
    quoted = u'"' + quoted + u'"';
    // GLib looks for the program before it expands "%%", so a path with "%"
    // would never be found: such a path goes to env as its argument. env reads
    // an argument with "=" as a variable to set, so a path with both has no
    // spelling that every loader starts.
    if (executable.contains(u'%')) {
        if (executable.contains(u'=')) return {};
        quoted = QStringLiteral("env ") + quoted;
    }
    // Then the rule for every string value, which readers undo first: each
    // backslash is written twice.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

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
    const QString exec = execValue(m_executable);
    if (exec.isEmpty()) {
        if (error)
            *error = QStringLiteral("The application's path cannot be written into an autostart entry.");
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
                              .arg(exec);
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
