#include "Features/Homebrew/Homebrew.h"

#include "Base/WaitingWork.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Platform/Workspace/TerminalEmulator.h"

#include "Core/Format.h"
#include "Core/HUD.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Homebrew/BrewProcess.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace quillmar {
namespace {

using Result = Shell::Result;

/// A listed package whose offered version is the installed one (or older) has no update. An
/// installed version of "latest" says nothing either way: the package manager's word stands.
bool offersNothingNewer(const BrewPackage& p) {
    const QString installed = AppVersion::normalize(p.installed.value_or(QString()));
    const QString offered = AppVersion::normalize(p.latest.value_or(QString()));
    if (installed.isEmpty() || offered.isEmpty()) return false;
    if (installed.toLower() == u"latest" || offered.toLower() == u"latest") return false;
    return AppVersion::compare(offered, installed) <= 0;
}

/// Runs `brew` and hands the result to `done` on the main thread, unless `context` is gone.
void runBrew(const QString& path, const QStringList& args, double timeout, QObject* context,
             std::function<void(Result)> done) {
    BrewRunner::read(path, args, timeout).then(context, std::move(done));
}

/// Two runs at once; `done` once both have ended, with their results in order.
void runBoth(const QString& path, const QStringList& a, const QStringList& b, double timeout,
             QObject* context, std::function<void(Result, Result)> done) {
    auto first = std::make_shared<std::optional<Result>>();
    auto second = std::make_shared<std::optional<Result>>();
    auto check = [first, second, done] {
        if (*first && *second) done(**first, **second);
    };
    const auto run = [&](const QStringList& args, std::shared_ptr<std::optional<Result>> slot) {
        if (args.isEmpty()) {
            Result empty;
            empty.status = 0;
            *slot = empty;
            return;
        }
        runBrew(path, args, timeout, context, [slot, check](Result r) {
            *slot = std::move(r);
            check();
        });
    };
    run(a, first);
    run(b, second);
    if (a.isEmpty() && b.isEmpty()) QMetaObject::invokeMethod(context, check, Qt::QueuedConnection);
}

QString unreadable() { return QStringLiteral("Homebrew's answer couldn't be read."); }

QString displayKey(const Homebrew::Package& p) { return p.displayName.value_or(p.name); }

}  // namespace

Homebrew::Homebrew(QObject* parent) : QObject(parent), m_brewPath(BrewRunner::locate()) {}

Homebrew::~Homebrew() {
    for (const auto& op : m_operations)
        if (op->process) op->process->disconnect(this);
}

bool Homebrew::locate() {
    const auto found = BrewRunner::locate();
    if (found != m_brewPath) {
        m_brewPath = found;
        Q_EMIT changed();
    }
    return m_brewPath.has_value();
}

void Homebrew::setQuery(const QString& query) {
    if (query == m_query) return;
    m_query = query;
    Q_EMIT changed();
}

std::vector<Homebrew::Package> Homebrew::installedApps() const {
    std::vector<Package> kept;
    std::copy_if(m_installed.begin(), m_installed.end(), std::back_inserter(kept),
                 [](const Package& p) { return p.isApp(); });
    return kept;
}

std::vector<Homebrew::Package> Homebrew::installedTools() const {
    std::vector<Package> kept;
    std::copy_if(m_installed.begin(), m_installed.end(), std::back_inserter(kept),
                 [](const Package& p) { return !p.isApp(); });
    return kept;
}

QSet<QString> Homebrew::busy() const {
    QSet<QString> set;
    for (const auto& op : m_operations) {
        if (op->state != Operation::State::queued && op->state != Operation::State::running) continue;
        if (op->packages.isEmpty()) set.insert(QStringLiteral("all"));
        for (const QString& p : op->packages) set.insert(p);
    }
    return set;
}

bool Homebrew::isBusy(const Package& package) const {
    const QSet<QString> b = busy();
    return b.contains(package.id()) || b.contains(QStringLiteral("all"));
}

bool Homebrew::isOffer(const Package& outdated) {
    if (outdated.isPinned) return false;
    const QString offered = AppVersion::normalize(outdated.latest.value_or(QString()));
    return !offered.isEmpty() && offered.toLower() != u"latest";
}

