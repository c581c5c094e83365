#include "Platform/Wayland/WaylandOutputPower.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace quillmar::Platform {

namespace {
/// How long the seat must be quiet before the outputs go off: long enough for the hand that
/// clicked to come to rest, short enough to read as "at once".
constexpr uint32_t kQuietMs = 500;
/// How long the seat may take to fall quiet before we give up.
constexpr int kQuietDeadlineMs = 8000;
/// How long the compositor may take to report the outputs off.
constexpr int kModeDeadlineMs = 3000;
constexpr int kUnknownMode = -1;
}  // namespace

struct WaylandOutputPower::State {
    struct Output {
        uint32_t name = 0;
        wl_output* output = nullptr;
        zwlr_output_power_v1* power = nullptr;
        int mode = kUnknownMode;
        bool failed = false;
        bool turnedOff = false;  ///< by us, so ours to turn back on
        State* state = nullptr;
    };
    WaylandOutputPower* owner = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_output_power_manager_v1* manager = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notification_v1* notification = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    /// Noted by the listeners, acted on after libwayland's dispatch.
    bool idled = false;
    bool resumed = false;

    void watchPower(Output& output);
    void destroyOutput(Output& output) {
        if (output.power) zwlr_output_power_v1_destroy(output.power);
        if (output.output) wl_output_destroy(output.output);
        output.power = nullptr;
        output.output = nullptr;
    }
    /// The outputs whose power can be set.
    std::vector<Output*> usable() {
        std::vector<Output*> out;
        for (const auto& o : outputs)
            if (o->power && !o->failed) out.push_back(o.get());
        return out;
    }
};

namespace output_power {

void onMode(void* data, zwlr_output_power_v1*, uint32_t mode) {
    auto* output = static_cast<WaylandOutputPower::State::Output*>(data);
    output->mode = int(mode);
}
void onFailed(void* data, zwlr_output_power_v1*) {
    static_cast<WaylandOutputPower::State::Output*>(data)->failed = true;
}
const zwlr_output_power_v1_listener kPowerListener{onMode, onFailed};

void onExtIdled(void* data, ext_idle_notification_v1*) {
    static_cast<WaylandOutputPower::State*>(data)->idled = true;
}
void onExtResumed(void* data, ext_idle_notification_v1*) {
    static_cast<WaylandOutputPower::State*>(data)->resumed = true;
}
const ext_idle_notification_v1_listener kExtListener{onExtIdled, onExtResumed};

void onKdeIdle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<WaylandOutputPower::State*>(data)->idled = true;
}
void onKdeResumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<WaylandOutputPower::State*>(data)->resumed = true;
}
const org_kde_kwin_idle_timeout_listener kKdeListener{onKdeIdle, onKdeResumed};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* state = static_cast<WaylandOutputPower::State*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<WaylandOutputPower::State::Output>();
        output->name = name;
        output->state = state;
        output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        state->outputs.push_back(std::move(output));
        if (state->manager) state->watchPower(*state->outputs.back());
    } else if (!state->manager && std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
        state->manager = static_cast<zwlr_output_power_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
        for (const auto& output : state->outputs) state->watchPower(*output);
    } else if (!state->notifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        state->notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (!state->kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        state->kdeIdle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    } else if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* state = static_cast<WaylandOutputPower::State*>(data);
    auto& outputs = state->outputs;
    const auto it = std::ranges::find_if(outputs, [name](const auto& o) { return o->name == name; });
    if (it == outputs.end()) return;
    state->destroyOutput(**it);
    outputs.erase(it);
}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace output_power

void WaylandOutputPower::State::watchPower(Output& output) {
    if (output.power || !output.output) return;
    output.power = zwlr_output_power_manager_v1_get_output_power(manager, output.output);
    zwlr_output_power_v1_add_listener(output.power, &output_power::kPowerListener, &output);
}

std::unique_ptr<WaylandOutputPower> WaylandOutputPower::open() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(nullptr);
    if (!state->display) return nullptr;
    state->registry = wl_display_get_registry(state->display);
    // The registry stays: outputs come and go.
    wl_registry_add_listener(state->registry, &output_power::kRegistryListener, state.get());
    // Twice: the globals, then each output's present mode.
    if (wl_display_roundtrip(state->display) < 0 || wl_display_roundtrip(state->display) < 0) {
        wl_display_disconnect(state->display);
        return nullptr;
    }
    return std::unique_ptr<WaylandOutputPower>(new WaylandOutputPower(std::move(state)));
}

WaylandOutputPower::WaylandOutputPower(std::unique_ptr<State> state) : m_state(std::move(state)) {
    m_state->owner = this;
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_state->display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandOutputPower::dispatch);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::waitingForQuiet) {
            stopWatching();
            m_phase = Phase::awake;
            finish(QStringLiteral("Something keeps this desktop awake, so the displays stay on"));
        } else if (m_phase == Phase::turningOff) {
            wake();
            finish(QStringLiteral("The display refused to turn off"));
        }
    });
    // The compositor leaves outputs as the last client set them: a quit must not leave them dark.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (m_phase == Phase::awake) return;
            wake();
            wl_display_roundtrip(m_state->display);
        });
}

WaylandOutputPower::~WaylandOutputPower() {
    delete m_notifier;
    wake();
    for (const auto& output : m_state->outputs) m_state->destroyOutput(*output);
    if (m_state->manager) zwlr_output_power_manager_v1_destroy(m_state->manager);
    if (m_state->notifier) ext_idle_notifier_v1_destroy(m_state->notifier);
    if (m_state->kdeIdle) org_kde_kwin_idle_destroy(m_state->kdeIdle);
    if (m_state->seat) wl_seat_destroy(m_state->seat);
    wl_registry_destroy(m_state->registry);
    wl_display_roundtrip(m_state->display);
    wl_display_disconnect(m_state->display);
}

