#pragma once

#include "Features/AppUpdates/Messaging/ChatFile.h"

#include <QSet>
#include <set>

namespace quillmar {

/// Finds the files chat applications saved: at the top of the download folder
/// those whose recorded origin is a chat service, and everything in the
/// folders an application fills by itself. Reads listings and metadata only.
namespace ChatScanner {
struct Result {
    std::vector<ChatFile> files;  ///< download folder first, then the apps' folders
    bool downloadsReadable = false;
};

/// The user's download folder (the desktop's folder setting, else ~/Downloads).
QString downloadsFolder();

/// One synchronous pass; a raised flag returns what was found so far.
Result scan(const std::set<ChatApp>& apps, const CancelFlag& cancel);

/// The recorded origin of a downloaded file (its extended attributes).
Provenance provenanceOf(const QString& path);

/// The ids of every copy beyond the first of each group of identical files:
/// the earliest download stays, equal dates keep input order.
QSet<QString> duplicateExtras(const std::vector<ChatFile>& files, const CancelFlag& cancel);
}  // namespace ChatScanner

}  // namespace quillmar
