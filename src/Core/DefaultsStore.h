#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <optional>
#include <vector>

namespace quillmar {

/// The application's user-defaults domain: typed values under string keys, with a
/// registration layer of defaults beneath what the user wrote.
///
/// Values keep their property-list type (Boolean, integer, double, string, data,
/// date, array, dictionary). A typed read of a value stored with another type
/// finds nothing in the user layer and falls back to the registered default, so
/// damaged or foreign values never leak into typed settings.
///
/// A store with a file persists as an XML property list, written atomically a
/// moment after the last change (and at once by `flush()` or destruction). A
/// file that cannot be read or decoded (damaged, too deep, too large) is moved
/// aside byte for byte under a ".corrupt-<time>" name and the store starts
/// empty; it is never written over. A value far larger than anything the
/// application stores is dropped from the file after a copy of the whole file
/// is kept under an ".oversized-<time>" name, so it is not rewritten on every
/// change. Each of these, and a file that cannot be written, is reported once
/// through `problemOccurred` so the user can be told. A store without a file
/// lives in memory.
class DefaultsStore : public QObject {
    Q_OBJECT
public:
    /// In-memory store, for tests and previews.
    DefaultsStore();
    /// Persistent store backed by `path`; loads it at once.
    explicit DefaultsStore(const QString& path);
    ~DefaultsStore() override;

    /// Something the user should hear about the settings file.
    struct Problem {
        enum class Kind {
            reset,           ///< the file could not be read; the store started empty
            valuesSetAside,  ///< oversized values were dropped; a copy of the file was kept
            unwritable,      ///< changes could not be saved
        };
        Kind kind = Kind::reset;
        QString path;    ///< where the old file now is, or the file that could not be written
        QString detail;  ///< the reason, or the keys that were set aside
    };

    /// The largest settings file that is read at all, and the largest single value kept in it.
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    static constexpr qint64 kMaxValueBytes = qint64(4) << 20;

    /// The process's standard store. Defaults to an in-memory store until the
    /// application installs its persistent one at start-up.
    static DefaultsStore& standard();
    static void setStandard(DefaultsStore* store);

    /// Registers defaults: what a key reads as while the user layer has no
    /// value of the asked type. Later registrations of the same key win.
    void registerDefaults(const QVariantMap& defaults);

    /// The raw user value, or the registered default, or an invalid QVariant.
    QVariant object(const QString& key) const;
    /// Whether the user layer has any value under the key.
    bool contains(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    /// An array whose every element is a string; nullopt otherwise.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    /// Stores a value (an invalid QVariant removes the key). QStringList is
    /// kept as an array of strings; int widths all become integers.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    /// Everything in the user layer, for backups.
    QVariantMap userValues() const;
    /// Every registered default, for backups.
    QVariantMap registeredValues() const { return m_registered; }

    /// Writes pending changes now. Returns false when the file could not be written.
    bool flush();
    QString path() const { return m_path; }
    /// Whether the file existed but could not be decoded when loaded.
    bool loadFailed() const { return m_loadFailed; }
    /// Every problem reported so far, oldest first (also those from loading,
    /// which happen before anyone can connect).
    const std::vector<Problem>& problems() const { return m_problems; }

Q_SIGNALS:
    /// Emitted after every write through `set` or `remove`.
    void changed(const QString& key);
    /// Emitted once for each problem; a failing save is reported again only
    /// after a save has succeeded in between.
    void problemOccurred(const DefaultsStore::Problem& problem);

private:
    template <typename T>
    std::optional<T> typed(const QString& key, bool (*accept)(const QVariant&)) const;
    void load();
    void scheduleSave();
    void report(Problem::Kind kind, const QString& path, const QString& detail);
    /// Keeps the unreadable file aside; false when it cannot be moved.
    bool setAsideUnreadable(const QString& reason);
    void setAsideOversized();
    QString asideName(const char* suffix) const;

    QString m_path;
    QVariantMap m_user;
    QVariantMap m_registered;
    QTimer m_saveTimer;
    bool m_dirty = false;
    bool m_loadFailed = false;
    /// The file at the path must not be written over: it could not be read and
    /// could not be moved aside either.
    bool m_keepFile = false;
    bool m_saveFailing = false;
    std::vector<Problem> m_problems;
};

}  // namespace quillmar
