#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillmar::Platform {
struct WaylandDesktop;
}

namespace quillmar::Platform::DesktopSession {

/// Whether the user's desktop is a Wayland session (WAYLAND_DISPLAY is set or
/// XDG_SESSION_TYPE says "wayland"). Such a session keeps each application to
/// itself: an X11 display it may offer serves only older programs, so keys,
/// windows and pixels of the others stay out of reach through X.
bool isWayland();

/// Whether the application should be a Wayland client of its own: a Wayland display is
/// named and neither QT_QPA_PLATFORM nor a "-platform" argument asks for another platform.
bool prefersWaylandPlatform(int argc, char** argv);

/// Why the toolkit could not show us where it will try (the X display that `-display` or
/// DISPLAY names cannot be opened, or none is named and no Wayland display either): said
/// plainly before the toolkit aborts with advice to reinstall. Nullopt where it can start, or
/// where another platform than X is asked for (that one says for itself what it misses).
std::optional<QString> unreachableDisplay(int argc, char** argv);

/// Whether a compositor draws our translucent windows over the others. Only
/// an X11 server without a compositing manager answers false: there the clear
/// parts of a translucent window show black, so windows cut themselves to
/// what they draw.
bool isComposited();

/// Whether XDG_CURRENT_DESKTOP names a desktop of the GNOME family (GNOME, Unity, Budgie,
/// Pantheon): they share GNOME's settings schemas for keys and actions.
bool isGnomeFamily();

/// Why a facility that Quillmar has only through X is missing in this Wayland session,
/// naming what this desktop does not offer; one sentence each.
QString hotKeysUnavailableReason();
QString accessibilityUnavailableReason();
QString screenRecordingUnavailableReason();
QString windowListUnavailableReason();
QString inputWatchUnavailableReason();
QString inputLockUnavailableReason();
QString keyPostingUnavailableReason();
/// Why snippets' typed triggers cannot expand: no keys typed in other programs reach us. It
/// also says what the snippet menu does instead: types the snippet where keys can be posted
/// (`menuTypes`), else copies it; without the argument, as the active events can.
QString typedTriggersUnavailableReason(bool menuTypes);
QString typedTriggersUnavailableReason();
/// Why focus cannot follow the mouse in this session (no app learns where the pointer rests
/// over other programs' windows); empty where it can.
QString focusFollowsMouseUnavailableReason();
/// Why the pointers' acceleration cannot be switched off: no protocol lets a client change it.
QString pointerAccelerationUnavailableReason();
/// Why the brightness keys cannot reach Quillmar: the session gives it no global keys. Empty
/// while the active hot keys can be registered.
QString brightnessKeysUnavailableReason();

/// The same for a given desktop, for the reasons to follow what it offers.
QString hotKeysUnavailableReason(const WaylandDesktop& desktop);
/// `castFailed`: the desktop answered the last cast with an error of its own.
QString screenRecordingUnavailableReason(const WaylandDesktop& desktop, bool castFailed = false);
/// Whether the desktop's portal captures the screen for apps: it offers stills, or casts that
/// did not fail when last asked, or it did not say yet what it offers.
bool capturesThroughPortal(const WaylandDesktop& desktop, bool castFailed = false);
bool capturesThroughPortal();
/// Why no colour can be picked from the screen: the desktop gives no still of it. Empty where
/// its portal takes stills (or may: it did not list what it offers in time).
QString colorPickingUnavailableReason(const WaylandDesktop& desktop);
QString windowListUnavailableReason(const WaylandDesktop& desktop);
QString keyPostingUnavailableReason(const WaylandDesktop& desktop);
QString inputLockUnavailableReason(const WaylandDesktop& desktop);
QString accessibilityUnavailableReason(const WaylandDesktop& desktop);
QString brightnessKeysUnavailableReason(const WaylandDesktop& desktop);
/// Why no single window of another program can be captured or recorded: no protocol hands an
/// app a window's pixels, and the portal's stills and casts are of whole screens.
QString windowCaptureUnavailableReason();
/// Whether the desktop lists its windows to other programs (the foreign-toplevel protocol).
bool offersWindowList(const WaylandDesktop& desktop);
/// Why the window switcher cannot open from its keys where the window list is offered.
QString switcherUnavailableReason();

/// A facility that cannot work on this desktop, and why.
struct Limitation {
    QString title;   ///< "Keyboard shortcuts"
    QString reason;  ///< one of the sentences above
    bool operator==(const Limitation&) const = default;
};
/// The title of the limitation of global shortcuts.
inline const QString kHotKeysTitle = QStringLiteral("Keyboard shortcuts");
/// The title of the limitation of the brightness keys, which come as global shortcuts.
inline const QString kBrightnessKeysTitle = QStringLiteral("Brightness keys");
/// The title of the limitation of screen capture, which the portal may offer in part.
inline const QString kScreenCaptureTitle = QStringLiteral("Screen capture and recording");
/// The title of the limitation of snippets' typed triggers.
inline const QString kTypedTriggersTitle = QStringLiteral("Typed snippet triggers");
/// The title of the limitation of pasting and typing into other programs.
inline const QString kKeyPostingTitle = QStringLiteral("Pasting and typing into other apps");
/// Every facility that cannot work in this session, in the order a person reads them;
/// empty on an X11 desktop. Pasting and typing are listed only while no key can be posted.
std::vector<Limitation> limitations();
std::vector<Limitation> limitations(const WaylandDesktop& desktop);

}  // namespace quillmar::Platform::DesktopSession
