#include "Core/Permissions.h"
#include "Platform/Accessibility/HostAccessibility.h"
#include "Platform/DesktopSession.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Platform/Input/InputHardware.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/HostPrivacy.h"
#include "Platform/Wayland/WaylandDesktop.h"
#include "support/QuillmarTest.h"

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const QByteArray& value) {
        if (!m_saved.count(name))
            m_saved.emplace(name,
                            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved)
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<QByteArray>> m_saved;
};

TEST(DesktopSessionTest, RecognisesAWaylandSessionByEitherVariable) {
    ScopedEnvironment env;
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        bool wayland;
    };
    for (const Case& c :
         {Case{nullptr, nullptr, false}, Case{"wayland-0", nullptr, true}, Case{nullptr, "wayland", true},
          Case{nullptr, "x11", false}, Case{"", "Wayland", true}}) {
        env.set("WAYLAND_DISPLAY", c.waylandDisplay ? QByteArray(c.waylandDisplay) : QByteArray());
        env.set("XDG_SESSION_TYPE", c.sessionType ? QByteArray(c.sessionType) : QByteArray());
        EXPECT_EQ(Platform::DesktopSession::isWayland(), c.wayland)
            << (c.waylandDisplay ? c.waylandDisplay : "-") << " " << (c.sessionType ? c.sessionType : "-");
    }
}

