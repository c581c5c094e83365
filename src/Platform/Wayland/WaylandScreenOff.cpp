#include "Platform/Wayland/WaylandScreenOff.h"

#include "Base/AppPaths.h"

#include <QCoreApplication>
#include <QProcess>

#include <unistd.h>

namespace quillmar::Platform {

namespace {
/// How long a quit waits for the helper to have the outputs on again.
constexpr int kWakeWaitMs = 1000;
}  // namespace

WaylandScreenOff::WaylandScreenOff(QString program)
    : m_program(program.isEmpty() ? AppPaths::helperProgram(QStringLiteral("quillmar-screenoff"))
                                  : std::move(program)) {
    // On a quit, the outputs come back before the process ends, as they did when it held them.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_helper) return;
            m_helper->closeWriteChannel();
            m_helper->waitForFinished(kWakeWaitMs);
        });
}

WaylandScreenOff::~WaylandScreenOff() {
    if (!m_helper) return;
    m_helper->disconnect(this);
    m_helper->closeWriteChannel();
    // A helper that does not end in time is left to end by itself: its input is closed, so it
    // wakes the outputs and goes. Killing it would leave them dark.
    if (!m_helper->waitForFinished(kWakeWaitMs)) (void)m_helper.release();
}

void WaylandScreenOff::sleep(Done done) {
    if (m_helper) {
        // Under way already, or dark: the one asking now is answered as the first is.
        if (done) done({});
        return;
    }
    m_done = std::move(done);
    m_output.clear();
    m_helper = std::make_unique<QProcess>();
    m_helper->setProgram(m_program);
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A session of its own: a signal to our group (Ctrl+C in a terminal) must not end it before
    // it has the outputs on again.
    m_helper->setChildProcessModifier([] { ::setsid(); });
    connect(m_helper.get(), &QProcess::readyReadStandardOutput, this, &WaylandScreenOff::onOutput);
    connect(m_helper.get(), &QProcess::finished, this, &WaylandScreenOff::onFinished);
    connect(m_helper.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) onFinished();
    });
    m_helper->start();
}

void WaylandScreenOff::onOutput() {
    m_output += m_helper->readAllStandardOutput();
    for (qsizetype end; (end = m_output.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(m_output.left(end));
        m_output.remove(0, end + 1);
        if (line == QLatin1String("off")) {
            m_asleep = true;
            finish({});
        } else if (line.startsWith(QLatin1String("refused "))) {
            // Nothing is off: the helper ends by itself, and the next request starts a new one.
            QProcess* refused = m_helper.release();
            refused->disconnect(this);
            if (refused->state() == QProcess::NotRunning)
                refused->deleteLater();
            else
                connect(refused, &QProcess::finished, refused, &QObject::deleteLater);
            m_output.clear();
            finish(line.mid(8));
            return;
        }
    }
}

void WaylandScreenOff::onFinished() {
    // Ended: the outputs are on again, or were never turned off.
    if (!m_helper) return;
    onOutput();
    if (!m_helper) return;
    const bool started = m_helper->error() != QProcess::FailedToStart;
    m_helper.release()->deleteLater();
    m_asleep = false;
    finish(started ? QStringLiteral("The desktop stopped answering")
                   : QStringLiteral("Quillmar's screen-off helper is missing, so the displays stay on"));
}

void WaylandScreenOff::finish(const QString& refusal) {
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done) done(refusal);
}

}  // namespace quillmar::Platform
