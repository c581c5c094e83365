#pragma once

#include "Base/TimerSource.h"
#include "Core/FeatureID.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {
namespace Platform {
class Accessibility;
class Privacy;
class Workspace;
}  // namespace Platform
class EventTap;

/// The privacy permissions that features depend on.
enum class PermissionKind { accessibility, screenRecording, fullDiskAccess };

namespace PermissionKinds {
/// Every kind, in order.
const std::vector<PermissionKind>& all();
}  // namespace PermissionKinds

QString rawValue(PermissionKind kind);
std::optional<PermissionKind> permissionKindFromRaw(const QString& raw);
/// The link to the kind's privacy pane in the system settings.
QUrl settingsURL(PermissionKind kind);
/// Every feature that needs the kind, in feature order.
const std::vector<FeatureID>& requiringFeatures(PermissionKind kind);
/// Whether `feature` still needs `kind` on this desktop. The clipboard history's, plain
/// paste's and snippets' window control is only for pressing keys in other programs, which
/// a desktop that lends a virtual keyboard lets us do without it.
bool needsPermission(FeatureID feature, PermissionKind kind);
/// The enabled features that need the kind, in feature order.
std::vector<FeatureID> usedBy(PermissionKind kind, const std::function<bool(FeatureID)>& isEnabled);

/// The one place that knows the state of the three privacy permissions. It measures
/// them, asks for them, polls every 1.5 s while anyone watches, resets this
/// application's grants, and rebuilds the shared event taps when accessibility trust
/// changes. Main thread only, except `screenRecordingAllowed`.
class Permissions : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 1500;
    /// How long a request or a reset keeps watching.
    static constexpr double requestWatchSeconds = 60;
    /// How long a screen-recording answer is reused by callers that do not ask fresh.
    static constexpr double screenRecordingCacheSeconds = 2.0;

    struct Dependencies {
        std::shared_ptr<Platform::Accessibility> accessibility;
        std::shared_ptr<Platform::Privacy> privacy;
        std::shared_ptr<Platform::Workspace> workspace;
        EventTap* eventTap = nullptr;   ///< rebuilt when trust changes; may be null
        TimerSource* timers = nullptr;  ///< null: Qt timers
    };

    /// Measures the three flags at once.
    explicit Permissions(Dependencies dependencies, QObject* parent = nullptr);
    ~Permissions() override;
    /// The process-wide instance on the active facilities and the shared event tap.
    static Permissions& shared();

    bool accessibility() const { return m_accessibility; }
    bool screenRecording() const { return m_screenRecording; }
    bool fullDiskAccess() const { return m_fullDiskAccess; }
    bool isGranted(PermissionKind kind) const;
    /// Why `kind` cannot be granted in this session at all (one sentence); empty when
    /// it is granted or asking could grant it.
    QString unavailableReason(PermissionKind kind) const;
    /// Whether, though `kind` cannot be granted, the desktop does what it is for in a way
    /// of its own (screen capture through its portal), as the reason says.
    bool worksThroughDesktop(PermissionKind kind) const;
    /// Whether a missing permission can be asked for at all: the system keeps grants
    /// per application. Where it does not, nothing is asked, opened or reset.
    bool canAsk() const;

    /// Measures all three again.
    void refresh();
    /// Asks for one permission (a system prompt or the settings pane), then watches for
    /// 60 s; where nothing can be asked, it only measures again.
    void request(PermissionKind kind);
    /// Opens a watch; with `seconds` it closes itself after that time.
    void beginWatching(std::optional<double> seconds = std::nullopt);
    /// Closes one watch; never drives the count below 0.
    void endWatching();
    int watchers() const { return m_watchers; }
    bool isPolling() const { return m_timer != nullptr; }
    /// Resets this application's accessibility and screen-recording grants, then asks again.
    void resetAndRequest();

    /// The screen-recording test on the active privacy facility, cached for 2 s unless
    /// `fresh`. Any thread.
    static bool screenRecordingAllowed(bool fresh);
    static bool screenRecordingAllowed(Platform::Privacy& privacy, bool fresh);

    /// The application identifier the reset names.
    static QString bundleIdentifier();

Q_SIGNALS:
    void accessibilityChanged(bool granted);
    void screenRecordingChanged(bool granted);
    void fullDiskAccessChanged(bool granted);

private:
    void promptForAccessibility();
    void runReset(QStringList services);
    TimerSource& timers();

    Dependencies m_deps;
    bool m_accessibility = false;
    bool m_screenRecording = false;
    bool m_fullDiskAccess = false;
    std::unique_ptr<TimerSource::Handle> m_timer;  // the poller, while anyone watches
    int m_watchers = 0;
};

}  // namespace quillmar
