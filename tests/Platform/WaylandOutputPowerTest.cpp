#include "Platform/Wayland/WaylandOutputPower.h"
#include "Platform/Wayland/WaylandScreenOff.h"

#include "support/QuillmarTest.h"

#include "ext-idle-notify-v1-server-protocol.h"
#include "kde-idle-server-protocol.h"
#include "wlr-output-power-management-unstable-v1-server-protocol.h"

#include <QProcess>
#include <QTemporaryDir>

#include <wayland-server.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using Platform::WaylandOutputPower;

/// A compositor of our own making, on its own thread, with the globals the outputs' power needs:
/// outputs whose power it sets (or, `refusing`, cannot set: no mode is ever reported), a seat and,
/// where asked for, idle timeouts (of either idle protocol) that the test says idle and resumed on.
class PowerCompositor {
public:
    enum class Idle { none, kde, ext };
    struct Offers {
        bool outputPower = true;
        Idle idle = Idle::kde;
        bool refusing = false;
        int outputs = 2;
    };
    explicit PowerCompositor(Offers offers) : m_offers(offers) {
        m_display = wl_display_create();
        m_socket = wl_display_add_socket_auto(m_display);
        for (int i = 0; i < offers.outputs; ++i) {
            m_modes.push_back(ZWLR_OUTPUT_POWER_V1_MODE_ON);
            m_outputs.push_back(
                {this, i, wl_global_create(m_display, &wl_output_interface, 1, &m_outputs, bindOutput)});
        }
        for (Output& output : m_outputs) wl_global_set_user_data(output.global, &output);
        wl_global_create(m_display, &wl_seat_interface, 1, this, bindSeat);
        if (offers.outputPower)
            wl_global_create(m_display, &zwlr_output_power_manager_v1_interface, 1, this, bindManager);
        if (offers.idle == Idle::kde)
            wl_global_create(m_display, &org_kde_kwin_idle_interface, 1, this, bindIdle);
        if (offers.idle == Idle::ext)
            wl_global_create(m_display, &ext_idle_notifier_v1_interface, 1, this, bindNotifier);
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 10);
                const int send = m_send.exchange(0);
                if (send) {
                    std::lock_guard lock(m_mutex);
                    for (wl_resource* timeout : m_timeouts) {
                        if (m_offers.idle == Idle::ext)
                            send == 1 ? ext_idle_notification_v1_send_idled(timeout)
                                      : ext_idle_notification_v1_send_resumed(timeout);
                        else
                            send == 1 ? org_kde_kwin_idle_timeout_send_idle(timeout)
                                      : org_kde_kwin_idle_timeout_send_resumed(timeout);
                    }
                }
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~PowerCompositor() {
        m_stop = true;
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    const char* socket() const { return m_socket; }
    /// Each output's power mode now.
    std::vector<uint32_t> modes() {
        std::lock_guard lock(m_mutex);
        return m_modes;
    }
    int requests() const { return m_requests; }
    int timeoutsAsked() const { return m_timeoutsAsked; }
    /// Tells every idle timeout the seat went quiet, or (`false`) that input came.
    void sayIdle(bool idle) { m_send = idle ? 1 : 2; }

private:
    struct Output {
        PowerCompositor* compositor;
        int index;
        wl_global* global;
    };
    struct Power {
        PowerCompositor* compositor;
        int index;
    };

    static void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &wl_output_interface, int(version), id);
        wl_resource_set_implementation(resource, nullptr, data, nullptr);
    }
    static void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
    }
    static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    static void setMode(wl_client*, wl_resource* resource, uint32_t mode) {
        auto* power = static_cast<Power*>(wl_resource_get_user_data(resource));
        PowerCompositor* self = power->compositor;
        ++self->m_requests;
        if (self->m_offers.refusing) return;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_modes[size_t(power->index)] = mode;
        }
        zwlr_output_power_v1_send_mode(resource, mode);
    }
    static constexpr struct zwlr_output_power_v1_interface kPower { setMode, destroyResource };
    static void getPower(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* output) {
        auto* self = static_cast<PowerCompositor*>(wl_resource_get_user_data(manager));
        const int index = static_cast<Output*>(wl_resource_get_user_data(output))->index;
        wl_resource* resource = wl_resource_create(client, &zwlr_output_power_v1_interface, 1, id);
        auto* power = new Power{self, index};
        wl_resource_set_implementation(resource, &kPower, power, [](wl_resource* r) {
            delete static_cast<Power*>(wl_resource_get_user_data(r));
        });
        std::lock_guard lock(self->m_mutex);
        zwlr_output_power_v1_send_mode(resource, self->m_modes[size_t(index)]);
    }
    static constexpr struct zwlr_output_power_manager_v1_interface kManager { getPower, destroyResource };
    static void bindManager(wl_client* client, void* data, uint32_t, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &zwlr_output_power_manager_v1_interface, 1, id);
        wl_resource_set_implementation(resource, &kManager, data, nullptr);
    }

    static void simulateActivity(wl_client*, wl_resource*) {}
    static constexpr struct org_kde_kwin_idle_timeout_interface kTimeout {
        destroyResource, simulateActivity
    };
    static void getTimeout(wl_client* client, wl_resource* idle, uint32_t id, wl_resource* seat, uint32_t) {
        wl_resource* resource = wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, 1, id);
        addTimeout(static_cast<PowerCompositor*>(wl_resource_get_user_data(idle)), resource, &kTimeout, seat);
    }
    static constexpr struct ext_idle_notification_v1_interface kNotification { destroyResource };
    static void getNotification(wl_client* client, wl_resource* notifier, uint32_t id, uint32_t,
                                wl_resource* seat) {
        wl_resource* resource = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
        addTimeout(static_cast<PowerCompositor*>(wl_resource_get_user_data(notifier)), resource,
                   &kNotification, seat);
    }
    static void addTimeout(PowerCompositor* self, wl_resource* resource, const void* implementation,
                           wl_resource* seat) {
        // A timeout is of one seat: the one offered.
        if (!seat || !wl_resource_instance_of(seat, &wl_seat_interface, nullptr)) return;
        wl_resource_set_implementation(resource, implementation, self, [](wl_resource* r) {
            auto* compositor = static_cast<PowerCompositor*>(wl_resource_get_user_data(r));
            std::lock_guard lock(compositor->m_mutex);
            std::erase(compositor->m_timeouts, r);
        });
        ++self->m_timeoutsAsked;
        std::lock_guard lock(self->m_mutex);
        self->m_timeouts.push_back(resource);
    }
    static constexpr struct org_kde_kwin_idle_interface kIdle { getTimeout };
    static constexpr struct ext_idle_notifier_v1_interface kNotifier { destroyResource, getNotification };
    static void bindNotifier(wl_client* client, void* data, uint32_t, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &ext_idle_notifier_v1_interface, 1, id);
        wl_resource_set_implementation(resource, &kNotifier, data, nullptr);
    }
    static void bindIdle(wl_client* client, void* data, uint32_t, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &org_kde_kwin_idle_interface, 1, id);
        wl_resource_set_implementation(resource, &kIdle, data, nullptr);
    }

    Offers m_offers;
    wl_display* m_display = nullptr;
    const char* m_socket = nullptr;
    std::vector<Output> m_outputs;
    std::mutex m_mutex;
    std::vector<uint32_t> m_modes;
    std::vector<wl_resource*> m_timeouts;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_timeoutsAsked{0};
    std::atomic<int> m_send{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

constexpr uint32_t kOn = ZWLR_OUTPUT_POWER_V1_MODE_ON;
constexpr uint32_t kOff = ZWLR_OUTPUT_POWER_V1_MODE_OFF;

class WaylandOutputPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedDisplay = qgetenv("WAYLAND_DISPLAY");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        qputenv("WAYLAND_DISPLAY", m_savedDisplay);
    }
    std::unique_ptr<PowerCompositor> serve(PowerCompositor::Offers offers) {
        auto compositor = std::make_unique<PowerCompositor>(offers);
        qputenv("WAYLAND_DISPLAY", compositor->socket());
        return compositor;
    }
    /// Asks for sleep; the refusal heard, once heard.
    std::shared_ptr<std::optional<QString>> sleep(WaylandOutputPower& power) {
        auto heard = std::make_shared<std::optional<QString>>();
        power.sleep([heard](const QString& refusal) { *heard = refusal; });
        return heard;
    }

    void offOnceQuietAndOnAtTheNextInput(PowerCompositor::Idle idle);

    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    QByteArray m_savedDisplay;
};

