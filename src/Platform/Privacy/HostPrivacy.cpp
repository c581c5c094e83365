#include "Platform/Privacy/HostPrivacy.h"

#include "Core/Shell.h"
#include "Platform/DesktopSession.h"

#include <QCoreApplication>
#include <QFuture>

namespace quillmar::Platform {

bool HostPrivacy::preflightScreenCaptureAccess() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !DesktopSession::isWayland();
}

QString HostPrivacy::screenCaptureUnavailableReason() const {
    return DesktopSession::isWayland() ? DesktopSession::screenRecordingUnavailableReason() : QString();
}

void HostPrivacy::runResetTool(const QStringList& arguments, double timeoutSeconds,
                               std::function<void(int)> done) {
    Shell::run(QStringLiteral("/usr/bin/tccutil"), arguments, std::nullopt, timeoutSeconds)
        .then(QCoreApplication::instance(), [done = std::move(done)](const Shell::Result& result) {
            if (done) done(result.status);
        });
}

}  // namespace quillmar::Platform