void WaylandOutputPower::sleep(Done done) {
    State& s = *m_state;
    dispatch();
    QString refusal;
    if (!s.manager)
        refusal = QStringLiteral("This desktop lets no app turn its displays off");
    else if ((!s.notifier && !s.kdeIdle) || !s.seat)
        // Nothing would bring them back: the compositor wakes no output on input itself.
        refusal = QStringLiteral("This desktop doesn't say when you're back, so the displays stay on");
    else if (s.usable().empty())
        refusal = QStringLiteral("There is no display to turn off");
    if (!refusal.isEmpty()) {
        if (done) done(refusal);
        return;
    }
    if (m_phase != Phase::awake) {
        // Under way already, or dark: the one asking now is answered as the first is.
        if (done) done({});
        return;
    }
    m_done = std::move(done);
    m_phase = Phase::waitingForQuiet;
    if (s.notifier) {
        s.notification = ext_idle_notifier_v1_get_idle_notification(s.notifier, kQuietMs, s.seat);
        ext_idle_notification_v1_add_listener(s.notification, &output_power::kExtListener, &s);
    } else {
        s.kdeTimeout = org_kde_kwin_idle_get_idle_timeout(s.kdeIdle, s.seat, kQuietMs);
        org_kde_kwin_idle_timeout_add_listener(s.kdeTimeout, &output_power::kKdeListener, &s);
    }
    wl_display_flush(s.display);
    m_deadline->start(kQuietDeadlineMs);
}

void WaylandOutputPower::dispatch() {
    wl_display* d = m_state->display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    // Reads only what is there (none: EAGAIN), so a dispatch asked for by a caller never waits.
    wl_display_read_events(d);
    if (wl_display_dispatch_pending(d) < 0 || wl_display_get_error(d) != 0) {
        m_notifier->setEnabled(false);
        const bool underway = m_phase == Phase::waitingForQuiet || m_phase == Phase::turningOff;
        const bool wasAsleep = m_phase == Phase::asleep;
        m_phase = Phase::awake;
        m_deadline->stop();
        if (underway) finish(QStringLiteral("The desktop stopped answering"));
        if (wasAsleep && m_awake) m_awake();
        return;
    }
    // The listeners only note what came; it is acted on here, outside libwayland's dispatch.
    const bool idled = std::exchange(m_state->idled, false);
    const bool resumed = std::exchange(m_state->resumed, false);
    // Quiet and back again in one go: the person is here, so the wait for quiet goes on.
    if (idled && !resumed) onIdled();
    if (resumed && !idled) onResumed();
    onMode();
}

void WaylandOutputPower::onIdled() {
    if (m_phase != Phase::waitingForQuiet) return;
    for (State::Output* output : m_state->usable()) {
        zwlr_output_power_v1_set_mode(output->power, ZWLR_OUTPUT_POWER_V1_MODE_OFF);
        output->turnedOff = true;
    }
    m_phase = Phase::turningOff;
    wl_display_flush(m_state->display);
    m_deadline->start(kModeDeadlineMs);
}

void WaylandOutputPower::onResumed() {
    if (m_phase == Phase::asleep) {
        wake();
        if (m_awake) m_awake();
    } else if (m_phase == Phase::turningOff) {
        // Back before the compositor said they went off: on again, and off at the next quiet.
        for (const auto& output : m_state->outputs) {
            if (!std::exchange(output->turnedOff, false)) continue;
            if (output->power && !output->failed)
                zwlr_output_power_v1_set_mode(output->power, ZWLR_OUTPUT_POWER_V1_MODE_ON);
        }
        wl_display_flush(m_state->display);
        m_phase = Phase::waitingForQuiet;
        m_deadline->start(kQuietDeadlineMs);
    }
}

void WaylandOutputPower::onMode() {
    if (m_phase != Phase::turningOff) return;
    const std::vector<State::Output*> usable = m_state->usable();
    if (usable.empty()) {
        wake();
        finish(QStringLiteral("The display refused to turn off"));
        return;
    }
    const bool allOff = std::ranges::all_of(usable, [](const State::Output* o) {
        return !o->turnedOff || o->mode == ZWLR_OUTPUT_POWER_V1_MODE_OFF;
    });
    if (!allOff) return;
    m_deadline->stop();
    m_phase = Phase::asleep;
    finish({});
}

void WaylandOutputPower::finish(const QString& refusal) {
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done) done(refusal);
}

void WaylandOutputPower::wake() {
    m_deadline->stop();
    for (const auto& output : m_state->outputs) {
        if (!output->turnedOff) continue;
        output->turnedOff = false;
        if (output->power && !output->failed)
            zwlr_output_power_v1_set_mode(output->power, ZWLR_OUTPUT_POWER_V1_MODE_ON);
    }
    stopWatching();
    m_phase = Phase::awake;
    wl_display_flush(m_state->display);
}

void WaylandOutputPower::stopWatching() {
    State& s = *m_state;
    if (s.notification) ext_idle_notification_v1_destroy(s.notification);
    if (s.kdeTimeout) org_kde_kwin_idle_timeout_release(s.kdeTimeout);
    s.notification = nullptr;
    s.kdeTimeout = nullptr;
    s.idled = false;
    s.resumed = false;
}

}  // namespace quillmar::Platform
