#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class SerialQueue;

struct CommandFileHit {
    QString path;
    QString name;
    std::optional<QDateTime> lastUsed;
    bool isFolder = false;
    bool operator==(const CommandFileHit&) const = default;
};

/// File search by name within the user's scope folders: a bounded walk on a serial
/// queue, started 0.12 s after the latest keystroke, cached per query. Main thread.
class CommandFileSearch : public QObject {
    Q_OBJECT
public:
    CommandFileSearch();
    ~CommandFileSearch() override;

    std::vector<CommandFileHit> hits;
    bool isSearching = false;
    QString query;
    std::function<void()> onChange;

    static constexpr int kDebounceMs = 120;
    static constexpr int kMaxMatches = 600;
    static constexpr int kMaxHits = 200;
    static constexpr int kMaxWords = 6;
    /// The walk never visits more entries than this, so a huge home folder costs a bounded time.
    static constexpr int kMaxVisited = 400000;

    void search(const QString& text, const QStringList& scopes);
    void stop();
    /// Blocks until the queue has run what it holds (tests).
    void drain();

    static std::vector<CommandFileHit> run(const QString& text, const QStringList& scopes);
    static QStringList searchRoots(const QStringList& scopes);
    /// Whether a result may be shown; `path` relative to its search root, so the root's
    /// own location (a hidden or ignored folder the user chose) never hides it.
    static bool isWanted(const QString& relativePath);

private:
    std::unique_ptr<SerialQueue> m_queue;
    QTimer m_debounce;
    std::function<void()> m_pendingStart;
    qint64 m_generation = 0;
    std::shared_ptr<std::atomic<qint64>> m_latest = std::make_shared<std::atomic<qint64>>(0);
    std::map<QString, std::vector<CommandFileHit>> m_cache;
};

}  // namespace quillmar
