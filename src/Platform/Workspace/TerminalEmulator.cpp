#include "Platform/Workspace/TerminalEmulator.h"

#include "Base/Shell.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmar::Platform {
namespace {

/// How well-known terminals take a command to run; "-e" for the rest (xterm's convention,
/// which most follow).
QStringList execArgumentsFor(const QString& program) {
    const QString name = QFileInfo(program).fileName();
    if (name == u"gnome-terminal" || name == u"kgx" || name == u"ptyxis" || name == u"wezterm")
        return {QStringLiteral("--")};
    if (name == u"xfce4-terminal" || name == u"terminator" || name == u"mate-terminal" ||
        name == u"lxterminal" || name == u"tilix")
        return {QStringLiteral("-x")};
    if (name == u"kitty" || name == u"foot" || name == u"footclient") return {};
    return {QStringLiteral("-e")};
}

std::optional<TerminalEmulator::Choice> fromProgram(const QString& program, const QString& name = {}) {
    if (program.isEmpty()) return std::nullopt;
    const QString path = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable()) return std::nullopt;
    return TerminalEmulator::Choice{path, execArgumentsFor(path), name.isEmpty() ? info.fileName() : name};
}

std::optional<TerminalEmulator::Choice> fromEntry(const DesktopEntries::Entry& entry) {
    // Its own program, without the field codes and options of its Exec line.
    const QStringList args = DesktopEntries::launchArguments(entry);
    if (args.isEmpty()) return std::nullopt;
    auto choice = fromProgram(args.first(), entry.name);
    if (!choice) return std::nullopt;
    // The desktop's terminal standard lets an entry say how it takes a command.
    if (entry.extensions.contains(QStringLiteral("X-TerminalArgExec"))) {
        const QString arg = entry.extensions.value(QStringLiteral("X-TerminalArgExec")).trimmed();
        choice->execArguments = arg.isEmpty() ? QStringList{} : QStringList{arg};
    }
    return choice;
}

QStringList dataDirs() {
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    dirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    dirs << (system.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                              : system.split(u':', Qt::SkipEmptyParts));
    return dirs;
}

std::optional<DesktopEntries::Entry> entryWithId(const QString& id) {
    for (const QString& dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            if (auto entry = DesktopEntries::read(path)) return entry;
    }
    return std::nullopt;
}

/// The terminal lists of the desktop's terminal standard: `<desktop>-xdg-terminals.list`, then
/// `xdg-terminals.list`, in the user's configuration folder and then the system's. Each line
/// names a desktop entry; "-" lines exclude one.
std::optional<TerminalEmulator::Choice> fromTerminalLists() {
    QStringList configDirs;
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    configDirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home);
    const QString system = qEnvironmentVariable("XDG_CONFIG_DIRS");
    configDirs << (system.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                                    : system.split(u':', Qt::SkipEmptyParts));
    QStringList files;
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString& dir : configDirs) {
        for (const QString& desktop : desktops)
            files << dir + u'/' + desktop + QStringLiteral("-xdg-terminals.list");
        files << dir + QStringLiteral("/xdg-terminals.list");
    }
    for (const QString& path : files) {
        QFile file(path);
        if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'-')) continue;
            const QString id = line.section(u':', 0, 0);  // an action after ":" is not needed here
            if (id.contains(u'/') || !id.endsWith(QLatin1String(".desktop"))) continue;
            if (auto entry = entryWithId(id))
                if (auto choice = fromEntry(*entry)) return choice;
        }
    }
    return std::nullopt;
}

std::optional<TerminalEmulator::Choice> fromGnomeSetting() {
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return std::nullopt;
    const auto read = [&](const QString& key) {
        const Shell::Result r = Shell::runBlocking(
            gsettings,
            {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.default-applications.terminal"), key},
            std::nullopt, 3);
        QString value = r.status == 0 ? r.output.trimmed() : QString();
        if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
            value = value.mid(1, value.size() - 2);
        return value;
    };
    auto choice = fromProgram(read(QStringLiteral("exec")));
    if (!choice) return std::nullopt;
    const QString arg = read(QStringLiteral("exec-arg"));
    if (!arg.isEmpty()) choice->execArguments = {arg};
    return choice;
}

}  // namespace

std::optional<TerminalEmulator::Choice> TerminalEmulator::preferred() {
    if (auto choice = fromProgram(qEnvironmentVariable("TERMINAL"))) return choice;
    if (auto choice = fromTerminalLists()) return choice;
    if (auto choice = fromGnomeSetting()) return choice;
    if (auto choice = fromProgram(QStringLiteral("x-terminal-emulator"))) {
        // Debian's alternative takes "-e" whichever terminal it points at.
        choice->execArguments = {QStringLiteral("-e")};
        return choice;
    }
    std::optional<Choice> xterm;
    DesktopEntries installed(dataDirs());
    for (const DesktopEntries::Entry& entry : installed.entries()) {
        if (!entry.categories.contains(QStringLiteral("TerminalEmulator")) || entry.hidden) continue;
        auto choice = fromEntry(entry);
        if (!choice) continue;
        // xterm is everyone's last resort: any other installed terminal comes first.
        if (QFileInfo(choice->program).fileName() == u"xterm") {
            if (!xterm) xterm = choice;
            continue;
        }
        return choice;
    }
    if (xterm) return xterm;
    return fromProgram(QStringLiteral("xterm"));
}

QStringList TerminalEmulator::command(const Choice& terminal, const QStringList& command) {
    return QStringList{terminal.program} + terminal.execArguments + command;
}

QString TerminalEmulator::missingText() {
    return QStringLiteral("No terminal app is installed. Install one, such as xterm, to continue there.");
}

}  // namespace quillmar::Platform
