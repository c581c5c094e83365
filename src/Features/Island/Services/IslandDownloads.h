#pragma once

#include "Features/Island/Services/IslandDownloadScan.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace quillmar {

class DefaultsStore;
class SerialQueue;

/// The island's watcher of the user's downloads folder: downloads in progress
/// (partial files and download bundles, measured by the scan rules), the most
/// recent finished items, and whether the folder can be read; it announces every
/// download it sees finish. Folder changes (inotify) start a debounced scan on a
/// background queue; while anything is in progress a one-second tick measures the
/// partial files again and refreshes transfer rates. Runs only while the island
/// asks for it and the user switched it on. Main thread only.
class IslandDownloads : public QObject {
    Q_OBJECT
public:
    struct Active {
        QString id;  ///< the partial item's path
        QString name;
        std::optional<double> fraction;
        qint64 bytes = 0;
        std::optional<qint64> total;
        std::optional<double> rate;  ///< bytes per second
        bool operator==(const Active&) const = default;
    };
    struct Recent {
        QUrl url;
        QDateTime added;
        bool operator==(const Recent&) const = default;
    };
    enum class Access { unknown, granted, denied };

    static inline const QString kEnabledKey = QStringLiteral("island.downloads.enabled");

    /// `folder` empty: the user's downloads folder. `now` empty: the wall clock.
    IslandDownloads(DefaultsStore& store, QString folder = {}, std::function<QDateTime()> now = {},
                    QObject* parent = nullptr);
    ~IslandDownloads() override;

    /// The island's request: runs when the user switched the watcher on.
    void start();
    /// Ends the request; stops watching. `recent` and `access` stay.
    void stop();
    /// The user's opt-in: stored, and watching starts when the island asks for it.
    void enable();

    bool isEnabledByUser() const { return m_isEnabledByUser; }
    bool isRunning() const { return m_isRunning; }
    Access access() const { return m_access; }
    const std::vector<Active>& active() const { return m_active; }
    const std::vector<Recent>& recent() const { return m_recent; }
    const QString& folder() const { return m_folder; }

    /// Called with each finished download.
    std::function<void(const QUrl&)> onFinish;

    /// A transfer rate from successive byte counts of one item (exponentially smoothed).
    std::optional<double> rate(const QString& id, qint64 bytes, const QDateTime& now);

Q_SIGNALS:
    void changed();

private:
    void beginWatching();
    void scheduleScan(int delayMs);
    void apply(const IslandDownloadScan& scan);
    void publish();
    void ensureTicking();
    void measure();
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    DefaultsStore& m_store;
    QString m_folder;
    std::function<QDateTime()> m_now;
    std::vector<Active> m_active;
    std::vector<Recent> m_recent;
    Access m_access = Access::unknown;
    bool m_isEnabledByUser = false;
    bool m_isRunning = false;
    bool m_isRequested = false;
    std::unique_ptr<QFileSystemWatcher> m_source;
    QTimer* m_tick = nullptr;
    QTimer* m_scanWork = nullptr;
    std::vector<IslandDownloadScan::Partial> m_partials;
    std::map<QString, std::pair<qint64, QDateTime>> m_lastSample;
    std::map<QString, double> m_lastRate;
    quint64 m_generation = 0;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace quillmar
