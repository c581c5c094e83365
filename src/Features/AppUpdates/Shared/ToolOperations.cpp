#include "Features/AppUpdates/Shared/ToolOperations.h"

#include "Platform/Workspace/TerminalEmulator.h"

#include "Core/HUD.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace quillmar {

namespace {
/// The most output kept per operation; older output is dropped from the front.
constexpr qsizetype kLogCap = 512 * 1024;

QStringList nonEmptyLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
}
}  // namespace

ToolOperations::ToolOperations(QObject* parent) : QObject(parent) {}

ToolOperations::~ToolOperations() {
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

ToolOperations& ToolOperations::shared() {
    static ToolOperations* operations = new ToolOperations;
    return *operations;
}

const ToolOperations::Operation* ToolOperations::find(quint64 id) const {
    for (const Operation& op : m_operations)
        if (op.id == id) return &op;
    return nullptr;
}

ToolOperations::Operation* ToolOperations::get(quint64 id) { return const_cast<Operation*>(find(id)); }

int ToolOperations::waiting() const {
    return int(std::count_if(m_operations.begin(), m_operations.end(),
                             [](const Operation& op) { return op.state == Operation::State::queued; }));
}

quint64 ToolOperations::enqueue(Operation op, Completion done) {
    op.id = m_nextId++;
    op.state = Operation::State::queued;
    op.phase = QStringLiteral("Waiting");
    op.progress.reset();
    op.needsTerminal = false;
    op.summary.reset();
    op.finishedAt.reset();
    op.log.clear();
    if (op.terminalArguments.isEmpty()) op.terminalArguments = op.arguments;
    m_operations.push_back(op);
    if (done) m_completions.emplace_back(op.id, std::move(done));
    Q_EMIT changed();
    pump();
    return op.id;
}

void ToolOperations::pump() {
    if (m_running != 0) return;
    const auto next = std::find_if(m_operations.begin(), m_operations.end(),
                                   [](const Operation& op) { return op.state == Operation::State::queued; });
    if (next == m_operations.end()) return;
    next->state = Operation::State::running;
    next->phase = QStringLiteral("Starting");
    m_running = next->id;
    m_cancelRequested = false;
    const quint64 id = next->id;

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The tools' own words stay in the user's language in the log; only the
    // prompts recognised below are matched, and those tools print them in English under C.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process->setProcessEnvironment(env);
    connect(m_process, &QProcess::readyRead, this, [this, id] {
        Operation* op = get(id);
        if (!op || !m_process) return;
        const QString chunk = QString::fromUtf8(m_process->readAll());
        op->log += chunk;
        if (op->log.size() > kLogCap) op->log = op->log.right(kLogCap);
        if (const auto p = progressIn(chunk)) op->progress = std::clamp(*p, 0.0, 1.0);
        if (wantsTerminal(chunk)) op->needsTerminal = true;
        if (!m_cancelRequested) {
            const QStringList lines = nonEmptyLines(chunk);
            if (!lines.isEmpty()) {
                QString phase = lines.last();
                phase.remove(QRegularExpression(
                    QStringLiteral("[\\s\\[\\]#=|.\\x{2588}-\\x{258F}]*\\d{1,3}\\s*%.*$")));
                if (!phase.isEmpty()) op->phase = phase.left(120);
            }
        }
        Q_EMIT changed();
    });
    connect(m_process, &QProcess::finished, this, [this, id](int code, QProcess::ExitStatus status) {
        const Operation* op = find(id);
        const QStringList lines = op ? nonEmptyLines(op->log) : QStringList();
        if (m_cancelRequested)
            finish(id, Operation::State::cancelled, QStringLiteral("Cancelled"));
        else if (status == QProcess::NormalExit && code == 0)
            finish(id, Operation::State::succeeded, lines.isEmpty() ? QStringLiteral("Done") : lines.last());
        else
            finish(id, Operation::State::failed,
                   lines.isEmpty() ? QStringLiteral("It stopped with status %1.").arg(code)
                                   : lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(u'\n'));
    });
    connect(m_process, &QProcess::errorOccurred, this, [this, id](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        const Operation* op = find(id);
        finish(id, Operation::State::failed,
               QStringLiteral("Couldn't start %1.").arg(op ? op->program.section(u'/', -1) : QString()));
    });
    Q_EMIT changed();
    m_process->start(next->program, next->arguments);
}

void ToolOperations::finish(quint64 id, Operation::State state, const QString& summary) {
    Operation* op = get(id);
    if (!op || op->hasEnded()) return;
    op->state = state;
    op->summary = summary;
    op->finishedAt = QDateTime::currentDateTime();
    op->phase = state == Operation::State::succeeded ? QStringLiteral("Finished")
                : state == Operation::State::failed  ? QStringLiteral("Failed")
                                                     : QStringLiteral("Cancelled");
    // A run that got through needs no terminal, whatever it printed on the way.
    if (state == Operation::State::succeeded) op->needsTerminal = false;
    if (id == m_running) {
        m_running = 0;
        if (m_process) {
            m_process->disconnect(this);
            m_process->deleteLater();
            m_process = nullptr;
        }
    }
    Completion done;
    for (auto it = m_completions.begin(); it != m_completions.end(); ++it)
        if (it->first == id) {
            done = std::move(it->second);
            m_completions.erase(it);
            break;
        }
    Q_EMIT changed();
    if (done) done(state == Operation::State::succeeded, summary);
    pump();
}

void ToolOperations::cancel(quint64 id) {
    Operation* op = get(id);
    if (!op || op->hasEnded()) return;
    if (op->state == Operation::State::queued) {
        finish(id, Operation::State::cancelled, QStringLiteral("Cancelled"));
        return;
    }
    if (m_cancelRequested || !m_process) return;
    m_cancelRequested = true;
    op->phase = QStringLiteral("Stopping…");
    Q_EMIT changed();
    m_process->terminate();
    // A tool that ignores the request is stopped for good.
    QTimer::singleShot(3000, m_process, [process = m_process] { process->kill(); });
}

QStringList ToolOperations::terminalCommand(const QString& banner, const QString& program,
                                            const QStringList& arguments) {
    const auto terminal = Platform::TerminalEmulator::preferred();
    if (!terminal) return {};
    // The banner and the command are passed as arguments of a fixed script: nothing is re-parsed.
    const QString script = QStringLiteral(
        "printf '%s\\n\\n' \"$1\"; shift; \"$@\"; status=$?; "
        "printf '\\n%s' 'Press Return to close this window.'; read _; exit $status");
    return Platform::TerminalEmulator::command(
        *terminal, QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                               banner, program} +
                       arguments);
}