bool Homebrew::offersUpdate(const Package& package) const {
    return std::any_of(m_outdated.begin(), m_outdated.end(),
                       [&package](const Package& o) { return o.id() == package.id(); });
}

// ---- lists

void Homebrew::refresh() {
    if (!m_brewPath || m_isLoading) return;
    m_isLoading = true;
    m_lastError.reset();
    Q_EMIT changed();
    const bool greedy = AppsPreferences::shared().brewGreedy.get();
    const QString path = *m_brewPath;
    QStringList outdatedArgs{QStringLiteral("outdated"), QStringLiteral("--json=v2")};
    if (greedy) outdatedArgs << QStringLiteral("--greedy");
    auto results = std::make_shared<std::vector<std::optional<Result>>>(3);
    auto apply = [this, results] {
        for (const auto& r : *results)
            if (!r) return;
        const Result& inventory = *(*results)[0];
        const Result& outdated = *(*results)[1];
        const Result& version = *(*results)[2];
        bool checked = false;  // the list of updates was read
        if (inventory.succeeded() || inventory.status == 0) {
            if (const auto parsed = BrewJson::parseInfo(inventory.output.toUtf8())) {
                m_inventoryCache = Inventory{QDateTime::currentDateTime(), parsed->formulae, parsed->casks};
                std::vector<Package> all = parsed->formulae;
                all.insert(all.end(), parsed->casks.begin(), parsed->casks.end());
                std::stable_sort(all.begin(), all.end(), [](const Package& a, const Package& b) {
                    return Format::compareNames(displayKey(a), displayKey(b)) < 0;
                });
                m_installed = std::move(all);
            } else {
                // An answer that cannot be read is said so; the lists keep what they showed.
                m_lastError = unreadable();
            }
        } else {
            m_lastError = BrewRunner::cleanError(inventory);
        }
        if (outdated.status == 0 || !outdated.output.isEmpty()) {
            if (const auto parsed = BrewJson::parseOutdated(outdated.output.toUtf8())) {
                QMap<QString, Package> byID;
                for (const Package& p : m_installed)
                    if (!byID.contains(p.id())) byID.insert(p.id(), p);
                std::vector<Package> list;
                for (const Package& entry : *parsed) {
                    Package p = byID.value(entry.id(), entry);
                    if (entry.installed) p.installed = entry.installed;
                    p.latest = entry.latest;
                    p.isOutdated = true;
                    p.isPinned = entry.isPinned;
                    if (isOffer(p) && !offersNothingNewer(p)) list.push_back(std::move(p));
                }
                m_outdated = std::move(list);
                checked = true;
            } else if (!m_lastError) {
                m_lastError = outdated.status == 0 ? unreadable() : BrewRunner::cleanError(outdated);
            }
        } else if (!m_lastError) {
            m_lastError = BrewRunner::cleanError(outdated);
        }
        const QStringList lines = version.output.split(u'\n', Qt::SkipEmptyParts);
        m_version = lines.isEmpty()
                        ? std::nullopt
                        : std::optional(QString(lines.first()).remove(QStringLiteral("Homebrew ")).trimmed());
        // A check that failed is no news about updates: the last good one stands.
        m_updatesCheckFailed = !checked;
        if (checked) m_lastRefresh = QDateTime::currentDateTime();
        m_isLoading = false;
        Q_EMIT changed();
    };
    const std::vector<QStringList> runs{
        {QStringLiteral("info"), QStringLiteral("--json=v2"), QStringLiteral("--installed")},
        outdatedArgs,
        {QStringLiteral("--version")}};
    for (size_t i = 0; i < runs.size(); ++i)
        runBrew(path, runs[i], m_limits.interactive, this, [results, i, apply](Result r) {
            (*results)[i] = std::move(r);
            apply();
        });
}

