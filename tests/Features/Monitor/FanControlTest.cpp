#include "Design/ModuleButtons.h"
#include "Design/ModuleSlider.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/Fans/FanConfiguration.h"
#include "Features/Monitor/Fans/FanControlEngine.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/Fans/FanHelperProtocol.h"
#include "Features/Monitor/Fans/FanHelperService.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Features/Monitor/Views/SensorsModuleCard.h"
#include "Platform/Hardware/HostFanAccess.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstring>

using namespace quillmar;

namespace {

/// A fixture sys tree with one PWM output (automatic mode 2) and one
/// speed-target fan of 1200...6000 rpm, plus a temperature sensor.
class FanTree {
public:
    FanTree() {
        write("sys/class/hwmon/hwmon0/name", "nct6775");
        write("sys/class/hwmon/hwmon0/pwm1", "120");
        write("sys/class/hwmon/hwmon0/pwm1_enable", "2");
        write("sys/class/hwmon/hwmon0/fan1_input", "900");
        write("sys/class/hwmon/hwmon0/temp1_input", "45000");
        write("sys/class/hwmon/hwmon0/temp1_crit", "100000");
        write("sys/class/hwmon/hwmon1/name", "applesmc");
        write("sys/class/hwmon/hwmon1/fan1_input", "2000");
        write("sys/class/hwmon/hwmon1/fan1_min", "1200");
        write("sys/class/hwmon/hwmon1/fan1_max", "6000");
        write("sys/class/hwmon/hwmon1/fan1_manual", "0");
        write("sys/class/hwmon/hwmon1/fan1_output", "2000");
    }
    QString root() const { return m_dir.path(); }
    void write(const QString& relative, const QByteArray& text) const {
        const QString path = m_dir.path() + u'/' + relative;
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text + '\n');
    }
    QByteArray read(const QString& relative) const {
        QFile file(m_dir.path() + u'/' + relative);
        file.open(QIODevice::ReadOnly);
        return file.readAll().trimmed();
    }

private:
    QTemporaryDir m_dir;
};

const QString kPwmEnable = QStringLiteral("sys/class/hwmon/hwmon0/pwm1_enable");
const QString kPwm = QStringLiteral("sys/class/hwmon/hwmon0/pwm1");
const QString kManual = QStringLiteral("sys/class/hwmon/hwmon1/fan1_manual");
const QString kOutput = QStringLiteral("sys/class/hwmon/hwmon1/fan1_output");

TemperatureSampler::Sample socSample(double celsius) {
    TemperatureSampler::Sample sample;
    sample.groups[SensorGroup::soc] = {celsius, celsius, 1};
    return sample;
}

}  // namespace

