#include "Platform/DesktopSession.h"

#include "Platform/Events/Events.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Platform/Platform.h"
#include "Platform/Wayland/PortalScreenCast.h"
#include "Platform/Wayland/WaylandDesktop.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <cstring>

namespace quillmar::Platform::DesktopSession {

bool isWayland() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
}

bool prefersWaylandPlatform(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            return false;
    return true;
}

std::optional<QString> unreachableDisplay(int argc, char** argv) {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool last = i + 1 >= argc;
        if ((std::strcmp(a, "-platform") == 0 || std::strcmp(a, "--platform") == 0) && !last)
            platform = argv[++i];
        else if (std::strncmp(a, "-platform=", 10) == 0)
            platform = a + 10;
        else if ((std::strcmp(a, "-display") == 0 || std::strcmp(a, "--display") == 0) && !last)
            display = argv[++i];
    }
    if (platform.isEmpty()) {
        // A Wayland display first, with X as the toolkit's fallback: it says itself what failed.
        if (prefersWaylandPlatform(argc, argv)) return std::nullopt;
        platform = "xcb";
    }
    if (platform != "xcb") return std::nullopt;
    if (display.isEmpty())
        return QStringLiteral("there is no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set");
    Display* opened = XOpenDisplay(display.constData());
    if (!opened)
        return QStringLiteral("cannot reach the X display \"%1\"").arg(QString::fromLocal8Bit(display));
    XCloseDisplay(opened);
    return std::nullopt;
}

bool isComposited() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