void Homebrew::loadInventory(double maxAge, QObject* context,
                             std::function<void(std::optional<Inventory>)> done) {
    if (m_inventoryCache &&
        m_inventoryCache->date.msecsTo(QDateTime::currentDateTime()) < qint64(maxAge * 1000)) {
        const Inventory cached = *m_inventoryCache;
        QMetaObject::invokeMethod(
            context, [done, cached] { done(cached); }, Qt::QueuedConnection);
        return;
    }
    if (!m_brewPath) {
        QMetaObject::invokeMethod(
            context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QPointer<Homebrew> self(this);
    runBrew(*m_brewPath, {QStringLiteral("info"), QStringLiteral("--json=v2"), QStringLiteral("--installed")},
            m_limits.loaders, context, [self, done](Result r) {
                const auto parsed = r.status == 0 ? BrewJson::parseInfo(r.output.toUtf8()) : std::nullopt;
                if (!parsed) return done(std::nullopt);
                Inventory inv{QDateTime::currentDateTime(), parsed->formulae, parsed->casks};
                if (self) self->m_inventoryCache = inv;
                done(inv);
            });
}

void Homebrew::loadOutdated(bool greedy, QObject* context,
                            std::function<void(std::optional<std::vector<Package>>)> done) {
    if (!m_brewPath) {
        QMetaObject::invokeMethod(
            context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QStringList args{QStringLiteral("outdated"), QStringLiteral("--json=v2")};
    if (greedy) args << QStringLiteral("--greedy");
    runBrew(*m_brewPath, args, m_limits.loaders, context, [done](Result r) {
        if (r.status != 0 && !r.output.startsWith(u'{')) return done(std::nullopt);
        done(BrewJson::parseOutdated(r.output.toUtf8()));
    });
}

QUrl Homebrew::website() { return QUrl(QStringLiteral("https://brew.sh")); }

QUrl Homebrew::installScript() {
    return QUrl(QStringLiteral("https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh"));
}

void Homebrew::installHomebrewInTerminal() {
    const QString shell = QFileInfo(BrewEnvironment::loginShell()).fileName();
    QString profile;
    if (shell == u"zsh")
        profile = QStringLiteral("$HOME/.zprofile");
    else if (shell == u"bash")
        profile = QStringLiteral("$HOME/.bash_profile");
    else if (shell != u"fish")
        profile = QStringLiteral("$HOME/.profile");
    QString epilogue;
    if (!profile.isEmpty())
        epilogue =
            QStringLiteral(
                "b=/home/linuxbrew/.linuxbrew/bin/brew; [ -x \"$b\" ] || b=\"$HOME/.linuxbrew/bin/brew\"; "
                "if [ -x \"$b\" ] && ! grep -qs 'brew shellenv' \"$HOME/.zprofile\" \"$HOME/.bash_profile\" "
                "\"$HOME/.profile\" \"$HOME/.zshrc\" \"$HOME/.bashrc\"; then printf 'Add Homebrew to your "
                "PATH in %s? [y/N] ' \"") +
            profile +
            QStringLiteral(
                "\"; read answer; case \"$answer\" in [yY]*) printf '\\neval \"$(%s shellenv)\"\\n' \"$b\" "
                ">> \"") +
            profile + QStringLiteral("\"; echo 'Added.';; esac; fi");
    const QStringList command{
        QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("/bin/bash -c \"$(curl -fsSL ") + installScript().toString() + QStringLiteral(")\"")};
    // Without a terminal to install in, the website says how to install it by hand.
    if (TerminalHandoff::run(command,
                             QStringLiteral("Quillmar: installing Homebrew from ") + website().host(),
                             epilogue) == TerminalHandoff::Outcome::opened)
        refreshWhenBack();
    else if (const auto& workspace = Platform::services().workspace)
        workspace->openURL(website());
}

void Homebrew::refreshWhenBack() {
    disconnect(m_activation);
    m_activation =
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive) return;
            disconnect(m_activation);
            m_inventoryCache.reset();
            locate();
            if (m_brewPath) refresh();
        });
}

// ---- queue

Homebrew::OperationRef Homebrew::find(const QUuid& id) const {
    for (const auto& op : m_operations)
        if (op->id == id) return op;
    return nullptr;
}

void Homebrew::enqueue(const QString& title, const QStringList& arguments, const QStringList& packages,
                       const QString& done, std::function<void(bool)> onFinish) {
    if (!m_brewPath) return;
    for (const auto& op : m_operations)
        if (!op->hasEnded() && op->arguments == arguments) return;
    auto op = std::make_shared<Operation>();
    op->title = title;
    op->arguments = arguments;
    op->packages = packages;
    op->doneMessage = done;
    op->onFinish = std::move(onFinish);
    m_operations.push_back(op);
    int ended = int(
        std::count_if(m_operations.begin(), m_operations.end(), [](const auto& o) { return o->hasEnded(); }));
    for (auto it = m_operations.begin(); ended > 10 && it != m_operations.end();) {
        if ((*it)->hasEnded()) {
            it = m_operations.erase(it);
            --ended;
        } else {
            ++it;
        }
    }
    Q_EMIT changed();
    pump();
}

namespace {
/// A name that could be read as an option or a path never reaches the package manager;
/// the user hears why nothing happened.
bool refuseBadName(const BrewPackage& p, const QString& action) {
    if (BrewJson::isValidToken(p.name)) return false;
    HUD::show(QStringLiteral("Couldn't %1 %2").arg(action, p.label()),
              QStringLiteral("exclamationmark.triangle"),
              QStringLiteral("“%1” isn't a name Homebrew takes.").arg(p.name));
    return true;
}
}  // namespace

void Homebrew::install(const Package& p) {
    if (refuseBadName(p, QStringLiteral("install"))) return;
    enqueue(QStringLiteral("Installing ") + p.label(),
            {QStringLiteral("install"), p.isCask ? QStringLiteral("--cask") : QStringLiteral("--formula"),
             p.name},
            {p.id()}, p.label() + QStringLiteral(" installed"));
}

void Homebrew::uninstall(const Package& p) {
    if (refuseBadName(p, QStringLiteral("remove"))) return;
    enqueue(QStringLiteral("Removing ") + p.label(),
            {QStringLiteral("uninstall"), p.isCask ? QStringLiteral("--cask") : QStringLiteral("--formula"),
             p.name},
            {p.id()}, p.label() + QStringLiteral(" removed"));
}

void Homebrew::updateHomebrew() {
    enqueue(QStringLiteral("Updating Homebrew"), {QStringLiteral("update")}, {QStringLiteral("brew:update")},
            QStringLiteral("Homebrew is up to date"));
}

void Homebrew::upgradeAll() {
    if (AppsPreferences::shared().brewUpdateFirst.get()) updateHomebrew();
    QStringList args{QStringLiteral("upgrade")};
    if (AppsPreferences::shared().brewGreedy.get()) args << QStringLiteral("--greedy");
    enqueue(QStringLiteral("Updating everything"), args, {}, QStringLiteral("Everything is up to date"));
}

void Homebrew::upgrade(const Package& package) {
    if (refuseBadName(package, QStringLiteral("update"))) return;
    upgrade(std::vector<Package>{package}, false, {});
}

bool Homebrew::upgrade(const std::vector<Package>& packages, bool greedy,
                       std::function<void(bool)> onFinish) {
    std::vector<Package> formulae, casks;
    for (const Package& p : packages)
        if (BrewJson::isValidToken(p.name)) (p.isCask ? casks : formulae).push_back(p);
    if (formulae.empty() && casks.empty()) return false;
    if (AppsPreferences::shared().brewUpdateFirst.get()) updateHomebrew();
    struct Batch {
        int left = 0;
        bool ok = true;
        std::function<void(bool)> done;
    };
    auto batch = std::make_shared<Batch>();
    batch->left = int(!formulae.empty()) + int(!casks.empty());
    batch->done = std::move(onFinish);
    const auto part = [batch](bool success) {
        batch->ok = batch->ok && success;
        if (--batch->left == 0 && batch->done) batch->done(batch->ok);
    };
    const auto group = [&](const std::vector<Package>& list, bool cask) {
        if (list.empty()) return;
        QStringList names, ids;
        for (const Package& p : list) {
            names << p.name;
            ids << p.id();
        }
        const QString plural = cask ? QStringLiteral("apps") : QStringLiteral("tools");
        const QString title = list.size() == 1
                                  ? QStringLiteral("Updating ") + list[0].label()
                                  : QStringLiteral("Updating %1 %2").arg(list.size()).arg(plural);
        QStringList args{QStringLiteral("upgrade"),
                         cask ? QStringLiteral("--cask") : QStringLiteral("--formula")};
        if (cask && (greedy || AppsPreferences::shared().brewGreedy.get()))
            args << QStringLiteral("--greedy");
        const QString done = list.size() == 1 ? list[0].label() + QStringLiteral(" updated")
                             : cask           ? QStringLiteral("Apps updated")
                                              : QStringLiteral("Tools updated");
        const auto before = m_operations.size();
        enqueue(title, args + names, ids, done, part);
        // A part dropped as a duplicate of a queued one counts as not done, so the caller hears back.
        if (m_operations.size() == before) part(false);
    };
    group(formulae, false);
    group(casks, true);
    return true;
}

void Homebrew::pump() {
    if (std::any_of(m_operations.begin(), m_operations.end(),
                    [](const auto& op) { return op->state == Operation::State::running; }))
        return;
    const auto next = std::find_if(m_operations.begin(), m_operations.end(),
                                   [](const auto& op) { return op->state == Operation::State::queued; });
    if (next == m_operations.end() || !m_brewPath) return;
    OperationRef op = *next;
    op->state = Operation::State::running;
    op->phase = QStringLiteral("Starting");
    Q_EMIT changed();
    const QString path = *m_brewPath;
    QPointer<Homebrew> self(this);
    auto* watcher = new QFutureWatcher<BrewEnvironment::Map>(this);
    connect(watcher, &QFutureWatcher<BrewEnvironment::Map>::finished, this, [this, watcher, op, path] {
        watcher->deleteLater();
        // A cancel that came while the environment was read: never launch.
        if (op->state != Operation::State::running) return;
        if (op->phase == QStringLiteral("Stopping…")) {
            finish(op, StreamingProcess::Cancelled{});
            return;
        }
        auto* process = new StreamingProcess(path, op->arguments, watcher->result(), m_limits.silence,
                                             m_limits.watchInterval, this);
        op->process = process;
        process->start([this, op](const QString& chunk) { receive(op, chunk); },
                       [this, op](const StreamingProcess::Ending& ending) {
                           // Ends after the last output; the process object goes once its callback returned.
                           QMetaObject::invokeMethod(
                               this, [this, op, ending] { finish(op, ending); }, Qt::QueuedConnection);
                       });
    });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), [] { return BrewEnvironment::load(); }));
}

