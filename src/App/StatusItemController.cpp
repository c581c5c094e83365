#include "App/StatusItemController.h"
#include "Platform/WindowOpacity.h"

#include <QScreen>

#include <QGuiApplication>

#include <QCursor>

#include "Panel/PanelView.h"

#include "App/AppServices.h"
#include "App/MenuBarIcon.h"
#include "App/PanelGeometry.h"
#include "Base/MainThread.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Design/MenuShortcuts.h"
#include "Design/ScreenFit.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

namespace quillmar {
namespace {

/// Whether the desktop's compositor alone decides which window has the keyboard (Wayland).
bool compositorMovesKeyboard() { return QGuiApplication::platformName().startsWith(u"wayland"); }

double monotonicSeconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

StatusItemController::StatusItemController(AppServices& services) : m_services(services) {
    clock = monotonicSeconds;
    quit = [] { QCoreApplication::quit(); };
    m_item = Platform::services().statusBar->createItem();
    m_item->setAccessibleName(QStringLiteral("Quillmar"));
    connect(m_item.get(), &Platform::StatusItem::clicked, this,
            [this](bool secondary) { clicked(secondary); });
    // Readouts are drawn in the font and ink of where the item sits: redrawn after a move.
    connect(m_item.get(), &Platform::StatusItem::moved, this, [this] { scheduleButtonUpdate(); });
    m_standingMenu = std::make_unique<QMenu>();
    fillStatusMenu(*m_standingMenu);
    m_item->offerMenu(m_standingMenu.get());

    m_glideLink.setInterval(16);
    m_glideLink.setTimerType(Qt::PreciseTimer);
    connect(&m_glideLink, &QTimer::timeout, this, [this] { stepGlide(); });

    // Redraw when something the button shows has changed (once per turn).
    connect(&m_services.keepAwake, &KeepAwake::changed, this, [this] { scheduleButtonUpdate(); });
    connect(&m_services.timer, &CountdownTimer::changed, this, [this] { scheduleButtonUpdate(); });
    for (auto signal :
         {&SystemMonitor::cpuChanged, &SystemMonitor::memoryChanged, &SystemMonitor::networkChanged})
        connect(&m_services.monitor, signal, this, [this] { scheduleButtonUpdate(); });
    connect(&m_services.features, &FeatureStore::enabledChanged, this, [this] { scheduleButtonUpdate(); });
    for (auto signal : {&SystemMonitor::batteryChanged, &SystemMonitor::diskChanged})
        connect(&m_services.monitor, signal, this, [this] { scheduleButtonUpdate(); });
    MonitorExtras& extras = MonitorModule::shared().extras();
    for (auto signal :
         {&MonitorExtras::gpuChanged, &MonitorExtras::temperaturesChanged, &MonitorExtras::fansChanged})
        connect(&extras, signal, this, [this] { scheduleButtonUpdate(); });
    MonitorPreferences& monitorPrefs = MonitorPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &monitorPrefs.menuBarGPU, &monitorPrefs.menuBarTemperature,
             &monitorPrefs.menuBarTemperatureSource, &monitorPrefs.menuBarFans,
             &monitorPrefs.menuBarBatteryTime, &monitorPrefs.menuBarBars, &monitorPrefs.barElevated,
             &monitorPrefs.barCritical, &monitorPrefs.temperatureUnit})
        connect(s, &SettingSignals::changed, this, [this] { scheduleButtonUpdate(); });
    for (SettingSignals* s : {static_cast<SettingSignals*>(&m_services.preferences.menuBarCPU),
                              static_cast<SettingSignals*>(&m_services.preferences.menuBarMemory),
                              static_cast<SettingSignals*>(&m_services.preferences.menuBarNetwork)})
        connect(s, &SettingSignals::changed, this, [this] { scheduleButtonUpdate(); });
    updateButton();
}

StatusItemController::~StatusItemController() { stopOutsideClickMonitor(); }

void StatusItemController::scheduleButtonUpdate() {
    if (m_buttonUpdateQueued) return;
    m_buttonUpdateQueued = true;
    MainThread::post(this, [this] {
        m_buttonUpdateQueued = false;
        updateButton();
    });
}

