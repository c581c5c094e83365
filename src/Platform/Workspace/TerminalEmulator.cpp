#include "Platform/Workspace/TerminalEmulator.h"

#include "Base/Shell.h"
#include "Platform/Workspace/DesktopEntries.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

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

std::optional<DesktopEntries::Entry> entryWithId(const QString& id) {
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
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
    const QStringList configDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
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

std::optional<TerminalEmulator::Choice> choose() {
    if (auto choice = fromProgram(qEnvironmentVariable("TERMINAL"))) return choice;
    if (auto choice = fromTerminalLists()) return choice;
    if (auto choice = fromGnomeSetting()) return choice;
    if (auto choice = fromProgram(QStringLiteral("x-terminal-emulator"))) {
        // Debian's alternative takes "-e" whichever terminal it points at.
        choice->execArguments = {QStringLiteral("-e")};
        return choice;
    }
    std::optional<TerminalEmulator::Choice> xterm;
    DesktopEntries installed;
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

/// What the choice reads besides files: a change of any of these chooses again.
QString environmentKey() {
    QStringList values;
    for (const char* name : {"TERMINAL", "PATH", "HOME", "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME",
                             "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        values << qEnvironmentVariable(name);
    return values.join(QChar(0));
}

struct Cached {
    bool valid = false;
    QString environment;
    quint64 generation = 0;  ///< the desktop entries' scan it was chosen after
    std::optional<TerminalEmulator::Choice> choice;
};

}  // namespace

std::optional<TerminalEmulator::Choice> TerminalEmulator::preferred() {
    // Choosing reads the desktop's settings (up to two tool runs) and every desktop entry:
    // done once, and again only when the entries were scanned anew or the environment changed.
    static std::mutex mutex;
    static Cached cached;
    const QString environment = environmentKey();
    {
        const std::lock_guard lock(mutex);
        if (cached.valid && cached.environment == environment &&
            cached.generation == DesktopEntries::scanGeneration())
            return cached.choice;
    }
    auto choice = choose();
    const std::lock_guard lock(mutex);
    cached = Cached{true, environment, DesktopEntries::scanGeneration(), choice};
    return choice;
}

QStringList TerminalEmulator::command(const Choice& terminal, const QStringList& command) {
    return QStringList{terminal.program} + terminal.execArguments + command;
}

QString TerminalEmulator::missingText() {
    return QStringLiteral("No terminal app is installed. Install one, such as xterm, to continue there.");
}

}  // namespace quillmar::Platform
