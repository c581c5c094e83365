#include "Features/AppUpdates/Messaging/ChatFile.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <array>
#include <map>
#include <tuple>

namespace quillmar {
namespace {

struct AppRow {
    ChatApp app;
    const char* raw;
    const char* title;
    const char* symbol;
    QStringList subfolders;
};

const std::array<AppRow, 6>& appTable() {
    static const std::array<AppRow, 6> table{{
        {ChatApp::whatsapp, "whatsapp", "WhatsApp", "phone.bubble", {}},
        {ChatApp::telegram, "telegram", "Telegram", "paperplane", {QStringLiteral("Telegram Desktop")}},
        {ChatApp::signal, "signal", "Signal", "lock.shield", {}},
        {ChatApp::slack, "slack", "Slack", "number", {}},
        {ChatApp::discord, "discord", "Discord", "gamecontroller", {}},
        // A phone's text messages keep no downloads on this desktop.
        {ChatApp::messages, "messages", "Text messages", "message", {}},
    }};
    return table;
}

// The services' download hosts, in the order of the apps. Web clients and
// desktop clients alike fetch attachments from these (a blob: address of the
// web client carries the client's own host).
const std::array<QStringList, 6>& hostTable() {
    static const std::array<QStringList, 6> table{{
        {QStringLiteral("whatsapp.com"), QStringLiteral("whatsapp.net")},
        {QStringLiteral("telegram.org"), QStringLiteral("t.me"), QStringLiteral("telesco.pe"),
         QStringLiteral("telegram-cdn.org")},
        {QStringLiteral("signal.org")},
        {QStringLiteral("slack.com"), QStringLiteral("slack-edge.com"), QStringLiteral("slack-files.com"),
         QStringLiteral("slack-imgs.com")},
        {QStringLiteral("discord.com"), QStringLiteral("discordapp.com"), QStringLiteral("discordapp.net"),
         QStringLiteral("discord.gg"), QStringLiteral("discord.media")},
        {},
    }};
    return table;
}

const AppRow& row(ChatApp app) { return appTable()[size_t(app)]; }

struct KindRow {
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr std::array<KindRow, 6> kKinds{{
    {"images", "Photos", "photo"},
    {"videos", "Videos", "film"},
    {"audio", "Voice and audio", "waveform"},
    {"documents", "Documents", "doc.text"},
    {"archives", "Archives", "archivebox"},
    {"other", "Other files", "doc"},
}};

const QSet<QString>& archiveExtensions() {
    static const QSet<QString> set{"zip", "rar", "7z",  "tar", "gz",  "tgz",
                                   "bz2", "xz",  "dmg", "iso", "pkg", "cab"};
    return set;
}

const QSet<QString>& documentExtensions() {
    static const QSet<QString> set{"pdf",     "doc",  "docx", "xls", "xlsx", "ppt", "pptx", "pages",
                                   "numbers", "key",  "txt",  "rtf", "md",   "csv", "odt",  "ods",
                                   "odp",     "epub", "vcf",  "ics", "json", "xml", "html"};
    return set;
}

bool inheritsAny(const QMimeType& type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (type.inherits(QString::fromLatin1(n))) return true;
    return false;
}

bool hasPrefix(const QMimeType& type, const QString& prefix) {
    if (type.name().startsWith(prefix)) return true;
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(prefix)) return true;
    return false;
}

bool nameHasAny(const QMimeType& type, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (type.name().contains(QLatin1String(p))) return true;
    return false;
}

}  // namespace

QString rawValue(ChatApp app) { return QString::fromLatin1(row(app).raw); }

std::optional<ChatApp> chatAppFromRaw(const QString& raw) {
    for (const AppRow& r : appTable())
        if (raw == QLatin1String(r.raw)) return r.app;
    return std::nullopt;
}

const std::vector<ChatApp>& allChatApps() {
    static const std::vector<ChatApp> all{ChatApp::whatsapp, ChatApp::telegram, ChatApp::signal,
                                          ChatApp::slack,    ChatApp::discord,  ChatApp::messages};
    return all;
}

QString title(ChatApp app) { return QString::fromLatin1(row(app).title); }
QString symbol(ChatApp app) { return QString::fromLatin1(row(app).symbol); }
QStringList downloadSubfolders(ChatApp app) { return row(app).subfolders; }
const QStringList& downloadHosts(ChatApp app) { return hostTable()[size_t(app)]; }

QString downloadHost(const QString& url) {
    QString text = url.trimmed();
    // The web clients save through object URLs: "blob:https://web.example.com/<uuid>".
    if (text.startsWith(QLatin1String("blob:"), Qt::CaseInsensitive)) text = text.mid(5);
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid()) return {};
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return {};
    // The encoded form keeps look-alike letters from other scripts apart (they turn into "xn--").
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    while (host.endsWith(u'.')) host.chop(1);
    return host;
}