// The outputs go off only once the seat is quiet, the request is answered once the compositor
// reports them off, and the next input turns them on again and ends the watch.
TEST_F(WaylandOutputPowerTest, OffOnceQuietAndOnAtTheNextInput) {
    for (const PowerCompositor::Idle idle : {PowerCompositor::Idle::kde, PowerCompositor::Idle::ext}) {
        SCOPED_TRACE(idle == PowerCompositor::Idle::kde ? "org_kde_kwin_idle" : "ext_idle_notifier_v1");
        offOnceQuietAndOnAtTheNextInput(idle);
    }
}

void WaylandOutputPowerTest::offOnceQuietAndOnAtTheNextInput(PowerCompositor::Idle idle) {
    auto compositor = serve({.idle = idle});
    auto power = WaylandOutputPower::open();
    ASSERT_TRUE(power);
    auto heard = sleep(*power);
    ASSERT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 1; }));
    EXPECT_EQ(compositor->requests(), 0) << "an output was set before the seat was quiet";
    EXPECT_FALSE(heard->has_value());

    compositor->sayIdle(true);
    ASSERT_TRUE(test::waitUntil([&] { return compositor->modes() == std::vector<uint32_t>{kOff, kOff}; }));
    ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); }));
    EXPECT_EQ(heard->value().toStdString(), "");
    EXPECT_TRUE(power->asleep());

    compositor->sayIdle(false);
    EXPECT_TRUE(test::waitUntil([&] { return compositor->modes() == std::vector<uint32_t>{kOn, kOn}; }));
    EXPECT_TRUE(test::waitUntil([&] { return !power->asleep(); }));
    // The watch is over: asking again starts a new one.
    sleep(*power);
    EXPECT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 2; }));
}