void StatusItemController::updateButton() {
    if (!m_item) return;
    const bool awake = m_services.keepAwake.isActive();
    const QColor ink = m_item->labelColor();
    if (const std::pair<bool, QRgb> icon{awake, ink.rgba()}; m_iconShown != icon) {
        m_iconShown = icon;
        m_item->setIcon(
            MenuBarIcon::image(awake, ink),
            awake ? QStringLiteral("Quillmar, keeping your computer awake") : QStringLiteral("Quillmar"));
    }

    QStringList pieces;
    if (m_services.features.isEnabled(FeatureID::monitor)) {
        const Preferences& prefs = m_services.preferences;
        const auto percent = [](double fraction) {
            return QString::number(qint64(std::round(fraction * 100))) + QStringLiteral("%");
        };
        if (prefs.menuBarCPU.get()) pieces << percent(m_services.monitor.cpu());
        if (prefs.menuBarMemory.get()) pieces << percent(m_services.monitor.memoryFraction());
        if (prefs.menuBarNetwork.get())
            pieces << QStringLiteral("↓") + Format::shortRate(m_services.monitor.downloadRate()) +
                          QStringLiteral(" ↑") + Format::shortRate(m_services.monitor.uploadRate());
    }
    const CountdownTimer& timer = m_services.timer;
    if (timer.isRunning() || timer.isPaused()) {
        pieces << (timer.isPaused() ? QStringLiteral("⏸ ") : QString()) +
                      Format::countdown(timer.remaining());
    } else if (awake && m_services.keepAwake.endsAt()) {
        pieces << Format::countdown(m_services.keepAwake.remaining());
    }
    const QString title =
        pieces.isEmpty() ? QString() : QStringLiteral(" ") + pieces.join(QStringLiteral("  "));
    if (title != m_item->title()) m_item->setTitle(title);
    // The monitor's readout is handed over only when something it shows changed.
    // Its figures change every second: digits of one width keep the item still.
    const Platform::StatusReadout readout =
        MonitorModule::shared()
            .menuBarReadout(Theme::monospacedDigits(m_item->titleFont()), m_item->labelColor())
            .value_or(Platform::StatusReadout{});
    if (!(readout == m_item->readout())) m_item->setReadout(readout);
}

void StatusItemController::clicked(bool secondary) {
    if (secondary)
        showMenu();
    else
        toggle();
}

void StatusItemController::toggle() {
    if (isPanelShown()) {
        hide();
        return;
    }
    if (clock() - m_lastHide > kClicksIgnoredAfterHide) show();
}

void StatusItemController::showMenu() {
    if (isPanelShown()) {
        hide();
        // Ordering the panel out moves the desktop's focus, which takes a menu
        // that is already up down with it: the menu opens once the panel is gone.
        m_menuAfterHide = true;
        return;
    }
    popUpStatusMenu();
}

void StatusItemController::fillStatusMenu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("statusMenu"));
    connect(menu.addAction(QStringLiteral("Open Quillmar")), &QAction::triggered, this,
            [this] { menuOpen(); });
    menu.addSeparator();
    QAction* settings = menu.addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { menuSettings(); });
    QAction* quitAction = menu.addAction(QStringLiteral("Quit Quillmar"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, [this] { menuQuit(); });
    MenuShortcuts::install(&menu);
}

void StatusItemController::popUpStatusMenu() {
    QMenu menu;
    fillStatusMenu(menu);
    m_item->popUpMenu(&menu);
}

void StatusItemController::menuOpen() { show(); }

void StatusItemController::menuSettings() {
    if (openSettings) openSettings();
}

void StatusItemController::menuQuit() {
    if (quit) quit();
}

