#include "Features/AppUpdates/Updates/UpdateFeeds.h"

#include "Core/SafeFetcher.h"
#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppVersion.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QXmlStreamReader>

#include <sys/utsname.h>

namespace quillmar {

// ---- Appcast

namespace {

/// Element vocabularies that share feeds with the update extension and are not it.
bool isExtensionNamespace(QStringView uri) {
    static const QStringList known = {
        QStringLiteral("http://www.w3.org/2005/Atom"),
        QStringLiteral("http://purl.org/dc/elements/1.1/"),
        QStringLiteral("http://purl.org/rss/1.0/modules/content/"),
        QStringLiteral("http://www.itunes.com/dtds/podcast-1.0.dtd"),
        QStringLiteral("http://search.yahoo.com/mrss/"),
    };
    return !uri.isEmpty() && !known.contains(uri.toString());
}

std::optional<QUrl> urlFrom(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

constexpr int kMaxDepth = 32;
constexpr int kMaxItems = 4000;
constexpr qsizetype kMaxText = 200000;

}  // namespace

std::optional<std::vector<AppcastItem>> Appcast::parse(const QByteArray& data) {
    QXmlStreamReader xml(data);
    std::vector<AppcastItem> items;
    std::optional<AppcastItem> current;
    int depth = 0;
    std::optional<int> deltaDepth;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Any declared entity can expand without bound or reach outside: the feed is refused.
                if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
                    return std::nullopt;
                break;
            case QXmlStreamReader::EntityReference: return std::nullopt;
            case QXmlStreamReader::StartElement: {
                if (++depth > kMaxDepth) return std::nullopt;
                text.clear();
                const QString name = xml.name().toString();
                const bool ns = isExtensionNamespace(xml.namespaceUri());
                if (name == u"item" && !ns) {
                    if (int(items.size()) >= kMaxItems) return std::nullopt;
                    current = AppcastItem{};
                    break;
                }
                if (!current) break;
                if (ns && name == u"deltas") deltaDepth = depth;
                if (name != u"enclosure" || deltaDepth) break;
                QMap<QString, QString> attrs;
                for (const QXmlStreamAttribute& a : xml.attributes())
                    attrs.insert(a.name().toString(), a.value().toString());
                if (attrs.contains(QStringLiteral("deltaFrom"))) break;
                if (auto url = urlFrom(attrs.value(QStringLiteral("url")))) current->downloadURL = url;
                if (attrs.contains(QStringLiteral("version")) && !current->version)
                    current->version = attrs.value(QStringLiteral("version"));
                if (attrs.contains(QStringLiteral("shortVersionString")) && !current->shortVersion)
                    current->shortVersion = attrs.value(QStringLiteral("shortVersionString"));
                if (attrs.contains(QStringLiteral("os"))) current->os = attrs.value(QStringLiteral("os"));
                if (attrs.contains(QStringLiteral("minimumSystemVersion")) && !current->minimumSystemVersion)
                    current->minimumSystemVersion = attrs.value(QStringLiteral("minimumSystemVersion"));
                if (attrs.contains(QStringLiteral("sha512")))
                    current->sha512 = attrs.value(QStringLiteral("sha512"));
                break;
            }
            case QXmlStreamReader::Characters:
                if (current && text.size() < kMaxText) text += xml.text();
                break;
            case QXmlStreamReader::EndElement: {
                const QString value = text.trimmed();
                const QString name = xml.name().toString();
                const bool ns = isExtensionNamespace(xml.namespaceUri());
                if (name == u"item" && !ns) {
                    if (current) items.push_back(*current);
                    current.reset();
                } else if (current && !deltaDepth) {
                    if (ns) {
                        if (name == u"version")
                            current->version = value;
                        else if (name == u"shortVersionString")
                            current->shortVersion = value;
                        else if (name == u"minimumSystemVersion")
                            current->minimumSystemVersion = value;
                        else if (name == u"maximumSystemVersion")
                            current->maximumSystemVersion = value;
                        else if (name == u"minimumUpdateVersion")
                            current->minimumUpdateVersion = value;
                        else if (name == u"channel")
                            current->channel = value;
                        else if (name == u"hardwareRequirements")
                            current->hardwareRequirements = value;
                        else if (name == u"releaseNotesLink")
                            current->releaseNotesURL = urlFrom(value);
                    } else {
                        if (name == u"title")
                            current->title = value;
                        else if (name == u"link")
                            current->link = urlFrom(value);
                        else if (name == u"description")
                            current->notesHTML = value;
                        else if (name == u"pubDate") {
                            const QDateTime d = QDateTime::fromString(value, Qt::RFC2822Date);
                            current->date = d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
                        }
                    }
                }
                if (deltaDepth && *deltaDepth == depth) deltaDepth.reset();
                --depth;
                text.clear();
                break;
            }
            default: break;
        }
    }
    if (xml.hasError()) return std::nullopt;
    return items;
}

