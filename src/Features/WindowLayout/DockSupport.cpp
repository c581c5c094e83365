#include "Features/WindowLayout/DockSupport.h"

#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

using namespace Qt::StringLiterals;

namespace quillmar::DockSupport {

namespace {
// The window server lists dock-type windows at this layer.
constexpr int dockLayer = 20;
}  // namespace

int64_t dockProcess(const std::vector<Platform::WindowInfo>& windows, int64_t ownPid) {
    for (const Platform::WindowInfo& w : windows)
        if (w.layer == dockLayer && w.pid > 0 && w.pid != ownPid) return w.pid;
    return 0;
}

QString iconsUnavailableReason(bool dockRuns, const QString& dockName) {
    if (!dockRuns) return u"No dock or task bar runs on this desktop, so there are no app icons to watch."_s;
    const QString bar = dockName.isEmpty() ? u"this desktop's task bar"_s : dockName;
    return u"Quillmar can't read which app's icon is under the pointer in %1, so it can't act on its icons."_s
        .arg(bar);
}

QString iconsUnavailableReason() {
    const Platform::Services& services = Platform::services();
    if (!services.windowServer || !services.workspace) return iconsUnavailableReason(false, {});
    const int64_t pid =
        dockProcess(services.windowServer->list(false), services.workspace->currentProcessIdentifier());
    QString name;
    if (pid > 0)
        for (const Platform::AppRef& app : services.workspace->runningApplications())
            if (app && app->processIdentifier() == pid) name = app->localizedName();
    return iconsUnavailableReason(pid > 0, name);
}

QString spaceOrderReason() {
    return u"Workspaces on this desktop never rearrange themselves, so they always stay in the order "
           u"you set. There is nothing to turn on."_s;
}

}  // namespace quillmar::DockSupport
