#include "Features/CommandBar/Shared/CommandScreen.h"

#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/X11/ServerPixels.h"

namespace quillmar {

std::optional<QRectF> CommandScreen::visibleFrameUnderPointer(QPointF pointer) {
    // Qt's screens, not the window server's: a launcher is a window of ours, placed in Qt's
    // coordinates, which differ from the X server's pixels on a screen drawn at a larger scale.
    return Platform::visibleFrameAt(pointer);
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
    // Window bounds count the X server's pixels.
    const QPointF at = Platform::X11::toServerPixels(globalPosition.toPoint());
    if (!services.windowServer || !services.workspace) return false;
    for (const Platform::WindowInfo& w : services.windowServer->list(true)) {
        if (!w.bounds.contains(at)) continue;
        if (isKeyboard(services.workspace->application(w.pid))) return true;
    }
    return false;
}

}  // namespace quillmar