std::optional<double> Homebrew::progressIn(const QString& chunk) {
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3}(?:\\.\\d)?)%"));
    std::optional<double> last;
    auto it = percent.globalMatch(chunk);
    QString number;
    while (it.hasNext()) number = it.next().captured(1);
    if (number.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok && value <= 100) last = value / 100;
    return last;
}

void Homebrew::receive(const OperationRef& op, const QString& chunk) {
    op->output.append(chunk);
    op->log = op->output.text();
    if (const auto p = progressIn(chunk)) op->progress = p;
    if (const auto phase = OutputLines::phase(chunk); phase && op->phase != QStringLiteral("Stopping…")) {
        op->phase = *phase;
        op->progress.reset();
    }
    if (OutputLines::needsTerminal(chunk)) op->needsTerminal = true;
    Q_EMIT changed();
}

QString Homebrew::summarize(const OutputLines& output) {
    const QStringList lines = output.tail(6).split(u'\n');
    QStringList errors;
    for (const QString& l : lines)
        if (l.contains(QLatin1String("error"), Qt::CaseInsensitive)) errors << l;
    return errors.isEmpty() ? lines.join(u'\n') : errors.join(u'\n');
}

void Homebrew::finish(const OperationRef& op, const StreamingProcess::Ending& ending) {
    if (op->hasEnded()) return;
    if (op->process) op->process->deleteLater();
    op->process = nullptr;
    op->finishedAt = QDateTime::currentDateTime();
    op->progress.reset();
    bool success = false;
    const QString triangle = QStringLiteral("exclamationmark.triangle");
    if (const auto* exited = std::get_if<StreamingProcess::Exited>(&ending)) {
        if (exited->status == 0) {
            op->state = Operation::State::succeeded;
            op->phase = QStringLiteral("Done");
            success = true;
            HUD::show(op->doneMessage, QStringLiteral("mug"));
        } else {
            op->state = Operation::State::failed;
            op->phase =
                op->needsTerminal ? QStringLiteral("Needs your password") : QStringLiteral("Didn't finish");
            op->summary = summarize(op->output);
            HUD::show(QStringLiteral("Homebrew couldn't finish"), triangle, op->title);
        }
    } else if (const auto* failed = std::get_if<StreamingProcess::FailedToStart>(&ending)) {
        op->state = Operation::State::failed;
        op->phase = QStringLiteral("Couldn't start brew");
        op->summary = failed->message;
    } else if (std::holds_alternative<StreamingProcess::TimedOut>(ending)) {
        op->state = Operation::State::failed;
        op->phase = QStringLiteral("Stopped after %1 without output")
                        .arg(m_limits.silence == 900 ? QStringLiteral("15 minutes")
                                                     : Format::abbreviatedDuration(m_limits.silence));
        op->summary = summarize(op->output);
    } else {
        op->state = Operation::State::cancelled;
        op->phase = QStringLiteral("Cancelled");
    }
    if (auto done = std::exchange(op->onFinish, {})) done(success);
    m_inventoryCache.reset();
    m_detailsCache.clear();
    Q_EMIT changed();
    pump();
    if (std::none_of(m_operations.begin(), m_operations.end(),
                     [](const auto& o) { return o->state == Operation::State::running; }))
        refresh();
}

