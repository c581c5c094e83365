#include "Features/Files/DiskImages/DiskImageInstaller.h"

#include "Base/AppPaths.h"
#include "Base/WaitingWork.h"
#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/Files/DiskImages/AppInstallJob.h"
#include "Features/Files/DiskImages/PackageHandoff.h"
#include "Features/Files/FilesPreferences.h"
#include "Platform/Administrator/Administrator.h"
#include "Platform/Platform.h"
#include "Platform/Volumes/Volumes.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <sys/types.h>
#include <csignal>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

const QStringList kPackages{u"deb"_s, u"rpm"_s, u"flatpakref"_s};

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString normalised(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

}  // namespace

DiskImageInstaller::DiskImageInstaller(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    if (!m_context.volumes) m_context.volumes = Platform::volumes();
    if (!m_context.workspace) m_context.workspace = Platform::services().workspace;
    if (!m_context.hardware) m_context.hardware = Platform::services().hardware;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (m_context.entriesFolder.isEmpty()) m_context.entriesFolder = data + u"/applications"_s;
    if (m_context.iconsFolder.isEmpty()) m_context.iconsFolder = data + u"/icons"_s;
    if (m_context.scratch.isEmpty()) m_context.scratch = AppPaths::caches() + u"/DiskImages"_s;
    if (!m_context.confirm) m_context.confirm = confirmDestructive;
    if (!m_context.recycle)
        m_context.recycle = [ws = m_context.workspace](const QString& path, const QString& restoresTo) {
            return TrashGuard::isSafeToTrash(path) && ws && ws->recycle(path, nullptr, restoresTo);
        };
    if (!m_context.findProgram)
        m_context.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    if (!m_context.runningCopies)
        m_context.runningCopies = [hardware = m_context.hardware](const QString& path) {
            return hardware ? AppInstallJob::runningCopies(*hardware, path) : std::vector<qint64>{};
        };
    if (!m_context.askToQuit)
        m_context.askToQuit = [ws = m_context.workspace](qint64 pid) {
            // Its windows are closed as by their close buttons; a program without one gets SIGTERM.
            if (ws)
                for (const Platform::AppRef& app : ws->runningApplications())
                    if (app && app->processIdentifier() == pid) {
                        ws->terminate(app);
                        return;
                    }
            ::kill(pid_t(pid), SIGTERM);
        };
    if (!m_context.pickFile)
        m_context.pickFile = [] {
            QFileDialog dialog(
                nullptr, u"Choose a disk image or installer"_s,
                QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                u"Disk images and installers (*.iso *.img *.ISO *.IMG *.deb *.rpm *.flatpakref)"_s);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setLabelText(QFileDialog::Accept, u"Install"_s);
            return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                       ? dialog.selectedFiles().constFirst()
                       : QString();
        };
    m_dismissWork.setSingleShot(true);
    connect(&m_dismissWork, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::done) dismiss();
    });
}

DiskImageInstaller::~DiskImageInstaller() = default;

QString DiskImageInstaller::unavailableReason() const {
    return m_context.volumes ? m_context.volumes->unavailableReason() : QString();
}

bool DiskImageInstaller::trashImage() const { return m_context.preferences->dmgTrashImage.get(); }

void DiskImageInstaller::setTrashImage(bool on) { m_context.preferences->dmgTrashImage.set(on); }

QString DiskImageInstaller::installFolder() const {
    return FilesPreferences::folder(m_context.preferences->dmgInstallLocation(), m_context.home);
}

void DiskImageInstaller::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (on) {
        if (m_context.volumes)
            m_observer = connect(m_context.volumes.get(), &Platform::Volumes::mounted, this,
                                 [this](const QString& volume) {
                                     QMetaObject::invokeMethod(
                                         this, [this, volume] { mounted(volume); }, Qt::QueuedConnection);
                                 });
        return;
    }
    disconnect(m_observer);
    m_waiting.clear();
    m_upcoming.reset();
    if (m_phase != Phase::installing) {
        m_dismissWork.stop();
        if (m_context.closePrompt) m_context.closePrompt();
        m_current.reset();
        m_phase = Phase::offer;
    }
    Q_EMIT changed();
}

