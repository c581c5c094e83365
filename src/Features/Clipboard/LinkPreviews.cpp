#include "Features/Clipboard/LinkPreviews.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Base/SerialQueue.h"
#include "Core/SafeFetcher.h"
#include "Features/Clipboard/ClipAnalysis.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <memory>

namespace quillmar {

class LinkPreviews::FileWork {
public:
    SerialQueue queue{QStringLiteral("com.quillmar.clipboard.linkpreviews")};
};

LinkPreviews::LinkPreviews()
    : m_saveWork(kSaveDelayMs, CoalescedSave::kDeadlineMs,
                 [this] {
                     const QHash<QString, QString> copy = m_pendingSave;
                     const QString path = folder() + QStringLiteral("/titles.json");
                     // A cache: a title that is not written is fetched again later.
                     m_files->queue.async([copy, path] {
                         Json object = Json::object();
                         for (auto it = copy.begin(); it != copy.end(); ++it)
                             object[it.key().toStdString()] = it.value();
                         AtomicFile::write(path, toBytes(object));
                     });
                 }),
      m_files(new FileWork) {
    fetcher = [](const QUrl& url, bool wantsIcon, auto done) {
        LinkFetcher::fetch(url, wantsIcon, std::move(done));
    };
}

LinkPreviews::~LinkPreviews() { delete m_files; }

LinkPreviews& LinkPreviews::shared() {
    static LinkPreviews* previews = new LinkPreviews;
    return *previews;
}

QString LinkPreviews::folder() const {
    const QString dir = AppPaths::caches() + QStringLiteral("/LinkPreviews");
    AtomicFile::makePrivateDirectory(dir);
    return dir;
}

QString LinkPreviews::safeName(const QString& domain) {
    QString out;
    for (QChar c : domain)
        out +=
            (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return out;
}

void LinkPreviews::drainForTesting() { m_files->queue.drain(); }

std::optional<QString> LinkPreviews::title(const QString& link) {
    loadTitlesIfNeeded();
    auto it = m_titles.find(link);
    if (it == m_titles.end()) return std::nullopt;
    return *it;
}

QImage LinkPreviews::icon(const QString& domain) {
    auto it = m_icons.find(domain);
    if (it != m_icons.end()) return *it;
    loadIconIfNeeded(domain);
    return {};
}

void LinkPreviews::loadTitlesIfNeeded() {
    if (m_loadedTitles) return;
    m_loadedTitles = true;
    const QString path = folder() + QStringLiteral("/titles.json");
    QPointer<LinkPreviews> self(this);
    m_files->queue.async<QHash<QString, QString>>(
        [path] {
            QHash<QString, QString> out;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return out;
            const auto json = parseJson(file.read(8 * 1024 * 1024));
            if (!json || !json->is_object()) return out;
            for (auto it = json->begin(); it != json->end(); ++it) {
                if (!it.value().is_string()) return QHash<QString, QString>{};
                out.insert(QString::fromStdString(it.key()),
                           QString::fromStdString(it.value().get<std::string>()));
            }
            return out;
        },
        this,
        [this](QHash<QString, QString> loaded) {
            bool added = false;
            for (auto it = loaded.begin(); it != loaded.end(); ++it)
                if (!m_titles.contains(it.key())) {
                    m_titles.insert(it.key(), it.value());
                    added = true;
                }
            if (added) Q_EMIT changed();
        });
}

void LinkPreviews::loadIconIfNeeded(const QString& domain) {
    if (m_missingIcons.contains(domain)) return;
    m_missingIcons.insert(domain);
    const QString path = folder() + QLatin1Char('/') + safeName(domain) + QStringLiteral(".icon");
    m_files->queue.async<QImage>(
        [path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() >= kMaxIconBytes) return QImage();
            return QImage::fromData(file.readAll());
        },
        this,
        [this, domain](QImage image) {
            if (image.isNull() || m_icons.contains(domain)) return;
            m_icons.insert(domain, image);
            Q_EMIT changed();
        });
}

void LinkPreviews::request(const QString& link) {
    loadTitlesIfNeeded();
    if (!previewsEnabled || !previewsEnabled()) return;
    if (m_titles.contains(link) || m_inFlight.contains(link)) return;
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    // Only pages over https: a plain http fetch could be read or changed on the way.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return;
    const std::optional<QString> domain = ClipAnalysis::domain(link);
    if (!domain) return;
    if (m_inFlight.size() >= kMaxInFlight) return;
    m_inFlight.insert(link);
    const bool wantsIcon = !m_icons.contains(*domain);
    QPointer<LinkPreviews> self(this);
    fetcher(url, wantsIcon, [self, link, domain = *domain](std::optional<QString> title, QByteArray icon) {
        if (self) self->received(link, domain, std::move(title), std::move(icon));
    });
}

void LinkPreviews::received(const QString& link, const QString& domain, std::optional<QString> title,
                            QByteArray icon) {
    m_inFlight.remove(link);
    m_titles.insert(link, title ? title->simplified() : QString());
    if (m_titles.size() > kMaxTitles) m_titles.clear();
    saveTitles();
    if (!icon.isEmpty() && icon.size() < kMaxIconBytes) {
        const QImage image = QImage::fromData(icon);
        if (!image.isNull()) {
            m_icons.insert(domain, image);
            const QString path = folder() + QLatin1Char('/') + safeName(domain) + QStringLiteral(".icon");
            m_files->queue.async([path, icon] { AtomicFile::write(path, icon); });
        }
    }
    Q_EMIT changed();
}

void LinkPreviews::saveTitles() {
    m_pendingSave = m_titles;
    m_saveWork.schedule();
}

void LinkPreviews::clearCache() {
    // A pending save would write the forgotten titles back.
    m_saveWork.cancel();
    m_titles.clear();
    m_icons.clear();
    m_missingIcons.clear();
    Q_EMIT changed();
    const QString dir = folder();
    m_files->queue.async([dir] {
        for (const QFileInfo& entry :
             QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(entry.filePath());
    });
}

// --- fetching -------------------------------------------------------------------

namespace LinkFetcher {
namespace {

constexpr qint64 kMaxPageBytes = 512 * 1024;
constexpr int kTimeoutMs = 10000;

/// GETs `url` through the fetcher for outside addresses (public https only,
/// connected to the address it checked, every redirect checked the same way),
/// at most `cap` bytes; `done` gets the body and the address that answered.
void get(const QUrl& url, qint64 cap, std::function<void(std::optional<QByteArray>, QUrl)> done) {
    SafeFetcher::shared().fetch(url, {cap, kTimeoutMs, kTimeoutMs}, QCoreApplication::instance(),
                                [url, done](SafeFetcher::Result result) {
                                    if (result.ok())
                                        done(std::move(result.body), result.url);
                                    else
                                        done(std::nullopt, url);
                                });
}

}  // namespace

void fetch(const QUrl& url, bool wantsIcon,
           std::function<void(std::optional<QString>, QByteArray)> completion) {
    get(url, kMaxPageBytes, [wantsIcon, completion](std::optional<QByteArray> page, QUrl finalUrl) {
        if (!page) {
            completion(std::nullopt, {});
            return;
        }
        auto [title, iconURL] = parse(*page, finalUrl);
        if (!wantsIcon) {
            completion(title, {});
            return;
        }
        const QUrl icon = iconURL.value_or(finalUrl.resolved(QUrl(QStringLiteral("/favicon.ico"))));
        get(icon, LinkPreviews::kMaxIconBytes - 1,
            [title = title, completion](std::optional<QByteArray> data, QUrl) {
                completion(title, data.value_or(QByteArray()));
            });
    });
}

}  // namespace LinkFetcher
}  // namespace quillmar
