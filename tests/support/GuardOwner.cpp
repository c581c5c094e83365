#include "support/GuardOwner.h"

#include "Base/RestoreGuard.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace quillmar::test {
namespace {
const char* const kCommands = "QUILLMAR_GUARD_COMMANDS";
const char* const kArmed = "QUILLMAR_GUARD_ARMED";
}  // namespace

bool killOwnerOf(const std::vector<QStringList>& commands) {
    QJsonArray list;
    for (const QStringList& c : commands) list.append(QJsonArray::fromStringList(c));
    QTemporaryDir dir;
    const QString armed = dir.filePath(QStringLiteral("armed"));
    QProcess owner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCommands),
               QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    env.insert(QString::fromLatin1(kArmed), armed);
    owner.setProcessEnvironment(env);
    owner.setProgram(QCoreApplication::applicationFilePath());
    owner.setArguments({QStringLiteral("--gtest_filter=GuardOwner.HoldsAGuardUntilKilled")});
    owner.start();
    if (!owner.waitForStarted(test::scaled(5000))) return false;
    if (!waitUntil([&] { return readText(armed) == QStringLiteral("armed"); }, 20000)) {
        owner.kill();
        owner.waitForFinished();
        return false;
    }
    ::kill(pid_t(owner.processId()), SIGKILL);
    owner.waitForFinished(test::scaled(5000));
    return true;
}

void holdGuardIfAsked() {
    const QByteArray json = qgetenv(kCommands);
    if (json.isEmpty()) return;
    std::vector<QStringList> commands;
    for (const auto& c : QJsonDocument::fromJson(json).array()) {
        QStringList args;
        for (const auto& a : c.toArray()) args << a.toString();
        commands.push_back(args);
    }
    auto guard = RestoreGuard::start(commands);
    if (!guard) return;
    writeText(QString::fromLocal8Bit(qgetenv(kArmed)), QStringLiteral("armed"));
    // Killed from outside long before this ends.
    for (int i = 0; i < 600; ++i) QThread::msleep(100);
}

}  // namespace quillmar::test
