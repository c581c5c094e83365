#pragma once

#include "Base/RestoreGuard.h"
#include "Base/SerialQueue.h"
#include "Features/Input/Logic/SuperKeyLogic.h"
#include "Platform/Input/InputHardware.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class DefaultsStore;

/// Installs the super key's remapping (the chosen key types F18) on every keyboard,
/// takes it away again, keeps the user's own remappings, refuses when it would have to
/// overwrite them, and makes sure the remapping does not outlive the application: a
/// guard puts it back should the application die, and a marker in the defaults lets
/// the next launch clean up. Main thread; the keyboard work runs on its own queue.
class SuperKeyController : public QObject {
    Q_OBJECT
public:
    enum class Status { off, applying, active, sourceTaken, keyboardsDiffer, noKeyboard, failed };
    static constexpr const char* kMarkerKey = "input.superKey.mappedUsage";

    explicit SuperKeyController(DefaultsStore& defaults);
    ~SuperKeyController() override;

    /// The coordinator's wish: the source wanted now, or none.
    void update(std::optional<SuperKeySource> source);
    /// The single decision point.
    void reconcile();
    /// Re-installs the mapping because some keyboard delivered the source key unmapped.
    void keyboardLostMapping();
    /// Removes the mapping before the application quits; waits for the queue.
    void shutdown();

    Status status() const { return m_status; }
    const std::optional<SuperKeySource>& desired() const { return m_desired; }
    const std::optional<SuperKeySource>& applied() const { return m_applied; }
    const std::optional<SuperKeySource>& refused() const { return m_refused; }
    void clearRefused() { m_refused.reset(); }
    bool busy() const { return m_busy; }
    bool hasGuard() const { return m_guard != nullptr; }
    const RestoreGuard* guard() const { return m_guard.get(); }
    QDateTime lastRemap;
    /// Re-applies the input configuration (the coordinator sets it).
    std::function<void()> reapply;
    /// Waits for every job queued so far (tests).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    void statusChanged();

private:
    struct AddResult {
        enum class Kind { mapped, sourceTaken, keyboardsDiffer, noKeyboard, failed };
        Kind kind = Kind::failed;
        /// For mapped: every keyboard with its remappings other than the super key's.
        std::vector<Platform::KeyMappings::Keyboard> others;
    };
    static AddResult add(SuperKeySource source);
    static bool remove(SuperKeySource source);
    void finishApply(SuperKeySource source, const AddResult& result);
    void finishRemoval(bool removed);
    /// After a re-installation: a guard that also covers the keyboards mapped since.
    void rearm(SuperKeySource source, const AddResult& result);
    void setStatus(Status s);
    uint64_t marker() const;
    void writeMarker(uint64_t usage);
    void deleteMarker();

    DefaultsStore& m_defaults;
    Status m_status = Status::off;
    std::optional<SuperKeySource> m_desired;
    std::optional<SuperKeySource> m_applied;
    std::optional<SuperKeySource> m_refused;
    bool m_busy = false;
    bool m_checkedLaunch = false;
    std::unique_ptr<RestoreGuard> m_guard;
    SerialQueue m_queue{QStringLiteral("com.quillmar.input.hidutil")};
};

}  // namespace quillmar