TEST(DesktopSessionTest, ReasonsNameWhatThisDesktopDoesNotOffer) {
    using namespace Platform::DesktopSession;
    Platform::WaylandDesktop bare;
    bare.connected = true;
    bare.globals = {u"wl_compositor"_s, u"xdg_wm_base"_s};
    Platform::WaylandDesktop wlroots = bare;
    wlroots.globals << u"zwlr_foreign_toplevel_manager_v1"_s;
    wlroots.portals = {u"org.freedesktop.portal.Screenshot"_s, u"org.freedesktop.portal.GlobalShortcuts"_s};

    EXPECT_EQ(windowListUnavailableReason(bare), u"This desktop offers no window list to other programs."_s);
    EXPECT_TRUE(screenRecordingUnavailableReason(bare).contains(u"no Screenshot or ScreenCast portal"_s));
    // The shortcuts' reason names what is absent: no portal at all, or a portal without them. The
    // brightness keys come as global shortcuts: missing with them, for the same reason.
    Platform::WaylandDesktop stillsOnly = bare;
    stillsOnly.portals = {u"org.freedesktop.portal.Screenshot"_s};
    for (const QString& reason : {hotKeysUnavailableReason(bare), brightnessKeysUnavailableReason(bare)}) {
        EXPECT_TRUE(reason.contains(u"passes no app the keys"_s)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(u"runs no desktop portal"_s)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(u"its portal"_s)) << reason.toStdString();
    }
    for (const QString& reason :
         {hotKeysUnavailableReason(stillsOnly), brightnessKeysUnavailableReason(stillsOnly)}) {
        EXPECT_TRUE(reason.contains(u"its portal offers no global shortcuts"_s)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(u"runs no desktop portal"_s)) << reason.toStdString();
    }
    EXPECT_TRUE(brightnessKeysUnavailableReason(bare).contains(u"no brightness key reaches"_s));
    EXPECT_TRUE(brightnessKeysUnavailableReason(wlroots).isEmpty());
    EXPECT_TRUE(keyPostingUnavailableReason(bare).contains(u"lets no app press keys"_s));
    // Where the desktop offers the facility, the reason says so instead of denying it.
    EXPECT_FALSE(windowListUnavailableReason(wlroots).contains(u"offers no"_s));
    EXPECT_TRUE(screenRecordingUnavailableReason(wlroots).contains(u"through its portal"_s));
    // Global shortcuts the portal offers are bound through it: nothing is said to be missing.
    EXPECT_TRUE(hotKeysUnavailableReason(wlroots).isEmpty());
    Platform::WaylandDesktop typing = bare;
    typing.globals << u"zwp_virtual_keyboard_manager_v1"_s;
    EXPECT_TRUE(keyPostingUnavailableReason(typing).contains(u"would not make one"_s));
    EXPECT_TRUE(inputLockUnavailableReason(bare).contains(u"lets no app hold"_s));
    typing.globals << u"ext_session_lock_manager_v1"_s;
    EXPECT_TRUE(inputLockUnavailableReason(typing).contains(u"only by locking the session"_s));
    // Listing and bringing windows forward works where the window list is offered: only moving,
    // resizing and looking inside them is said to be missing.
    EXPECT_TRUE(accessibilityUnavailableReason(bare).contains(u"read the windows"_s));
    EXPECT_FALSE(accessibilityUnavailableReason(wlroots).contains(u"read the windows"_s));
    EXPECT_TRUE(accessibilityUnavailableReason(wlroots).contains(u"move or resize them"_s));
    // Recording is promised only while the portal's casts work: one whose backend failed the last
    // cast is no way to record, and with no stills no way to capture at all.
    Platform::WaylandDesktop casts = bare;
    casts.portals = {u"org.freedesktop.portal.ScreenCast"_s};
    Platform::WaylandDesktop both = casts;
    both.portals << u"org.freedesktop.portal.Screenshot"_s;
    struct Capture {
        const Platform::WaylandDesktop* desktop;
        bool castFailed, captures, records;
    };
    for (const Capture& c : {Capture{&bare, false, false, false}, Capture{&casts, false, true, true},
                             Capture{&casts, true, false, false}, Capture{&both, false, true, true},
                             Capture{&both, true, true, false}}) {
        const QString reason = screenRecordingUnavailableReason(*c.desktop, c.castFailed);
        SCOPED_TRACE(reason.toStdString());
        EXPECT_EQ(capturesThroughPortal(*c.desktop, c.castFailed), c.captures);
        EXPECT_EQ(reason.contains(u"records the screen"_s) || reason.contains(u"recordings"_s), c.records);
        EXPECT_EQ(reason.contains(u"could not record"_s), c.castFailed);
    }
    // A portal that did not answer is not said to lack anything.
    Platform::WaylandDesktop silent = bare;
    silent.portalSilent = true;
    EXPECT_FALSE(screenRecordingUnavailableReason(silent).contains(u"no Screenshot"_s));
    // Its shortcuts are asked for all the same: a portal still starting answers once it is up.
    EXPECT_TRUE(hotKeysUnavailableReason(silent).isEmpty());
    // A colour is picked from the portal's still: where it takes none, there is nothing to pick from.
    EXPECT_TRUE(colorPickingUnavailableReason(bare).contains(u"(no Screenshot portal)"_s));
    Platform::WaylandDesktop casting = bare;
    casting.portals = {u"org.freedesktop.portal.ScreenCast"_s};
    EXPECT_FALSE(colorPickingUnavailableReason(casting).isEmpty());
    EXPECT_TRUE(colorPickingUnavailableReason(wlroots).isEmpty());
    EXPECT_TRUE(colorPickingUnavailableReason(silent).isEmpty());
    EXPECT_TRUE(brightnessKeysUnavailableReason(silent).isEmpty());

    // One line per facility, each with its reason, and none claims the screen cannot be read.
    // Where the windows are listed, only the keyboard switcher is left out, and says why.
    const auto onWlroots = limitations(wlroots);
    ASSERT_EQ(onWlroots.size(), 7u);
    EXPECT_EQ(onWlroots[0].title, u"Window switcher"_s);
    EXPECT_TRUE(onWlroots[0].reason.contains(u"no keys"_s));
    EXPECT_TRUE(std::none_of(onWlroots.begin(), onWlroots.end(),
                             [](const Limitation& l) { return l.title == u"Pick a color"_s; }));
    const auto limits = limitations(bare);
    ASSERT_EQ(limits.size(), 10u);
    EXPECT_EQ(limits[1].title, kBrightnessKeysTitle);
    EXPECT_EQ(limits[2].title, u"Window list and switching"_s);
    EXPECT_EQ(limits[5], (Limitation{u"Pick a color"_s, colorPickingUnavailableReason(bare)}));
    for (const Limitation& l : limits) {
        EXPECT_FALSE(l.title.isEmpty());
        EXPECT_FALSE(l.reason.isEmpty()) << l.title.toStdString();
        EXPECT_FALSE(l.reason.contains(u"read the screen"_s));
    }
}

TEST(DesktopSessionTest, NativeWaylandUnlessAnotherPlatformIsNamed) {
    ScopedEnvironment env;
    struct Case {
        const char* waylandDisplay;
        const char* qpa;
        std::vector<const char*> arguments;
        bool wayland;
    };
    for (const Case& c :
         {Case{"wayland-1", nullptr, {"quillmar"}, true},
          Case{"wayland-1", nullptr, {"quillmar", "--simulated"}, true},
          Case{nullptr, nullptr, {"quillmar"}, false}, Case{"wayland-1", "xcb", {"quillmar"}, false},
          Case{"wayland-1", nullptr, {"quillmar", "-platform", "xcb"}, false}}) {
        env.set("WAYLAND_DISPLAY", c.waylandDisplay ? QByteArray(c.waylandDisplay) : QByteArray());
        env.set("QT_QPA_PLATFORM", c.qpa ? QByteArray(c.qpa) : QByteArray());
        std::vector<char*> argv;
        for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(Platform::DesktopSession::prefersWaylandPlatform(int(argv.size()), argv.data()), c.wayland)
            << (c.qpa ? c.qpa : "-") << " " << argv.size();
    }
}