void Homebrew::cancel(const QUuid& id) {
    const OperationRef op = find(id);
    if (!op) return;
    if (op->state == Operation::State::running) {
        op->phase = QStringLiteral("Stopping…");
        if (op->process) op->process->cancel();
        Q_EMIT changed();
    } else if (op->state == Operation::State::queued) {
        op->state = Operation::State::cancelled;
        op->phase = QStringLiteral("Cancelled");
        op->finishedAt = QDateTime::currentDateTime();
        if (auto done = std::exchange(op->onFinish, {})) done(false);
        Q_EMIT changed();
        pump();
    }
}

void Homebrew::clearFinished() {
    const auto before = m_operations.size();
    std::erase_if(m_operations, [](const auto& op) { return op->hasEnded(); });
    if (m_operations.size() != before) Q_EMIT changed();
}

ToolOperations::Operation Homebrew::barOperation(const Operation& op) {
    ToolOperations::Operation o;
    o.id = quint64(qHash(op.id)) | AppUpdates::kPackageOperation;
    o.title = op.title;
    o.state = ToolOperations::Operation::State(int(op.state));
    o.phase = op.phase;
    o.progress = op.progress;
    o.needsTerminal = op.needsTerminal;
    o.summary = op.summary;
    o.finishedAt = op.finishedAt;
    o.log = op.log;
    o.tool = QStringLiteral("Homebrew");
    return o;
}