PanelWindow* StatusItemController::makePanel() {
    auto* panel = new PanelWindow;
    QPointer<StatusItemController> self = this;
    panel->onResignKey = [self] {
        if (self) self->hide();
    };
    panel->onLoseKey = [self] {
        if (!self) return;
        // Just shown, the panel can lose the keyboard to no window at all: the window that had
        // it hands it out late on a busy machine. The panel takes it back instead of closing.
        // A Wayland compositor alone moves the keyboard, on a click or a new window, and gives
        // no window of ours a way to take it back: there every loss closes the panel, which
        // would otherwise stay open without the keyboard and never hear of the next click.
        if (self->m_panel && !QApplication::activeWindow() && !self->m_pressedOutside &&
            !compositorMovesKeyboard() && self->clock() - self->m_lastShow < kKeyboardKeptAfterShow) {
            self->m_panel->activateWindow();
            return;
        }
        self->hide();
    };
    heightChanged = [self](double h) {
        MainThread::post([self, h] {
            if (self) self->resizePanel(h);
        });
    };
    // Hung from the status item: a bar that moves or grows while the panel is open takes it
    // along, within the area left free.
    ScreenFit::followWorkArea(panel, [self] {
        if (!self || !self->m_panel) return;
        self->positionPanel(*self->m_panel);
        self->m_panel->setFrame(self->m_panel->frame());
    });
    panel->setContentView(new PanelView(
        m_services,
        [self] {
            if (self) self->hide();
        },
        std::nullopt, false,
        [self](double h) {
            if (self && self->heightChanged) self->heightChanged(h);
        }));
    return panel;
}

