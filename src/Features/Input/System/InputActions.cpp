#include "Features/Input/System/InputActions.h"

#include "Base/MainThread.h"
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Features/Input/Engine/KeyPosting.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/DesktopActions/DesktopActions.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

namespace T = Platform::EventType;
using Platform::UIElementRef;
using Platform::UIValue;

constexpr uint16_t kEscape = 53;
constexpr uint16_t kLeftArrow = 123;
constexpr uint16_t kRightArrow = 124;
constexpr uint64_t kOption = 0x80000;
constexpr int kWalkLimit = 600;

std::optional<UIElementRef> elementAttribute(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return std::nullopt;
    if (const auto* el = std::get_if<UIElementRef>(&*v)) return *el ? std::optional(*el) : std::nullopt;
    return std::nullopt;
}

std::vector<UIElementRef> children(const UIElementRef& e) {
    const auto v = e->attribute(u"AXChildren"_s);
    if (!v) return {};
    if (const auto* list = std::get_if<std::vector<UIElementRef>>(&*v)) return *list;
    return {};
}

std::optional<bool> boolAttribute(const UIElementRef& e, const QString& name) {
    const auto v = e->attribute(name);
    if (!v) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*v)) return *b;
    if (const auto* d = std::get_if<double>(&*v)) return *d != 0;
    return std::nullopt;
}

// Menu modifiers as the accessibility layer reports them: 0 is the command key alone,
// 2 | 8 is Alt alone.
constexpr double kCommandAlone = 0;
constexpr double kAltAlone = 10;

/// Whether a menu item's key is Back (or Forward): the command key with "[" ("]"), or
/// Linux's own Alt+Left (Alt+Right), which its applications put on their Back items.
bool matches(InputActions::Direction direction, const QString& key, double modifiers) {
    const bool back = direction == InputActions::Direction::back;
    if (modifiers == kCommandAlone) return key == (back ? u"["_s : u"]"_s);
    if (modifiers == kAltAlone) return key == (back ? u"left"_s : u"right"_s);
    return false;
}

QString symbolName(SystemMouseAction a) {
    switch (a) {
        case SystemMouseAction::appWindows: return u"App windows"_s;
        case SystemMouseAction::showDesktop: return u"Show desktop"_s;
        case SystemMouseAction::previousSpace: return u"Desktop to the left"_s;
        case SystemMouseAction::nextSpace: return u"Desktop to the right"_s;
        default: return u"Overview"_s;
    }
}

}  // namespace

InputActions::InputActions(std::shared_ptr<Platform::Events> events,
                           std::function<void(QString)> performQuillmar)
    : m_events(std::move(events)), m_performQuillmar(std::move(performQuillmar)) {}

InputActions::~InputActions() {
    m_queue.drain();
    m_sideQueue.drain();
}

const QSet<QString>& InputActions::passThroughIDs() {
    // Linux's own identifiers of the same kinds of application, beside the ones
    // other systems use for them.
    static const QSet<QString> ids{
        u"com.parallels.desktop.console"_s,
        u"com.parallels.vm"_s,
        u"com.vmware.fusion"_s,
        u"com.utmapp.UTM"_s,
        u"org.virtualbox.app.VirtualBoxVM"_s,
        u"com.apple.ScreenSharing"_s,
        u"com.microsoft.rdc.macos"_s,
        u"com.codeweavers.CrossOver"_s,
        u"com.getwhisky.app"_s,
        u"com.moonlight-stream.Moonlight"_s,
        u"virtualbox"_s,
        u"virt-manager"_s,
        u"org.remmina.Remmina"_s,
        u"vmware-workstation"_s,
        u"org.gnome.Connections"_s,
        u"org.gnome.Boxes"_s,
        u"org.virt_manager.virt-manager"_s,
        u"remote-viewer"_s,
        u"com.moonlight_stream.Moonlight"_s,
        u"net.lutris.Lutris"_s,
        u"steam"_s,
    };
    return ids;
}

