#include "Features/Monitor/Network/SpeedTest.h"

#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/NetworkQualityRunner.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace quillmar {

namespace {
/// A restored history must read whole, as the speed test reads it.
[[maybe_unused]] const bool s_historyDeclared = DefaultsStore::declare(
    SpeedTest::historyKey, DefaultsRules::data([](const QByteArray& bytes) {
        return SpeedTest::decode(bytes) ? QString() : QStringLiteral("damaged history");
    }));
}  // namespace

namespace {

QString printf1(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

}  // namespace

namespace NetworkQualityParser {

QString format(double r) {
    if (!(r >= 0)) return printf1("%.0f Kbps", 0.0);
    if (r >= 1e9) return printf1("%.2f Gbps", r / 1e9);
    if (r >= 1e8) return printf1("%.0f Mbps", r / 1e6);
    if (r >= 1e6) return printf1("%.1f Mbps", r / 1e6);
    return printf1("%.0f Kbps", r / 1e3);
}

}  // namespace NetworkQualityParser

SpeedTest::SpeedTest(DefaultsStore* defaults, Runner runner, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_runner(std::move(runner)) {
    if (!m_runner) {
        m_runner = systemRunner([] { return MonitorPreferences::shared().resolvedSpeedTestTool(); },
                                [] { return MonitorPreferences::shared().speedTestServer.get(); });
        setDescription([] { return unavailableReason(MonitorPreferences::shared().resolvedSpeedTestTool()); },
                       [] { return MonitorPreferences::shared().speedTestServerName(); });
    }
    DefaultsStore& store = this->defaults();
    const auto data = store.data(historyKey);
    auto history = data ? decode(*data) : std::nullopt;
    if (history)
        m_history = std::move(*history);
    else if (store.contains(historyKey))
        // Kept before the next result replaces it.
        store.setAside(historyKey, historyKey + QStringLiteral(".unreadable"),
                       QStringLiteral("speed test history"),
                       QStringLiteral("your speed test history in it is damaged"),
                       QStringLiteral("Earlier speed test results aren't shown."));
}

DefaultsStore& SpeedTest::defaults() const { return m_defaults ? *m_defaults : DefaultsStore::standard(); }

SpeedTest::~SpeedTest() {
    if (m_cancelRun) m_cancelRun();
}

void SpeedTest::setHistory(std::vector<SpeedTestResult> history) {
    if (history == m_history) return;
    m_history = std::move(history);
    Q_EMIT changed();
}

void SpeedTest::start() {
    if (m_phase.kind == Phase::Kind::running) return;
    m_phase = Phase::running();
    m_live.reset();
    m_startedAt = QDateTime::currentDateTime();
    const int generation = ++m_generation;
    QPointer<SpeedTest> self(this);
    Q_EMIT changed();
    m_cancelRun = m_runner(
        [self, generation](NetworkQualityParser::Progress progress) {
            if (!self || self->m_generation != generation || self->m_phase.kind != Phase::Kind::running)
                return;
            if (self->m_live == progress) return;
            self->m_live = progress;
            Q_EMIT self->changed();
        },
        [self, generation](Outcome outcome) {
            if (self) self->finish(outcome, generation);
        });
}

void SpeedTest::cancel() {
    if (auto cancelRun = std::exchange(m_cancelRun, {})) cancelRun();
    const bool change = m_phase != Phase::idle() || m_live || m_startedAt;
    m_phase = Phase::idle();
    m_live.reset();
    m_startedAt.reset();
    if (change) Q_EMIT changed();
}

void SpeedTest::clearHistory() {
    const bool change = !m_history.empty();
    m_history.clear();
    defaults().remove(historyKey);
    if (change) Q_EMIT changed();
}

void SpeedTest::finish(const Outcome& outcome, int generation) {
    // An outcome of a run that was cancelled or replaced is dropped.
    if (m_phase.kind != Phase::Kind::running || generation != m_generation) return;
    m_cancelRun = {};
    m_live.reset();
    m_startedAt.reset();
    if (const auto* failure = std::get_if<Failure>(&outcome)) {
        m_phase = Phase::failed(failureText(*failure));
    } else {
        m_phase = Phase::idle();
        m_history.insert(m_history.begin(), std::get<SpeedTestResult>(outcome));
        if (m_history.size() > size_t(kHistoryLimit)) m_history.resize(kHistoryLimit);
        defaults().set(historyKey, encode(m_history));
    }
    Q_EMIT changed();
}

QString SpeedTest::failureText(const Failure& failure) {
    switch (failure.kind) {
        case Failure::Kind::unavailable:
            return failure.message.isEmpty()
                       ? QStringLiteral("The speed-test program isn't available on this computer")
                       : failure.message;
        case Failure::Kind::noConnection:
            return QStringLiteral("Couldn't reach %1. Check your connection.")
                .arg(failure.message.isEmpty() ? QStringLiteral("the test server") : failure.message);
        case Failure::Kind::failed: return failure.message;
    }
    return failure.message;
}

QString SpeedTest::unavailableReason(const QString& tool) {
    const QFileInfo info(tool);
    if (tool.isEmpty() || !info.isFile())
        return QStringLiteral("The speed-test program %1 isn't installed").arg(tool);
    if (!info.isExecutable()) return QStringLiteral("The speed-test program %1 can't be run").arg(tool);
    return {};
}

SpeedTest::Runner SpeedTest::systemRunner(std::function<QString()> tool, std::function<QString()> server) {
    return [tool, server](std::function<void(NetworkQualityParser::Progress)> progress,
                          std::function<void(Outcome)> completion) {
        auto runner = std::make_shared<NetworkQualityRunner>(NetworkQualityRunner::Options{tool(), server()});
        // Both handlers arrive on the runner's thread; the controller lives on the main thread.
        QObject* context = QCoreApplication::instance();
        runner->run(
            [context, progress](NetworkQualityParser::Progress p) {
                QMetaObject::invokeMethod(
                    context, [progress, p] { progress(p); }, Qt::QueuedConnection);
            },
            [context, completion](Outcome outcome) {
                QMetaObject::invokeMethod(
                    context, [completion, outcome] { completion(outcome); }, Qt::QueuedConnection);
            });
        // Stopping waits for the thread to hand over its outcome, so that nothing it
        // posts outlives the controller or the application. The program is stopped
        // at once, so this is short.
        return std::function<void()>([runner] {
            runner->cancel();
            runner->wait();
        });
    };
}

}  // namespace quillmar
