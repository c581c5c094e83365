#include "Platform/Secrets/Keyring.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace quillmar::Platform {
namespace {

constexpr int kKeyringTimeoutMs = 10000;  // an unlock prompt may stand in between

QStringList attributes(const QString& key) {
    return {QStringLiteral("application"), QStringLiteral("com.quillmar.app"), QStringLiteral("key"), key};
}

/// Runs the client with `arguments`, writes `input` to it, and hands its exit
/// status, output and error output to `done` (status -1: it did not run to the end).
void runClient(const QString& client, const QStringList& arguments, const QByteArray& input,
               std::function<void(int, QByteArray, QByteArray)> done) {
    if (client.isEmpty()) {
        done(-1, {}, {});
        return;
    }
    auto* process = new QProcess(&Keyring::shared());
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [process] { process->kill(); });
    auto finish = std::make_shared<std::function<void(int, QByteArray, QByteArray)>>(std::move(done));
    QObject::connect(process, &QProcess::finished, process,
                     [process, finish](int code, QProcess::ExitStatus how) {
                         const int status = how == QProcess::NormalExit ? code : -1;
                         (*finish)(status, process->readAllStandardOutput(), process->readAllStandardError());
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        (*finish)(-1, {}, {});
        process->deleteLater();
    });
    process->start(client, arguments);
    timer->start(kKeyringTimeoutMs);
    process->write(input);
    process->closeWriteChannel();
}

}  // namespace

Keyring& Keyring::shared() {
    static Keyring keyring;
    return keyring;
}

QString Keyring::clientPath() const {
    return m_client.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("secret-tool")) : m_client;
}

void Keyring::lookup(const QString& key, std::function<void(Outcome, QByteArray)> done) {
    runClient(clientPath(), QStringList{QStringLiteral("lookup")} + attributes(key), {},
              [done = std::move(done)](int status, QByteArray out, QByteArray error) {
                  if (status == 0 && !out.isEmpty()) return done(Outcome::found, out);
                  // The client fails quietly when nothing matches and says why when no store answered.
                  if (status == 1 && error.trimmed().isEmpty()) return done(Outcome::missing, {});
                  done(Outcome::unavailable, {});
              });
}

void Keyring::store(const QString& key, const QString& label, const QByteArray& secret,
                    std::function<void(bool)> done) {
    runClient(clientPath(),
              QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label} + attributes(key),
              secret, [done = std::move(done)](int status, QByteArray, QByteArray) { done(status == 0); });
}

}  // namespace quillmar::Platform
