#include "Features/CommandBar/Radial/RadialMenuController.h"

#include "Base/MonotonicClock.h"
#include "Core/FloatingPanel.h"
#include "Core/FrontmostApp.h"
#include "Core/ShortcutStore.h"
#include "Design/Motion.h"
#include "Design/WindowShape.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/CommandBar/Sources/CommandKeys.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/Events/Events.h"
#include "Platform/Events/KeyCodes.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr uint64_t kModifierFlags = Platform::EventFlags::shift | Platform::EventFlags::control |
                                    Platform::EventFlags::option | Platform::EventFlags::command;

namespace Key = Platform::KeyCodes::Keys;

}  // namespace

QString RadialModes::rawValue(RadialMode mode) {
    switch (mode) {
        case RadialMode::adaptive: return u"adaptive"_s;
        case RadialMode::press: return u"press"_s;
        case RadialMode::hold: return u"hold"_s;
    }
    return u"adaptive"_s;
}

RadialMode RadialModes::fromRaw(const QString& raw) {
    if (raw == u"press"_s) return RadialMode::press;
    if (raw == u"hold"_s) return RadialMode::hold;
    return RadialMode::adaptive;
}

RadialMenuController::RadialMenuController()
    : RadialMenuController(
          Context{RadialStore::shared(), CommandPreferences::shared(), ShortcutStore::shared()}) {}

RadialMenuController::RadialMenuController(Context context) : m_context(context) {
    clockMs = [] { return qint64(processUptime() * 1000); };
    m_openedAtMs = clockMs();
    m_timer.setInterval(1000 / 60);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RadialMenuController::tick);
    pointerLocation = [] { return Platform::pointerLocation(); };
    visibleFrame = []() -> std::optional<QRectF> {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return Platform::flipped(QRectF(screen->availableGeometry()));
    };
    lastFrontmost = [] { return FrontmostApp::shared().last(); };
}

RadialMenuController::~RadialMenuController() {
    stopTracking();
    delete m_panel.data();
}

void RadialMenuController::makePanel() {
    if (m_panel) return;
    m_panel = new FloatingPanel(QRect(0, 0, kPanelSide, kPanelSide));
    m_panel->setObjectName(u"radialMenuPanel"_s);
    m_panel->setWindowTitle(u"Radial menu"_s);
    m_view = new RadialMenuView(model, m_panel);
    m_panel->setContent(m_view);
    m_view->installEventFilter(this);
    m_view->wheel()->installEventFilter(this);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_panel->routeKeysFrom(m_panel);
    m_panel->routeKeysFrom(m_view);
    QPointer<RadialMenuController> self = this;
    m_panel->onKey = [self](QKeyEvent* event) {
        if (!self || !self->m_isOpen) return false;
        const auto code = Platform::KeyCodes::fromQtKey(event->key(), event->modifiers());
        if (!code) return true;  // modifier keys alone: the release rule reads their state
        return self->handleKey(*code, event->text());
    };
    // Losing the keyboard means another application came forward or a click went elsewhere.
    m_panel->onResignKey = [self] {
        if (self) self->close();
    };
}

bool RadialMenuController::modifiersDown() const {
    const auto& events = Platform::services().events;
    const uint64_t flags = events ? events->currentModifierFlags() : 0;
    return (flags & m_requiredModifiers) == m_requiredModifiers;
}

QRect RadialMenuController::panelFrame() const {
    const double margin = RadialGeometry::margin(model.outerRadius);
    const QRectF square(m_center.x() - margin, m_center.y() - margin, 2 * margin, 2 * margin);
    return Platform::flipped(square).toRect();
}

