#include "Platform/Workspace/DesktopEntries.h"

#include "Platform/Workspace/TerminalEmulator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <atomic>
#include <functional>

namespace quillmar::Platform {
namespace {

// Installing an application adds an entry; a minute is a fair delay for noticing it.
constexpr int kReloadAfterSeconds = 60;
constexpr qint64 kMaxEntrySize = 256 * 1024;

QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
            case 's': out.append(u' '); break;
            case 'n': out.append(u'\n'); break;
            case 't': out.append(u'\t'); break;
            case 'r': out.append(u'\r'); break;
            default: out.append(next); break;
        }
    }
    return out;
}

/// The words of an Exec line, with quoting and escapes resolved.
QStringList words(const QString& exec) {
    QStringList out;
    QString word;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u'\\' && quoted && i + 1 < exec.size()) {
            word.append(exec.at(++i));
        } else if (c.isSpace() && !quoted) {
            if (any || !word.isEmpty()) out.append(word);
            word.clear();
            any = false;
        } else {
            word.append(c);
        }
    }
    if (any || !word.isEmpty()) out.append(word);
    return out;
}

/// The file name of the program an Exec line starts ("env VAR=x program" starts program).
QString programOf(const QString& exec) {
    const QStringList list = words(exec);
    qsizetype i = 0;
    if (i < list.size() && QFileInfo(list.at(i)).fileName() == QLatin1String("env")) {
        ++i;
        while (i < list.size() && (list.at(i).contains(u'=') || list.at(i).startsWith(u'-'))) ++i;
    }
    return i < list.size() ? QFileInfo(list.at(i)).fileName() : QString();
}

bool same(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

DesktopEntries::DesktopEntries(QStringList dataDirs) : m_dirs(std::move(dataDirs)) {
    if (m_dirs.isEmpty()) m_dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QByteArray& contents, const QString& id,
                                                           const QString& locale) {
    Entry entry;
    entry.id = id;
    bool inGroup = false, isApplication = false;
    QString localizedName, languageName, localizedGeneric, languageGeneric, localizedKeywords,
        languageKeywords, keywords;
    const QString language = locale.section(u'_', 0, 0);
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale))
            localizedName = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            languageName = value;
        else if (key == QLatin1String("GenericName"))
            entry.genericName = value;
        else if (key == QStringLiteral("GenericName[%1]").arg(locale))
            localizedGeneric = value;
        else if (key == QStringLiteral("GenericName[%1]").arg(language))
            languageGeneric = value;
        else if (key == QLatin1String("Keywords"))
            keywords = value;
        else if (key == QStringLiteral("Keywords[%1]").arg(locale))
            localizedKeywords = value;
        else if (key == QStringLiteral("Keywords[%1]").arg(language))
            languageKeywords = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Path"))
            entry.workingDirectory = value;
        else if (key == QLatin1String("Terminal"))
            entry.terminal = value == QLatin1String("true");
        else if (key == QLatin1String("OnlyShowIn"))
            entry.onlyShowIn = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("Categories"))
            entry.categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("NotShowIn"))
            entry.notShowIn = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("Exec")) {
            entry.exec = value;
            entry.program = programOf(value);
        } else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden"))
            entry.hidden = entry.hidden || value == QLatin1String("true");
        else if (key.startsWith(QLatin1String("X-")) && !entry.extensions.contains(key))
            entry.extensions.insert(key, value);
    }
    if (!isApplication || entry.name.isEmpty()) return std::nullopt;
    if (!localizedName.isEmpty())
        entry.name = localizedName;
    else if (!languageName.isEmpty())
        entry.name = languageName;
    if (!localizedGeneric.isEmpty())
        entry.genericName = localizedGeneric;
    else if (!languageGeneric.isEmpty())
        entry.genericName = languageGeneric;
    const QString& keywordList = !localizedKeywords.isEmpty()
                                     ? localizedKeywords
                                     : (!languageKeywords.isEmpty() ? languageKeywords : keywords);
    for (const QString& k : keywordList.split(u';', Qt::SkipEmptyParts)) entry.keywords.append(k.trimmed());
    return entry;
}

QString DesktopEntries::fileId(const QString& path, const QStringList& dataDirs) {
    const QStringList dirs = dataDirs.isEmpty()
                                 ? QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)
                                 : dataDirs;
    const QString clean = QDir::cleanPath(path);
    QString id = QFileInfo(clean).fileName();
    for (const QString& dir : dirs) {
        const QString base = QDir::cleanPath(QDir(dir).filePath(QStringLiteral("applications"))) + u'/';
        if (clean.startsWith(base)) {
            id = clean.mid(base.size());
            break;
        }
    }
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    return id.replace(u'/', u'-');
}

namespace {
std::atomic<quint64> s_scanGeneration{0};
}  // namespace

quint64 DesktopEntries::scanGeneration() { return s_scanGeneration.load(); }