bool isGnomeFamily() {
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        for (const char* family : {"GNOME", "Unity", "Budgie", "Pantheon"})
            if (d.compare(QLatin1String(family), Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace {

/// What keeps keys pressed in other programs from reaching Quillmar on this desktop, without the
/// closing stop; empty where its portal binds global shortcuts (or may: it did not list its
/// interfaces in time, and asked for a session it answers once it is up).
QString globalKeysMissing(const WaylandDesktop& desktop) {
    if (desktop.portalSilent || desktop.hasPortal(QStringLiteral("GlobalShortcuts"))) return {};
    // Named after what is really absent: a desktop without any portal has none to lack an
    // interface.
    if (!desktop.runsPortal())
        return QStringLiteral(
            "This desktop passes no app the keys pressed in other programs, and it runs no desktop "
            "portal that could offer global shortcuts");
    return QStringLiteral(
        "This desktop passes no app the keys pressed in other programs, and its portal offers no "
        "global shortcuts (no GlobalShortcuts portal)");
}

}  // namespace

QString hotKeysUnavailableReason(const WaylandDesktop& desktop) {
    // Offered, Quillmar binds them through the portal; what the desktop then did not take, the
    // hot keys themselves say.
    const QString missing = globalKeysMissing(desktop);
    return missing.isEmpty() ? QString() : missing + u'.';
}

QString brightnessKeysUnavailableReason(const WaylandDesktop& desktop) {
    // They are taken as global shortcuts: missing where those are.
    const QString missing = globalKeysMissing(desktop);
    return missing.isEmpty() ? QString()
                             : missing + QStringLiteral(", so no brightness key reaches Quillmar.");
}

QString brightnessKeysUnavailableReason() {
    const auto& hotKeys = services().hotKeys;
    if (!hotKeys || hotKeys->isAvailable()) return {};
    if (isWayland())
        if (QString reason = brightnessKeysUnavailableReason(WaylandDesktop::current()); !reason.isEmpty())
            return reason;
    return QStringLiteral(
        "This desktop gives apps no global shortcuts, so no brightness key reaches Quillmar.");
}

bool capturesThroughPortal(const WaylandDesktop& desktop, bool castFailed) {
    return desktop.portalSilent || desktop.hasPortal(QStringLiteral("Screenshot")) ||
           (desktop.hasPortal(QStringLiteral("ScreenCast")) && !castFailed);
}

bool capturesThroughPortal() {
    return capturesThroughPortal(WaylandDesktop::current(), PortalScreenCast::desktopFailedLastCast());
}

QString screenRecordingUnavailableReason(const WaylandDesktop& desktop, bool castFailed) {
    const bool stills = desktop.hasPortal(QStringLiteral("Screenshot"));
    const bool offersCasts = desktop.hasPortal(QStringLiteral("ScreenCast"));
    // A portal that lists casts but whose backend failed to make one records nothing here.
    const bool casts = offersCasts && !castFailed;
    if (!desktop.portalSilent && offersCasts && castFailed && !stills)
        return QStringLiteral(
            "This desktop lets apps capture the screen only through its portal, but its portal could not "
            "record the screen when Quillmar last asked, and it offers no stills (no Screenshot portal) and "
            "no "
            "capture of a single window.");
    if (!desktop.portalSilent && offersCasts && castFailed)
        return QStringLiteral(
            "This desktop lets apps capture the screen only through its portal: Quillmar takes shots of "
            "the screen or an area through it, but its portal could not record the screen when Quillmar last "
            "asked, and it offers no capture of a single window.");
    if (desktop.portalSilent || (stills && casts))
        return QStringLiteral(
            "This desktop lets apps capture the screen only through its portal: Quillmar takes shots and "
            "recordings of the screen or an area through it, but this desktop does not let an app capture "
            "a single window.");
    if (stills)
        return QStringLiteral(
            "This desktop lets apps capture the screen only through its portal: Quillmar takes shots of "
            "the screen or an area through it, but it offers no recording (no ScreenCast portal) and no "
            "capture of a single window.");
    if (casts)
        return QStringLiteral(
            "This desktop lets apps capture the screen only through its portal: Quillmar records the "
            "screen through it, but it offers no stills (no Screenshot portal) and no capture of a single "
            "window.");
    return QStringLiteral(
        "This desktop offers no screen capture to apps (no Screenshot or ScreenCast portal).");
}

QString colorPickingUnavailableReason(const WaylandDesktop& desktop) {
    if (desktop.portalSilent || desktop.hasPortal(QStringLiteral("Screenshot"))) return {};
    return QStringLiteral(
        "This desktop offers apps no stills of the screen (no Screenshot portal), so there is nothing to "
        "pick a color from.");
}

QString windowCaptureUnavailableReason() {
    return QStringLiteral("This desktop does not let an app capture a single window.");
}

bool offersWindowList(const WaylandDesktop& desktop) {
    return desktop.offers(QStringLiteral("zwlr_foreign_toplevel_manager_v1"));
}

QString windowListUnavailableReason(const WaylandDesktop& desktop) {
    // Offered, yet not read: the connection or its seat failed when the list was opened.
    if (offersWindowList(desktop)) return QStringLiteral("This desktop's window list could not be read.");
    return QStringLiteral("This desktop offers no window list to other programs.");
}

QString switcherUnavailableReason() {
    return QStringLiteral(
        "This desktop passes no keys of other programs to apps, so Alt+Tab cannot open the window "
        "switcher; it opens from the panel's Switch windows.");
}

QString hotKeysUnavailableReason() { return hotKeysUnavailableReason(WaylandDesktop::current()); }

QString accessibilityUnavailableReason(const WaylandDesktop& desktop) {
    // No Wayland protocol lets a client move, resize or look inside another program's window;
    // where the window list is offered, listing and bringing them forward works.
    if (offersWindowList(desktop))
        return QStringLiteral(
            "This desktop lets apps list other programs' windows and bring them forward, but lets no app "
            "move or resize them or look inside them.");
    return QStringLiteral("This desktop lets no app move, resize or read the windows of other programs.");
}

QString accessibilityUnavailableReason() { return accessibilityUnavailableReason(WaylandDesktop::current()); }

QString screenRecordingUnavailableReason() {
    return screenRecordingUnavailableReason(WaylandDesktop::current(),
                                            PortalScreenCast::desktopFailedLastCast());
}

QString windowListUnavailableReason() { return windowListUnavailableReason(WaylandDesktop::current()); }

QString inputWatchUnavailableReason() {
    return QStringLiteral("This desktop shows the keys, clicks and drags of other programs to no other app.");
}

QString inputLockUnavailableReason(const WaylandDesktop& desktop) {
    // The session-lock protocol holds them, but hides every other program behind the lock.
    if (desktop.offers(QStringLiteral("ext_session_lock_manager_v1")))
        return QStringLiteral(
            "This desktop lets an app hold the keyboard and pointer only by locking the session, which "
            "Quillmar does not do.");
    return QStringLiteral("This desktop lets no app hold the keyboard and pointer while other programs run.");
}

QString inputLockUnavailableReason() { return inputLockUnavailableReason(WaylandDesktop::current()); }

QString keyPostingUnavailableReason(const WaylandDesktop& desktop) {
    // Where a wlroots desktop lends a virtual keyboard keys are posted through it: this is said
    // only when it would not make one.
    if (desktop.offers(QStringLiteral("zwp_virtual_keyboard_manager_v1")))
        return QStringLiteral(
            "This desktop offers a virtual keyboard, but it would not make one for Quillmar, so chosen text "
            "and snippets go to the clipboard for you to paste.");
    return QStringLiteral(
        "This desktop lets no app press keys in other programs, so chosen text and snippets go to the "
        "clipboard for you to paste.");
}

QString keyPostingUnavailableReason() { return keyPostingUnavailableReason(WaylandDesktop::current()); }

QString typedTriggersUnavailableReason(bool menuTypes) {
    if (menuTypes)
        return QStringLiteral(
            "This desktop passes no keys typed in other programs to apps, so snippets' typed triggers "
            "cannot expand there; the snippet menu still types the snippet you pick.");
    return QStringLiteral(
        "This desktop passes no keys typed in other programs to apps, so snippets' typed triggers "
        "cannot expand there; the snippet menu still copies a snippet for you to paste.");
}

QString typedTriggersUnavailableReason() {
    const auto& events = services().events;
    return typedTriggersUnavailableReason(events && events->postingUnavailableReason().isEmpty());
}

QString focusFollowsMouseUnavailableReason() {
    // The pointer's place over another program's window is that program's alone, and no
    // protocol lets a client give the keyboard to a window of its choosing.
    if (!isWayland()) return {};
    return QStringLiteral(
        "This desktop tells no app where the pointer rests over other programs' windows, so only its "
        "own settings can give the keyboard to the window under the pointer.");
}

QString pointerAccelerationUnavailableReason() {
    return QStringLiteral(
        "This desktop lets no app change how the pointer accelerates; only its own settings can.");
}

std::vector<Limitation> limitations(const WaylandDesktop& desktop) {
    std::vector<Limitation> out{
        {kHotKeysTitle, hotKeysUnavailableReason(desktop)},
        {kBrightnessKeysTitle, brightnessKeysUnavailableReason(desktop)},
        offersWindowList(desktop)
            ? Limitation{QStringLiteral("Window switcher"), switcherUnavailableReason()}
            : Limitation{QStringLiteral("Window list and switching"), windowListUnavailableReason(desktop)},
        {QStringLiteral("Moving and arranging windows"), accessibilityUnavailableReason(desktop)},
        {kScreenCaptureTitle, screenRecordingUnavailableReason(desktop)},
        {QStringLiteral("Pick a color"), colorPickingUnavailableReason(desktop)},
        {kKeyPostingTitle, keyPostingUnavailableReason(desktop)},
        {kTypedTriggersTitle, typedTriggersUnavailableReason(false)},
        {QStringLiteral("Watching keys, clicks and drags"), inputWatchUnavailableReason()},
        {QStringLiteral("Locking keyboard and pointer"), inputLockUnavailableReason(desktop)},
    };
    std::erase_if(out, [](const Limitation& l) { return l.reason.isEmpty(); });
    return out;
}

std::vector<Limitation> limitations() {
    if (!isWayland()) return {};
    std::vector<Limitation> out = limitations(WaylandDesktop::current());
    // What recording did when last asked on this desktop counts, in this start or an earlier one.
    for (Limitation& l : out)
        if (l.title == kScreenCaptureTitle) l.reason = screenRecordingUnavailableReason();
    // A desktop that lends a virtual keyboard has keys go out through it once one was made: the
    // events say whether they go, the desktop's offer alone does not.
    const auto& events = services().events;
    if (events && events->postingUnavailableReason().isEmpty()) {
        std::erase_if(out, [](const Limitation& l) { return l.title == kKeyPostingTitle; });
        // And the snippet menu types what is picked, though typed triggers cannot expand.
        for (Limitation& l : out)
            if (l.title == kTypedTriggersTitle) l.reason = typedTriggersUnavailableReason(true);
    }
    // Hot keys bound through the portal say themselves what the desktop did not take.
    const auto& hotKeys = services().hotKeys;
    if (hotKeys && hotKeys->isAvailable()) {
        std::erase_if(out, [](const Limitation& l) {
            return l.title == kHotKeysTitle || l.title == kBrightnessKeysTitle;
        });
        if (!hotKeys->unavailableReason().isEmpty())
            out.insert(out.begin(), Limitation{kHotKeysTitle, hotKeys->unavailableReason()});
    }
    return out;
}

}  // namespace quillmar::Platform::DesktopSession