// Whatever we turned off comes back on when we go (the compositor leaves outputs as set).
TEST_F(WaylandOutputPowerTest, GoingAwayTurnsTheOutputsBackOn) {
    auto compositor = serve({});
    auto power = WaylandOutputPower::open();
    ASSERT_TRUE(power);
    auto heard = sleep(*power);
    ASSERT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 1; }));
    compositor->sayIdle(true);
    ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); }));
    ASSERT_EQ(compositor->modes(), (std::vector<uint32_t>{kOff, kOff}));
    power.reset();
    EXPECT_TRUE(test::waitUntil([&] { return compositor->modes() == std::vector<uint32_t>{kOn, kOn}; }));
}

// An output that never reports itself off is a refusal, not a success, and is asked back on.
TEST_F(WaylandOutputPowerTest, AnOutputThatStaysOnIsARefusal) {
    auto compositor = serve({.refusing = true});
    auto power = WaylandOutputPower::open();
    ASSERT_TRUE(power);
    auto heard = sleep(*power);
    ASSERT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 1; }));
    compositor->sayIdle(true);
    ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); }, 10000));
    EXPECT_EQ(heard->value().toStdString(), "The display refused to turn off");
    EXPECT_FALSE(power->asleep());
    // Two outputs asked off, then back on.
    EXPECT_TRUE(test::waitUntil([&] { return compositor->requests() == 4; })) << compositor->requests();
}

// Where the seat never falls quiet (input goes on, or an idle inhibitor holds the timeouts), the
// outputs are never turned off, so nothing is left dark that no input would wake.
TEST_F(WaylandOutputPowerTest, ASeatThatNeverFallsQuietLeavesTheOutputsOn) {
    auto compositor = serve({});
    auto power = WaylandOutputPower::open();
    ASSERT_TRUE(power);
    auto heard = sleep(*power);
    ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); }, 15000));
    EXPECT_EQ(heard->value().toStdString(), "Something keeps this desktop awake, so the displays stay on");
    EXPECT_EQ(compositor->requests(), 0);
    EXPECT_FALSE(power->asleep());
}

