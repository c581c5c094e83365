#pragma once

#include "Platform/StatusBar/StatusBar.h"

namespace quillmar::Platform {

/// The desktop's status area: a system tray icon where the desktop has a tray,
/// otherwise a thin menu-bar strip of our own along the top of the primary screen. The item
/// follows the tray while it runs: into a tray that starts, back to the strip when it ends.
class HostStatusBar : public StatusBar {
public:
    std::unique_ptr<StatusItem> createItem() override;
};

}  // namespace quillmar::Platform
