#include "Features/Homebrew/BrewProcess.h"

#include "Base/WaitingWork.h"
#include "Platform/Workspace/TerminalEmulator.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Core/StreamingProcess.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace quillmar {
namespace {

std::mutex s_lock;
std::optional<BrewEnvironment::Map> s_cached;
QStringList s_locations;
QString s_shell;

const QStringList& proxyNames() {
    static const QStringList names{QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
                                   QStringLiteral("ftp_proxy"), QStringLiteral("no_proxy"),
                                   QStringLiteral("all_proxy")};
    return names;
}

QStringList standardLocations() {
    return {QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew"),
            QDir::homePath() + QStringLiteral("/.linuxbrew/bin/brew")};
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

// ---- environment

QString BrewEnvironment::searchPath() {
    return QStringLiteral("/home/linuxbrew/.linuxbrew/bin:/home/linuxbrew/.linuxbrew/sbin:") +
           QDir::homePath() + QStringLiteral("/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

QString BrewEnvironment::loginShell() {
    if (!s_shell.isEmpty()) return s_shell;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell)
        if (const QString shell = QString::fromLocal8Bit(entry->pw_shell); isExecutableFile(shell))
            return shell;
    return QStringLiteral("/bin/sh");
}

BrewEnvironment::Map BrewEnvironment::carriedOver(const QByteArray& output, const QByteArray& marker) {
    Map kept;
    const qsizetype at = output.lastIndexOf(marker);
    if (at < 0) return kept;
    for (const QByteArray& piece : output.mid(at + marker.size()).split('\0')) {
        const qsizetype eq = piece.indexOf('=');
        if (piece.isEmpty() || eq <= 0) continue;
        const QString name = QString::fromUtf8(piece.left(eq));
        if (name.startsWith(QLatin1String("HOMEBREW_")) || proxyNames().contains(name.toLower()))
            kept.insert(name, QString::fromUtf8(piece.mid(eq + 1)));
    }
    return kept;
}

BrewEnvironment::Map BrewEnvironment::compose(const Map& base, const Map& login) {
    Map env = base;
    for (auto it = login.begin(); it != login.end(); ++it) env.insert(it.key(), it.value());
    env.insert(QStringLiteral("PATH"), searchPath());
    for (const char* name :
         {"HOMEBREW_NO_AUTO_UPDATE", "HOMEBREW_NO_ENV_HINTS", "HOMEBREW_NO_INSTALL_CLEANUP",
          "HOMEBREW_NO_EMOJI", "HOMEBREW_NO_COLOR", "NONINTERACTIVE"})
        env.insert(QString::fromLatin1(name), QStringLiteral("1"));
    env.remove(QStringLiteral("HOMEBREW_COLOR"));
    return env;
}

BrewEnvironment::Map BrewEnvironment::load() {
    {
        std::lock_guard lock(s_lock);
        if (s_cached) return *s_cached;
    }
    const QByteArray marker =
        "__QUILLMAR_ENV_" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLatin1() + "__";
    const QString script =
        QStringLiteral("printf '%s' '") + QString::fromLatin1(marker) + QStringLiteral("'; /usr/bin/env -0");
    Map login;
    // Interactive first (profiles that set things only there), then a plain login shell.
    for (const QStringList& flags :
         {QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c")},
          QStringList{QStringLiteral("-l"), QStringLiteral("-c")}}) {
        const auto r = Shell::runBlocking(
            loginShell(), flags + QStringList{script},
            Shell::Environment{{QStringLiteral("QUILLMAR_ENV_READ"), QStringLiteral("1")}}, 10);
        const QByteArray out = r.output.toUtf8();
        if (out.size() > 3'999'999 || !out.contains(marker)) continue;
        login = carriedOver(out, marker);
        break;
    }
    Map base;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& key : own.keys()) base.insert(key, own.value(key));
    const Map env = compose(base, login);
    std::lock_guard lock(s_lock);
    s_cached = env;
    return env;
}

void BrewEnvironment::resetForTesting(const QString& shell) {
    std::lock_guard lock(s_lock);
    s_cached.reset();
    s_shell = shell;
}

// ---- runner

std::optional<QString> BrewRunner::locate() {
    const QStringList places = s_locations.isEmpty() ? standardLocations() : s_locations;
    for (const QString& path : places)
        if (isExecutableFile(path)) return path;
    if (!s_locations.isEmpty()) return std::nullopt;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("brew"));
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

void BrewRunner::setLocationsForTesting(const QStringList& paths) { s_locations = paths; }

QFuture<Shell::Result> BrewRunner::read(const QString& path, const QStringList& arguments, double timeout) {
    return QtConcurrent::run(&waitingWork(), [path, arguments, timeout] {
        const auto env = BrewEnvironment::load();
        // The child sees exactly the composed environment: what it removed stays removed.
        Shell::Environment overrides = env;
        for (const QString& key : QProcessEnvironment::systemEnvironment().keys())
            if (!env.contains(key)) overrides.insert(key, QString());
        Shell::Result r = Shell::runBlocking(path, arguments, overrides, timeout);
        if (r.output.toUtf8().size() > 32'000'000) r.output.clear();
        return r;
    });
}

QString BrewRunner::cleanError(const Shell::Result& result) {
    const QString text = OutputLines::stripANSI(result.error).trimmed();
    if (!text.isEmpty()) {
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(u'\n');
    }
    return result.status == 15 || result.timedOut ? QStringLiteral("Homebrew took too long to answer.")
                                                  : QStringLiteral("Homebrew didn't answer.");
}

// ---- terminal

QString TerminalHandoff::quote(const QString& text) {
    QString q = text;
    q.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + q + u'\'';
}

QString TerminalHandoff::script(const QStringList& command, const QString& banner, const QString& epilogue,
                                const QString& shell) {
    const QString name = QFileInfo(shell).fileName();
    QStringList quoted;
    for (const QString& part : command) quoted << quote(part);
    const QString line = quoted.join(u' ');
    const bool csh = name == u"csh" || name == u"tcsh";
    const QString flags = csh ? QStringLiteral("-i -c") : QStringLiteral("-l -i -c");
    // Terminals here close their window when its program ends: an interactive shell takes over
    // afterwards, so what the command printed stays readable until the user closes the window.
    const QString stayOpen =
        QStringLiteral("exec ") + quote(shell) + (csh ? QStringLiteral(" -i") : QStringLiteral(" -l -i"));
    QString payload;
    if (csh || name == u"fish") {
        payload = line + QStringLiteral("; ") + stayOpen;
    } else {
        payload = QStringLiteral("echo ") + quote(banner) + QStringLiteral("; echo; ") + line +
                  QStringLiteral("; rc=$?; echo; ");
        if (!epilogue.isEmpty()) payload += epilogue + QStringLiteral("; ");
        payload += QStringLiteral(
            "if [ $rc -eq 0 ]; then echo 'Done. You can close this window and go back to Quillmar.'; else "
            "echo "
            "'That did not finish. Scroll up to see what happened.'; fi; ");
        payload += stayOpen;
    }
    return QStringLiteral("#!/bin/sh\nrm -f \"$0\"\nexec ") + quote(shell) + u' ' + flags + u' ' +
           quote(payload) + u'\n';
}

TerminalHandoff::Outcome TerminalHandoff::run(const QStringList& command, const QString& banner,
                                              const QString& epilogue) {
    const auto terminal = Platform::TerminalEmulator::preferred();
    if (!terminal) return Outcome::noTerminal;
    const QString path = AppPaths::temporary() + QStringLiteral("/Quillmar-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
    if (!AtomicFile::write(path, script(command, banner, epilogue, BrewEnvironment::loginShell()).toUtf8()))
        return Outcome::failed;
    const QStringList args = Platform::TerminalEmulator::command(*terminal, {path});
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !QProcess::startDetached(args.first(), args.mid(1))) {
        QFile::remove(path);
        return Outcome::failed;
    }
    return Outcome::opened;
}

}  // namespace quillmar