void DiskImageInstaller::inspect(const QString& volume,
                                 std::function<void(std::optional<DiskImageCandidate>)> done) {
    const std::optional<QString> image =
        m_context.volumes ? m_context.volumes->imagePath(volume) : std::nullopt;
    if (!image || !DiskImageScan::isOfferedImage(*image)) return done(std::nullopt);
    const QString folder = installFolder();
    const QString scratch = m_context.scratch;
    auto* watcher = new QFutureWatcher<std::optional<DiskImageCandidate>>(this);
    connect(watcher, &QFutureWatcher<std::optional<DiskImageCandidate>>::finished, this, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        &waitingWork(), [volume, image, folder, scratch]() -> std::optional<DiskImageCandidate> {
            auto content = DiskImageScan::contents(volume, folder, scratch);
            if (!content) return std::nullopt;
            DiskImageCandidate c{QUuid::createUuid(), volume, image, DiskImageFileIdentity::of(*image),
                                 *content};
            return c;
        }));
}

void DiskImageInstaller::mounted(const QString& volume) {
    const bool requested = m_requested && m_requested->untilMs > nowMs();
    if (!m_enabled) return;
    if (!m_context.preferences->dmgOfferAutomatically.get() && !requested) return;
    if (m_inspecting.contains(volume)) return;
    m_inspecting.insert(volume);
    QPointer<DiskImageInstaller> self(this);
    inspect(volume, [self, volume, requested](std::optional<DiskImageCandidate> candidate) {
        if (!self) return;
        self->m_inspecting.remove(volume);
        if (candidate) {
            if (self->m_requested && candidate->image &&
                normalised(*candidate->image) == self->m_requested->path)
                self->m_requested.reset();
            self->enqueue(*candidate);
            return;
        }
        if (!requested || !self->m_requested) return;
        const auto image = self->m_context.volumes->imagePath(volume);
        if (image && normalised(*image) == self->m_requested->path) {
            self->m_requested.reset();
            self->noApp();
        }
    });
}

void DiskImageInstaller::noApp() {
    HUD::show(u"No app to install"_s, u"externaldrive"_s,
              u"This disk image has no single app or installer in it"_s);
}

void DiskImageInstaller::enqueue(const DiskImageCandidate& candidate) {
    if (m_current && m_current->volume == candidate.volume) return;
    if (m_upcoming && m_upcoming->volume == candidate.volume) return;
    for (const DiskImageCandidate& w : m_waiting)
        if (w.volume == candidate.volume) return;
    if (!m_current && !m_upcoming) {
        show(candidate);
        return;
    }
    m_waiting.push_back(candidate);
    Q_EMIT changed();
}

void DiskImageInstaller::show(const DiskImageCandidate& candidate) {
    m_dismissWork.stop();
    m_current = candidate;
    m_phase = Phase::offer;
    Q_EMIT changed();
    if (m_context.showPrompt) m_context.showPrompt();
}

void DiskImageInstaller::chooseImage() {
    const QString path = m_context.pickFile();
    if (!path.isEmpty()) open(path);
}

