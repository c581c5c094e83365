#pragma once

#include "Platform/WindowServer/WindowServer.h"

#include <QString>
#include <vector>

namespace quillmar {

/// What the window server tells about the desktop's dock or task bar: a dock-type
/// window of another program. The Dock previews and clicks need to know which app's
/// icon lies under the pointer, which no task bar here lets Quillmar read, so both
/// explain instead of switching on.
namespace DockSupport {

/// The process of the first dock-type window in `windows` that is not `ownPid`'s
/// (this application's own bar is one where the desktop has no tray); 0 for none.
int64_t dockProcess(const std::vector<Platform::WindowInfo>& windows, int64_t ownPid);

/// Why the features that watch the dock's icons cannot work here: with no dock
/// running, or with `dockName` naming the one that runs (empty when it has no name).
QString iconsUnavailableReason(bool dockRuns, const QString& dockName);

/// The reason for the running desktop, read from the window server and the workspace.
QString iconsUnavailableReason();

/// Why holding the workspace order needs nothing here: desktops on this system
/// never rearrange themselves by recent use.
QString spaceOrderReason();

}  // namespace DockSupport
}  // namespace quillmar