class WaylandHostTest : public test::QuillmarTest {};

TEST_F(WaylandHostTest, KeysControlAndCaptureAreNotAvailableAndSayWhy) {
    ScopedEnvironment env;
    env.set("WAYLAND_DISPLAY", "wayland-0");
    // The test's own X11 display, if any, stands for the one a Wayland session offers
    // older programs: it changes nothing.

    auto accessibility = std::make_shared<Platform::HostAccessibility>();
    auto privacy = std::make_shared<Platform::HostPrivacy>();
    EXPECT_FALSE(accessibility->isProcessTrusted());
    EXPECT_FALSE(accessibility->isProcessTrustedWithPrompt(true));
    EXPECT_EQ(accessibility->unavailableReason(), Platform::DesktopSession::accessibilityUnavailableReason());
    EXPECT_FALSE(privacy->preflightScreenCaptureAccess());
    EXPECT_FALSE(privacy->requestScreenCaptureAccess());
    EXPECT_EQ(privacy->screenCaptureUnavailableReason(),
              Platform::DesktopSession::screenRecordingUnavailableReason());

    Permissions permissions({accessibility, privacy, nullptr, nullptr, nullptr});
    EXPECT_FALSE(permissions.isGranted(PermissionKind::accessibility));
    EXPECT_FALSE(permissions.isGranted(PermissionKind::screenRecording));
    EXPECT_EQ(permissions.unavailableReason(PermissionKind::accessibility),
              Platform::DesktopSession::accessibilityUnavailableReason());
    EXPECT_TRUE(permissions.unavailableReason(PermissionKind::fullDiskAccess).isEmpty());

    // The host set offers hot keys that refuse every combination, with the reason.
    const Platform::Services services = Platform::hostServices(std::make_shared<SimMachine>());
    ASSERT_TRUE(services.hotKeys);
    EXPECT_FALSE(services.hotKeys->isAvailable());
    EXPECT_EQ(services.hotKeys->unavailableReason(), Platform::DesktopSession::hotKeysUnavailableReason());
    EXPECT_FALSE(services.hotKeys->registerHotKey(49, 0x1000 | 0x800, {1, 1}));
    // The compositor keeps the pointers' settings: no device is offered to change, with the reason.
    ASSERT_TRUE(services.pointerDevices);
    EXPECT_EQ(services.pointerDevices->unavailableReason(),
              Platform::DesktopSession::pointerAccelerationUnavailableReason());
    EXPECT_TRUE(services.pointerDevices->services().empty());
}

// Typed triggers cannot expand on Wayland; what the snippet menu does instead follows whether
// keys go out. Focus follows mouse cannot work there at all, and is not limited on X11.
TEST_F(WaylandHostTest, SnippetsAndFocusSayWhatThisDesktopDoes) {
    ScopedEnvironment env;
    env.set("WAYLAND_DISPLAY", "wayland-0");
    const auto typedTriggers = [] {
        for (const auto& l : Platform::DesktopSession::limitations())
            if (l.title == Platform::DesktopSession::kTypedTriggersTitle) return l.reason;
        return QString();
    };
    EXPECT_TRUE(typedTriggers().endsWith(u"the snippet menu still types the snippet you pick."_s))
        << typedTriggers().toStdString();
    EXPECT_EQ(Platform::DesktopSession::typedTriggersUnavailableReason(), typedTriggers());
    machine().events().setPostingUnavailable(u"No keys go out here."_s);
    EXPECT_TRUE(typedTriggers().endsWith(u"the snippet menu still copies a snippet for you to paste."_s))
        << typedTriggers().toStdString();
    EXPECT_EQ(Platform::DesktopSession::typedTriggersUnavailableReason(), typedTriggers());

    EXPECT_TRUE(Platform::DesktopSession::focusFollowsMouseUnavailableReason().contains(u"pointer rests"_s));
    env.set("WAYLAND_DISPLAY", QByteArray());
    env.set("XDG_SESSION_TYPE", "x11");
    EXPECT_TRUE(Platform::DesktopSession::focusFollowsMouseUnavailableReason().isEmpty());
}

TEST_F(WaylandHostTest, AnX11SessionKeepsItsFacilities) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
    ScopedEnvironment env;
    env.set("WAYLAND_DISPLAY", QByteArray());
    env.set("XDG_SESSION_TYPE", "x11");
    EXPECT_TRUE(Platform::HostAccessibility().isProcessTrusted());
    EXPECT_TRUE(Platform::HostAccessibility().unavailableReason().isEmpty());
    EXPECT_TRUE(Platform::HostPrivacy().preflightScreenCaptureAccess());
}

}  // namespace
}  // namespace quillmar
