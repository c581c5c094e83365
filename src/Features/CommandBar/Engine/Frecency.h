#pragma once

#include "Core/CoalescedSave.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace quillmar {

class DefaultsStore;

/// What the command bar learned from the user's choices: a weight per result that
/// halves every week, and which results were chosen after typing a query prefix
/// (prefixes are kept only as keyed digests).
struct CommandLearning {
    struct Entry {
        double weight = 0;
        QDateTime updated;
        qint64 uses = 0;
        bool operator==(const Entry&) const = default;
    };
    struct Habit {
        qint64 count = 0;
        QDateTime last;
        bool operator==(const Habit&) const = default;
    };

    std::map<QString, Entry> entries;
    std::map<QString, std::map<QString, Habit>> habits;
    /// The 32-byte key of the prefix digests; empty while it is still being
    /// fetched from the keyring (no prefixes are recorded or looked up then).
    QByteArray secret;

    /// A fresh record with a new random key.
    CommandLearning();
    bool operator==(const CommandLearning&) const = default;

    static constexpr int kMaxEntries = 600;
    static constexpr int kKeptEntries = 450;
    static constexpr int kMaxPrefixKeys = 900;
    static constexpr int kKeptPrefixKeys = 675;
    static constexpr int kMaxPrefix = 16;

    void record(const QString& id, const QString& query, const QDateTime& at);
    QStringList prefixKeys(const QString& query) const;
    double weight(const QString& id, const QDateTime& now) const;
    /// Every entry's weight at `now`, for looking many up at once.
    QHash<QString, double> weights(const QDateTime& now) const;
    QStringList top(int n, const QDateTime& now) const;
    QHash<QString, double> habitBonuses(const QString& query, const QDateTime& now) const;

    /// The text the prefixes are taken from: folded for case, diacritics and width,
    /// without whitespace.
    static QString normalize(const QString& query);

    /// The stored form; with `keyInKeyring` the key is left out and the record
    /// says where it is instead.
    QByteArray encode(bool keyInKeyring = false) const;
    /// A record whose key is in the keyring comes back with an empty `secret`.
    static std::optional<CommandLearning> decode(const QByteArray& data);

private:
    void prune(const QDateTime& now);
};

/// The one learning record of the process, stored under "commandBar.learning".
/// Its key lives in the desktop's keyring where one answers, so the stored
/// digests of what was typed cannot be tested by whoever reads the settings
/// file; without a keyring it is stored beside them.
class CommandLearningStore : public QObject {
    Q_OBJECT
public:
    explicit CommandLearningStore(DefaultsStore& defaults);
    static CommandLearningStore& shared();

    /// Whether the key is kept in the keyring (else in the settings file).
    bool keyInKeyring() const { return m_place == KeyPlace::keyring; }

    CommandLearning book;
    static inline const QString key = QStringLiteral("commandBar.learning");
    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("command bar's learned choices");

    /// Stores a copy of `book` one second from now (at the latest a second after
    /// the first unsaved change), replacing a pending save.
    void scheduleSave();
    /// Writes a pending save at once.
    void flush();
    void reset();
    bool isSavePending() const { return m_saveWork.isPending(); }

Q_SIGNALS:
    void keyPlaceChanged();

private:
    enum class KeyPlace { file, keyring, fetching };
    void fetchKey();
    void moveKeyToKeyring();
    void setPlace(KeyPlace place);

    DefaultsStore& m_defaults;
    KeyPlace m_place = KeyPlace::file;
    CoalescedSave m_saveWork;
    QByteArray m_pending;
};

}  // namespace quillmar
