#pragma once

#include "Features/AppUpdates/Shared/AppsFiles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

/// The chat application a downloaded file came from. Raw values are stored in
/// "apps.messaging.apps"; the order of `allChatApps()` is the order of every list.
enum class ChatApp { whatsapp, telegram, signal, slack, discord, messages };

QString rawValue(ChatApp app);
std::optional<ChatApp> chatAppFromRaw(const QString& raw);
const std::vector<ChatApp>& allChatApps();
QString title(ChatApp app);
QString symbol(ChatApp app);
/// Folders inside the download folder that the app fills by itself ("Telegram Desktop").
QStringList downloadSubfolders(ChatApp app);
/// The hosts the service serves downloads from (lower case, registrable names:
/// a host matches itself and every subdomain of it).
const QStringList& downloadHosts(ChatApp app);

/// Where a downloaded file came from, as the browser or the chat application
/// recorded it in the file's extended attributes.
struct Provenance {
    QString originUrl;    ///< "user.xdg.origin.url"
    QString referrerUrl;  ///< "user.xdg.referrer.url"
    bool isEmpty() const { return originUrl.isEmpty() && referrerUrl.isEmpty(); }
};

/// The app whose download hosts serve the origin's host, else the referrer's;
/// none for any other address (look-alike hosts such as "whatsapp.com.example.net"
/// or "evilwhatsapp.com" included).
std::optional<ChatApp> chatAppFrom(const Provenance& provenance);
/// The lower-case host of a web address, unwrapping "blob:" addresses; empty
/// for anything but http and https.
QString downloadHost(const QString& url);

/// What a chat download is, for grouping and for the kind filter.
enum class ChatFileKind { images, videos, audio, documents, archives, other };

QString rawValue(ChatFileKind kind);
std::optional<ChatFileKind> chatFileKindFromRaw(const QString& raw);
const std::vector<ChatFileKind>& allChatFileKinds();
QString title(ChatFileKind kind);
QString symbol(ChatFileKind kind);
/// Photos and videos show as tiles, the other kinds as rows.
bool isVisual(ChatFileKind kind);
/// The kind of a file by its extension, then by its content type (a MIME type
/// name; empty when unknown).
ChatFileKind chatFileKindOf(const QString& path, const QString& mimeType);

/// One file a chat application saved.
struct ChatFile {
    QString path;
    ChatApp app = ChatApp::whatsapp;
    ChatFileKind kind = ChatFileKind::other;
    qint64 size = 0;  ///< allocated bytes
    QDateTime downloaded;
    QDateTime modified;
    std::optional<FileIdentity> identity;
    /// The file's number of names: above 1 it is a hard link, and moving this
    /// name away frees nothing while another name keeps the file.
    int links = 1;
    bool isHardLink() const { return links > 1; }
    /// The folder that held the file when it was found.
    QString root;

    /// Selections and duplicate sets name a file by its path.
    const QString& id() const { return path; }
    QUrl url() const { return QUrl::fromLocalFile(path); }
    bool operator==(const ChatFile&) const = default;
};

/// "device:inode", the key under which a file is never suggested again, whatever it is
/// renamed to; a file of several names adds ":" and the path, so that excluding one
/// name never hides the others. Empty without an identity.
QString exclusionKey(const ChatFile& file);

/// The space the files take: a file of several names counts once.
qint64 spaceTaken(const std::vector<ChatFile>& files);
/// What moving all of them out of the way gives back: a file of several names counts
/// only when every one of its names is among them (another name keeps its blocks).
qint64 spaceFreed(const std::vector<ChatFile>& files);

}  // namespace quillmar
