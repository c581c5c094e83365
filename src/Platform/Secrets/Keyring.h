#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmar::Platform {

/// The desktop's secret store (the Secret Service that keyrings such as the
/// desktop's own keep), through its command-line client `secret-tool`. Items are
/// found by two attributes: "application" = "com.quillmar.app" and "key". The
/// secret travels on the client's standard input and output, never on its
/// command line. Without the client, or when no store answers, every call says
/// the store is unavailable. Callbacks come on the main thread.
class Keyring : public QObject {
    Q_OBJECT
public:
    enum class Outcome { found, missing, unavailable };

    static Keyring& shared();

    /// The secret kept under `key`, or why there is none.
    void lookup(const QString& key, std::function<void(Outcome, QByteArray)> done);
    /// Keeps `secret` under `key` (replacing an older one); true when the store took it.
    void store(const QString& key, const QString& label, const QByteArray& secret,
               std::function<void(bool)> done);

    /// The client to run; tests point it at a fake.
    void setClientPath(const QString& path) { m_client = path; }
    QString clientPath() const;

private:
    QString m_client;
};

}  // namespace quillmar::Platform
