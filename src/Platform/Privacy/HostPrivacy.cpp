#include "Platform/Privacy/HostPrivacy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace quillmar::Platform {

bool HostPrivacy::preflightScreenCaptureAccess() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

void HostPrivacy::runResetTool(const QStringList& arguments, double timeoutSeconds,
                               std::function<void(int)> done) {
    auto* process = new QProcess(QCoreApplication::instance());
    auto finish = [process, done = std::move(done)](int status) mutable {
        if (!process->property("quillmarDone").toBool()) {
            process->setProperty("quillmarDone", true);
            if (done) done(status);
            process->deleteLater();
        }
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, finish](int code, QProcess::ExitStatus how) mutable {
                         finish(how == QProcess::NormalExit ? code : -1);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [finish](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart) finish(-1);
                     });
    QTimer::singleShot(int(timeoutSeconds * 1000), process, [process] { process->terminate(); });
    process->start(QStringLiteral("/usr/bin/tccutil"), arguments);
}

}  // namespace quillmar::Platform