std::optional<ChatApp> chatAppFrom(const Provenance& provenance) {
    for (const QString& url : {provenance.originUrl, provenance.referrerUrl}) {
        const QString host = downloadHost(url);
        if (host.isEmpty()) continue;
        for (ChatApp app : allChatApps())
            for (const QString& domain : downloadHosts(app))
                if (host == domain || host.endsWith(u'.' + domain)) return app;
    }
    return std::nullopt;
}

QString rawValue(ChatFileKind kind) { return QString::fromLatin1(kKinds[size_t(kind)].raw); }

std::optional<ChatFileKind> chatFileKindFromRaw(const QString& raw) {
    for (ChatFileKind k : allChatFileKinds())
        if (raw == QLatin1String(kKinds[size_t(k)].raw)) return k;
    return std::nullopt;
}

const std::vector<ChatFileKind>& allChatFileKinds() {
    static const std::vector<ChatFileKind> all{ChatFileKind::images,   ChatFileKind::videos,
                                               ChatFileKind::audio,    ChatFileKind::documents,
                                               ChatFileKind::archives, ChatFileKind::other};
    return all;
}

QString title(ChatFileKind kind) { return QString::fromLatin1(kKinds[size_t(kind)].title); }
QString symbol(ChatFileKind kind) { return QString::fromLatin1(kKinds[size_t(kind)].symbol); }
bool isVisual(ChatFileKind kind) { return kind == ChatFileKind::images || kind == ChatFileKind::videos; }

ChatFileKind chatFileKindOf(const QString& path, const QString& mimeType) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (archiveExtensions().contains(ext)) return ChatFileKind::archives;
    if (documentExtensions().contains(ext)) return ChatFileKind::documents;
    if (mimeType.isEmpty()) return ChatFileKind::other;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    if (!type.isValid()) return ChatFileKind::other;
    if (hasPrefix(type, QStringLiteral("image/"))) return ChatFileKind::images;
    if (hasPrefix(type, QStringLiteral("video/"))) return ChatFileKind::videos;
    if (hasPrefix(type, QStringLiteral("audio/"))) return ChatFileKind::audio;
    if (inheritsAny(type, {"application/zip", "application/x-tar", "application/gzip",
                           "application/x-7z-compressed", "application/vnd.rar", "application/x-rar",
                           "application/x-bzip2", "application/x-xz", "application/zstd",
                           "application/x-cd-image", "application/x-archive", "application/x-compressed-tar",
                           "application/vnd.debian.binary-package", "application/x-rpm"}) &&
        !nameHasAny(type, {"officedocument", "opendocument", "epub", "java-archive"}))
        return ChatFileKind::archives;
    if (type.inherits(QStringLiteral("application/pdf")) || hasPrefix(type, QStringLiteral("text/")) ||
        nameHasAny(type, {"presentation", "powerpoint", "spreadsheet", "ms-excel", "wordprocessing", "msword",
                          "opendocument.text"}))
        return ChatFileKind::documents;
    return ChatFileKind::other;
}

QString exclusionKey(const ChatFile& file) {
    if (!file.identity) return {};
    const QString key = QStringLiteral("%1:%2").arg(file.identity->device).arg(file.identity->inode);
    return file.isHardLink() ? key + u':' + file.path : key;
}

namespace {
qint64 spaceOf(const std::vector<ChatFile>& files, bool whole) {
    qint64 sum = 0;
    // Per file of several names: its blocks, its number of names and how many are here.
    std::map<std::pair<uint64_t, uint64_t>, std::tuple<qint64, int, QSet<QString>>> linked;
    for (const ChatFile& f : files) {
        if (!f.isHardLink() || !f.identity) {
            sum += f.size;
            continue;
        }
        auto& [size, links, names] = linked[{f.identity->device, f.identity->inode}];
        size = f.size;
        links = f.links;
        names.insert(f.path);
    }
    for (const auto& [key, entry] : linked) {
        const auto& [size, links, names] = entry;
        if (!whole || names.size() >= links) sum += size;
    }
    return sum;
}
}  // namespace

qint64 spaceTaken(const std::vector<ChatFile>& files) { return spaceOf(files, false); }

qint64 spaceFreed(const std::vector<ChatFile>& files) { return spaceOf(files, true); }

}  // namespace quillmar