void InputActions::run(const MouseAction& action, int64_t frontmost) {
    if (const KeyCombo* combo = action.asKeys()) {
        if (combo->keyCode != 0xFFFF)
            KeyPoster::post(*m_events, combo->keyCode, combo->flags, Platform::TapLocation::hid);
        return;
    }
    if (const QString* id = action.asQuillmar()) {
        MainThread::post([f = m_performQuillmar, id = *id] {
            if (f) f(id);
        });
        return;
    }
    switch (*action.asSystem()) {
        case SystemMouseAction::back:
        case SystemMouseAction::forward:
            if (frontmost > 0)
                sideButton(
                    *action.asSystem() == SystemMouseAction::back ? Direction::back : Direction::forward,
                    frontmost, frontmost, std::nullopt);
            return;
        case SystemMouseAction::middleClick: postMiddleClick(); return;
        case SystemMouseAction::escape:
            KeyPoster::post(*m_events, kEscape, 0, Platform::TapLocation::session);
            return;
        default: triggerSystem(*action.asSystem()); return;
    }
}

void InputActions::postMiddleClick() {
    const QPointF at = m_events->pointerLocation();
    for (const uint32_t type : {T::otherMouseDown, T::otherMouseUp}) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->location = at;
        e->mouseButton = 2;
        e->clickState = 1;
        e->sourceUserData = kSyntheticEventMarker;
        m_events->post(e, Platform::TapLocation::hid);
    }
}

void InputActions::triggerSystem(SystemMouseAction action) {
    m_queue.async([this, action] { trigger(action); });
}

void InputActions::trigger(SystemMouseAction action) {
    using Platform::DesktopAction;
    auto windows = Platform::services().windowServer;
    auto desktop = Platform::services().desktopActions;
    // The window manager's own requests first; failing that the user's own shortcut for
    // the action, typed; failing that the user is told what to turn on, or that there is
    // nothing here that could do it.
    std::optional<DesktopAction> typed;
    QString why;
    switch (action) {
        case SystemMouseAction::previousSpace:
        case SystemMouseAction::nextSpace:
            if (windows->switchSpace(action == SystemMouseAction::nextSpace ? 1 : -1)) return;
            // At the first or last desktop there is nowhere to go, as with the keys.
            if (windows->canSwitchSpaces()) return;
            typed = action == SystemMouseAction::nextSpace ? DesktopAction::nextDesktop
                                                           : DesktopAction::previousDesktop;
            why = u"Your window manager doesn't let other programs switch desktops."_s;
            break;
        case SystemMouseAction::showDesktop:
            if (windows->toggleShowDesktop()) return;
            typed = DesktopAction::showDesktop;
            why = u"Your window manager doesn't let other programs show the desktop."_s;
            break;
        case SystemMouseAction::missionControl:
        case SystemMouseAction::appWindows: {
            const bool all = action == SystemMouseAction::missionControl;
            if (desktop && desktop->toggleOverview(all ? Platform::Overview::allWindows
                                                       : Platform::Overview::applicationWindows))
                return;
            if (all) typed = DesktopAction::overview;
            why = u"This desktop has no window overview that other programs can open."_s;
            break;
        }
        default: return;
    }
    if (typed && desktop) {
        const Platform::DesktopActions::Shortcut shortcut = desktop->shortcut(*typed);
        if (shortcut.chord) {
            KeyPoster::post(*m_events, shortcut.chord->keyCode, shortcut.chord->flags,
                            Platform::TapLocation::hid);
            return;
        }
        if (shortcut.readable) {
            // Where the desktop's settings list the shortcut.
            const QString group = *typed == DesktopAction::overview ? u"System"_s : u"Navigation"_s;
            MainThread::post([action, group] {
                HUD::show(u"Turn on the "_s + symbolName(action) + u" shortcut"_s, u"keyboard"_s,
                          u"Keyboard Shortcuts › "_s + group + u" in Settings"_s);
            });
            return;
        }
    }
    MainThread::post(
        [action, why] { HUD::show(symbolName(action) + u" isn't available"_s, u"keyboard"_s, why); });
}

