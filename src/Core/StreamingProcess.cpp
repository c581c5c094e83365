#include "Core/StreamingProcess.h"

#include "Base/Shell.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>
#include <csignal>

namespace quillmar {

StreamingProcess::StreamingProcess(const QString& executable, const QStringList& arguments,
                                   const QMap<QString, QString>& environment, double silenceTimeout,
                                   double watchInterval, QObject* parent)
    : QObject(parent), m_process(new QProcess(this)), m_silence(silenceTimeout) {
    m_process->setProgram(executable);
    m_process->setArguments(arguments);
    QProcessEnvironment env;
    for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its own group, so that ending it ends whatever it started too.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_lastOutput = QDateTime::currentMSecsSinceEpoch();
    m_watchdog.setInterval(int(watchInterval * 1000));
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (QDateTime::currentMSecsSinceEpoch() - m_lastOutput > qint64(m_silence * 1000)) {
            m_timedOut = true;
            stop();
        }
    });
}

StreamingProcess::~StreamingProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        if (m_group > 0) ::kill(-pid_t(m_group), SIGKILL);
        m_process->waitForFinished(1000);
    }
    Shell::untrackGroup(m_group);
}

qint64 StreamingProcess::processId() const { return m_process->processId(); }

void StreamingProcess::start(std::function<void(const QString&)> output,
                             std::function<void(const Ending&)> completion) {
    m_output = std::move(output);
    m_completion = std::move(completion);
    connect(m_process, &QProcess::readyRead, this, [this] { receive(m_process->readAll()); });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        receive(m_process->readAll());
        flush();
        m_watchdog.stop();
        // Whatever the child left running in its group goes with it.
        if (m_group > 0) ::kill(-pid_t(m_group), SIGKILL);
        Shell::untrackGroup(m_group);
        if (m_timedOut)
            finish(TimedOut{});
        else if (m_cancelled)
            finish(Cancelled{});
        else
            finish(Exited{status == QProcess::NormalExit ? code : (code > 0 ? code : SIGTERM)});
    });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_process->disconnect(this);
        finish(FailedToStart{m_process->errorString()});
        return;
    }
    m_group = m_process->processId();
    // The application's quit ends it too, whoever owns it then.
    Shell::trackGroup(m_group);
    m_lastOutput = QDateTime::currentMSecsSinceEpoch();
    m_watchdog.start();
}

void StreamingProcess::cancel() {
    m_cancelled = true;
    stop();
}

void StreamingProcess::stop() {
    if (m_process->state() == QProcess::NotRunning || m_group <= 0) return;
    ::kill(-pid_t(m_group), SIGTERM);
    // A child that ignores the request is ended for good.
    QTimer::singleShot(int(kKillGrace * 1000), this, [this, group = m_group] {
        if (m_process->state() != QProcess::NotRunning) ::kill(-pid_t(group), SIGKILL);
    });
}

void StreamingProcess::receive(const QByteArray& data) {
    if (data.isEmpty()) return;
    m_lastOutput = QDateTime::currentMSecsSinceEpoch();
    m_pending += data;
    qsizetype cut = -1;
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i)
        if (m_pending[i] == '\n' || m_pending[i] == '\r') {
            cut = i;
            break;
        }
    if (cut < 0) return;
    const QByteArray chunk = m_pending.left(cut + 1);
    m_pending.remove(0, cut + 1);
    if (m_output) m_output(QString::fromUtf8(chunk));
}

void StreamingProcess::flush() {
    if (m_pending.isEmpty()) return;
    const QByteArray rest = std::exchange(m_pending, {});
    if (m_output) m_output(QString::fromUtf8(rest));
}

void StreamingProcess::finish(const Ending& ending) {
    if (m_finished) return;
    m_finished = true;
    if (m_completion) m_completion(ending);
}

// ---- OutputLines

void OutputLines::append(const QString& raw) {
    const QString text = stripANSI(raw);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            lines << QString();
        } else if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                lines << QString();
                ++i;
            } else {
                lines.last().clear();
            }
        } else {
            lines.last() += c;
        }
    }
    if (lines.size() > maxLines) lines.erase(lines.begin(), lines.begin() + (lines.size() - maxLines));
}

QString OutputLines::text() const {
    qsizetype end = lines.size();
    while (end > 0 && lines[end - 1].isEmpty()) --end;
    return lines.mid(0, end).join(u'\n');
}

QString OutputLines::tail(int count) const {
    QStringList kept;
    for (const QString& line : lines) {
        bool blank = true;
        for (const QChar c : line)
            if (c != u' ' && c != u'\t') {
                blank = false;
                break;
            }
        if (!blank) kept << line;
    }
    return kept.mid(std::max<qsizetype>(0, kept.size() - count)).join(u'\n');
}

QString OutputLines::stripANSI(const QString& text) {
    if (!text.contains(QChar(0x1b))) return text;
    static const QRegularExpression csi(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    static const QRegularExpression osc(QStringLiteral("\x1b\\][^\x07]*\x07"));
    QString out = text;
    out.remove(csi);
    out.remove(osc);
    return out;
}

std::optional<QString> OutputLines::phase(const QString& chunk) {
    const QString t = chunk.toLower();
    const auto has = [&t](const char* s) { return t.contains(QLatin1String(s)); };
    if (has("==> downloading") || has("==> fetching")) return QStringLiteral("Downloading");
    if (has("==> pouring") || has("==> installing")) return QStringLiteral("Installing");
    if (has("==> upgrading")) return QStringLiteral("Upgrading");
    if (has("==> uninstalling") || has("==> removing") || has("==> purging"))
        return QStringLiteral("Removing");
    if (has("==> updating homebrew")) return QStringLiteral("Updating Homebrew");
    if (has("updated ") && has("tap")) return QStringLiteral("Updating Homebrew");
    if (has("==> moving") || has("==> linking")) return QStringLiteral("Finishing");
    if (has("==> cleaning") || has("==> running `brew cleanup`")) return QStringLiteral("Cleaning up");
    return std::nullopt;
}

bool OutputLines::needsTerminal(const QString& chunk) {
    const QString t = chunk.toLower();
    for (const char* s : {"sudo:", "a terminal is required", "password is required",
                          "password:", "administrator privileges", "no tty present", "askpass"})
        if (t.contains(QLatin1String(s))) return true;
    return false;
}

}  // namespace quillmar
