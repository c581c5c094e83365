#pragma once

#include "Core/CoalescedSave.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace quillmar {

/// The application's user-defaults domain: typed values under string keys, with a
/// registration layer of defaults beneath what the user wrote.
///
/// Values keep their property-list type (Boolean, integer, double, string, data,
/// date, array, dictionary). A typed read of a value stored with another type
/// finds nothing in the user layer and falls back to the registered default, so
/// damaged or foreign values never leak into typed settings.
///
/// A store with a file persists as an XML property list, written durably a
/// moment after a change (at the latest `CoalescedSave::kSettingsDeadlineMs`
/// after the first unsaved one) and at once by `flush()` or destruction. A
/// file that cannot be read or decoded (damaged, or far too large) is moved
/// aside byte for byte under a ".corrupt-<time>" name and the store starts
/// empty; it is never written over. A value far larger or far deeper than
/// anything the application stores is dropped from the file after a copy of
/// the whole file is kept under an ".oversized-<time>" or ".too-deep-<time>"
/// name, so one such value costs only its own key. Each of these, and a file
/// that cannot be written, is told to the user through `StoreNotice`; a file
/// that cannot be written keeps the values in memory and is tried again. A
/// store without a file lives in memory.
class DefaultsStore : public QObject {
    Q_OBJECT
public:
    /// In-memory store, for tests and previews.
    DefaultsStore();
    /// Persistent store backed by `path`; loads it at once.
    explicit DefaultsStore(const QString& path);
    ~DefaultsStore() override;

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

    /// What a value under a key must be beyond its property-list type, as the
    /// setting that owns the key reads it: the reason a value does not fit
    /// ("wrong type", "out of range"), empty when it fits. Restores ask it.
    using Check = std::function<QString(const QVariant&)>;
    /// Registers the check for `key` (a later one replaces it); its token.
    quint64 registerCheck(const QString& key, Check check);
    /// Drops the check of `key` when it is still the one `token` registered.
    void unregisterCheck(const QString& key, quint64 token);
    /// Why `value` does not fit `key`; empty when it fits or nothing checks the key.
    /// A check registered here comes first, then the one its store declared.
    QString misfit(const QString& key, const QVariant& value) const;
    /// Declares, for every store of the process, the rules of a key that a store keeps
    /// in the settings file without a registered default (a whole store in one value):
    /// the key is then known before its owner has been made or has written anything,
    /// as on a fresh home. Call it from a static initialiser beside the store; true.
    static bool declare(const QString& key, Check check);
    /// Whether the key belongs to a setting here: a registered default, a registered
    /// check, or a store's declaration.
    bool declares(const QString& key) const;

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

    /// For the stores kept inside the settings file: keeps the value under `key`,
    /// which `store` could not read, under `asideKey` (or the next free
    /// "<asideKey>.2", … when another damaged copy is there already) before any
    /// save can replace it, and tells the user once what is lost and where the
    /// copy is. Nothing happens when `key` holds nothing.
    void setAside(const QString& key, const QString& asideKey, const QString& store, const QString& reason,
                  const QString& lost);
    /// The same for a part of a value that `store` could not read: keeps `damaged`
    /// under `asideKey` (or the next free numbered key) and tells the user once.
    void keepAside(const QVariant& damaged, const QString& asideKey, const QString& store,
                   const QString& reason, const QString& lost);

    /// Everything in the user layer, for backups.
    QVariantMap userValues() const;
    /// Every registered default, for backups.
    QVariantMap registeredValues() const { return m_registered; }

    /// Writes pending changes now. Returns false when the file could not be written.
    bool flush();
    QString path() const { return m_path; }
    /// Whether the file existed but could not be decoded when loaded.
    bool loadFailed() const { return m_loadFailed; }
    /// Whether a save is waiting (its delay, its deadline or a retry).
    bool isSavePending() const;
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("settings");

Q_SIGNALS:
    /// Emitted after every write through `set` or `remove`.
    void changed(const QString& key);

private:
    template <typename T>
    std::optional<T> typed(const QString& key, bool (*accept)(const QVariant&)) const;
    void load();
    void scheduleSave();
    /// Keeps the unreadable file aside; false when it cannot be moved.
    bool setAsideUnreadable(const QString& reason);
    /// Drops `keys` from the store after a copy of the whole file is kept
    /// under `suffix`, and tells why.
    void setAsideValues(const QStringList& keys, const char* suffix, const QString& reason);
    QString asideName(const char* suffix) const;

    QString m_path;
    QVariantMap m_user;
    QVariantMap m_registered;
    QHash<QString, std::pair<quint64, Check>> m_checks;
    quint64 m_nextCheck = 1;
    CoalescedSave* m_save = nullptr;
    bool m_dirty = false;
    bool m_loadFailed = false;
    /// The file at the path must not be written over: it could not be read and
    /// could not be moved aside either.
    bool m_keepFile = false;
};

}  // namespace quillmar
