#pragma once

#include "Core/CoalescedSave.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmar {

/// Page titles per link and site icons per domain for link clips, kept in
/// memory and in the cache folder. Fetching happens only while link previews
/// are switched on, and only for https links to public addresses, without
/// cookies or credentials. Main thread only.
class LinkPreviews : public QObject {
    Q_OBJECT
public:
    LinkPreviews();
    ~LinkPreviews() override;
    static LinkPreviews& shared();

    static constexpr int kMaxInFlight = 4;
    static constexpr int kMaxTitles = 2000;
    static constexpr qint64 kMaxIconBytes = 2000000;
    static constexpr int kSaveDelayMs = 1000;

    /// The link's title (possibly empty: fetched, none found); nothing when unknown.
    std::optional<QString> title(const QString& link);
    /// The domain's icon; null when none is known yet (a load from disk starts).
    QImage icon(const QString& domain);
    /// Fetches the title and icon when previews are on and they are missing.
    void request(const QString& link);
    /// Forgets every title and icon, on disk too, and cancels a pending save.
    void clearCache();

    /// Whether fetching is switched on (the link-previews preference).
    std::function<bool()> previewsEnabled;
    /// Fetches a page's title and, when wanted, its icon data; calls back on the
    /// main thread exactly once. Replaced in tests.
    using Fetcher = std::function<void(const QUrl& url, bool wantsIcon,
                                       std::function<void(std::optional<QString> title, QByteArray icon)>)>;
    Fetcher fetcher;

    QString folder() const;
    static QString safeName(const QString& domain);
    int inFlightCount() const { return int(m_inFlight.size()); }
    bool isSavePending() const { return m_saveWork.isPending(); }
    /// Waits for the background file work (tests).
    void drainForTesting();

Q_SIGNALS:
    void changed();

private:
    void loadTitlesIfNeeded();
    void loadIconIfNeeded(const QString& domain);
    void received(const QString& link, const QString& domain, std::optional<QString> title, QByteArray icon);
    void saveTitles();

    QHash<QString, QString> m_titles;
    QHash<QString, QImage> m_icons;
    QSet<QString> m_inFlight;
    QSet<QString> m_missingIcons;
    bool m_loadedTitles = false;
    CoalescedSave m_saveWork;
    QHash<QString, QString> m_pendingSave;
    class FileWork;
    FileWork* m_files;
};

/// Fetches a page over https and reads its title and site icon, through
/// `SafeFetcher`: public addresses only, connected to the address it checked.
namespace LinkFetcher {
void fetch(const QUrl& url, bool wantsIcon,
           std::function<void(std::optional<QString>, QByteArray)> completion);
/// The title and icon address in a page's HTML (exposed for tests).
std::pair<std::optional<QString>, std::optional<QUrl>> parse(const QByteArray& html, const QUrl& base);
}  // namespace LinkFetcher

}  // namespace quillmar
