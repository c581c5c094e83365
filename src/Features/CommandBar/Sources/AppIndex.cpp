#include "Features/CommandBar/Sources/AppIndex.h"

#include "Base/WaitingWork.h"
#include "Core/HUD.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>

namespace quillmar {

namespace {

QStringList currentDesktops() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

bool tryExecFound(const QString& tryExec) {
    if (tryExec.isEmpty()) return true;
    if (QFileInfo(tryExec).isAbsolute()) return QFileInfo(tryExec).isExecutable();
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

std::optional<Platform::DesktopEntries::Entry> readEntry(const QString& path) {
    return Platform::DesktopEntries::read(path);
}

}  // namespace

CommandAppIndex::CommandAppIndex(QStringList dataDirs, QObject* parent)
    : QObject(parent), m_dirs(std::move(dataDirs)) {}

void CommandAppIndex::clear() {
    apps.clear();
    panes.clear();
    lastScan.reset();
}

CommandAppIndex::Scan CommandAppIndex::scan(const QStringList& dataDirs, const QStringList& desktops) {
    Platform::DesktopEntries entries(dataDirs);
    Scan result;
    QSet<QString> seen, paneNames;
    const QString own = QStringLiteral("quillmar");
    for (const auto& e : entries.entries()) {
        if (e.id.compare(own, Qt::CaseInsensitive) == 0 || e.id.endsWith(QStringLiteral(".quillmar")))
            continue;
        if (!tryExecFound(e.tryExec) || e.exec.isEmpty()) continue;
        const bool pane = e.categories.contains(QStringLiteral("Settings")) &&
                          (e.categories.contains(QStringLiteral("X-GNOME-Settings-Panel")) ||
                           e.categories.contains(QStringLiteral("DesktopSettings")));
        if (pane) {
            // Panels may be hidden from menus yet belong to the settings application.
            Platform::DesktopEntries::Entry visible = e;
            visible.hidden = false;
            if (!visible.shows(desktops)) continue;
            if (paneNames.contains(e.name)) continue;
            paneNames.insert(e.name);
            QStringList keywords = e.keywords;
            if (!e.genericName.isEmpty()) keywords.prepend(e.genericName);
            result.panes.push_back({e.id, e.path, e.name, keywords, e.icon});
            continue;
        }
        if (!e.shows(desktops)) continue;
        if (seen.contains(e.id)) continue;
        seen.insert(e.id);
        QStringList alt;
        if (!e.genericName.isEmpty() && e.genericName != e.name) alt.append(e.genericName);
        alt.append(e.keywords);
        result.apps.push_back({e.path, e.name, e.id, alt, e.icon});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.panes.begin(), result.panes.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    return result;
}

void CommandAppIndex::refreshIfNeeded() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (lastScan && lastScan->secsTo(now) < kStaleSeconds) return;
    if (scanning) return;
    scanning = true;
    const bool wantPanes = panes.empty();
    QPointer<CommandAppIndex> self = this;
    const QStringList dirs = m_dirs;
    const QStringList desktops = currentDesktops();
    QtConcurrent::run(&waitingWork(), [dirs, desktops] {
        return scan(dirs, desktops);
    }).then(this, [self, wantPanes](const Scan& result) {
        if (!self) return;
        self->scanning = false;
        self->lastScan = QDateTime::currentDateTimeUtc();
        self->apps = result.apps;
        if (wantPanes) self->panes = result.panes;
        if (self->onChange) self->onChange();
    });
}

bool CommandActivation::launch(const QString& entryPath, const QStringList& files) {
    return Platform::DesktopEntries::launch(entryPath, files).has_value();
}

void CommandActivation::open(const QString& entryPath) {
    const QString id = Platform::DesktopEntries::fileId(entryPath);
    const auto entry = readEntry(entryPath);
    const QString name = entry ? entry->name : id;
    if (auto workspace = Platform::services().workspace) {
        for (const Platform::AppRef& app : workspace->runningApplications()) {
            if (!app || app->isTerminated() || app->bundleIdentifier() != id) continue;
            if (app->isHidden()) workspace->unhide(app);
            if (workspace->activate(app)) return;
        }
    }
    if (!launch(entryPath))
        HUD::show(QStringLiteral("Couldn't open ") + name, QStringLiteral("exclamationmark.triangle"));
}

}  // namespace quillmar