std::optional<AppcastItem> Appcast::bestUpdate(const std::vector<AppcastItem>& items,
                                               const QString& installedBuild, const QString& installedShort,
                                               const QString& system, const QString& arch) {
    const auto present = [](const std::optional<QString>& s) { return s && !s->isEmpty(); };
    const auto keyVersion = [](const AppcastItem& i) {
        return i.version.value_or(i.shortVersion.value_or(QString()));
    };
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (!item.hasDownload() || present(item.channel)) continue;
        if (present(item.os) && item.os->toLower() != u"linux") continue;
        if (present(item.hardwareRequirements)) {
            const QStringList pieces = item.hardwareRequirements->toLower().split(
                QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts);
            if (!pieces.contains(arch.toLower())) continue;
        }
        if (present(item.minimumSystemVersion) && AppVersion::compare(*item.minimumSystemVersion, system) > 0)
            continue;
        if (present(item.maximumSystemVersion) && AppVersion::compare(system, *item.maximumSystemVersion) > 0)
            continue;
        if (present(item.minimumUpdateVersion) &&
            AppVersion::compare(installedBuild, *item.minimumUpdateVersion) < 0)
            continue;
        if (!AppVersion::isStableNumeric(keyVersion(item))) continue;
        if (present(item.shortVersion) && !AppVersion::isStableNumeric(*item.shortVersion)) continue;
        bool newer = false;
        if (item.version && !installedBuild.isEmpty())
            newer = AppVersion::compare(*item.version, installedBuild) > 0;
        else if (item.shortVersion || item.version)
            newer = AppVersion::compare(item.shortVersion.value_or(*item.version), installedShort) > 0;
        if (!newer) continue;
        if (!best || AppVersion::compare(keyVersion(item), keyVersion(*best)) > 0) best = item;
    }
    return best;
}

// ---- Electron

QMap<QString, QString> ElectronFeed::scalars(const QString& text) {
    QMap<QString, QString> map;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x0B\\x0C\\x85]"));
    const auto trim = [](QString s) {
        while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t')) s.remove(0, 1);
        while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t')) s.chop(1);
        return s;
    };
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QChar first = line.front();
        if (first == u' ' || first == u'\t' || first == u'#' || first == u'-') continue;
        const int colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString key = trim(line.left(colon));
        QString value = trim(line.mid(colon + 1));
        if (key.isEmpty() || value.isEmpty() || value == u"|" || value == u">") continue;
        if (const int comment = value.indexOf(QStringLiteral(" #")); comment >= 0)
            value = trim(value.left(comment));
        if (value.size() >= 2 && (value.front() == u'\'' || value.front() == u'"') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!map.contains(key)) map.insert(key, value);
    }
    return map;
}

bool ElectronFeed::isSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > 100 || name.contains(QStringLiteral(".."))) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
}

QString ElectronFeed::codeHostOrigin() { return QStringLiteral("https://github.com"); }

namespace {

std::optional<ElectronFeed::Config> githubConfig(const QString& owner, const QString& repo) {
    if (!ElectronFeed::isSafeName(owner) || !ElectronFeed::isSafeName(repo)) return std::nullopt;
    const QString base = ElectronFeed::codeHostOrigin() + u'/' + owner + u'/' + repo;
    const QUrl manifest(base + QStringLiteral("/releases/latest/download/latest-linux.yml"),
                        QUrl::StrictMode);
    if (!manifest.isValid()) return std::nullopt;
    return ElectronFeed::Config{manifest, QUrl(base + QStringLiteral("/releases/latest"))};
}

std::optional<ElectronFeed::Config> genericConfig(QString url) {
    while (url.endsWith(u'/')) url.chop(1);
    if (url.isEmpty()) return std::nullopt;
    const QUrl manifest(url + QStringLiteral("/latest-linux.yml"), QUrl::StrictMode);
    if (!manifest.isValid() || !SafeFetcher::isAllowed(manifest)) return std::nullopt;
    const QUrl trimmed(url);
    std::optional<QUrl> page;
    if (trimmed.isValid() && !trimmed.host().isEmpty())
        page = QUrl(QStringLiteral("https://") + trimmed.host());
    return ElectronFeed::Config{manifest, page};
}

}  // namespace

std::optional<ElectronFeed::Config> ElectronFeed::config(const QString& appUpdateYml) {
    const auto map = scalars(appUpdateYml);
    if (map.contains(QStringLiteral("channel")) && map.value(QStringLiteral("channel")) != u"latest")
        return std::nullopt;
    if (map.value(QStringLiteral("private")) == u"true") return std::nullopt;
    const QString provider = map.value(QStringLiteral("provider"));
    if (provider == u"generic") return genericConfig(map.value(QStringLiteral("url")));
    if (provider == u"github")
        return githubConfig(map.value(QStringLiteral("owner")), map.value(QStringLiteral("repo")));
    return std::nullopt;
}

std::optional<ElectronFeed::Config> ElectronFeed::configFromUpdateInformation(const QString& info) {
    const QStringList fields = info.trimmed().split(u'|');
    if (fields.size() == 2 && fields[0] == u"zsync") {
        // The manifest sits beside the file the update information names.
        const QUrl zsync(fields[1], QUrl::StrictMode);
        if (!zsync.isValid() || !SafeFetcher::isAllowed(zsync)) return std::nullopt;
        return genericConfig(zsync.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery).toString());
    }
    if (fields.size() == 5 && fields[0] == u"gh-releases-zsync") return githubConfig(fields[1], fields[2]);
    return std::nullopt;
}