void InputActions::sideButton(Direction direction, int64_t frontmost, int64_t pressedOver,
                              std::optional<int> button) {
    m_sideQueue.async([this, direction, frontmost, pressedOver, button] {
        const Outcome outcome = press(direction, frontmost);
        switch (outcome) {
            case Outcome::pressed: return;
            case Outcome::pressFailed:
                MainThread::post([this, direction] { typeShortcut(direction); });
                return;
            case Outcome::noMenuBar:
                // An application whose menus cannot be read gets a real press as it was
                // made (it may know the button itself); a bound action still goes back
                // and forward with the desktop's keystroke.
                if (!button) {
                    MainThread::post([this, direction] { typeShortcut(direction); });
                    return;
                }
                [[fallthrough]];
            case Outcome::noMenuItem:
                if (button && pressedOver == frontmost)
                    MainThread::post([this, pressedOver, b = *button] {
                        auto app = Platform::services().workspace->frontmostApplication();
                        if (app && app->processIdentifier() == pressedOver) handBack(b);
                    });
                return;
            case Outcome::inconclusive: return;
        }
    });
}

void InputActions::typeShortcut(Direction direction) {
    KeyPoster::post(*m_events, direction == Direction::back ? kLeftArrow : kRightArrow, kOption,
                    Platform::TapLocation::session);
}

void InputActions::handBack(int button) {
    const QPointF at = m_events->pointerLocation();
    for (const uint32_t type : {T::otherMouseDown, T::otherMouseUp}) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->location = at;
        e->mouseButton = button;
        e->clickState = 1;
        e->sourceUserData = kSyntheticEventMarker;
        m_events->post(e, Platform::TapLocation::session);
    }
}

InputActions::Outcome InputActions::press(Direction direction, int64_t pid) {
    const QString character = direction == Direction::back ? u"["_s : u"]"_s;
    const QString key = QString::number(pid) + u"."_s + character;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (auto it = m_cache.find(key); it != m_cache.end()) {
        if (it->second.time.msecsTo(now) < 60000) {
            const auto enabled = boolAttribute(it->second.item, u"AXEnabled"_s);
            if (enabled != false && it->second.item->performAction(u"AXPress"_s)) return Outcome::pressed;
        }
        m_cache.erase(it);
    }
    UIElementRef app = Platform::services().accessibility->applicationElement(pid);
    if (!app) return Outcome::noMenuBar;
    app->setMessagingTimeout(0.35);
    const auto menuBar = elementAttribute(app, u"AXMenuBar"_s);
    if (!menuBar) return Outcome::noMenuBar;
    const auto items = children(*menuBar);
    if (items.empty()) return Outcome::inconclusive;
    std::vector<UIElementRef> disabled;
    int count = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        for (const UIElementRef& menu : children(items[i])) {
            menu->setMessagingTimeout(0.35);
            for (const UIElementRef& item : children(menu)) {
                if (++count > kWalkLimit) return Outcome::inconclusive;
                const auto cmdChar = item->attribute(u"AXMenuItemCmdChar"_s);
                const auto modifiers = item->attribute(u"AXMenuItemCmdModifiers"_s);
                const auto* text = cmdChar ? std::get_if<QString>(&*cmdChar) : nullptr;
                const auto* mods = modifiers ? std::get_if<double>(&*modifiers) : nullptr;
                if (!text || !mods || !matches(direction, text->toLower(), *mods)) continue;
                const auto enabled = boolAttribute(item, u"AXEnabled"_s);
                if (enabled == false) {
                    disabled.push_back(item);
                    continue;
                }
                m_cache[key] = {item, now};
                return item->performAction(u"AXPress"_s) ? Outcome::pressed : Outcome::pressFailed;
            }
        }
    }
    if (disabled.size() == 1) {
        disabled.front()->performAction(u"AXPress"_s);
        return Outcome::pressed;
    }
    return disabled.empty() ? Outcome::noMenuItem : Outcome::inconclusive;
}

}  // namespace quillmar