QUuid Homebrew::operationFor(quint64 id) const {
    for (const auto& op : m_operations)
        if (barOperation(*op).id == id) return op->id;
    return {};
}

void Homebrew::continueInTerminal(const QUuid& id) {
    const OperationRef op = find(id);
    if (!op || !m_brewPath) return;
    switch (TerminalHandoff::run(QStringList{*m_brewPath} + op->arguments,
                                 QStringLiteral("Quillmar: ") + op->title, {})) {
        case TerminalHandoff::Outcome::opened: refreshWhenBack(); break;
        case TerminalHandoff::Outcome::noTerminal:
            HUD::show(QStringLiteral("No terminal to continue in"),
                      QStringLiteral("exclamationmark.triangle"), Platform::TerminalEmulator::missingText());
            break;
        case TerminalHandoff::Outcome::failed:
            HUD::show(QStringLiteral("Couldn't open the terminal"),
                      QStringLiteral("exclamationmark.triangle"));
            break;
    }
}

// ---- search and details

void Homebrew::search() {
    const QString q = m_query.trimmed();
    const quint64 generation = ++m_searchGeneration;
    bool plainWords = !q.isEmpty();
    for (const QChar c : q)
        if (!c.isLetterOrNumber() && c != u' ' && c != u'-') plainWords = false;
    if (!m_brewPath || q.isEmpty() || q.startsWith(u'-') || (!plainWords && !BrewJson::isValidToken(q))) {
        m_searchResults.clear();
        m_isSearching = false;
        Q_EMIT changed();
        return;
    }
    m_isSearching = true;
    Q_EMIT changed();
    const QString path = *m_brewPath;
    const double timeout = m_limits.interactive;
    runBoth(path, {QStringLiteral("search"), QStringLiteral("--formula"), q},
            {QStringLiteral("search"), QStringLiteral("--cask"), q}, timeout, this,
            [this, path, q, generation, timeout](Result formulae, Result casks) {
                if (generation != m_searchGeneration) return;
                std::vector<Package> names = BrewJson::parseNames(formulae.output, false);
                const auto caskNames = BrewJson::parseNames(casks.output, true);
                names.insert(names.end(), caskNames.begin(), caskNames.end());
                const std::vector<Package> ranked = BrewJson::rank(names, q);
                QStringList f, c;
                for (const Package& p : ranked) {
                    if (!p.isCask && f.size() < 25) f << p.name;
                    if (p.isCask && c.size() < 25) c << p.name;
                }
                const QStringList base{QStringLiteral("info"), QStringLiteral("--json=v2")};
                runBoth(path,
                        f.isEmpty() ? QStringList() : base + QStringList{QStringLiteral("--formula")} + f,
                        c.isEmpty() ? QStringList() : base + QStringList{QStringLiteral("--cask")} + c,
                        timeout, this, [this, ranked, generation](Result fi, Result ci) {
                            if (generation != m_searchGeneration) return;
                            QMap<QString, Package> records;
                            if (const auto inv = BrewJson::parseInfo(fi.output.toUtf8()))
                                for (const Package& p : inv->formulae)
                                    if (!records.contains(p.id())) records.insert(p.id(), p);
                            if (const auto inv = BrewJson::parseInfo(ci.output.toUtf8()))
                                for (const Package& p : inv->casks)
                                    if (!records.contains(p.id())) records.insert(p.id(), p);
                            QSet<QString> installedIDs;
                            for (const Package& p : m_installed) installedIDs.insert(p.id());
                            std::vector<Package> results;
                            for (size_t i = 0; i < ranked.size() && i < 60; ++i) {
                                Package p = records.value(ranked[i].id(), ranked[i]);
                                if (installedIDs.contains(p.id()) && !p.installed)
                                    p.installed = QStringLiteral("installed");
                                results.push_back(std::move(p));
                            }
                            m_searchResults = std::move(results);
                            m_isSearching = false;
                            Q_EMIT changed();
                        });
            });
}

