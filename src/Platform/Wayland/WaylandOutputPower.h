#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace quillmar::Platform {

/// Turns a Wayland desktop's outputs off and back on through the compositor's output-power
/// protocol (zwlr_output_power_manager_v1), on a connection of its own. The compositor does not
/// wake the outputs on input itself, so they go off only where its idle protocol
/// (ext_idle_notifier_v1, else org_kde_kwin_idle) can tell when the person is back, and only once
/// it says the seat is quiet: were idle timeouts held (an idle inhibitor in effect), no "resumed"
/// would ever come to wake them.
class WaylandOutputPower : public QObject {
public:
    using Done = std::function<void(const QString& refusal)>;

    /// Null without a Wayland display to connect to.
    static std::unique_ptr<WaylandOutputPower> open();
    ~WaylandOutputPower() override;

    /// Powers every output off once the seat has been quiet a moment, and on again at the next
    /// input. `done` hears an empty refusal once the compositor reports them off, or why not.
    void sleep(Done done);
    /// Whether outputs are off by our doing now.
    bool asleep() const { return m_phase == Phase::asleep; }
    /// `awake` hears when outputs that were off are on again at the person's return, or when
    /// the desktop stopped answering while they were off.
    void onAwake(std::function<void()> awake) { m_awake = std::move(awake); }

    struct State;

private:
    enum class Phase { awake, waitingForQuiet, turningOff, asleep };
    explicit WaylandOutputPower(std::unique_ptr<State> state);
    void dispatch();
    void onIdled();
    void onResumed();
    void onMode();
    void finish(const QString& refusal);
    /// Powers back on what we turned off and lets go of the idle watch.
    void wake();
    void stopWatching();

    std::unique_ptr<State> m_state;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_deadline = nullptr;
    Phase m_phase = Phase::awake;
    Done m_done;
    std::function<void()> m_awake;
};

}  // namespace quillmar::Platform
