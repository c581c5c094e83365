#include "Platform/Privacy/SimPrivacy.h"

#include "Platform/Accessibility/SimAccessibility.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillmar::Platform {

bool SimPrivacy::preflightScreenCaptureAccess() {
    ++m_preflights;
    return m_screenCapture;
}

bool SimPrivacy::requestScreenCaptureAccess() {
    ++m_requests;
    if (m_requestGrants) m_screenCapture = true;
    return m_screenCapture;
}

std::optional<std::vector<PrivacyWindowInfo>> SimPrivacy::onScreenWindows() {
    ++m_windowReads;
    std::lock_guard lock(m_mutex);
    return m_windows;
}

void SimPrivacy::setWindows(std::optional<std::vector<PrivacyWindowInfo>> windows) {
    std::lock_guard lock(m_mutex);
    m_windows = std::move(windows);
}

bool SimPrivacy::probeFullDiskAccess() {
    QString library;
    {
        std::lock_guard lock(m_mutex);
        library = m_library;
    }
    return !library.isEmpty() && probeLibraryFolder(library);
}

void SimPrivacy::setLibraryFolder(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_library = path;
}

void SimPrivacy::runResetTool(const QStringList& arguments, double, std::function<void(int)> done) {
    int status = -1;
    if (m_resetToolPresent) {
        m_resetRuns.append(arguments.join(QLatin1Char(' ')));
        status = 0;
        if (arguments.value(0) == QLatin1String("reset")) {
            const QString service = arguments.value(1);
            if (service == QLatin1String("Accessibility") || service == QLatin1String("All"))
                m_accessibility.setTrusted(false);
            if (service == QLatin1String("ScreenCapture") || service == QLatin1String("All"))
                m_screenCapture = false;
        } else {
            status = 64;  // usage error, as a command-line tool reports it
        }
    }
    if (!done) return;
    // Like a child process, the answer comes later on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), status] { done(status); },
        Qt::QueuedConnection);
}

}  // namespace quillmar::Platform
