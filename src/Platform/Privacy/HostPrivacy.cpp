#include "Platform/Privacy/HostPrivacy.h"

#include "Platform/DesktopSession.h"

#include <QCoreApplication>

namespace quillmar::Platform {

bool HostPrivacy::preflightScreenCaptureAccess() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !DesktopSession::isWayland();
}

QString HostPrivacy::screenCaptureUnavailableReason() const {
    return DesktopSession::isWayland() ? DesktopSession::screenRecordingUnavailableReason() : QString();
}

bool HostPrivacy::capturesThroughDesktop() const {
    return DesktopSession::isWayland() && DesktopSession::capturesThroughPortal();
}

void HostPrivacy::runResetTool(const QStringList&, double, std::function<void(int)> done) {
    // No such tool here: reported in the next turn, as a run that could not start.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done)] {
            if (done) done(-1);
        },
        Qt::QueuedConnection);
}

}  // namespace quillmar::Platform