bool ToolOperations::continueInTerminal(quint64 id) {
    const Operation* op = find(id);
    if (!op || op->program.isEmpty()) return false;
    const QStringList command = terminalCommand(op->title, op->program, op->terminalArguments);
    if (command.isEmpty()) {
        HUD::show(QStringLiteral("No terminal to continue in"), QStringLiteral("exclamationmark.triangle"),
                  Platform::TerminalEmulator::missingText());
        return false;
    }
    if (!QProcess::startDetached(command.first(), command.mid(1))) {
        HUD::show(QStringLiteral("Couldn't open ") + QFileInfo(command.first()).fileName(),
                  QStringLiteral("exclamationmark.triangle"));
        return false;
    }
    Q_EMIT handedToTerminal(id);
    return true;
}

void ToolOperations::clearFinished() {
    const auto before = m_operations.size();
    std::erase_if(m_operations, [](const Operation& op) { return op.hasEnded(); });
    if (m_operations.size() != before) Q_EMIT changed();
}

bool ToolOperations::wantsTerminal(const QString& output) {
    static const QRegularExpression prompt(
        QStringLiteral("password|authentication is required|not allowed for user|no (polkit )?"
                       "authentication agent|a terminal is required|interactive authentication|"
                       "not authorized"),
        QRegularExpression::CaseInsensitiveOption);
    return prompt.match(output).hasMatch();
}

std::optional<double> ToolOperations::progressIn(const QString& output) {
    static const QRegularExpression percent(QStringLiteral("(?<![\\d.])(\\d{1,3})(?:\\.\\d+)?\\s*%"));
    std::optional<double> last;
    auto it = percent.globalMatch(output);
    while (it.hasNext()) {
        const int value = it.next().captured(1).toInt();
        if (value <= 100) last = value / 100.0;
    }
    return last;
}

}  // namespace quillmar
