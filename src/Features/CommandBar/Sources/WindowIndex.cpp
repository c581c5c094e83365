#include "Features/CommandBar/Sources/WindowIndex.h"

#include "Core/HUD.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>

namespace quillmar {

std::vector<CommandWindow> CommandWindowIndex::list() {
    std::vector<CommandWindow> out;
    const auto& services = Platform::services();
    if (!services.windowServer) return out;
    const qint64 own = QCoreApplication::applicationPid();
    for (const Platform::WindowInfo& info : services.windowServer->list(false)) {
        if (info.layer != 0 || info.pid == own || info.pid < 0) continue;
        const QString title = CommandMatcher::clean(info.title.value_or(QString()));
        if (title.isEmpty()) continue;
        QString appName;
        if (services.workspace && info.pid > 0)
            if (auto app = services.workspace->application(info.pid)) appName = app->localizedName();
        // A window that names no process (pid 0) is known by its program's class.
        if (info.pid == 0) appName = info.windowClass;
        out.push_back({QStringLiteral("%1:%2").arg(info.pid).arg(info.id), info.pid, appName, title,
                       !info.isOnScreen, info.id});
    }
    return out;
}

void CommandWindowIndex::refresh() {
    windows = list();
    loaded = QDateTime::currentDateTimeUtc();
    if (onChange) onChange();
}

void CommandWindowIndex::clear() {
    windows.clear();
    loaded.reset();
}

std::optional<CommandWindow> CommandWindowIndex::window(const QString& key) const {
    for (const CommandWindow& w : windows)
        if (w.key == key) return w;
    return std::nullopt;
}

void CommandWindowIndex::raise(const CommandWindow& window) {
    const auto& services = Platform::services();
    if (!services.windowServer || !services.windowServer->info(window.number) ||
        !services.windowServer->activate(window.number))
        HUD::show(QStringLiteral("Window closed"), QStringLiteral("macwindow"));
}

}  // namespace quillmar