void DiskImageInstaller::open(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (kPackages.contains(suffix)) {
        handOff(path);
        return;
    }
    if (suffix != u"iso"_s && suffix != u"img"_s) return;
    if (const auto point = m_context.volumes->mountPoint(path)) {
        QPointer<DiskImageInstaller> self(this);
        inspect(*point, [self](std::optional<DiskImageCandidate> candidate) {
            if (!self) return;
            if (candidate)
                self->enqueue(*candidate);
            else
                self->noApp();
        });
        return;
    }
    m_requested = Requested{normalised(path), nowMs() + 180'000};
    QPointer<DiskImageInstaller> self(this);
    m_context.volumes->attach(path, [self](std::optional<QString> point, QString error) {
        if (!self || point) return;  // the mount notice carries on
        self->m_requested.reset();
        HUD::show(u"Couldn't open the disk image"_s, u"externaldrive"_s, error);
    });
}

void DiskImageInstaller::handOff(const QString& path) {
    const PackageHandoff::Plan plan = PackageHandoff::plan(
        path, m_context.findProgram,
        [](const QString& type) {
            // The desktop's software installer takes it, with its own checks and authorisation.
            Platform::DesktopEntries entries;
            for (const auto& e : entries.entries())
                if (!e.hidden && e.mimeTypes.contains(type)) return true;
            return false;
        },
        !Platform::Administrator::promptTool().isEmpty());
    const QString name = QFileInfo(path).completeBaseName();
    using Kind = PackageHandoff::Plan::Kind;
    if (plan.kind == Kind::open) {
        m_context.workspace->openURL(QUrl::fromLocalFile(path));
        return;
    }
    if (plan.kind == Kind::unavailable) {
        HUD::show(u"Couldn't install "_s + name, u"exclamationmark.triangle"_s, plan.reason);
        return;
    }
    HUD::show(u"Installing "_s + name + u"\u2026"_s, u"shippingbox"_s);
    if (plan.asAdministrator) {
        // No time limit: the password prompt and the install take what they take.
        Platform::Administrator::start(plan.program, plan.arguments, qInf())
            .then(this, [name](const Platform::Administrator::Result& r) {
                if (r.outcome == Platform::Administrator::Outcome::done)
                    HUD::show(name + u" is installed"_s, u"checkmark.circle"_s);
                else
                    HUD::show(u"Couldn't install "_s + name, u"exclamationmark.triangle"_s, r.message);
            });
        return;
    }
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [process, name](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            HUD::show(name + u" is installed"_s, u"checkmark.circle"_s);
        else
            HUD::show(u"Couldn't install "_s + name, u"exclamationmark.triangle"_s,
                      PackageHandoff::failureText(status == QProcess::NormalExit ? code : -1,
                                                  process->readAllStandardError()));
    });
    connect(process, &QProcess::errorOccurred, this, [process, name](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        HUD::show(u"Couldn't install "_s + name, u"exclamationmark.triangle"_s,
                  u"The installer couldn't start"_s);
    });
    process->start(plan.program, plan.arguments);
}

void DiskImageInstaller::dismiss() {
    m_dismissWork.stop();
    if (m_context.closePrompt) m_context.closePrompt();
    m_current.reset();
    m_phase = Phase::offer;
    if (!m_upcoming && !m_waiting.empty()) {
        // Held as the upcoming offer meanwhile, so that an offer arriving now waits behind it.
        m_upcoming = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(300, this, [this] {
            if (!m_upcoming) return;
            const DiskImageCandidate next = *std::exchange(m_upcoming, std::nullopt);
            show(next);
        });
    }
    Q_EMIT changed();
}

