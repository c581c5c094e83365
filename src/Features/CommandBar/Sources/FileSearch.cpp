#include "Features/CommandBar/Sources/FileSearch.h"

#include "Base/SerialQueue.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <deque>

namespace quillmar {

namespace {

const QSet<QString>& ignoredFolders() {
    static const QSet<QString> set = {QStringLiteral("node_modules"), QStringLiteral(".git"),
                                      QStringLiteral("DerivedData"),  QStringLiteral("Pods"),
                                      QStringLiteral(".build"),       QStringLiteral("vendor"),
                                      QStringLiteral("__pycache__"),  QStringLiteral(".venv"),
                                      QStringLiteral("venv"),         QStringLiteral("Caches")};
    return set;
}

const QSet<QString>& packageExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* e :
             {"app",          "appex",       "bundle",        "framework",     "plugin",       "kext",
              "xcodeproj",    "xcworkspace", "xcarchive",     "photoslibrary", "musiclibrary", "tvlibrary",
              "photolibrary", "rtfd",        "pages",         "numbers",       "key",          "logicx",
              "band",         "fcpbundle",   "imovielibrary", "playground",    "xcassets",     "lproj",
              "nib",          "storyboardc", "docarchive"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

bool isPackageName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && packageExtensions().contains(name.mid(dot + 1).toLower());
}

QString trimmedText(const QString& text) { return text.trimmed(); }

}  // namespace

CommandFileSearch::CommandFileSearch()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.commandbar.files"))) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (auto start = std::move(m_pendingStart)) start();
    });
}

CommandFileSearch::~CommandFileSearch() {
    m_latest->store(-1);
    m_queue->drain();
}

void CommandFileSearch::drain() { m_queue->drain(); }

void CommandFileSearch::search(const QString& text, const QStringList& scopes) {
    const QString trimmed = trimmedText(text);
    m_debounce.stop();
    m_pendingStart = nullptr;
    const qint64 g = ++m_generation;
    query = trimmed;
    m_latest->store(g);
    if (trimmed.size() < 2 || scopes.isEmpty()) {
        hits.clear();
        isSearching = false;
        return;
    }
    if (auto cached = m_cache.find(trimmed); cached != m_cache.end()) {
        hits = cached->second;
        isSearching = false;
        if (onChange) onChange();
        return;
    }
    isSearching = true;
    auto latest = m_latest;
    m_pendingStart = [this, g, trimmed, scopes, latest] {
        m_queue->async<std::optional<std::vector<CommandFileHit>>>(
            [g, trimmed, scopes, latest]() -> std::optional<std::vector<CommandFileHit>> {
                if (latest->load() != g) return std::nullopt;
                return run(trimmed, scopes);
            },
            this,
            [this, g, trimmed](std::optional<std::vector<CommandFileHit>> result) {
                if (!result || m_generation != g) return;
                m_cache[trimmed] = *result;
                hits = std::move(*result);
                isSearching = false;
                if (onChange) onChange();
            });
    };
    m_debounce.start();
}

void CommandFileSearch::stop() {
    m_debounce.stop();
    m_pendingStart = nullptr;
    m_latest->store(++m_generation);
    hits.clear();
    m_cache.clear();
    query.clear();
    isSearching = false;
}

QStringList CommandFileSearch::searchRoots(const QStringList& scopes) {
    const QString home = QDir::homePath();
    QStringList roots;
    for (const QString& scope : scopes) {
        QString path = scope;
        if (path == u"~" || path.startsWith(QStringLiteral("~/"))) path = home + path.mid(1);
        const QFileInfo info(path);
        if (!info.exists() || !info.isDir()) continue;
        if (QDir::cleanPath(path) == QDir::cleanPath(home)) {
            const QStringList names = QDir(home).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
            for (const QString& name : names) {
                if (name.startsWith(u'.') || name == u"Library") continue;
                roots.append(QDir(home).filePath(name));
            }
            continue;
        }
        roots.append(QDir::cleanPath(path));
    }
    return roots;
}

bool CommandFileSearch::isWanted(const QString& relativePath) {
    const QStringList pieces = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece.startsWith(u'.')) return false;
        if (ignoredFolders().contains(piece)) return false;
        if (i + 1 < pieces.size() && piece.contains(u'.') && isPackageName(piece)) return false;
    }
    return true;
}

std::vector<CommandFileHit> CommandFileSearch::run(const QString& text, const QStringList& scopes) {
    QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    words = words.mid(0, kMaxWords);
    for (QString& w : words) w = CommandMatcher::foldedText(w);
    auto matches = [&](const QString& name) {
        const QString folded = CommandMatcher::foldedText(name);
        for (const QString& w : words)
            if (!folded.contains(w)) return false;
        return true;
    };

    std::vector<CommandFileHit> hits;
    int matched = 0, visited = 0;
    auto consider = [&](const QFileInfo& info, const QString& relative) {
        if (!matches(info.fileName())) return;
        ++matched;
        if (!isWanted(relative) || int(hits.size()) >= kMaxHits) return;
        std::optional<QDateTime> used;
        const QDateTime read = info.lastRead();
        if (read.isValid()) used = read.toUTC();
        hits.push_back({info.absoluteFilePath(), info.fileName(), used, info.isDir() && !info.isSymLink()});
    };
    for (const QString& root : searchRoots(scopes)) {
        if (matched >= kMaxMatches || visited >= kMaxVisited) break;
        const QFileInfo rootInfo(root);
        // A root is itself a result candidate; its own name never hides it.
        consider(rootInfo, QString());
        if (!rootInfo.isDir() || rootInfo.isSymLink()) continue;
        // Breadth first, so shallow matches come before deep ones when the bounds bite.
        std::deque<std::pair<QString, QString>> folders{{root, QString()}};
        while (!folders.empty() && matched < kMaxMatches && visited < kMaxVisited) {
            const auto [folder, relative] = folders.front();
            folders.pop_front();
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext() && matched < kMaxMatches && ++visited < kMaxVisited) {
                it.next();
                const QFileInfo info = it.fileInfo();
                const QString childRelative =
                    relative.isEmpty() ? info.fileName() : relative + u'/' + info.fileName();
                consider(info, childRelative);
                // Hidden, ignored and package folders are not entered: nothing inside is wanted.
                if (info.isDir() && !info.isSymLink() && isWanted(childRelative) &&
                    !isPackageName(info.fileName()))
                    folders.emplace_back(info.absoluteFilePath(), childRelative);
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(hits.begin(), hits.end(), [&](const CommandFileHit& a, const CommandFileHit& b) {
        const int c = collator.compare(a.name, b.name);
        if (c != 0) return c < 0;
        return a.path < b.path;
    });
    return hits;
}

}  // namespace quillmar
