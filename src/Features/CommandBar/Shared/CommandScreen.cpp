#include "Features/CommandBar/Shared/CommandScreen.h"

#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"

namespace quillmar {

std::optional<QRectF> CommandScreen::visibleFrameUnderPointer(QPointF pointer) {
    const auto& server = Platform::services().windowServer;
    if (!server) return std::nullopt;
    const std::vector<Platform::ScreenInfo> screens = server->screens();
    for (const Platform::ScreenInfo& s : screens)
        if (s.frame.contains(pointer)) return s.visibleFrame;
    if (screens.empty()) return std::nullopt;
    return screens.front().visibleFrame;
}

bool CommandAccessibilityKeyboard::isKeyboard(const Platform::AppRef& app) {
    if (!app) return false;
    // The on-screen keyboards of Linux desktops, by their application identifiers.
    static const QStringList kKeyboards{QStringLiteral("onboard"),     QStringLiteral("florence"),
                                        QStringLiteral("squeekboard"), QStringLiteral("matchbox-keyboard"),
                                        QStringLiteral("caribou"),     QStringLiteral("xvkbd"),
                                        QStringLiteral("kvkbd"),       QStringLiteral("maliit-keyboard")};
    const QString id = app->bundleIdentifier().toLower();
    for (const QString& k : kKeyboards)
        if (id == k || id.endsWith(QLatin1Char('.') + k)) return true;
    return false;
}

bool CommandAccessibilityKeyboard::contains(QPointF globalPosition) {
    const auto& services = Platform::services();
    if (!services.windowServer || !services.workspace) return false;
    for (const Platform::WindowInfo& w : services.windowServer->list(true)) {
        if (!w.bounds.contains(globalPosition)) continue;
        if (isKeyboard(services.workspace->application(w.pid))) return true;
    }
    return false;
}

}  // namespace quillmar
