#pragma once

#include <QObject>
#include <QString>

#include <set>
#include <utility>
#include <vector>

namespace quillmar {

/// Something a store must tell the user: it set damaged data aside (and the
/// user no longer sees what it held), or it cannot write its file.
struct StoreProblem {
    enum class Kind {
        setAside,    ///< damaged data was kept aside; the store left it out or started empty
        unwritable,  ///< the store's file cannot be written; the data stays in memory
    };
    Kind kind = Kind::setAside;
    /// What the user calls the store, lower case: "clipboard history", "notes".
    QString store;
    /// The file that could not be read or written.
    QString path;
    /// The reason in a few words: "it is damaged", "the disk is full".
    QString reason;
    /// setAside: what the user misses now, as a sentence ("Your clipboard history starts empty.").
    QString lost;
    /// setAside: where the damaged data is kept, a file or "the settings file, under …".
    QString copy;
    bool operator==(const StoreProblem&) const = default;

    /// The notice's headline and explanation.
    QString title() const;
    QString message() const;
};

/// The one way every store tells the user that data was set aside or cannot
/// be saved. A store reports in one line; the user hears each set-aside once,
/// and a store that cannot write once until it has written again. What is
/// reported before the application shows notices (while stores load at
/// start) waits in `problems()`. Main thread; calls from other threads are
/// handed to it.
class StoreNotice : public QObject {
    Q_OBJECT
public:
    static StoreNotice& shared();

    /// `store` set damaged data from `path` aside as `copy` (because of `reason`);
    /// `lost` says what the user misses now.
    static void setAside(const QString& store, const QString& path, const QString& reason,
                         const QString& lost, const QString& copy);
    /// `store` cannot write `path` (because of `reason`); its data stays in memory.
    static void cannotWrite(const QString& store, const QString& path, const QString& reason);
    /// `store` wrote its file again: a later failure is told again.
    static void written(const QString& store);

    /// Every problem told so far, oldest first.
    const std::vector<StoreProblem>& problems() const { return m_problems; }
    /// Forgets everything told (each test starts afresh).
    void resetForTesting();

Q_SIGNALS:
    /// A problem the user has not heard yet.
    void told(const StoreProblem& problem);

private:
    void tell(StoreProblem problem);
    void clearFailure(const QString& store);

    std::vector<StoreProblem> m_problems;
    std::set<QString> m_failing;
    std::set<std::pair<QString, QString>> m_setAside;
};

}  // namespace quillmar