void StatusItemController::positionPanel(PanelWindow& panel) {
    // A tray that keeps the item's place to itself: open where the click was.
    const std::optional<QRect> itemFrame = m_item->frame();
    const QRect itemRect = itemFrame ? *itemFrame : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(itemRect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    std::optional<QRectF> visible;
    std::optional<QRectF> whole;
    if (screen) {
        visible = Platform::flipped(QRectF(screen->availableGeometry()));
        whole = Platform::flipped(QRectF(screen->geometry()));
    }
    const QRectF item = Platform::flipped(QRectF(itemRect));
    const QRectF current = panel.frame();
    const PanelGeometry::Placement placement =
        PanelGeometry::place(item, current.width() > 0 ? current.size() : QSizeF(), visible, whole);
    panel.anchorTop = placement.anchorTop;
    panel.anchorBottom = placement.anchorBottom;
    const QSizeF size =
        current.width() > 0 ? current.size() : QSizeF(PanelGeometry::kWidth, PanelGeometry::kFallbackHeight);
    const QRectF frame(placement.origin, size);
    panel.move(Platform::flipped(frame).topLeft().toPoint());
}

void StatusItemController::show() {
    if (!m_panel) {
        m_panel.reset(makePanel());
        if (m_lastPanelSize) m_panel->resize(*m_lastPanelSize);
    }
    positionPanel(*m_panel);
    m_lastShow = clock();
    Platform::WindowOpacity::set(m_panel.get(), 0.0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_item->setHighlighted(true);
    fade(1.0, kFadeInMs, true, {});
    Q_EMIT panelWillShow();
    ++m_generation;
    m_menuAfterHide = false;  // a menu asked for during the fade-out gives way to the panel
    if (m_services.features.isEnabled(FeatureID::monitor)) {
        m_services.monitor.claim(QStringLiteral("panel"));
        MonitorModule::shared().extras().notePanelWillShow();
        if (m_services.preferences.panelTab.get() == QLatin1String("monitor"))
            m_services.topProcesses.start();
    }
    const bool watch = m_services.features.isEnabled(FeatureID::quitApps);
    const bool wasWatching = m_services.runningApps.isWatching();
    m_services.runningApps.setWatching(watch);
    if (watch && !wasWatching) m_services.runningApps.refresh();
    m_services.permissions.refresh();
    m_services.toggles.refresh();
    m_services.runningApps.refresh();
    startOutsideClickMonitor();
}

void StatusItemController::hide() {
    // Already on its way out since it was last shown: going again would restart the fade and
    // date the close later, and a click on the item soon after would count as the one that
    // closed it and be dropped.
    if (!isPanelShown() || m_lastHide > m_lastShow) return;
    m_lastHide = clock();
    stopOutsideClickMonitor();
    m_item->setHighlighted(false);
    m_services.monitor.release(QStringLiteral("panel"));
    m_services.topProcesses.stop();
    m_services.runningApps.setWatching(false);
    const int g = m_generation;
    fade(0.0, kFadeOutMs, false, [this, g] {
        // Ordered out in the next turn of the event loop; a show during the fade
        // or since its last frame has taken the panel over.
        QMetaObject::invokeMethod(
            this,
            [this, g] {
                const bool menu = std::exchange(m_menuAfterHide, false);
                if (!m_panel || m_generation != g) return;  // shown again: no menu either
                m_panel->hide();
                // Closed, the panel keeps no window: the next opening builds it again on the
                // tab the preferences remember, at the size it had.
                m_lastPanelSize = m_panel->size();
                m_panel.release()->deleteLater();
                m_glideLink.stop();
                m_targetFrame.reset();
                if (menu) QTimer::singleShot(kMenuAfterHideMs, this, [this] { popUpStatusMenu(); });
            },
            Qt::QueuedConnection);
    });
}

void StatusItemController::fade(double to, int ms, bool fadeIn, std::function<void()> done) {
    if (m_fade) m_fade->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(Platform::WindowOpacity::of(m_panel.get()));
    animation->setEndValue(to);
    animation->setDuration(ms);
    if (fadeIn) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
        animation->setEasingCurve(curve);
    } else {
        animation->setEasingCurve(QEasingCurve::InQuad);
    }
    PanelWindow* panel = m_panel.get();
    connect(animation, &QVariantAnimation::valueChanged, panel,
            [panel](const QVariant& v) { Platform::WindowOpacity::set(panel, v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) done();
    });
    m_fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StatusItemController::resizePanel(double requested) {
    if (!m_panel) return;
    const std::optional<QRectF> target = PanelGeometry::resizeTarget(
        requested, m_panel->heightLimit(), m_panel->frame(), m_panel->anchorTop, m_panel->anchorBottom);
    if (!target) return;
    if (m_targetFrame && *m_targetFrame == *target) return;
    m_targetFrame = target;
    const bool glide =
        m_panel->isVisible() && clock() - m_lastShow > PanelGeometry::kNoGlideAfterShow && !reduceMotion();
    if (glide) {
        m_glideFrom = m_panel->frame().height();
        m_glideTo = target->height();
        m_glideStart = clock();
        if (!m_glideLink.isActive()) m_glideLink.start();
        return;
    }
    m_glideLink.stop();
    m_panel->setFrame(*target);
}

void StatusItemController::stepGlide() {
    if (!m_panel) {
        m_glideLink.stop();
        return;
    }
    const double p = PanelGeometry::glideProgress(clock() - m_glideStart);
    const double height = m_glideFrom + (m_glideTo - m_glideFrom) * p;
    const QRectF current = m_panel->frame();
    m_panel->setFrame(QRectF(current.x(), current.y(), current.width(), height));
    if (p >= 1) m_glideLink.stop();
}

void StatusItemController::startOutsideClickMonitor() {
    stopOutsideClickMonitor();
    qApp->installEventFilter(this);
    m_outsideClickMonitor = true;
    m_pressedOutside = false;
    // A press in another program's window closes the panel even while the panel would still
    // take back a keyboard that a busy machine handed out late.
    if (const auto& clicks = Platform::services().clickMonitor; clicks && clicks->isAvailable()) {
        QPointer<StatusItemController> self = this;
        m_outsideClicks = clicks->start([self](QPoint at) {
            if (!self || !self->isPanelShown()) return;
            // Presses in windows of ours are the event filter's.
            if (const QWidget* ours = QApplication::topLevelAt(at); ours && ours->isVisible()) return;
            self->m_pressedOutside = true;
            MainThread::post(self, [self] {
                if (self) self->hide();
            });
        });
    }
}

void StatusItemController::stopOutsideClickMonitor() {
    if (!m_outsideClickMonitor) return;
    qApp->removeEventFilter(this);
    m_outsideClickMonitor = false;
    if (const auto& clicks = Platform::services().clickMonitor; clicks && m_outsideClicks)
        clicks->stop(std::exchange(m_outsideClicks, 0));
}

bool StatusItemController::eventFilter(QObject* watched, QEvent* event) {
    // A press in any other window of ours closes the panel, as focus moving to
    // another application does through the loss of the keyboard.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget* window = static_cast<QWidget*>(watched)->window();
        // A menu that the panel opened (a context menu, a pull-down) belongs to it.
        while (window && window != m_panel.get() && window->windowType() == Qt::Popup &&
               window->parentWidget())
            window = window->parentWidget()->window();
        const bool inPanel = m_panel && window == m_panel.get();
        const bool onItem = window && window->objectName() == QLatin1String("menuBarStrip");
        if (!inPanel && !onItem) MainThread::post(this, [this] { hide(); });
    }
    return false;
}

QVariantAnimation* StatusItemController::fadeAnimation() const { return m_fade.data(); }

}  // namespace quillmar