void Homebrew::clearSearch() {
    ++m_searchGeneration;
    m_query.clear();
    m_searchResults.clear();
    m_isSearching = false;
    Q_EMIT changed();
}

void Homebrew::details(const Package& package, QObject* context,
                       std::function<void(std::optional<Details>)> done) {
    const QString id = package.id();
    if (m_detailsCache.contains(id)) {
        const Details cached = m_detailsCache.value(id);
        QMetaObject::invokeMethod(
            context, [done, cached] { done(cached); }, Qt::QueuedConnection);
        return;
    }
    if (!m_brewPath || !BrewJson::isValidToken(package.name)) {
        QMetaObject::invokeMethod(
            context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QPointer<Homebrew> self(this);
    runBrew(*m_brewPath,
            {QStringLiteral("info"), QStringLiteral("--json=v2"),
             package.isCask ? QStringLiteral("--cask") : QStringLiteral("--formula"), package.name},
            m_limits.interactive, context, [self, package, id, done](Result r) {
                auto d =
                    r.status == 0 ? BrewJson::parseDetails(r.output.toUtf8(), package.isCask) : std::nullopt;
                if (d && !d->package.installed) d->package.installed = package.installed;
                if (d && self) self->m_detailsCache.insert(id, *d);
                done(d);
            });
}

}  // namespace quillmar