// Where nothing could bring the outputs back, or nothing turns them off, none is touched and
// the answer names why, at once.
TEST_F(WaylandOutputPowerTest, RefusesAtOnceWhereTheDesktopLacksAPiece) {
    const struct {
        PowerCompositor::Offers offers;
        const char* refusal;
    } cases[] = {
        {{.outputPower = false}, "This desktop lets no app turn its displays off"},
        {{.idle = PowerCompositor::Idle::none},
         "This desktop doesn't say when you're back, so the displays stay on"},
        {{.outputs = 0}, "There is no display to turn off"},
    };
    for (const auto& c : cases) {
        auto compositor = serve(c.offers);
        auto power = WaylandOutputPower::open();
        ASSERT_TRUE(power);
        auto heard = sleep(*power);
        ASSERT_TRUE(heard->has_value()) << c.refusal;
        EXPECT_EQ(heard->value().toStdString(), c.refusal);
        EXPECT_EQ(compositor->requests(), 0) << c.refusal;
        EXPECT_EQ(compositor->timeoutsAsked(), 0) << c.refusal;
    }
}

// Through the helper: off once the seat is quiet, answered once off, and on again at the next
// input, after which the helper is gone and a new request starts a new one.
TEST_F(WaylandOutputPowerTest, TheHelperTurnsThemOffAndOnAtTheNextInput) {
    auto compositor = serve({});
    Platform::WaylandScreenOff screenOff(QStringLiteral(QUILLMAR_SCREENOFF_TOOL));
    auto heard = std::make_shared<std::optional<QString>>();
    screenOff.sleep([heard](const QString& refusal) { *heard = refusal; });
    ASSERT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 1; }));
    compositor->sayIdle(true);
    ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); }));
    EXPECT_EQ(heard->value().toStdString(), "");
    EXPECT_EQ(compositor->modes(), (std::vector<uint32_t>{kOff, kOff}));
    EXPECT_TRUE(screenOff.asleep());
    compositor->sayIdle(false);
    EXPECT_TRUE(test::waitUntil([&] { return compositor->modes() == std::vector<uint32_t>{kOn, kOn}; }));
    EXPECT_TRUE(test::waitUntil([&] { return !screenOff.asleep(); }));
    screenOff.sleep({});
    EXPECT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 2; }));
}

// The helper's input closes when the process that started it is gone, however it ended (the
// kernel closes a killed process's end too): the helper turns the outputs back on and ends.
TEST_F(WaylandOutputPowerTest, TheHelperTurnsThemBackOnWhenItsStarterIsGone) {
    auto compositor = serve({});
    QProcess helper;
    helper.start(QStringLiteral(QUILLMAR_SCREENOFF_TOOL), QStringList());
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return compositor->timeoutsAsked() == 1; }));
    compositor->sayIdle(true);
    ASSERT_TRUE(test::waitUntil([&] { return helper.canReadLine(); }));
    EXPECT_EQ(helper.readLine().toStdString(), "off\n");
    ASSERT_EQ(compositor->modes(), (std::vector<uint32_t>{kOff, kOff}));
    helper.closeWriteChannel();
    EXPECT_TRUE(test::waitUntil([&] { return compositor->modes() == std::vector<uint32_t>{kOn, kOn}; }));
    EXPECT_TRUE(test::waitUntil([&] { return helper.state() == QProcess::NotRunning; }));
    EXPECT_EQ(helper.exitCode(), 0);
}

// What the helper refuses reaches the one who asked, word for word, and no helper stays behind;
// a helper that is missing is a refusal too.
TEST_F(WaylandOutputPowerTest, TheHelpersRefusalIsPassedOn) {
    auto compositor = serve({.outputPower = false});
    const struct {
        QString program;
        const char* refusal;
    } cases[] = {
        {QStringLiteral(QUILLMAR_SCREENOFF_TOOL), "This desktop lets no app turn its displays off"},
        {m_runtime.filePath(QStringLiteral("no-such-helper")),
         "Quillmar's screen-off helper is missing, so the displays stay on"},
    };
    for (const auto& c : cases) {
        Platform::WaylandScreenOff screenOff(c.program);
        auto heard = std::make_shared<std::optional<QString>>();
        screenOff.sleep([heard](const QString& refusal) { *heard = refusal; });
        ASSERT_TRUE(test::waitUntil([&] { return heard->has_value(); })) << c.refusal;
        EXPECT_EQ(heard->value().toStdString(), c.refusal);
        EXPECT_FALSE(screenOff.asleep());
    }
}

}  // namespace
}  // namespace quillmar