std::optional<ElectronFeed::Manifest> ElectronFeed::manifest(const QString& latestYml) {
    const auto map = scalars(latestYml);
    const QString version = map.value(QStringLiteral("version"));
    if (version.isEmpty()) return std::nullopt;
    Manifest m;
    m.version = version;
    if (map.contains(QStringLiteral("releaseDate"))) {
        QDateTime d = QDateTime::fromString(map.value(QStringLiteral("releaseDate")), Qt::ISODateWithMs);
        if (!d.isValid()) d = QDateTime::fromString(map.value(QStringLiteral("releaseDate")), Qt::ISODate);
        if (d.isValid()) m.releaseDate = d;
    }
    if (map.contains(QStringLiteral("minimumSystemVersion")))
        m.minimumSystemVersion = map.value(QStringLiteral("minimumSystemVersion"));
    if (map.contains(QStringLiteral("path"))) m.path = map.value(QStringLiteral("path"));
    if (map.contains(QStringLiteral("sha512"))) m.sha512 = map.value(QStringLiteral("sha512"));
    return m;
}

QString ElectronFeed::kernelRelease() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return QString::fromLocal8Bit(u.release);
}

// ---- Release notes

namespace {

/// `html` without its script and style elements, in one pass. (A lazy pattern for them tries
/// every opener against the rest of the text: seconds for notes full of unclosed ones.)
QString withoutScripts(const QString& html) {
    static const QRegularExpression opener(QStringLiteral("<(script|style)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0, gt = -1;
    bool unclosed[2] = {false, false};  // no closing tag of that kind after this point
    for (auto it = opener.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < from) continue;
        // The first '>' after the opener ends its tag; it serves every opener before it.
        if (gt < m.capturedEnd()) gt = html.indexOf(u'>', m.capturedEnd());
        if (gt < 0) break;
        const int kind = m.capturedView(1).compare(u"script", Qt::CaseInsensitive) == 0 ? 0 : 1;
        if (unclosed[kind]) continue;
        const QString closer = kind == 0 ? QStringLiteral("</script>") : QStringLiteral("</style>");
        const qsizetype close = html.indexOf(closer, gt + 1, Qt::CaseInsensitive);
        if (close < 0) {
            unclosed[kind] = true;
            continue;
        }
        out += QStringView(html).sliced(from, m.capturedStart() - from);
        from = close + closer.size();
    }
    out += QStringView(html).sliced(from);
    return out;
}

}  // namespace

QString ReleaseNotes::plainText(const QString& html, int limit) {
    struct Rule {
        QRegularExpression pattern;
        QString replacement;
    };
    static const std::vector<Rule> rules = {
        {QRegularExpression(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("</p>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n\n")},
        {QRegularExpression(QStringLiteral("<li[^>]*>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n• ")},
        {QRegularExpression(QStringLiteral("</li>"), QRegularExpression::CaseInsensitiveOption), QString()},
        {QRegularExpression(QStringLiteral("</h[1-6]>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("<h[1-6][^>]*>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("</?(ul|ol)[^>]*>"), QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("<[^>]+>")), QString()},
    };
    QString text = withoutScripts(html);
    for (const Rule& r : rules) text.replace(r.pattern, r.replacement);
    static const QList<QPair<QString, QString>> entities = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&#8217;"), QString(QChar(0x2019))},
        {QStringLiteral("&#8211;"), QString(QChar(0x2013))},
    };
    for (const auto& [from, to] : entities) text.replace(from, to);
    QStringList kept;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimmed by index: removing one character at a time is quadratic in a line of spaces.
        qsizetype from = 0, to = line.size();
        while (from < to && (line[from] == u' ' || line[from] == u'\t')) ++from;
        while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t')) --to;
        if (from == to && (kept.isEmpty() || kept.last().isEmpty())) continue;
        kept << line.sliced(from, to - from).toString();
    }
    QString out = kept.join(u'\n').trimmed();
    if (out.size() > limit) out = out.left(limit) + QChar(0x2026);
    return out;
}

QString AppInventory::metainfoVersion(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    bool inReleases = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) return {};
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == u"releases")
                inReleases = true;
            else if (inReleases && reader.name() == u"release")
                return reader.attributes()
                    .value(QStringLiteral("version"))
                    .toString();  // the newest comes first
        }
    }
    return {};
}

// A download is checked against the checksum its feed gives, in either of the feeds' spellings.
bool AppUpdates::sha512Matches(const QString& path, const QString& expected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!hash.addData(&file)) return false;
    const QByteArray digest = hash.result();
    const QByteArray given = expected.trimmed().toLatin1();
    if (given.size() == 128) return digest.toHex() == given.toLower();
    return QByteArray::fromBase64(given, QByteArray::AbortOnBase64DecodingErrors) == digest;
}

}  // namespace quillmar
