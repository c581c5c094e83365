#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace quillmar {

/// One running instance per user. The first launch takes a lock in a private
/// folder (the user's runtime folder, else a private folder of ours) before
/// anything else and listens beside it; a later launch finds the lock taken
/// and hands "reopen" to the running instance instead of starting.
///
/// The lock, not the socket, decides who runs: two simultaneous launches
/// cannot both win, a socket left behind by a killed instance is removed only
/// by the launch that holds the lock, and a live socket is never removed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    ///< this process runs; it listens for later launches
        secondary,  ///< another instance runs; hand the launch to it
        alone,      ///< no private folder or lock here: run without the check
    };

    /// `folder` empty: the default private folder.
    explicit SingleInstance(QString folder = {});
    ~SingleInstance() override;

    /// Takes the lock; as the primary, also starts listening at once so that
    /// launches during start-up queue up.
    Role claim();
    /// Secondary only: tells the running instance to reopen. True once it has
    /// acknowledged within `timeoutMs`; `runningDisplay` then gets the X display it runs on,
    /// and `shown` what it showed for the launch, where it says.
    bool handOff(int timeoutMs = 10000, QString* runningDisplay = nullptr, QString* shown = nullptr);
    /// Primary only: from now on, every later launch calls `onReopen` on the
    /// main thread; launches that queued during start-up are delivered now. It answers
    /// what it showed ("its panel was opened"), which the launch is told; empty for nothing.
    void deliver(std::function<QString()> onReopen);

    QString lockPath() const;
    QString socketPath() const;

private:
    void acceptPending();

    QString m_folder;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    std::function<QString()> m_onReopen;
    /// Connections open now (each is a launch talking, or someone who is not one).
    int m_connections = 0;
};

}  // namespace quillmar
