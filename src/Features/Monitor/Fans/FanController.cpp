#include "Features/Monitor/Fans/FanController.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace quillmar {

namespace {
constexpr int kFanAnswerTimeoutMs = 5000;
}

const QString& FanController::noAnswerText() {
    static const QString text = QStringLiteral("The fan helper didn't answer. The fans stay automatic.");
    return text;
}

FanController::FanController(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {
    m_heartbeat = new QTimer(this);
    m_heartbeat->setInterval(1000);
    m_heartbeat->setTimerType(Qt::CoarseTimer);
    connect(m_heartbeat, &QTimer::timeout, this, [this] {
        send(FanHelperRequest::of(FanHelperRequest::Kind::heartbeat), [this](auto response) {
            // No answer changes nothing: the service gives the fans back on its own.
            if (!response || response->controlling) return;
            update(response);
            stopHeartbeat();
        });
    });
    m_answerTimeout = new QTimer(this);
    m_answerTimeout->setSingleShot(true);
    m_answerTimeout->setInterval(kFanAnswerTimeoutMs);
    connect(m_answerTimeout, &QTimer::timeout, this, [this] { dropConnection(); });
}

FanController::~FanController() {
    m_pending.clear();
    if (m_connection) m_connection->abort();
}

bool FanController::heartbeatRunning() const { return m_heartbeat->isActive(); }

void FanController::setSocketPath(QString path) {
    if (path == m_socketPath) return;
    dropConnection();
    m_socketPath = std::move(path);
}

void FanController::notify() { Q_EMIT changed(); }

void FanController::setAvailability(Availability availability) {
    if (availability == m_availability) return;
    m_availability = std::move(availability);
    notify();
}

void FanController::setEnabled(bool enabled, std::optional<bool> hasFans) {
    if (enabled) {
        m_enabled = true;
        refreshAvailability(hasFans);
        return;
    }
    if (!m_enabled) return;
    m_enabled = false;
    restoreAutomatic();
}

void FanController::refreshAvailability(std::optional<bool> hasFans) {
    m_hasFans = hasFans;
    if (!hasFans) return setAvailability({AvailabilityKind::checking, {}});
    if (!*hasFans) return setAvailability({AvailabilityKind::noFans, {}});
    judge();
}

void FanController::registerHelper() { judge(); }

void FanController::judge(int attempt) {
    if (!QFileInfo::exists(m_socketPath)) return setAvailability({AvailabilityKind::needsSignedBuild, {}});
    if (m_availability.kind != AvailabilityKind::ready) setAvailability({AvailabilityKind::checking, {}});
    const int generation = ++m_judging;
    QPointer<FanController> self(this);
    // A service that lets this user connect answers "status"; one that refuses
    // the user's groups closes the connection unanswered.
    send(FanHelperRequest::of(FanHelperRequest::Kind::status), [self, generation, attempt](auto response) {
        if (!self || generation != self->m_judging) return;
        if (!response && attempt < kJudgeAttempts) {
            // A service just starting has its socket before it listens: asked again shortly,
            // before it is taken for one that refuses this user.
            QTimer::singleShot(kJudgeRetryMs, self, [self, generation, attempt] {
                if (self && generation == self->m_judging) self->judge(attempt + 1);
            });
            return;
        }
        if (!response) return self->setAvailability({AvailabilityKind::needsApproval, {}});
        self->setAvailability({AvailabilityKind::ready, {}});
        if (response->controlling && !self->m_controlling && response->level) {
            // Another session holds the fans; show its level.
            self->m_appliedLevel = response->level;
            self->notify();
        }
    });
}

void FanController::apply(const FanConfiguration& configuration) {
    if (!m_enabled || m_availability.kind != AvailabilityKind::ready || !configuration.isValid()) return;
    m_lastConfiguration = configuration;
    m_busy = true;
    notify();
    send(FanHelperRequest::apply(configuration), [this](auto response) {
        m_busy = false;
        update(response);
        if (m_controlling)
            startHeartbeat();
        else
            stopHeartbeat();
    });
}

void FanController::restoreAutomatic() {
    m_lastConfiguration.reset();
    stopHeartbeat();
    if (!m_connection && !m_controlling) return;
    send(FanHelperRequest::of(FanHelperRequest::Kind::restore), [this](auto response) {
        update(response);
        m_appliedLevel.reset();
        notify();
    });
}

void FanController::update(const std::optional<FanHelperResponse>& response) {
    if (!response) {
        m_controlling = false;
        m_message = noAnswerText();
    } else {
        m_controlling = response->controlling;
        m_appliedLevel = response->controlling ? response->level : std::nullopt;
        m_message = response->ok ? std::nullopt : response->message;
    }
    notify();
}

void FanController::startHeartbeat() {
    if (!m_heartbeat->isActive()) m_heartbeat->start();
}

void FanController::stopHeartbeat() { m_heartbeat->stop(); }

void FanController::willSleep() {
    if (!m_controlling) return;
    m_pausedForSleep = m_lastConfiguration;
    restoreAutomatic();
}

void FanController::didWake() {
    auto paused = std::exchange(m_pausedForSleep, std::nullopt);
    if (!paused) return;
    const bool resume = resumeAfterWake ? resumeAfterWake() : false;
    if (resume && m_availability.kind == AvailabilityKind::ready) apply(*paused);
}

void FanController::shutdown() {
    if (!m_controlling && !m_connection) return;
    if (QLocalSocket* connection = currentConnection();
        connection &&
        (connection->state() == QLocalSocket::ConnectedState || connection->waitForConnected(500))) {
        connection->write(m_unsent);
        m_unsent.clear();
        connection->write(FanHelperRequest::of(FanHelperRequest::Kind::restore).encoded() + '\n');
        connection->flush();
        // The answer, or 1.5 s, whichever comes first.
        QElapsedTimer waited;
        waited.start();
        while (!connection->canReadLine() && waited.elapsed() < 1500 &&
               connection->state() == QLocalSocket::ConnectedState)
            connection->waitForReadyRead(int(1500 - waited.elapsed()));
    }
    stopHeartbeat();
    m_pending.clear();
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->abort();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    m_controlling = false;
    notify();
}

QLocalSocket* FanController::currentConnection() {
    if (m_connection && m_connection->state() != QLocalSocket::UnconnectedState) return m_connection;
    if (m_connection) dropConnection();
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::readyRead, this, &FanController::readAnswers);
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        if (socket != m_connection || m_unsent.isEmpty()) return;
        socket->write(std::exchange(m_unsent, {}));
        socket->flush();
    });
    // A service that is absent, or refuses this user, fails the requests waiting.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket == m_connection) dropConnection();
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        if (socket == m_connection && socket->state() != QLocalSocket::ConnectedState) dropConnection();
    });
    m_connection = socket;
    socket->connectToServer(m_socketPath);
    return m_connection;
}

