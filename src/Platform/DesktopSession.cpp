#include "Platform/DesktopSession.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <X11/Xlib.h>

namespace quillmar::Platform::DesktopSession {

bool isWayland() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
}

bool isComposited() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

QString hotKeysUnavailableReason() {
    return QStringLiteral(
        "Not available in a Wayland session: it does not let an app receive keys pressed in "
        "other apps.");
}

QString accessibilityUnavailableReason() {
    return QStringLiteral(
        "Not available in a Wayland session: it does not let an app read or control the windows "
        "of other apps.");
}

QString screenRecordingUnavailableReason() {
    return QStringLiteral("Not available in a Wayland session: it does not let an app read the screen.");
}

}  // namespace quillmar::Platform::DesktopSession