void RadialMenuController::summon(bool fromShortcut) {
    if (m_isOpen) {
        close();
        return;
    }
    m_mode = RadialModes::fromRaw(m_context.prefs.radialMode.get());

    std::optional<QString> bundleID;
    Platform::AppRef target;
    if (const auto& workspace = Platform::services().workspace) {
        target = workspace->frontmostApplication();
        if (!target || target->processIdentifier() == workspace->currentProcessIdentifier()) target = nullptr;
    }
    if (!target && lastFrontmost) target = lastFrontmost();
    if (target && !target->bundleIdentifier().isEmpty()) bundleID = target->bundleIdentifier();
    const auto profile = m_context.store.profile(bundleID);
    if (!profile) return;

    m_rootItems = RadialItem::resolveAll(profile->slices, 0);
    model.outerRadius = RadialGeometry::outerRadius(m_context.prefs.radialSize.get());
    model.items = m_rootItems;
    model.highlighted.reset();
    model.submenuTitle.reset();
    model.profileName = profile->name;
    model.reduceMotion = Motion::reduceMotion();
    model.appeared = false;

    m_requiredModifiers = 0;
    if (fromShortcut)
        if (const auto bound = m_context.shortcuts.shortcut(ShortcutAction::radialMenu))
            m_requiredModifiers = CommandKeys::eventFlags(bound->modifiers) & kModifierFlags;
    model.holding = m_mode != RadialMode::press && m_requiredModifiers != 0 && modifiersDown();

    const QPointF pointer = pointerLocation();
    const QRectF frame =
        visibleFrame ? visibleFrame().value_or(QRectF(0, 0, 1440, 900)) : QRectF(0, 0, 1440, 900);
    const double margin = RadialGeometry::margin(model.outerRadius);
    QPointF c = m_context.prefs.radialAtPointer.get() ? pointer : frame.center();
    // The upper bound wins when the frame is too small for both.
    c.setX(std::min(std::max(c.x(), frame.left() + margin), frame.right() - margin));
    c.setY(std::min(std::max(c.y(), frame.top() + margin), frame.bottom() - margin));
    m_center = c;
    m_anchor = pointer;
    m_armed = false;
    m_openedAtMs = clockMs();
    model.notify();

    makePanel();
    m_panel->setGeometry(panelFrame());
    // Only the disc takes the pointer and covers the screen, with or without a compositor.
    const double side = 2 * margin, disc = 2 * model.outerRadius + 2;
    QPainterPath outline;
    outline.addEllipse(QRectF((side - disc) / 2, (side - disc) / 2, disc, disc));
    WindowShape::setOutline(
        m_panel, [outline] { return outline; }, WindowShape::Cut::always);
    m_panel->fadeIn(kFadeInMs);
    m_view->setFocus(Qt::ActiveWindowFocusReason);
    m_isOpen = true;

    QPointer<RadialMenuController> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_isOpen) return;
        self->model.appeared = true;
        self->model.notify();
    });
    startTracking();
}

void RadialMenuController::dismissPanel() {
    if (m_panel) m_panel->fadeOut(kFadeOutMs);
}

void RadialMenuController::close() {
    if (!m_isOpen) return;
    m_isOpen = false;
    stopTracking();
    model.holding = false;
    model.notify();
    dismissPanel();
}

void RadialMenuController::tearDown() {
    close();
    if (m_panel) m_panel->hideNow();
    delete m_panel.data();
    m_view = nullptr;
    m_rootItems.clear();
    model.items.clear();
    model.notify();
}

void RadialMenuController::startTracking() {
    stopTracking();
    m_timer.start();
    QPointer<RadialMenuController> self = this;
    if (const auto& clicks = Platform::services().clickMonitor; clicks && clicks->isAvailable()) {
        // A press outside the panel is a click in another application.
        m_clickListener = clicks->start([self](QPoint global) {
            if (!self || !self->m_isOpen) return;
            if (self->m_panel && self->m_panel->frameGeometry().contains(global)) return;
            self->close();
        });
    }
    if (const auto& workspace = Platform::services().workspace) {
        m_activationObserver =
            connect(workspace.get(), &Platform::Workspace::didActivateApplication, this,
                    [self](const Platform::AppRef& app) {
                        if (!self || !app) return;
                        const auto& ws = Platform::services().workspace;
                        if (ws && app->processIdentifier() == ws->currentProcessIdentifier()) return;
                        self->close();
                    });
    }
}