void FanController::send(const FanHelperRequest& request, Completion completion) {
    QLocalSocket* connection = currentConnection();
    if (!connection) {
        QTimer::singleShot(0, this, [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    m_pending.push_back(std::move(completion));
    const QByteArray line = request.encoded() + '\n';
    if (connection->state() == QLocalSocket::ConnectedState) {
        connection->write(line);
        connection->flush();
    } else {
        m_unsent += line;
    }
    if (!m_answerTimeout->isActive()) m_answerTimeout->start();
}

void FanController::readAnswers() {
    if (!m_connection) return;
    while (m_connection && m_connection->canReadLine()) {
        const QByteArray line = m_connection->readLine();
        if (m_pending.empty()) continue;
        Completion completion = std::move(m_pending.front());
        m_pending.pop_front();
        completion(FanHelperResponse::decode(line.trimmed()));
    }
    if (m_pending.empty())
        m_answerTimeout->stop();
    else
        m_answerTimeout->start();
}

void FanController::dropConnection() {
    m_answerTimeout->stop();
    auto pending = std::exchange(m_pending, {});
    m_unsent.clear();
    if (m_connection) {
        QLocalSocket* socket = m_connection;
        m_connection = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The service gives the fans back when its owner goes away.
    const bool wasControlling = m_controlling || m_appliedLevel;
    m_controlling = false;
    m_appliedLevel.reset();
    stopHeartbeat();
    for (auto& completion : pending) completion(std::nullopt);
    if (wasControlling) notify();
}

}  // namespace quillmar