TEST(FanCurveTest, ValidityLevelsAndRounding) {
    struct Case {
        std::vector<FanCurvePoint> points;
        bool valid;
    };
    const Case cases[] = {
        {{{20, 0}, {110, 100}}, true},
        {{{50, 0}}, false},
        {{{20, 0}, {30, 5}, {40, 10}, {50, 15}, {60, 20}, {70, 25}, {80, 30}, {90, 35}, {100, 40}}, false},
        {{{19.9, 0}, {60, 50}}, false},
        {{{40, 0}, {110.5, 50}}, false},
        {{{40, 3}, {60, 50}}, false},
        {{{40, 0}, {60, 101}}, false},
        {{{40, -5}, {60, 50}}, false},
        {{{40, 20}, {40, 50}}, false},
        {{{40, 20}, {60, 20}}, true},
        {{{40, 50}, {60, 20}}, false},
        {{{NAN, 20}, {60, 50}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((FanCurve{FanCurveSource::hottestSoC, c.points}.isValid()), c.valid);

    const FanCurve curve{FanCurveSource::hottestSoC, {{40, 20}, {60, 50}}};
    for (auto [t, level] :
         std::vector<std::pair<double, int>>{{30, 20}, {45, 30}, {60, 50}, {90, 50}, {NAN, 50}})
        EXPECT_EQ(curve.level(t), level) << t;
    for (auto [x, level] : std::vector<std::pair<double, int>>{
             {-3, 0}, {0, 0}, {0.1, 5}, {35, 35}, {35 + 4e-9, 35}, {27.5, 30}, {250, 100}, {NAN, 0}})
        EXPECT_EQ(FanLevels::roundUpToStep(x), level) << x;

    EXPECT_TRUE(FanConfiguration::manual(55).isValid());
    EXPECT_FALSE(FanConfiguration::manual(52).isValid());
    EXPECT_FALSE(FanConfiguration::curves({}).isValid());
    EXPECT_FALSE(FanConfiguration::curves({FanCurve::defaultCurve(), FanCurve::defaultCurve()}).isValid());

    // The CPU sources need the per-core sensors.
    TemperatureSampler::Sample fallback;
    fallback.groups[SensorGroup::cpu] = {70, 60, 2};
    EXPECT_EQ(FanCurveSources::temperature(FanCurveSource::hottestCPU, fallback), std::nullopt);
    fallback.cpuFromCoreKeys = true;
    EXPECT_EQ(FanCurveSources::temperature(FanCurveSource::averageCPU, fallback), 60);
}

TEST(FanCurveTest, JsonOfConfigurationsAndRequests) {
    EXPECT_EQ(FanHelperRequest::apply(FanConfiguration::manual(60)).encoded(),
              QByteArray(R"({"apply":{"_0":{"manual":{"level":60}}}})"));
    const QByteArray curves =
        R"({"curves":{"_0":[{"source":"hottestSoC","points":[{"temperature":45,"level":20},{"temperature":80,"level":100}]}]}})";
    auto decoded = FanJson::decodeConfiguration(*parseJson(curves));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, FanConfiguration::curves({{FanCurveSource::hottestSoC, {{45, 20}, {80, 100}}}}));

    struct Case {
        const char* json;
        std::optional<FanHelperRequest> request;
    };
    using Kind = FanHelperRequest::Kind;
    const Case cases[] = {
        {R"({"status":{},"restore":{}})", std::nullopt},
        {"{}", std::nullopt},
        {R"({"restore":{"x":1}})", FanHelperRequest::of(Kind::restore)},
        {R"({"restore":1})", std::nullopt},
        {R"({"heartbeat":{},"note":1})", FanHelperRequest::of(Kind::heartbeat)},
        {R"({"apply":{"_0":{"manual":{"level":52}}}})",
         FanHelperRequest::apply(FanConfiguration::manual(52))},
        {R"({"apply":{"_0":{"manual":{"level":50},"curves":{"_0":[]}}}})", std::nullopt},
        {R"({"apply":{"_0":{"manual":{"level":50.5}}}})", std::nullopt},
        {R"({"apply":{"_0":{"curves":{"_0":[{"source":"warmest","points":[]}]}}}})", std::nullopt},
        {"[1]", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FanHelperRequest::decode(c.json), c.request) << c.json;

    EXPECT_EQ(FanHelperResponse::decode(R"({"ok":true,"controlling":false})"),
              (FanHelperResponse{true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(FanHelperResponse::decode(R"({"ok":true})"), std::nullopt);
    const FanHelperResponse refused{false, false, std::nullopt, QStringLiteral("Bad request")};
    EXPECT_EQ(FanHelperResponse::decode(refused.encoded()), refused);

    // A stored curve that is not valid reads as the default one.
    EXPECT_EQ(FanCurve::fromStored(QByteArray()), FanCurve::defaultCurve());
    const FanCurve steep{FanCurveSource::hottestGPU, {{40, 10}, {90, 100}}};
    EXPECT_EQ(FanCurve::fromStored(steep.encoded()), steep);
    EXPECT_EQ(FanCurve::fromStored(FanCurve{FanCurveSource::hottestGPU, {{40, 50}, {90, 10}}}.encoded()),
              FanCurve::defaultCurve());
}

TEST(FanEngineTest, SetsEveryFanAndGivesBackWhatItTook) {
    FanTree tree;
    Platform::HostFanAccess access(tree.root());
    std::vector<double> pauses;
    FanControlEngine engine(access, [&](double s) { pauses.push_back(s); });
    ASSERT_EQ(engine.discover(), std::nullopt);
    ASSERT_EQ(engine.fans().size(), 2u);
    EXPECT_EQ(engine.fans()[0].name, QStringLiteral("hwmon0/pwm1"));
    EXPECT_EQ(engine.fans()[1].name, QStringLiteral("hwmon1/fan1"));

    // Level 50: half of each fan's own range.
    ASSERT_EQ(engine.apply(50), std::nullopt);
    EXPECT_TRUE(engine.isControlling());
    EXPECT_EQ(tree.read(kPwmEnable), "1");
    EXPECT_EQ(tree.read(kPwm), QByteArray::number(std::lround(77 + (255 - 77) * 0.5)));
    EXPECT_EQ(tree.read(kManual), "1");
    EXPECT_EQ(tree.read(kOutput), "3600");
    ASSERT_EQ(engine.apply(100), std::nullopt);
    EXPECT_EQ(tree.read(kOutput), "6000");
    EXPECT_EQ(engine.apply(101), FanControlEngine::Failure::badBounds);

    // Back to the modes the fans ran under before (the PWM chip's 2, not a guess).
    EXPECT_TRUE(engine.restoreAutomatic(20));
    EXPECT_FALSE(engine.isControlling());
    EXPECT_EQ(tree.read(kPwmEnable), "2");
    EXPECT_EQ(tree.read(kManual), "0");

    // Verification tolerance: 0.1 % of the target, at least 2.
    tree.write(kManual, "1");
    tree.write(kPwmEnable, "1");
    tree.write(kPwm, "255");
    for (auto [read, accepted] : std::vector<std::pair<const char*, bool>>{{"5995", true}, {"5993", false}}) {
        tree.write(kOutput, read);
        EXPECT_EQ(engine.verify(100, 1), accepted) << read;
    }
}

TEST(FanEngineTest, RefusesImplausibleFansAndAnotherTool) {
    struct Case {
        const char* min;
        const char* max;
        std::optional<FanControlEngine::Failure> failure;
    };
    const Case cases[] = {{"1200", "1200", FanControlEngine::Failure::badBounds},
                          {"-5", "6000", FanControlEngine::Failure::badBounds},
                          {"1200", "25000", FanControlEngine::Failure::badBounds},
                          {"1200", "6000", std::nullopt}};
    for (const auto& c : cases) {
        FanTree tree;
        tree.write(QStringLiteral("sys/class/hwmon/hwmon1/fan1_min"), c.min);
        tree.write(QStringLiteral("sys/class/hwmon/hwmon1/fan1_max"), c.max);
        Platform::HostFanAccess access(tree.root());
        FanControlEngine engine(access, [](double) {});
        EXPECT_EQ(engine.discover(), c.failure) << c.min << " " << c.max;
    }
    // A fan already under manual control belongs to some other tool: nothing is written.
    FanTree tree;
    tree.write(kPwmEnable, "1");
    Platform::HostFanAccess access(tree.root());
    FanControlEngine engine(access, [](double) {});
    EXPECT_EQ(engine.apply(40), FanControlEngine::Failure::otherToolInControl);
    EXPECT_EQ(tree.read(kManual), "0");

    QTemporaryDir empty;
    Platform::HostFanAccess none(empty.path());
    FanControlEngine fanless(none, [](double) {});
    EXPECT_EQ(fanless.apply(40), FanControlEngine::Failure::noFans);
}

TEST(FanEngineTest, NamesTheFileItCannotWrite) {
    FanTree tree;
    QFile::setPermissions(tree.root() + u'/' + kPwmEnable,
                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(tree.root() + u'/' + kManual,
                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Judged as an ordinary user (the administrator may write anything), who may read the tree.
    QFile::setPermissions(tree.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const auto found = Platform::HostFanAccess(tree.root()).discover();
        const QByteArray text =
            QByteArray::number(qsizetype(found.channels.size())) + '|' + found.problem.toUtf8();
        [[maybe_unused]] auto n = ::write(pipeFds[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, int(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "0|Setting fan speeds needs write access to /sys/class/hwmon/hwmon0/pwm1");
}

TEST(FanEngineTest, ThermalLimits) {
    struct Case {
        const char* input;
        const char* max;
        bool serious;
    };
    const Case cases[] = {{"80000", nullptr, false},
                          {"95000", nullptr, true},
                          {"94999", nullptr, false},
                          {"85000", "85000", true},
                          {"84000", "85000", false}};
    for (const auto& c : cases) {
        FanTree tree;
        tree.write(QStringLiteral("sys/class/hwmon/hwmon0/temp1_input"), c.input);
        if (c.max) tree.write(QStringLiteral("sys/class/hwmon/hwmon0/temp1_max"), c.max);
        EXPECT_EQ(Platform::HostFanAccess(tree.root()).thermalSerious(), c.serious) << c.input;
    }
}

class FanServiceTest : public test::QuillmarTest {
protected:
    FanServiceTest() : access(tree.root()) {}

    std::unique_ptr<FanHelperService> makeService(gid_t group = ::getegid()) {
        FanHelperService::Options options;
        options.socketPath = state.path() + QStringLiteral("/socket");
        options.stateFolder = state.path();
        options.allowedGroup = group;
        options.checkIntervalMs = 60'000;  // the tests run the checks themselves
        auto service = std::make_unique<FanHelperService>(
            options, &access, [this]() -> std::optional<TemperatureSampler::Sample> { return sample; },
            [](double) {});
        service->setClock([this] { return now; });
        return service;
    }
    QByteArray marker() const {
        QFile file(state.path() + QStringLiteral("/fanhelper.active"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FanTree tree;
    QTemporaryDir state;
    Platform::HostFanAccess access;
    std::optional<TemperatureSampler::Sample> sample = socSample(55);
    double now = 100;
};

TEST_F(FanServiceTest, OneOwnerAtATime) {
    auto service = makeService();
    const quintptr a = 1, b = 2;
    using Kind = FanHelperRequest::Kind;
    EXPECT_EQ(service->perform(FanHelperRequest::of(Kind::heartbeat), a),
              (FanHelperResponse{false, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::manual(52)), a).message,
              QStringLiteral("That fan setting isn't valid"));

    EXPECT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::manual(60)), a),
              (FanHelperResponse{true, true, 60, std::nullopt}));
    EXPECT_EQ(tree.read(kPwmEnable), "1");
    // The record names the process and what each fan ran under before.
    EXPECT_EQ(marker(), QByteArray::number(qlonglong(::getpid())) + "\nhwmon0/pwm1 2\nhwmon1/fan1 0\n");

    EXPECT_EQ(service->perform(FanHelperRequest::of(Kind::status), b),
              (FanHelperResponse{true, true, 60, std::nullopt}));
    const FanHelperResponse refused{false, false, std::nullopt,
                                    QStringLiteral("Another session is controlling the fans")};
    for (auto request : {FanHelperRequest::apply(FanConfiguration::manual(20)),
                         FanHelperRequest::of(Kind::heartbeat), FanHelperRequest::of(Kind::restore)})
        EXPECT_EQ(service->perform(request, b), refused);

    // A line that is no request is refused without losing what either session knows.
    for (quintptr session : {a, b})
        EXPECT_EQ(service->respond("not json", session),
                  (FanHelperResponse{false, true, 60, QStringLiteral("Bad request")}));
    EXPECT_TRUE(service->isOwned());

    EXPECT_EQ(service->perform(FanHelperRequest::of(Kind::restore), a),
              (FanHelperResponse{true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(tree.read(kPwmEnable), "2");
    EXPECT_TRUE(marker().isEmpty());
    // B may take the fans now; when its session ends they go back.
    EXPECT_TRUE(service->perform(FanHelperRequest::apply(FanConfiguration::manual(20)), b).ok);
    service->sessionEnded(b);
    EXPECT_FALSE(service->isOwned());
    EXPECT_EQ(tree.read(kManual), "0");
}

TEST_F(FanServiceTest, GivesTheFansBackWhenTheOwnerFallsSilentOrTheMachineRunsHot) {
    auto service = makeService();
    ASSERT_TRUE(service->perform(FanHelperRequest::apply(FanConfiguration::manual(30)), 1).ok);
    now += 4;
    service->perform(FanHelperRequest::of(FanHelperRequest::Kind::heartbeat), 1);
    now += 4.9;
    service->check();
    EXPECT_TRUE(service->isOwned());
    now += 0.2;
    service->check();
    EXPECT_FALSE(service->isOwned());
    EXPECT_EQ(tree.read(kPwmEnable), "2");

    ASSERT_TRUE(service->perform(FanHelperRequest::apply(FanConfiguration::manual(30)), 1).ok);
    tree.write(QStringLiteral("sys/class/hwmon/hwmon0/temp1_input"), "97000");
    service->check();
    EXPECT_FALSE(service->isOwned());
    EXPECT_EQ(tree.read(kManual), "0");
    EXPECT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::manual(30)), 1).message,
              QStringLiteral("Your computer is too warm for manual fan control right now"));
    EXPECT_EQ(tree.read(kPwmEnable), "2");
}

TEST_F(FanServiceTest, CurvesFollowTheTemperatureWithHysteresis) {
    const FanCurve curve{FanCurveSource::hottestSoC, {{40, 20}, {60, 50}, {80, 100}}};
    for (auto [celsius, target] : std::vector<std::pair<double, int>>{{65, 70}, {63, 65}, {72, 80}}) {
        auto service = makeService();
        sample = socSample(70);
        ASSERT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::curves({curve})), 1).level, 75);
        sample = socSample(celsius);
        EXPECT_EQ(service->targetLevel(FanConfiguration::curves({curve})), target) << celsius;
        service->check();
        EXPECT_EQ(service->perform(FanHelperRequest::of(FanHelperRequest::Kind::status), 2).level, target);
        service->restore({});
    }
    // A curve whose temperature cannot be read hands the fans back.
    auto service = makeService();
    const FanCurve cpu{FanCurveSource::hottestCPU, {{40, 20}, {60, 50}}};
    EXPECT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::curves({cpu})), 1),
              (FanHelperResponse{false, false, std::nullopt,
                                 QStringLiteral("The curve's temperature can't be read on this computer")}));
    EXPECT_EQ(tree.read(kPwmEnable), "2");
}

TEST_F(FanServiceTest, StaleRecordAndUnsafeLock) {
    // A service that died holding the fans left its record: the next start gives them back.
    tree.write(kPwmEnable, "1");
    tree.write(kManual, "1");
    {
        QFile record(state.path() + QStringLiteral("/fanhelper.active"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("4242\nhwmon0/pwm1 5\nhwmon1/fan1 0\n");
    }
    auto service = makeService();
    ASSERT_TRUE(service->start());
    EXPECT_EQ(tree.read(kPwmEnable), "5");
    EXPECT_EQ(tree.read(kManual), "0");
    EXPECT_TRUE(marker().isEmpty());

    // A lock that is a link to somewhere else is not taken.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/target"), service->lockPath()));
    EXPECT_EQ(service->perform(FanHelperRequest::apply(FanConfiguration::manual(40)), 1).message,
              QStringLiteral("Couldn't take ownership of the fans"));
    EXPECT_EQ(tree.read(kPwmEnable), "5");
}

TEST_F(FanServiceTest, OnlyTheGroupGetsAnswers) {
    for (const bool member : {true, false}) {
        // Root's only group is 0; nobody's group 65534 is one the test runner is not in.
        auto service = makeService(member ? ::getegid() : gid_t(65534));
        ASSERT_TRUE(service->start());
        QLocalSocket client;
        client.connectToServer(state.path() + QStringLiteral("/socket"));
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write("{\"status\":{}}\n");
        client.flush();
        QByteArray line;
        const bool answered = test::waitUntil([&] {
            if (client.canReadLine()) line = client.readLine();
            return !line.isEmpty() || client.state() != QLocalSocket::ConnectedState;
        });
        ASSERT_TRUE(answered);
        if (member)
            EXPECT_EQ(FanHelperResponse::decode(line.trimmed()),
                      (FanHelperResponse{true, false, std::nullopt, std::nullopt}));
        else
            EXPECT_TRUE(line.isEmpty());
        client.abort();
    }
}

TEST_F(FanServiceTest, ControllerDrivesTheServiceOverItsSocket) {
    auto service = makeService();
    ASSERT_TRUE(service->start());
    FanController controller(state.path() + QStringLiteral("/socket"));
    controller.setEnabled(true, true);
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller.availability().kind == FanController::AvailabilityKind::ready; }));

    controller.apply(FanConfiguration::manual(52));  // invalid: nothing is sent
    EXPECT_FALSE(controller.isBusy());
    controller.apply(FanConfiguration::manual(60));
    EXPECT_TRUE(controller.isBusy());
    ASSERT_TRUE(test::waitUntil([&] { return controller.isControlling(); }));
    EXPECT_EQ(controller.appliedLevel(), 60);
    EXPECT_EQ(controller.message(), std::nullopt);
    EXPECT_TRUE(controller.heartbeatRunning());
    EXPECT_EQ(tree.read(kPwmEnable), "1");

    // Sleep hands the fans back; waking re-applies only with resume on.
    controller.resumeAfterWake = [] { return true; };
    controller.willSleep();
    ASSERT_TRUE(test::waitUntil([&] { return tree.read(kPwmEnable) == "2"; }));
    controller.didWake();
    ASSERT_TRUE(test::waitUntil([&] { return controller.isControlling(); }));

    // Quitting waits for the restore.
    controller.shutdown();
    EXPECT_FALSE(controller.isControlling());
    ASSERT_TRUE(test::waitUntil([&] { return !service->isOwned(); }));
    EXPECT_EQ(tree.read(kPwmEnable), "2");

    // Without a service, and with one that refuses this user.
    FanController missing(state.path() + QStringLiteral("/none"));
    missing.setEnabled(true, true);
    EXPECT_EQ(missing.availability().kind, FanController::AvailabilityKind::needsSignedBuild);
    missing.refreshAvailability(false);
    EXPECT_EQ(missing.availability().kind, FanController::AvailabilityKind::noFans);
}

// A service that has its socket but does not listen yet (it is just starting) is asked again,
// not taken for one that refuses this user.
TEST_F(FanServiceTest, AServiceStillStartingIsAskedAgain) {
    const QString path = state.path() + QStringLiteral("/socket");
    const int early = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(early, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(early, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);  // no listen
    FanController controller(path);
    auto service = makeService();
    // The service listens a little after the controller first asked.
    QTimer::singleShot(400, [&] {
        ::close(early);
        QFile::remove(path);
        EXPECT_TRUE(service->start());
    });
    controller.setEnabled(true, true);
    EXPECT_TRUE(test::waitUntil(
        [&] { return controller.availability().kind == FanController::AvailabilityKind::ready; }, 10000))
        << "availability " << int(controller.availability().kind);
}

TEST_F(FanServiceTest, HelperProgramRestoresOnTermination) {
    QProcess helper;
    helper.start(QStringLiteral(QUILLMAR_FANHELPER),
                 {QStringLiteral("--root"), tree.root(), QStringLiteral("--state"), state.path(),
                  QStringLiteral("--socket"), state.path() + QStringLiteral("/socket"),
                  QStringLiteral("--group"), QString::number(::getegid())});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(
        test::waitUntil([&] { return QFileInfo::exists(state.path() + QStringLiteral("/socket")); }, 10000));
    FanController controller(state.path() + QStringLiteral("/socket"));
    controller.setEnabled(true, true);
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller.availability().kind == FanController::AvailabilityKind::ready; }, 10000));
    controller.apply(FanConfiguration::manual(80));
    ASSERT_TRUE(test::waitUntil([&] { return controller.appliedLevel() == 80; }, 10000));
    EXPECT_EQ(tree.read(kOutput), "5040");
    helper.terminate();
    ASSERT_TRUE(helper.waitForFinished(test::scaled(10000)));
    EXPECT_EQ(tree.read(kPwmEnable), "2");
    EXPECT_EQ(tree.read(kManual), "0");
    // The controller hears the service go and stops claiming the fans.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.isControlling(); }));
}

TEST_F(FanServiceTest, StripChoosesModesAndSendsOneLevelPerDrag) {
    EXPECT_EQ(FanControlStrip::curveSummary(FanCurve::defaultCurve(), TemperatureUnit::celsius),
              QStringLiteral("Hottest chip sensor: 0% at 50°C, 100% at 70°C"));
    for (auto [value, level] : std::vector<std::pair<double, int>>{{0.37, 35}, {0.375, 40}, {0, 0}, {1, 100}})
        EXPECT_EQ(FanControlStrip::levelForSlider(value), level) << value;

    auto service = makeService();
    ASSERT_TRUE(service->start());
    MonitorPreferences prefs(defaults());
    FanController controller(state.path() + QStringLiteral("/socket"));
    FanControlStrip strip(prefs, controller);
    int applied = 0;
    strip.applyFanMode = [&] { ++applied; };
    EXPECT_FALSE(strip.findChild<ChipButton*>());  // still checking
    controller.setEnabled(true, true);
    ASSERT_TRUE(
        test::waitUntil([&] { return strip.findChild<ChipButton*>(QStringLiteral("fanMode.manual")); }));

    strip.findChild<ChipButton*>(QStringLiteral("fanMode.automatic"))->click();
    EXPECT_EQ(applied, 0);  // the mode already chosen
    strip.findChild<ChipButton*>(QStringLiteral("fanMode.manual"))->click();
    EXPECT_EQ(prefs.fanMode.get(), QStringLiteral("manual"));
    EXPECT_EQ(applied, 1);
    QCoreApplication::processEvents();
    auto* text = strip.findChild<TextLabel*>(QStringLiteral("fanLevelText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("50% of each fan's range"));

    // A drag stores each level it passes and applies once, on release.
    auto* slider = strip.findChild<ModuleSlider*>(QStringLiteral("fanLevelSlider"));
    ASSERT_TRUE(slider);
    strip.resize(320, 120);
    strip.show();
    const QRect r = slider->rect();
    const int y = r.center().y();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(r.width() / 2, y));
    QTest::mouseMove(slider, QPoint(r.width() * 3 / 4, y));
    const int dragged = prefs.fanLevel.get();
    EXPECT_GT(dragged, 50);
    EXPECT_EQ(dragged % 5, 0);
    EXPECT_EQ(text->text(), QStringLiteral("%1% of each fan's range").arg(dragged));
    EXPECT_EQ(applied, 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(r.width() * 3 / 4, y));
    EXPECT_EQ(applied, 2);

    // The helper's refusal shows under the controls.
    strip.applyFanMode = {};
    controller.apply(FanConfiguration::manual(60));
    ASSERT_TRUE(test::waitUntil([&] { return controller.isControlling(); }));
    for (bool dark : {false, true}) {
        QWidget frame;
        test::paintAsPanel(frame, dark);
        auto* layout = new QVBoxLayout(&frame);
        auto* copy = new FanControlStrip(prefs, controller);
        layout->addWidget(copy);
        frame.resize(340, 110);
        frame.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(frame.grab().save(QDir(test::outputDirectory())
                                          .filePath(dark ? QStringLiteral("fan-strip-dark.png")
                                                         : QStringLiteral("fan-strip-light.png"))));
    }
    Theme::setDarkOverride(std::nullopt);
    controller.shutdown();
}
