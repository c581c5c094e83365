#include "Platform/Housekeeping/HostHousekeeping.h"

#include "Base/Shell.h"
#include "Platform/DesktopSession.h"
#include "Platform/Wayland/WaylandScreenOff.h"
#include "Platform/Workspace/FreedesktopTrash.h"
#include "Platform/X11/XDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>

// X11 last: its macros would otherwise clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace quillmar::Platform {

HostHousekeeping::HostHousekeeping(QString trashRoot)
    : m_trashRoot(std::move(trashRoot)), m_givenRoot(!m_trashRoot.isEmpty()) {
    if (m_trashRoot.isEmpty()) {
        m_trashRoot =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    }
}

HostHousekeeping::~HostHousekeeping() = default;

namespace {

// Runs a tool found on the path and tells `done` how it went, in words: the
// tool's own first line of complaint, or that it is missing.
void runTool(const QString& tool, const QStringList& arguments, Housekeeping::Done done) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) {
        if (done) done(tool + QStringLiteral(" is not installed"));
        return;
    }
    Shell::run(path, arguments, std::nullopt, 60).then(qApp, [tool, done](const Shell::Result& result) {
        if (!done) return;
        if (result.succeeded()) {
            done({});
            return;
        }
        QString reason = result.error.trimmed().section(u'\n', 0, 0);
        if (result.timedOut) reason = tool + QStringLiteral(" did not answer");
        if (reason.isEmpty()) reason = tool + QStringLiteral(" failed");
        done(reason);
    });
}

// Asks the X server's power control to turn the displays off. A server
// without one (a virtual or nested one) would take the request and do nothing,
// so its absence is a refusal, not a success.
QString forceDisplaysOff() {
    Display* display = X11::openDisplay();
    if (!display) return QStringLiteral("There is no X display to turn off");
    QString refusal;
    int eventBase = 0;
    int errorBase = 0;
    if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) {
        refusal = QStringLiteral("This display has no power control");
    } else {
        DPMSEnable(display);
        if (!DPMSForceLevel(display, DPMSModeOff))
            refusal = QStringLiteral("The display refused to turn off");
        XSync(display, False);
    }
    X11::closeDisplay(display);
    return refusal;
}

}  // namespace

void HostHousekeeping::sleepDisplays(Done done) {
    // XWayland's server is not the desktop: its power control reaches no output.
    if (DesktopSession::isWayland()) {
        if (!m_screenOff) m_screenOff = std::make_unique<WaylandScreenOff>();
        m_screenOff->sleep(std::move(done));
        return;
    }
    const QString refusal = forceDisplaysOff();
    if (done) done(refusal);
}

void HostHousekeeping::lockScreen(Done done) {
    // Without a login session to lock, putting the displays to sleep is the
    // nearest thing, as where the lock call is missing altogether.
    runTool(QStringLiteral("loginctl"), {QStringLiteral("lock-session")},
            [this, done](const QString& refusal) {
                if (refusal.isEmpty()) {
                    if (done) done({});
                    return;
                }
                sleepDisplays([done, refusal](const QString& sleepRefusal) {
                    // The screen is still unlocked: say so, even if it went dark.
                    if (done)
                        done(sleepRefusal.isEmpty()
                                 ? refusal + QStringLiteral("; the display was turned off instead")
                                 : refusal);
                });
            });
}

void HostHousekeeping::sleepDisplay(Done done) { sleepDisplays(std::move(done)); }

Housekeeping::TrashSnapshot HostHousekeeping::trashSnapshot() {
    // The user's Trash is the home one and those on mounted volumes; a root given at
    // construction stands for all of them.
    const QStringList folders = m_givenRoot ? QStringList{m_trashRoot} : FreedesktopTrash::folders();
    TrashSnapshot snapshot;
    snapshot.entries = FreedesktopTrash::entries(folders);
    const FreedesktopTrash::Contents contents = FreedesktopTrash::measureEntries(snapshot.entries);
    snapshot.items = contents.items;
    snapshot.bytes = contents.bytes;
    return snapshot;
}

Housekeeping::TrashEmptying HostHousekeeping::emptyTrash(const TrashSnapshot& snapshot) {
    const FreedesktopTrash::Emptying emptied = FreedesktopTrash::emptyEntriesMeasured(snapshot.entries);
    QSet<QString> folders;
    for (const FreedesktopTrash::Entry& entry : snapshot.entries) folders.insert(entry.folder);
    for (const QString& folder : folders) {
        const QString sizes = folder + QStringLiteral("/directorysizes");
        if (QFileInfo::exists(sizes)) QFile::remove(sizes);
    }
    return {emptied.freed, emptied.left.items, emptied.left.firstItem};
}

std::vector<Housekeeping::Volume> HostHousekeeping::ejectableVolumes() const {
    std::vector<Volume> out;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (root == QLatin1String("/") || !volume.isValid() || !volume.isReady()) continue;
        if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))) {
            out.push_back({root, QString::fromLocal8Bit(volume.device())});
        }
    }
    return out;
}

bool HostHousekeeping::eject(const Volume& volume, QString* why) {
    if (!volume.device.startsWith(QLatin1String("/dev/"))) {
        if (why) *why = QStringLiteral("It is not a disk");
        return false;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    if (tool.isEmpty()) {
        if (why) *why = QStringLiteral("udisksctl is not installed");
        return false;
    }
    const Shell::Result unmount = Shell::runBlocking(
        tool, {QStringLiteral("unmount"), QStringLiteral("-b"), volume.device}, std::nullopt, 60);
    if (!unmount.succeeded()) {
        // A busy volume is the usual refusal; anything else is worth its own words.
        const QString error = unmount.error.trimmed().section(u'\n', 0, 0);
        if (why && !error.contains(QLatin1String("busy"), Qt::CaseInsensitive)) *why = error;
        return false;
    }
    // Powering the drive off is best effort: some devices cannot.
    Shell::runBlocking(tool, {QStringLiteral("power-off"), QStringLiteral("-b"), volume.device}, std::nullopt,
                       60);
    return true;
}

}  // namespace quillmar::Platform

// WORKAROUND: Xlib's macros must not reach sources compiled after this one in
// a combined (unity) build, where "Status", "None" and "Bool" are ordinary names.
#undef Bool
#undef Status
#undef None
#undef Success
#undef Always
