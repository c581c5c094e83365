#include "Features/WindowLayout/SwitcherController.h"

#include "Base/MonotonicClock.h"
#include "Base/WaitingWork.h"
#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/QuitApps/ProtectionHUD.h"
#include "Features/WindowLayout/AppRecency.h"
#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/SwitcherView.h"
#include "Features/WindowLayout/SystemSwitcherTakeover.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/HotKeys/KeyboardGrab.h"
#include "Platform/HotKeys/SystemSwitcherKeys.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

using namespace Qt::StringLiterals;
using quillmar::Platform::EventFlags::command;
using quillmar::Platform::EventFlags::control;
using quillmar::Platform::EventFlags::option;
using quillmar::Platform::EventFlags::shift;

namespace quillmar {
namespace {

const QString kHandlerID = u"windows.switcher"_s;
constexpr double kLongEdge = 640;

enum : uint16_t {
    kReturn = 36,
    kEnter = 76,
    kDelete = 51,
    kForwardDelete = 117,
    kEscape = 53,
    kLeft = 123,
    kRight = 124,
    kDown = 125,
    kUp = 126,
    kGrave = 50,
    kQ = 12,
    kW = 13,
};

/// 'w' or 'q' when the key is the switcher's close or quit key: by the letter it types, or, where
/// the layout types no Latin letter there, by the letter key it is.
std::optional<char> actionKey(uint16_t keyCode, const std::optional<QString>& text) {
    const QString typed = text.value_or(QString()).toLower();
    if (typed == u"w"_s || typed == u"q"_s) return char(typed.front().unicode());
    const bool latinLetter = typed.size() == 1 && typed.front() >= u'a' && typed.front() <= u'z';
    if (latinLetter) return std::nullopt;
    if (keyCode == kW) return 'w';
    if (keyCode == kQ) return 'q';
    return std::nullopt;
}

QSizeF cardSizeFor(bool previews, size_t n) {
    if (!previews) return {120, 76};
    if (n <= 6) return {224, 140};
    if (n <= 14) return {188, 118};
    if (n <= 28) return {156, 98};
    return {128, 80};
}

}  // namespace

SwitcherController::SwitcherController() {
    m_hooks.load = [this](std::vector<AppSnapshot> apps, uint64_t session) {
        const WindowsPreferences& prefs = WindowsPreferences::shared();
        const WindowCatalog::Options options{prefs.switcherSpaces.get() == u"all"_s,
                                             prefs.switcherMinimized.get()};
        QPointer<SwitcherController> self(this);
        const uint64_t focused = WindowCatalog::processlessFocus();
        (void)QtConcurrent::run(
            &waitingWork(), [apps = std::move(apps), options, session, self, focused]() mutable {
                // Programs whose windows name no process are listed by their windows' class.
                for (AppSnapshot& a : WindowCatalog::processlessApps(focused)) apps.push_back(std::move(a));
                auto windows = WindowCatalog::windows(apps, options);
                std::set<uint32_t> existing;
                for (const auto& info : WindowServer::list(false)) existing.insert(info.id);
                QMetaObject::invokeMethod(
                    qApp,
                    [self, windows = std::move(windows), apps, existing = std::move(existing),
                     session]() mutable {
                        if (self) self->loaded(std::move(windows), apps, std::move(existing), session);
                    },
                    Qt::QueuedConnection);
            });
    };
    m_hooks.after = [this](double seconds, std::function<void()> fn) {
        QTimer::singleShot(int(std::lround(seconds * 1000)), this, std::move(fn));
    };
    m_hooks.now = [] { return processUptime(); };
    m_hooks.focus = [](const WindowEntry& e) { WindowActions::focus(e); };
    m_hooks.activateApp = [](int32_t pid) { WindowActions::activateApp(pid); };
    m_hooks.close = [](const WindowEntry& e) { WindowActions::close(e); };
    m_hooks.terminate = [](int32_t pid) {
        const auto& workspace = Platform::services().workspace;
        const Platform::AppRef app = workspace->application(pid);
        return app && workspace->terminate(app);
    };
    m_hooks.isTerminated = [](int32_t pid) { return !Platform::services().workspace->application(pid); };
    m_hooks.windowExists = [](uint32_t id) { return WindowServer::info(id).has_value(); };
    // Guarded shortcuts come from quit protection's configuration, which is not kept yet.
    m_hooks.guards = [](bool, const std::optional<QString>&) { return false; };
    m_hooks.showHint = [](const QString& message, const QString& keys, int32_t pid) {
        ProtectionHUD::shared().showHint(message, Platform::services().workspace->application(pid), keys,
                                         1.0);
    };
    m_hooks.hideHint = [] { ProtectionHUD::shared().hide(); };
    m_hooks.sessionEnded = [] { Platform::services().keyboardGrab->release(); };
    m_hooks.holdKeyboard = [] { return Platform::services().keyboardGrab->hold(); };
}

SwitcherController::~SwitcherController() {
    if (const auto& clicks = Platform::services().clickMonitor) clicks->stop(m_clickListener);
    delete m_panel;
}

SystemSwitcherTakeover& SwitcherController::takeover() {
    if (!m_takeover) {
        m_takeover = std::make_unique<SystemSwitcherTakeover>();
        // A chord the window manager still held at the last try may be free now.
        m_takeover->onTick = [this] {
            if (m_enabled && !m_triggerProblem.isEmpty()) refreshTrigger();
        };
        m_takeover->retryPending = [this] { return m_enabled && m_retryTrigger; };
    }
    return *m_takeover;
}

SwitcherController& SwitcherController::shared() {
    static auto* controller = new SwitcherController;
    return *controller;
}

uint64_t SwitcherController::triggerFlag() {
    return WindowsPreferences::shared().switcherTrigger.get() == u"command"_s ? command : option;
}

void SwitcherController::setEnabled(bool on) {
    if (on == m_enabled && !on) return;
    auto grab = Platform::services().keyboardGrab;
    if (!on) {
        m_enabled = false;
        EventTap::shared().unregister(kHandlerID);
        grab->configure({}, {});
        takeover().update(false);
        if (m_sessionActive) end();
        AppRecency::shared().release(u"switcher"_s);
        return;
    }
    if (!m_enabled) {
        m_enabled = true;
        QPointer<SwitcherController> self(this);
        EventTap::shared().registerHandler(
            kHandlerID,
            {Platform::EventType::keyDown, Platform::EventType::keyUp, Platform::EventType::flagsChanged},
            [self](uint32_t type, const Platform::EventRef& event) {
                return self ? self->handle(type, event) : event;
            });
    }
    refreshTrigger();
    AppRecency::shared().claim(u"switcher"_s, WindowsPreferences::shared().switcherPreviews.get());
}

void SwitcherController::setTriggerProblem(const QString& problem) {
    if (problem == m_triggerProblem) return;
    m_triggerProblem = problem;
    Q_EMIT triggerProblemChanged();
}

void SwitcherController::refreshTrigger() {
    auto grab = Platform::services().keyboardGrab;
    m_retryTrigger = false;
    if (!m_enabled || !grab->isAvailable()) {
        m_failedRetries = 0;
        setTriggerProblem({});
        if (m_takeover) m_takeover->rearm();
        return;
    }
    const uint64_t trigger = triggerFlag();
    // The desktop's own switcher lets go of the chord first, where it can be asked to.
    takeover().update(true, {{kTab, trigger}, {kTab, trigger | shift}});
    QPointer<SwitcherController> self(this);
    const bool caught = grab->configure({{kTab, trigger}, {kTab, trigger | shift}},
                                        [self](uint32_t type, const Platform::EventRef& e) {
                                            if (self) self->handle(type, e);
                                        });
    const QString chord = trigger == command ? u"Super+Tab"_s : u"Alt+Tab"_s;
    m_failedRetries = caught ? 0 : m_failedRetries + 1;
    const bool desktopSwitcher = Platform::services().systemSwitcherKeys->isAvailable();
    if (caught) {
        setTriggerProblem({});
    } else if (desktopSwitcher && m_failedRetries <= kDesktopSwitcherTries) {
        // The desktop's own switcher may take a moment to let go after it was asked to.
        setTriggerProblem(
            u"The desktop's switcher still holds %1; the switcher tries again every few seconds."_s.arg(
                chord));
        m_retryTrigger = true;
    } else {
        // Held by a program that was not asked (or would not let go): tried again whenever
        // another application comes forward, and still on a clock where the desktop's may yet.
        m_retryTrigger = desktopSwitcher;
        setTriggerProblem(
            u"Another program uses %1, usually the window manager, so the switcher can't "
            u"open with it. Free the shortcut in the desktop's keyboard settings."_s.arg(chord));
        // Once a run, so that the switcher never stays silently shut.
        if (!m_toldTriggerProblem) {
            m_toldTriggerProblem = true;
            HUD::show(
                u"Another program uses %1"_s.arg(chord), u"exclamationmark.triangle"_s,
                u"The switcher can't open with it. Free the shortcut in the desktop's keyboard settings."_s,
                HUD::Stay::failure);
        }
    }
    takeover().rearm();
}

Platform::EventRef SwitcherController::handle(uint32_t type, const Platform::EventRef& event) {
    namespace E = Platform::EventType;
    if (!event) return event;
    if (HotKeyCenter::shared().isSuspended()) {
        if (m_sessionActive) end();
        return event;
    }
    const uint64_t trigger = triggerFlag();
    if (type == E::flagsChanged) {
        if (m_sessionActive) flagsChanged(event->flags);
        return event;
    }
    if (type == E::keyUp) return m_sessionActive ? nullptr : event;
    if (type != E::keyDown) return event;
    if (m_sessionActive) {
        if (!m_model.pinned() && !(event->flags & trigger)) {
            commit();
            return event;
        }
        key(event->keyCode, event);
        return nullptr;
    }
    if (event->keyCode == kTab && (event->flags & (control | option | command)) == trigger) {
        begin(event->flags & shift, false);
        return nullptr;
    }
    return event;
}

void SwitcherController::begin(bool reverse, bool pinned) {
    const uint64_t session = ++m_generation;
    m_sessionActive = true;
    m_ready = m_delayElapsed = m_commitWhenReady = false;
    m_following = m_followAgain = m_keyboardLost = false;
    m_pendingSteps = 0;
    m_pendingActions.clear();
    m_reverse = m_shiftWasDown = reverse;
    m_shiftPressedAt = 0;
    m_armed.reset();
    m_model.setPinned(pinned);
    m_model.setQuery({});
    m_model.setClosing({});
    if (m_hooks.cancelGuards) m_hooks.cancelGuards();

    const auto screens = Platform::services().windowServer->screens();
    m_screen.reset();
    const QPointF pointer = Platform::pointerLocation();
    for (const auto& s : screens)
        if (s.frame.contains(pointer)) {
            m_screen = s;
            break;
        }
    if (!m_screen && !screens.empty()) m_screen = screens.front();
    const Platform::AppRef front = Platform::services().workspace->frontmostApplication();
    m_activePID = front ? std::optional<int32_t>(int32_t(front->processIdentifier())) : std::nullopt;

    // Opened by a click, no chord's press has taken the keyboard: the switcher's window never
    // takes the focus, so without this its keys would reach the window behind it.
    if (pinned) holdKeyboard(session, 0);
    m_hooks.load(WindowCatalog::runningApps(), session);
    QPointer<SwitcherController> self(this);
    m_hooks.after(pinned ? 0 : kShowDelay, [self, session] {
        if (!self || self->m_generation != session || !self->m_sessionActive) return;
        self->m_delayElapsed = true;
        if (self->m_ready) self->present();
    });
    // A click given to another program ends the session; one on the switcher is its own.
    Platform::services().clickMonitor->stop(m_clickListener);
    m_clickListener = Platform::services().clickMonitor->start([self](QPoint at) {
        if (!self || !self->m_sessionActive) return;
        if (self->m_panel && self->m_panel->isVisible() && self->m_panel->geometry().contains(at)) return;
        self->end();
    });
    for (const auto& c : std::exchange(m_windowWatch, {})) disconnect(c);
    Platform::Workspace* ws = Platform::services().workspace.get();
    m_windowWatch.push_back(
        connect(ws, &Platform::Workspace::windowStackingDidChange, this, [this] { windowListChanged(); }));
    for (auto change :
         {&Platform::Workspace::didTerminateApplication, &Platform::Workspace::didLaunchApplication})
        m_windowWatch.push_back(connect(ws, change, this, [this] { windowListChanged(); }));
    Q_EMIT sessionChanged();
}

void SwitcherController::dropVanished() {
    if (!m_sessionActive || !m_ready) return;
    QSet<QString> gone;
    for (const SwitcherGroup& g : m_model.allGroups()) {
        // A program known only by its windows has no process to ask after.
        const bool quit = g.pid > 0 && m_hooks.isTerminated(g.pid);
        for (const SwitcherItem& i : g.items)
            if (quit || windowGone(i)) gone.insert(i.id());
    }
    if (!gone.isEmpty()) m_model.remove(gone);
}

void SwitcherController::holdKeyboard(uint64_t session, int attempt) {
    if (!m_hooks.holdKeyboard || m_hooks.holdKeyboard() || attempt + 1 >= kHoldTries) return;
    QPointer<SwitcherController> self(this);
    m_hooks.after(kHoldRetry, [self, session, attempt] {
        if (self && self->m_sessionActive && self->m_generation == session)
            self->holdKeyboard(session, attempt + 1);
    });
}

std::vector<SwitcherGroup> SwitcherController::groupsFor(const std::vector<AppSnapshot>& apps,
                                                         const std::vector<WindowEntry>& windows) const {
    const WindowsPreferences& prefs = WindowsPreferences::shared();
    SwitcherLogic::Options options;
    options.minimized = prefs.switcherMinimized.get();
    options.hiddenApps = prefs.switcherHiddenApps.get();
    options.windowlessApps = prefs.switcherWindowlessApps.get();
    if (prefs.switcherCurrentDisplay.get() && m_screen) options.display = m_screen->frame;
    options.limit = kLimit;
    return SwitcherLogic::groups(apps, windows, AppRecency::shared().order(), options);
}

std::map<int32_t, QIcon> SwitcherController::iconsFor(const std::vector<SwitcherGroup>& groups) {
    std::map<int32_t, QIcon> icons;
    const auto& workspace = Platform::services().workspace;
    for (const SwitcherGroup& g : groups) {
        QIcon icon;
        // A program of a Wayland desktop's list is an application without a process.
        if (Platform::AppRef app = g.pid != 0 ? workspace->application(g.pid) : nullptr)
            icon = workspace->icon(app);
        if (icon.isNull() && g.pid < 0) {
            // Known only by its windows: the icon one of them shows, else a plain window.
            for (const SwitcherItem& item : g.items)
                if (item.windowID && (icon = workspace->windowIcon(*item.windowID), !icon.isNull())) break;
            if (icon.isNull()) icon = Symbols::icon(u"macwindow"_s, 32, Theme::label());
        }
        if (!icon.isNull()) icons[g.pid] = icon;
    }
    return icons;
}

void SwitcherController::loaded(std::vector<WindowEntry> windows, std::vector<AppSnapshot> apps,
                                std::set<uint32_t> existing, uint64_t session) {
    if (session != m_generation || !m_sessionActive) return;
    ThumbnailStore::shared().prune(existing);
    if (m_ready) {
        followed(std::move(windows), apps);
        return;
    }
    const WindowsPreferences& prefs = WindowsPreferences::shared();
    auto groups = groupsFor(apps, windows);
    // A window without a process that has the keyboard is the one in front.
    for (const AppSnapshot& a : apps)
        if (!a.namesProcess() && a.isActive) m_activePID = a.pid;

    m_entries.clear();
    m_sessionWindows.clear();
    for (const WindowEntry& w : windows) {
        m_entries[u"w"_s + QString::number(w.id)] = w;
        m_sessionWindows.insert(w.id);
    }
    std::map<int32_t, QIcon> icons = iconsFor(groups);
    m_model.setIcons(std::move(icons));
    m_model.setAllGroups(groups);
    m_model.setGroups(groups);
    m_model.setShowsPreviews(prefs.switcherPreviews.get() && Permissions::screenRecordingAllowed(false));
    m_model.setActionKeys(prefs.switcherActionKeys.get());
    // The key the user holds, named as this keyboard labels it.
    m_model.setTriggerSymbol(triggerFlag() == command ? u"Super"_s : u"Alt"_s);
    const auto flat = SwitcherLogic::flatten(groups);
    const int n = int(flat.size());
    m_model.setCardSize(cardSizeFor(m_model.showsPreviews(), flat.size()));

    int s = SwitcherLogic::initialSelection(
        groups, m_activePID, m_reverse, int32_t(Platform::services().workspace->currentProcessIdentifier()));
    const bool replay = !m_pendingActions.empty();
    if (m_pendingSteps != 0 && !replay) s = n == 0 ? 0 : ((s + m_pendingSteps) % n + n) % n;
    m_model.setSelectionID(s >= 0 && s < n ? std::optional<QString>(flat[size_t(s)].id()) : std::nullopt);
    m_ready = true;
    // W and Q pressed before the list was there act now, on the card they were pressed on.
    for (const PendingAction& action : std::exchange(m_pendingActions, {})) {
        if (action.steps != 0) move(action.steps, true);
        if (action.key == 'w')
            closeSelected();
        else
            quitSelected();
    }
    if (replay && m_pendingSteps != 0) move(std::exchange(m_pendingSteps, 0), true);
    if (m_commitWhenReady) {
        commit();
        return;
    }
    if (m_delayElapsed) present();
    if (m_model.showsPreviews()) requestThumbnails(flat);
    // The desktop's windows changed while they were read.
    if (std::exchange(m_followAgain, false)) follow();
}

void SwitcherController::requestThumbnails(const std::vector<SwitcherItem>& items) {
    std::vector<WindowEntry> visible, minimized;
    for (const SwitcherItem& item : items) {
        if (!item.windowID) continue;
        auto it = m_entries.find(item.id());
        if (it == m_entries.end()) continue;
        (item.isMinimized ? minimized : visible).push_back(it->second);
    }
    visible.insert(visible.end(), minimized.begin(), minimized.end());
    if (!visible.empty()) ThumbnailStore::shared().request(visible, kLongEdge);
}

void SwitcherController::windowListChanged() {
    if (!m_sessionActive) return;
    dropVanished();
    follow();
    keyboardMoved();
}

void SwitcherController::keyboardMoved() {
    if (!m_keyboardLost || !m_sessionActive || !m_ready || !m_panel) return;
    const auto& workspace = Platform::services().workspace;
    // Which window took it is known once the compositor's list says so.
    const Platform::InputTarget target = workspace->lastInputTarget();
    if (!target.window || !workspace->holdsKeyboard(target)) return;
    m_keyboardLost = false;
    // The person went to a window that was there all along: as a click elsewhere, that ends it.
    if (m_sessionWindows.count(target.window)) {
        end();
        return;
    }
    // A window that just opened took it: the keys typed into the switcher stay with it.
    workspace->activateOwnWindow(m_panel->windowTitle());
}

void SwitcherController::follow() {
    if (!m_sessionActive) return;
    // One reading at a time; a change meanwhile is read once more after it.
    if (!m_ready || m_following) {
        m_followAgain = true;
        return;
    }
    m_following = true;
    m_hooks.load(WindowCatalog::runningApps(), m_generation);
}

void SwitcherController::followed(std::vector<WindowEntry> windows, const std::vector<AppSnapshot>& apps) {
    m_following = false;
    QSet<QString> shown;
    for (const SwitcherItem& i : SwitcherLogic::flatten(m_model.allGroups())) shown.insert(i.id());
    auto groups = SwitcherLogic::merged(m_model.allGroups(), groupsFor(apps, windows), kLimit);
    m_entries.clear();
    for (const WindowEntry& w : windows) m_entries[u"w"_s + QString::number(w.id)] = w;
    m_model.setIcons(iconsFor(groups));
    m_model.setContent(std::move(groups));
    const auto flat = SwitcherLogic::flatten(m_model.allGroups());
    m_model.setCardSize(cardSizeFor(m_model.showsPreviews(), flat.size()));
    if (m_model.showsPreviews()) {
        std::vector<SwitcherItem> joined;
        for (const SwitcherItem& i : flat)
            if (!shown.contains(i.id())) joined.push_back(i);
        requestThumbnails(joined);
    }
    if (std::exchange(m_followAgain, false)) follow();
}

bool SwitcherController::windowGone(const SwitcherItem& item) const {
    // Numbers the window server never handed out cannot be asked after.
    return item.windowID && *item.windowID < WindowEntry::kFirstSynthetic &&
           !m_hooks.windowExists(*item.windowID);
}

void SwitcherController::tellWindowClosed(bool staysOpen) {
    HUD::show(u"That window has closed"_s, u"macwindow"_s,
              staysOpen ? std::optional<QString>(u"Choose another one"_s) : std::nullopt);
}

void SwitcherController::key(uint16_t keyCode, const Platform::EventRef& event) {
    const bool shiftHeld = event->flags & shift;
    const bool repeat = event->autorepeat;
    const auto text = typedText(*event);
    switch (keyCode) {
        case kReturn:
        case kEnter: commit(); return;
        case kTab:
            if (shiftHeld && !repeat && m_shiftPressedAt > 0 &&
                m_hooks.now() - m_shiftPressedAt < kShiftTabSuppression) {
                m_shiftPressedAt = 0;
                return;
            }
            move(shiftHeld ? -1 : 1, !repeat);
            return;
        case kDelete:
        case kForwardDelete:
            if (!m_model.query().isEmpty()) {
                m_model.setQuery(m_model.query().chopped(1));
                m_model.refilter();
            }
            return;
        case kEscape:
            if (!m_model.query().isEmpty()) {
                m_model.setQuery({});
                m_model.refilter();
            } else {
                end();
            }
            return;
        case kLeft: move(-1, false); return;
        case kRight: move(1, false); return;
        case kDown:
        case kUp:
            if (m_ready)
                if (auto index = m_model.selectedIndex()) {
                    m_model.select(SwitcherLogic::jumpGroup(*index, m_model.groups(), keyCode == kDown));
                    selectionChanged();
                }
            return;
        default: break;
    }
    if (keyCode == kGrave || text == u"`"_s) {
        if (m_ready) {
            if (auto index = m_model.selectedIndex())
                m_model.select(SwitcherLogic::nextInGroup(*index, m_model.groups()));
            selectionChanged();
        }
        return;
    }
    if (const auto action = actionKey(keyCode, text);
        action && m_model.query().isEmpty() && WindowsPreferences::shared().switcherActionKeys.get()) {
        if (repeat) return;
        if (!m_ready) {
            // Kept with the Tabs typed since the last one, so that it acts on the card it was meant for.
            m_pendingActions.push_back({std::exchange(m_pendingSteps, 0), *action});
            return;
        }
        if (*action == 'w')
            closeSelected();
        else
            quitSelected();
        return;
    }
    if (text && m_ready && m_model.query().size() <= 63) {
        m_model.setQuery(m_model.query() + *text);
        m_model.setPinned(true);
        m_model.refilter();
        selectionChanged();
    }
}

void SwitcherController::flagsChanged(uint64_t flags) {
    const bool shiftDown = flags & shift;
    if (shiftDown && !m_shiftWasDown && m_model.query().isEmpty() && !m_model.pinned()) {
        move(-1, true);
        m_shiftPressedAt = m_hooks.now();
    }
    m_shiftWasDown = shiftDown;
    if (m_model.pinned()) return;
    if (!(flags & triggerFlag())) commit();
}

void SwitcherController::move(int step, bool wrap) {
    if (!m_ready) {
        m_pendingSteps = std::clamp(m_pendingSteps + step, -kMaxPendingSteps, kMaxPendingSteps);
        return;
    }
    const int n = int(SwitcherLogic::flatten(m_model.groups()).size());
    if (n == 0) return;
    const auto index = m_model.selectedIndex();
    int target = index ? *index + step : step;
    target = wrap ? ((target % n) + n) % n : std::clamp(target, 0, n - 1);
    m_model.select(target);
    selectionChanged();
}

void SwitcherController::selectionChanged() {
    if (!m_model.showsPreviews()) return;
    const auto item = m_model.selectedItem();
    if (!item || !item->windowID) return;
    auto it = m_entries.find(item->id());
    if (it == m_entries.end()) return;
    if (ThumbnailStore::shared().age(*item->windowID) > 1.0)
        ThumbnailStore::shared().request({it->second}, kLongEdge);
}

void SwitcherController::hover(const SwitcherItem& item) {
    if (!m_sessionActive || !m_ready) return;
    if (!m_model.hoverEnabled) {
        const QPointF d = Platform::pointerLocation() - m_model.appearancePoint;
        if (std::hypot(d.x(), d.y()) <= 4) return;
        m_model.hoverEnabled = true;
    }
    m_model.setSelectionID(item.id());
}

void SwitcherController::commit() {
    if (!m_sessionActive) return;
    if (!m_ready) {
        m_commitWhenReady = true;
        return;
    }
    const auto item = m_model.selectedItem();
    const QSet<QString> closing = m_model.closing();
    std::optional<WindowEntry> entry;
    if (item)
        if (auto it = m_entries.find(item->id()); it != m_entries.end()) entry = it->second;
    if (item && entry && windowGone(*item)) {
        // Nothing is left to bring forward: an open session stays for another pick.
        const bool staysOpen = m_model.pinned();
        if (staysOpen)
            dropVanished();
        else
            end();
        tellWindowClosed(staysOpen);
        return;
    }
    end();
    if (!item || closing.contains(item->id())) return;
    AppRecency::shared().touch(item->pid);
    if (entry)
        m_hooks.focus(*entry);
    else
        m_hooks.activateApp(item->pid);
}

void SwitcherController::end() {
    m_sessionActive = false;
    m_ready = false;
    const uint64_t session = ++m_generation;
    Platform::services().clickMonitor->stop(std::exchange(m_clickListener, 0));
    for (const auto& c : std::exchange(m_windowWatch, {})) disconnect(c);
    m_model.setPresented(false);
    if (m_hooks.sessionEnded) m_hooks.sessionEnded();
    QPointer<SwitcherController> self(this);
    auto cleanUp = [self, session] {
        if (!self || self->m_generation != session || self->m_sessionActive) return;
        self->m_model.setAllGroups({});
        self->m_model.setGroups({});
        self->m_model.setIcons({});
        self->m_entries.clear();
    };
    if (m_panel)
        m_panel->fadeOut(cleanUp);
    else
        cleanUp();
    Q_EMIT sessionChanged();
}

std::optional<QString> SwitcherController::typedText(const Platform::Event& event) {
    QString out;
    for (QChar c : event.characters)
        if (!c.isNull() && c.category() != QChar::Other_Control &&
            !(c.unicode() >= 0xF700 && c.unicode() <= 0xF8FF))
            out.append(c);
    if (out.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace quillmar