void DesktopEntries::loadIfStale() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_loaded.isValid() && m_loaded.secsTo(now) < kReloadAfterSeconds) return;
    m_loaded = now;
    m_entries.clear();
    QSet<QString> seen;
    const QString locale = QLocale().name();
    for (const QString& dir : m_dirs) {
        const QString base = QDir(dir).filePath(QStringLiteral("applications"));
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = fileId(path, {dir});
            if (seen.contains(id)) continue;  // an earlier folder's entry of that id wins
            seen.insert(id);
            QFile file(path);
            if (file.size() > kMaxEntrySize || !file.open(QIODevice::ReadOnly)) continue;
            if (auto entry = parse(file.readAll(), id, locale)) {
                entry->path = path;
                m_entries.push_back(std::move(*entry));
            }
        }
    }
    ++s_scanGeneration;
}

bool DesktopEntries::Entry::shows(const QStringList& currentDesktops) const {
    if (hidden) return false;
    auto listed = [&](const QStringList& list) {
        for (const QString& desktop : currentDesktops)
            if (list.contains(desktop, Qt::CaseInsensitive)) return true;
        return false;
    };
    if (!onlyShowIn.isEmpty() && !listed(onlyShowIn)) return false;
    return !listed(notShowIn);
}

QStringList DesktopEntries::launchArguments(const Entry& entry, const QStringList& files) {
    QStringList out;
    for (const QString& word : words(entry.exec)) {
        if (word == QLatin1String("%f") || word == QLatin1String("%u")) {
            if (!files.isEmpty()) out.append(files.first());
            continue;
        }
        if (word == QLatin1String("%F") || word == QLatin1String("%U")) {
            out.append(files);
            continue;
        }
        if (word == QLatin1String("%i")) {
            if (!entry.icon.isEmpty()) out << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        QString expanded;
        bool dropped = false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            if (c != u'%' || i + 1 == word.size()) {
                expanded.append(c);
                continue;
            }
            switch (word.at(++i).unicode()) {
                case '%': expanded.append(u'%'); break;
                case 'c': expanded.append(entry.name); break;
                case 'k': expanded.append(entry.path); break;
                case 'f':
                case 'u': expanded.append(files.isEmpty() ? QString() : files.first()); break;
                // Deprecated codes and unknown ones are removed.
                default: dropped = true; break;
            }
        }
        if (!expanded.isEmpty() || !dropped) out.append(expanded);
    }
    // Without a program the entry cannot start: "env" alone sets nothing to run.
    if (out.isEmpty() || out.first().isEmpty()) return {};
    return out;
}

const std::vector<DesktopEntries::Entry>& DesktopEntries::entries() {
    loadIfStale();
    return m_entries;
}

std::optional<DesktopEntries::Entry> DesktopEntries::match(const Process& process) {
    loadIfStale();
    // From the most telling clue to the least: the class the entry declares, the
    // entry's id as the class (reverse-domain ids by their last part), then the program.
    auto lastPart = [](const QString& id) { return id.section(u'.', -1); };
    const std::vector<std::function<bool(const Entry&)>> rules{
        [&](const Entry& e) {
            return same(e.startupWMClass, process.wmClass) || same(e.startupWMClass, process.wmInstance);
        },
        [&](const Entry& e) { return same(e.id, process.wmClass) || same(e.id, process.wmInstance); },
        [&](const Entry& e) {
            return e.id.contains(u'.') &&
                   (same(lastPart(e.id), process.wmClass) || same(lastPart(e.id), process.wmInstance));
        },
        [&](const Entry& e) {
            return same(e.program, process.executable) || same(e.program, process.command);
        },
    };
    for (const auto& rule : rules) {
        // Entries shown in menus first: a hidden helper entry of the same program names it worse.
        const Entry* hiddenMatch = nullptr;
        for (const Entry& e : m_entries) {
            if (!rule(e)) continue;
            if (!e.hidden) return e;
            if (!hiddenMatch) hiddenMatch = &e;
        }
        if (hiddenMatch) return *hiddenMatch;
    }
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& path) {
    QFile file(path);
    if (file.size() > kMaxEntrySize || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto entry = parse(file.readAll(), QFileInfo(path).completeBaseName(), QLocale().name());
    if (entry) entry->path = path;
    return entry;
}

std::optional<qint64> DesktopEntries::launch(const QString& path, const QStringList& files) {
    const auto entry = read(path);
    if (!entry) return std::nullopt;
    QStringList args = launchArguments(*entry, files);
    if (args.isEmpty()) return std::nullopt;
    if (entry->terminal) {
        const auto terminal = TerminalEmulator::preferred();
        if (!terminal) return std::nullopt;
        args = TerminalEmulator::command(*terminal, args);
    }
    const QString program = args.takeFirst();
    const QString resolved =
        QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProgram(resolved);
    process.setArguments(args);
    // The entry's own working folder when it names one that exists, else the home.
    const bool ownFolder = !entry->workingDirectory.isEmpty() && QFileInfo(entry->workingDirectory).isDir();
    process.setWorkingDirectory(ownFolder ? entry->workingDirectory : QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) return std::nullopt;
    return pid;
}

}  // namespace quillmar::Platform