void RadialMenuController::stopTracking() {
    m_timer.stop();
    if (const auto& clicks = Platform::services().clickMonitor)
        clicks->stop(std::exchange(m_clickListener, 0));
    disconnect(m_activationObserver);
}

void RadialMenuController::tick() {
    if (!m_isOpen) return;
    const QPointF pointer = pointerLocation();
    if (!m_armed) {
        if (std::hypot(pointer.x() - m_anchor.x(), pointer.y() - m_anchor.y()) <
            RadialGeometry::kArmDistance) {
            checkRelease();
            return;
        }
        m_armed = true;
    }
    const auto next = RadialGeometry::sliceAt(pointer - m_center, int(model.items.size()));
    if (next != model.highlighted) setHighlight(next);
    checkRelease();
}

void RadialMenuController::setHighlight(std::optional<int> index) {
    model.highlighted = index;
    model.notify();
}

void RadialMenuController::checkRelease() {
    if (!m_isOpen || !model.holding || m_requiredModifiers == 0 || modifiersDown()) return;
    model.holding = false;
    model.notify();
    if (m_mode == RadialMode::adaptive && clockMs() - m_openedAtMs < kQuickReleaseMs) return;
    if (model.highlighted && *model.highlighted >= 0 && size_t(*model.highlighted) < model.items.size()) {
        choose(*model.highlighted);
        return;
    }
    if (m_mode == RadialMode::hold) close();
}

bool RadialMenuController::handleKey(uint32_t keyCode, const QString& characters) {
    const int n = int(model.items.size());
    switch (keyCode) {
        case Key::returnKey:
        case Key::space:
        case Key::keypadEnter:
            if (model.highlighted) choose(*model.highlighted);
            return true;
        case Key::deleteKey:
        case Key::escape:
            if (model.submenuTitle)
                show(m_rootItems, std::nullopt);
            else
                close();
            return true;
        case Key::left:
        case Key::up:
        case Key::right:
        case Key::down: {
            if (n == 0) return true;
            const bool back = keyCode == Key::left || keyCode == Key::up;
            int index;
            if (!model.highlighted)
                index = back ? n - 1 : 0;
            else
                index = ((*model.highlighted + (back ? -1 : 1)) % n + n) % n;
            setHighlight(index);
            model.holding = false;
            m_anchor = pointerLocation();
            m_armed = false;
            model.notify();
            return true;
        }
        default: break;
    }
    bool ok = false;
    const int number = characters.toInt(&ok);
    if (ok && number >= 1 && number <= 9 && number <= n) choose(number - 1);
    return true;
}

void RadialMenuController::click(bool right) {
    if (!m_isOpen) return;
    const QPointF d = pointerLocation() - m_center;
    const double distance = std::hypot(d.x(), d.y());
    const double R = model.outerRadius;
    if (right || distance < RadialGeometry::hubRadius(R)) {
        if (model.submenuTitle)
            show(m_rootItems, std::nullopt);
        else
            close();
        return;
    }
    if (distance > R + 10) {
        close();
        return;
    }
    if (const auto index = RadialGeometry::sliceAt(d, int(model.items.size()))) choose(*index);
}

void RadialMenuController::choose(int index) {
    if (index < 0 || size_t(index) >= model.items.size()) return;
    // No haptic performer exists on this platform, so choosing gives none.
    const RadialItem item = model.items[size_t(index)];
    if (item.slice.kind == RadialSlice::Kind::submenu) {
        model.holding = false;
        show(item.children, item.title);
        return;
    }
    close();
    QPointer<RadialMenuController> self = this;
    QTimer::singleShot(kPerformDelayMs, this, [self, item] {
        if (!self) return;
        if (self->performHook)
            self->performHook(item);
        else
            item.perform();
    });
}

void RadialMenuController::show(const std::vector<RadialItem>& items, const std::optional<QString>& submenu) {
    model.items = items;
    model.submenuTitle = submenu;
    model.highlighted.reset();
    model.notify();
    m_anchor = pointerLocation();
    m_armed = false;
}

bool RadialMenuController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_isOpen) click(mouse->button() == Qt::RightButton);
        return true;
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
