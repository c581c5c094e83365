#pragma once

// Driving the real application from a benchmark, as a person would: a private home with
// seeded settings, desktop tools (xdotool) to press keys and click, and the process's
// own processor time read from /proc.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <utility>
#include <vector>

namespace quillmar::bench {

/// The environment of everything started: the private home once it is prepared.
inline QProcessEnvironment& env() {
    static QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return environment;
}

/// Makes `home` the private home of the application and of every tool started: its XDG
/// folders, a Desktop, and a settings file where the welcome is done and `settings` (keys
/// with their plist values, such as "<integer>30</integer>") hold.
inline bool preparePrivateHome(const QTemporaryDir& home,
                               const std::vector<std::pair<QString, QString>>& settings) {
    for (const char* folder : {".config/Quillmar", ".local/share", ".cache", "runtime", "Desktop"})
        QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(home.filePath(QStringLiteral(".config/Quillmar/com.quillmar.app.plist")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QString plist = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>onboarding.done</key>\n\t<true/>\n");
    for (const auto& [key, value] : settings)
        plist += QStringLiteral("\t<key>%1</key>\n\t%2\n").arg(key, value);
    plist += QStringLiteral("</dict>\n</plist>\n");
    file.write(plist.toUtf8());
    file.close();

    QProcessEnvironment& e = env();
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.insert(QStringLiteral("HOME"), home.path());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    e.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    e.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    e.insert(QStringLiteral("TMPDIR"), home.path());
    return true;
}

/// A tool's output; a tool still running after `timeoutMs` is killed (its output so far).
inline QString run(const QString& tool, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(tool, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

/// The visible window with exactly this title; empty when there is none.
inline QString window(const QString& title) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                u'^' + QRegularExpression::escape(title) + u'$'})
        .section(u'\n', 0, 0);
}

inline QRect geometry(const QString& id) {
    const QString out =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QMap<QString, int> v;
    for (const QString& line : out.split(u'\n'))
        v.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                 v.value(QStringLiteral("HEIGHT")));
}

inline void key(const QString& chord) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), chord}); }

inline void click(QPoint at, int button = 1) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
         QStringLiteral("click"), QString::number(button)});
}

inline QByteArray readProc(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// User plus system time of the whole process (every thread, also ended ones), in clock ticks.
inline long long cpuTicks(qint64 pid) {
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? -1 : fields[11].toLongLong() + fields[12].toLongLong();
}

}  // namespace quillmar::bench
