#include "Core/Permissions.h"

#include "Core/EventTap.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Events/Events.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/Privacy.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <mutex>

namespace quillmar {

using FID = FeatureID;

const std::vector<PermissionKind>& PermissionKinds::all() {
    static const std::vector<PermissionKind> all{
        PermissionKind::accessibility, PermissionKind::screenRecording, PermissionKind::fullDiskAccess};
    return all;
}

QString rawValue(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return QStringLiteral("accessibility");
        case PermissionKind::screenRecording: return QStringLiteral("screenRecording");
        case PermissionKind::fullDiskAccess: return QStringLiteral("fullDiskAccess");
    }
    return {};
}

std::optional<PermissionKind> permissionKindFromRaw(const QString& raw) {
    for (PermissionKind k : PermissionKinds::all())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

QUrl settingsURL(PermissionKind kind) {
    QString pane;
    switch (kind) {
        case PermissionKind::accessibility: pane = QStringLiteral("Privacy_Accessibility"); break;
        case PermissionKind::screenRecording: pane = QStringLiteral("Privacy_ScreenCapture"); break;
        case PermissionKind::fullDiskAccess: pane = QStringLiteral("Privacy_AllFiles"); break;
    }
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + pane);
}

const std::vector<FeatureID>& requiringFeatures(PermissionKind kind) {
    static const std::vector<FeatureID> accessibility{
        FID::windowLayout,      FID::clipboard,       FID::plainPaste,     FID::snippets,
        FID::quitProtection,    FID::mouseScroll,     FID::musicBlocker,   FID::appSwitcher,
        FID::dockPreview,       FID::dockClicks,      FID::maximizeButton, FID::dragSnap,
        FID::quitOnClose,       FID::closeProtection, FID::smoothScroll,   FID::linearScroll,
        FID::focusFollowsMouse, FID::sidewaysScroll,  FID::sideButtons,    FID::mouseButtons,
        FID::middleClick,       FID::clickFilter,     FID::keyDebounce,    FID::superKey,
        FID::finderShortcuts,   FID::cleaningMode};
    static const std::vector<FeatureID> screen{FID::textGrab, FID::screenshot, FID::screenRecording,
                                               FID::dockPreview};
    static const std::vector<FeatureID> none;
    switch (kind) {
        case PermissionKind::accessibility: return accessibility;
        case PermissionKind::screenRecording: return screen;
        case PermissionKind::fullDiskAccess: return none;
    }
    return none;
}

bool needsPermission(FeatureID feature, PermissionKind kind) {
    const auto& needs = requiringFeatures(kind);
    if (std::find(needs.begin(), needs.end(), feature) == needs.end()) return false;
    if (kind != PermissionKind::accessibility) return true;
    if (feature != FID::clipboard && feature != FID::plainPaste && feature != FID::snippets) return true;
    const auto& events = Platform::services().events;
    return !events || !events->postsWithoutTrust();
}

std::vector<FeatureID> usedBy(PermissionKind kind, const std::function<bool(FeatureID)>& isEnabled) {
    const auto& needs = requiringFeatures(kind);
    std::vector<FeatureID> out;
    for (FeatureID f : FeatureCatalog::allFeatures())
        if (std::find(needs.begin(), needs.end(), f) != needs.end() && needsPermission(f, kind) &&
            isEnabled && isEnabled(f))
            out.push_back(f);
    return out;
}

namespace {

/// The last screen-recording answer, shared by every thread; it belongs to one facility.
struct PermissionCache {
    std::mutex lock;
    const void* source = nullptr;
    bool value = false;
    std::chrono::steady_clock::time_point at;
    bool stored = false;
};

PermissionCache& screenRecordingCache() {
    static PermissionCache cache;
    return cache;
}

/// Screen recording is effectively allowed when other processes' window titles show.
bool windowTitleProbe(Platform::Privacy& privacy) {
    const auto windows = privacy.onScreenWindows();
    if (!windows) return false;
    const int64_t self = QCoreApplication::applicationPid();
    for (const auto& w : *windows) {
        if (!w.ownerPID || *w.ownerPID == self) continue;
        if (w.ownerName == QLatin1String("Window Server") || w.ownerName == QLatin1String("Dock") ||
            w.ownerName == QLatin1String("Control Center"))
            continue;
        if (w.name && !w.name->isEmpty()) return true;
    }
    return false;
}

}  // namespace

bool Permissions::screenRecordingAllowed(bool fresh) {
    auto privacy = Platform::services().privacy;
    return privacy ? screenRecordingAllowed(*privacy, fresh) : false;
}

bool Permissions::screenRecordingAllowed(Platform::Privacy& privacy, bool fresh) {
    auto& cache = screenRecordingCache();
    const auto lifetime = std::chrono::duration<double>(screenRecordingCacheSeconds);
    if (!fresh) {
        std::lock_guard lock(cache.lock);
        if (cache.stored && cache.source == &privacy &&
            std::chrono::steady_clock::now() - cache.at < lifetime)
            return cache.value;
    }
    const bool answer = privacy.preflightScreenCaptureAccess() || windowTitleProbe(privacy);
    std::lock_guard lock(cache.lock);
    cache.source = &privacy;
    cache.value = answer;
    cache.at = std::chrono::steady_clock::now();
    cache.stored = true;
    return answer;
}

QString Permissions::bundleIdentifier() {
    // There is no application bundle on Linux; the identifier is the application's fixed one.
    return QStringLiteral("com.quillmar.app");
}

