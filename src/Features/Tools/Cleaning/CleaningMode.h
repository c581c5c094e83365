#pragma once

#include "Features/Tools/Cleaning/UnlockCombo.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class CleaningOverlay;

/// The keyboard-cleaning lock: grabs the keyboard (and on request the
/// pointer's buttons and wheel) from every program, shows the overlay, and
/// ends when the unlock combination is held for 3 seconds, on the overlay's
/// Unlock button, when the time limit runs out, when the grab is lost, or
/// when the feature is switched off or the application quits. The grab is
/// given back on every one of these paths.
class CleaningMode : public QObject {
    Q_OBJECT
public:
    enum class Phase { off, preparing, locked, releasing };
    enum class EndReason {
        unlocked,
        timeUp,
        tapLost,
        permissionLost,
        sessionChanged,
        featureOff,
        quit,
        failedToStart
    };

    CleaningMode();
    ~CleaningMode() override;
    static CleaningMode& shared();

    Phase phase() const { return m_phase; }
    const std::optional<QDateTime>& endsAt() const { return m_endsAt; }
    double holdProgress() const { return m_holdProgress; }
    bool locksPointer() const { return m_locksPointer; }
    const UnlockCombo& combo() const { return m_combo; }
    bool secureInput() const { return false; }  ///< no application can keep keys from a grab here

    /// Starts a lock when none runs and the feature is on.
    void start();
    /// Asks the lock to end; nothing while off.
    void end(EndReason reason);
    /// One turn of the 20-a-second ticker (tests call it directly).
    void tick();

    /// Whether the feature is on; set by the tools module.
    std::function<bool()> featureEnabled = [] { return true; };
    /// Monotonic seconds and the wall clock; replaceable in tests.
    std::function<double()> uptime;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    /// Whether the overlay windows are put up (tests of the engine leave them out).
    bool showsOverlay = true;
    CleaningOverlay* overlay() const { return m_overlay.get(); }

    static constexpr double kHoldSeconds = 3.0;

Q_SIGNALS:
    void changed();

private:
    void engage();
    void finish(EndReason reason);
    void updateHold(double now);
    bool healthy();
    bool unlockKeysDown();
    void setPhase(Phase phase);
    void watchSession(bool on);

    Phase m_phase = Phase::off;
    std::optional<QDateTime> m_endsAt;
    double m_holdProgress = 0;
    bool m_locksPointer = false;
    UnlockCombo m_combo = UnlockCombo::bothCommands();
    std::optional<double> m_holdStart;
    double m_phaseStart = 0;
    QTimer m_ticker;
    QElapsedTimer m_clock;
    std::unique_ptr<CleaningOverlay> m_overlay;
    /// Sleep, lock and session switches while a lock runs.
    QList<QMetaObject::Connection> m_sessionWatchers;
};

}  // namespace quillmar