void DiskImageInstaller::install() {
    if (!m_current || m_phase != Phase::offer) return;
    if (const auto* package = m_current->package()) {
        handOff(package->path);
        dismiss();
        return;
    }
    const DiskImageCandidate::App app = *m_current->app();
    const DiskImageCandidate::AppInfo& info = app.info;
    std::optional<QString> replacing;
    if (info.existing) {
        QString note;
        if (info.existing->version && info.version)
            note = u" ("_s + *info.existing->version + u" \u2192 "_s + *info.version + u")"_s;
        const QString folder = QFileInfo(QFileInfo(info.existing->path).absolutePath()).fileName();
        QString message = u"The copy in "_s + folder + u" moves to the Trash and this one takes its place"_s +
                          note + u"."_s;
        const std::vector<qint64> running = m_context.runningCopies(info.existing->path);
        if (!running.empty()) message += u" "_s + info.name + u" is open, so it quits first."_s;
        if (!m_context.confirm(u"Replace "_s + info.name + u"?"_s, message, u"Replace"_s)) return;
        for (qint64 pid : running) m_context.askToQuit(pid);
        replacing = info.existing->path;
    }
    m_phase = Phase::installing;
    Q_EMIT changed();
    const DiskImageCandidate candidate = *m_current;
    const QString folder = installFolder();
    const bool trash = m_context.preferences->dmgTrashImage.get();
    if (!replacing) {
        run(candidate, app, replacing, folder, trash);
        return;
    }
    // The old copy gets up to five seconds to quit; the install goes on after that either way.
    auto checks = std::make_shared<int>(0);
    auto* poll = new QTimer(this);
    poll->setInterval(200);
    const auto proceed = [this, poll, checks, candidate, app, replacing, folder, trash] {
        if (!m_context.runningCopies(*replacing).empty() && ++*checks < 25) return;
        poll->stop();
        poll->deleteLater();
        run(candidate, app, replacing, folder, trash);
    };
    connect(poll, &QTimer::timeout, this, proceed);
    if (m_context.runningCopies(*replacing).empty()) {
        poll->deleteLater();
        run(candidate, app, replacing, folder, trash);
        return;
    }
    poll->start();
}

void DiskImageInstaller::run(const DiskImageCandidate& candidate, const DiskImageCandidate::App& app,
                             std::optional<QString> replacing, QString folder, bool trashImage) {
    AppInstallJob::Request request{app.path,
                                   app.info.fileName,
                                   folder,
                                   replacing,
                                   app.info.name,
                                   app.info.iconPath,
                                   m_context.entriesFolder,
                                   m_context.iconsFolder};
    auto recycle = m_context.recycle;
    auto* watcher = new QFutureWatcher<AppInstallJob::Result>(this);
    connect(watcher, &QFutureWatcher<AppInstallJob::Result>::finished, this,
            [this, watcher, candidate, trashImage] {
                watcher->deleteLater();
                const AppInstallJob::Result result = watcher->result();
                if (const QString* message = std::get_if<QString>(&result)) {
                    m_failure = *message;
                    m_phase = Phase::failed;
                    Q_EMIT changed();
                    return;
                }
                const QString installed = std::get<AppInstallJob::Success>(result).path;
                QPointer<DiskImageInstaller> self(this);
                m_context.volumes->eject(
                    candidate.volume, [self, candidate, installed, trashImage](bool ejected) {
                        if (!self) return;
                        // Only the very file that was attached goes, never another at its path.
                        if (ejected && trashImage && candidate.image && candidate.imageIdentity &&
                            DiskImageFileIdentity::of(*candidate.image) == candidate.imageIdentity)
                            self->m_context.recycle(*candidate.image, {});
                        self->finished(candidate, ejected, installed);
                    });
            });
    watcher->setFuture(QtConcurrent::run(
        &waitingWork(), [request, recycle] { return AppInstallJob::install(request, recycle); }));
}

void DiskImageInstaller::finished(const DiskImageCandidate&, bool ejected, const QString& installed) {
    m_installed = installed;
    m_stillMounted = !ejected;
    m_phase = Phase::done;
    Q_EMIT changed();
    if (m_context.preferences->dmgOpenAfterInstall.get()) launchInstalled();
    m_dismissWork.start(12'000);
}

void DiskImageInstaller::launchInstalled() {
    // An AppImage starts itself; a folder application through its AppRun.
    const QString program = QFileInfo(m_installed).isDir() ? m_installed + u"/AppRun"_s : m_installed;
    QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

void DiskImageInstaller::openInstalled() {
    if (m_phase == Phase::done) launchInstalled();
    dismiss();
}

void DiskImageInstaller::revealInstalled() {
    if (m_phase == Phase::done) m_context.workspace->revealFile(m_installed);
    dismiss();
}

}  // namespace quillmar
