#include "Features/Island/Services/IslandDownloadScan.h"

#include "Core/PlistCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <set>

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QDateTime distantPast() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-1000); }

std::optional<qint64> number(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double: return value.toLongLong();
        default: return std::nullopt;
    }
}

}  // namespace

const std::vector<QString>& IslandDownloadFiles::partialExtensions() {
    static const std::vector<QString> list{u"download"_s, u"crdownload"_s, u"part"_s,
                                           u"partial"_s,  u"opdownload"_s, u"aria2"_s};
    return list;
}

bool IslandDownloadFiles::isPartial(const QString& name) {
    if (name.startsWith(u'.')) return false;
    const QString ext = extensionOf(name).toLower();
    const auto& list = partialExtensions();
    if (std::find(list.begin(), list.end(), ext) == list.end()) return false;
    return !withoutExtension(name).isEmpty();
}

std::optional<QString> IslandDownloadFiles::finalName(const QString& partialName) {
    if (!isPartial(partialName)) return std::nullopt;
    const QString base = withoutExtension(partialName);
    static const QString unconfirmed = u"Unconfirmed "_s;
    if (base.startsWith(unconfirmed)) {
        const QString rest = base.mid(unconfirmed.size());
        bool isNumber = false;
        rest.toLongLong(&isNumber);
        // A browser's temporary name: the finished name is not known yet.
        if (!rest.isEmpty() && isNumber) return std::nullopt;
    }
    return base;
}

std::optional<std::pair<qint64, std::optional<qint64>>> IslandDownloadFiles::bundleProgress(
    const QVariantMap& info) {
    const auto done = number(info.value(u"DownloadEntryProgressBytesSoFar"_s));
    if (!done) return std::nullopt;
    std::optional<qint64> total = number(info.value(u"DownloadEntryProgressTotalToLoad"_s));
    if (total && *total <= 0) total.reset();
    return std::pair{*done, total};
}

std::optional<IslandDownloadScan::Partial> IslandDownloadScan::measure(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    Partial p;
    p.path = path;
    p.modified = info.lastModified().isValid() ? info.lastModified() : distantPast();
    p.name = IslandDownloadFiles::finalName(info.fileName()).value_or(u"Downloading…"_s);
    if (info.isDir()) {
        // A download bundle: its progress record, else the sum of its other entries.
        bool fromRecord = false;
        QFile record(path + u"/Info.plist"_s);
        if (record.open(QIODevice::ReadOnly)) {
            const auto decoded = PlistCodec::decode(record.readAll());
            if (decoded && decoded->typeId() == QMetaType::QVariantMap)
                if (auto progress = IslandDownloadFiles::bundleProgress(decoded->toMap())) {
                    p.bytes = progress->first;
                    p.total = progress->second;
                    fromRecord = true;
                }
        }
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!fromRecord && entry.fileName() != u"Info.plist"_s) p.bytes += entry.size();
            if (entry.lastModified().isValid() && entry.lastModified() > p.modified)
                p.modified = entry.lastModified();
        }
    } else {
        p.bytes = info.size();
    }
    return p;
}

IslandDownloadScan IslandDownloadScan::scan(const QString& folder, const QDateTime& now) {
    IslandDownloadScan result;
    // Listing first tells a folder we may not read from one that is missing.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        const int error = errno;
        result.denied = error == EPERM || error == EACCES;
        return result;
    }
    closedir(dir);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);

    std::set<QString> finalNames;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.') || !IslandDownloadFiles::isPartial(name)) continue;
        if (auto p = measure(entry.filePath()); p && p->modified.secsTo(now) < kFreshSeconds)
            result.partials.push_back(*p);
        if (auto final = IslandDownloadFiles::finalName(name)) finalNames.insert(*final);
    }
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.') || IslandDownloadFiles::isPartial(name)) continue;
        if (finalNames.count(name)) continue;
        // Linux keeps no "date added": the file's birth, else its last change.
        QDateTime added = entry.birthTime();
        if (!added.isValid()) added = entry.lastModified();
        if (!added.isValid()) added = distantPast();
        result.recent.push_back({entry.filePath(), added});
    }
    std::stable_sort(result.recent.begin(), result.recent.end(),
                     [](const File& a, const File& b) { return a.added > b.added; });
    if (result.recent.size() > size_t(kRecentLimit)) result.recent.resize(kRecentLimit);
    std::sort(result.partials.begin(), result.partials.end(),
              [](const Partial& a, const Partial& b) { return a.path < b.path; });
    return result;
}

}  // namespace quillmar
