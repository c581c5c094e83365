#include "Features/Capture/Record/RecordingRecovery.h"

#include "Features/Capture/Record/MovieWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

// Reading a recording's record apart from the recovery dialog, so the parsers'
// checks build it alone.

namespace quillmar::RecordingRecovery {

std::optional<Pending> readRecord(const QByteArray& text, const QString& folder) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject record = document.object();
    const QDir dir(folder);
    Pending p;
    for (const QJsonValue& value : record.value(u"segments"_s).toArray()) {
        // Only plain names of our own segment files, inside this folder.
        const QString name = value.toString();
        if (!name.startsWith(u"segment-"_s) || name.contains(u'/') ||
            !name.endsWith(u"."_s + MovieWriter::fileExtension()))
            continue;
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isFile()) p.segments.push_back(path);
    }
    if (record.value(u"app"_s).isString()) p.app = record.value(u"app"_s).toString();
    p.startedAt = QDateTime::fromString(record.value(u"startedAt"_s).toString(), Qt::ISODate);
    if (record.value(u"saveFailed"_s).isString()) p.saveFailure = record.value(u"saveFailed"_s).toString();
    return p;
}

}  // namespace quillmar::RecordingRecovery