Permissions::Permissions(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    m_accessibility = m_deps.accessibility && m_deps.accessibility->isProcessTrusted();
    m_screenRecording = m_deps.privacy && screenRecordingAllowed(*m_deps.privacy, false);
    m_fullDiskAccess = m_deps.privacy && m_deps.privacy->probeFullDiskAccess();
}

Permissions::~Permissions() = default;

Permissions& Permissions::shared() {
    static Permissions s({Platform::services().accessibility, Platform::services().privacy,
                          Platform::services().workspace, &EventTap::shared(), nullptr});
    return s;
}

TimerSource& Permissions::timers() { return m_deps.timers ? *m_deps.timers : TimerSource::qt(); }

bool Permissions::isGranted(PermissionKind kind) const {
    switch (kind) {
        case PermissionKind::accessibility: return m_accessibility;
        case PermissionKind::screenRecording: return m_screenRecording;
        case PermissionKind::fullDiskAccess: return m_fullDiskAccess;
    }
    return false;
}

bool Permissions::worksThroughDesktop(PermissionKind kind) const {
    return kind == PermissionKind::screenRecording && m_deps.privacy && !isGranted(kind) &&
           m_deps.privacy->capturesThroughDesktop();
}

QString Permissions::unavailableReason(PermissionKind kind) const {
    QString reason;
    switch (kind) {
        case PermissionKind::accessibility:
            if (m_deps.accessibility) reason = m_deps.accessibility->unavailableReason();
            break;
        case PermissionKind::screenRecording:
            if (m_deps.privacy) reason = m_deps.privacy->screenCaptureUnavailableReason();
            break;
        case PermissionKind::fullDiskAccess: break;
    }
    // Withheld by a session that keeps no grants: there is no request that could help.
    if (reason.isEmpty() && !isGranted(kind) && !canAsk())
        reason = QStringLiteral(
            "Not available: this session doesn't give it to Quillmar, and there is no "
            "setting that could.");
    return reason;
}

bool Permissions::canAsk() const { return m_deps.privacy && m_deps.privacy->keepsGrants(); }

void Permissions::refresh() {
    const bool trusted = m_deps.accessibility && m_deps.accessibility->isProcessTrusted();
    const bool screen = m_deps.privacy && screenRecordingAllowed(*m_deps.privacy, true);
    const bool disk = m_deps.privacy && m_deps.privacy->probeFullDiskAccess();
    QPointer<Permissions> self(this);
    if (trusted != m_accessibility) {
        m_accessibility = trusted;
        if (m_deps.eventTap) m_deps.eventTap->recomputeTaps();
        Q_EMIT accessibilityChanged(trusted);
        if (!self) return;
    }
    if (screen != m_screenRecording) {
        m_screenRecording = screen;
        Q_EMIT screenRecordingChanged(screen);
        if (!self) return;
    }
    if (disk != m_fullDiskAccess) {
        m_fullDiskAccess = disk;
        Q_EMIT fullDiskAccessChanged(disk);
    }
}

void Permissions::promptForAccessibility() {
    const bool trusted = m_deps.accessibility && m_deps.accessibility->isProcessTrustedWithPrompt(true);
    if (!trusted && m_deps.workspace) m_deps.workspace->openURL(settingsURL(PermissionKind::accessibility));
}

void Permissions::request(PermissionKind kind) {
    if (!canAsk()) {
        refresh();
        return;
    }
    switch (kind) {
        case PermissionKind::accessibility: promptForAccessibility(); break;
        case PermissionKind::screenRecording: {
            const bool granted = m_deps.privacy && m_deps.privacy->requestScreenCaptureAccess();
            if (!granted && m_deps.workspace) m_deps.workspace->openURL(settingsURL(kind));
            break;
        }
        case PermissionKind::fullDiskAccess:
            if (m_deps.workspace) m_deps.workspace->openURL(settingsURL(kind));
            break;
    }
    beginWatching(requestWatchSeconds);
}

void Permissions::beginWatching(std::optional<double> seconds) {
    ++m_watchers;
    if (!m_timer) {
        QPointer<Permissions> self(this);
        m_timer = timers().repeating(pollIntervalMs, [self] {
            if (self) self->refresh();
        });
    }
    if (seconds) {
        QPointer<Permissions> self(this);
        timers().singleShot(int(std::max(0.0, *seconds) * 1000.0), this, [self] {
            if (self) self->endWatching();
        });
    }
}

void Permissions::endWatching() {
    if (m_watchers <= 1) {
        m_watchers = 0;
        m_timer.reset();
    } else {
        --m_watchers;
    }
}

void Permissions::resetAndRequest() {
    if (!canAsk()) {
        refresh();
        return;
    }
    runReset({QStringLiteral("Accessibility"), QStringLiteral("ScreenCapture")});
}

void Permissions::runReset(QStringList services) {
    if (services.isEmpty() || !m_deps.privacy) {
        // Whatever the tool did (or failed to do), the next measurement shows the state.
        refresh();
        promptForAccessibility();
        beginWatching(requestWatchSeconds);
        return;
    }
    const QString service = services.takeFirst();
    QPointer<Permissions> self(this);
    m_deps.privacy->runResetTool({QStringLiteral("reset"), service, bundleIdentifier()}, 60.0,
                                 [self, services](int) {
                                     if (self) self->runReset(services);
                                 });
}

}  // namespace quillmar
