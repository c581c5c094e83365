#pragma once

#include "App/PanelWindow.h"
#include "Platform/StatusBar/StatusBar.h"

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace quillmar {

class AppServices;

/// Owns the menu-bar item and the drop-down panel under it: draws the item's
/// icon and live title, toggles the panel on a click, opens the item's menu on
/// a right click, fades the panel in and out and lets its height glide.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    explicit StatusItemController(AppServices& services);
    ~StatusItemController() override;

    void toggle();
    void show();
    void hide();
    void clicked(bool secondary);
    void showMenu();
    /// Whether a menu waits for the panel to be ordered out.
    bool isMenuPending() const { return m_menuAfterHide; }
    void menuOpen();
    void menuSettings();
    void menuQuit();

    PanelWindow* makePanel();
    void positionPanel(PanelWindow& panel);
    void resizePanel(double height);
    void stepGlide();
    void updateButton();

    PanelWindow* panel() const { return m_panel.get(); }
    Platform::StatusItem* item() const { return m_item.get(); }
    int generation() const { return m_generation; }
    /// The running fade (in or out), if any.
    QVariantAnimation* fadeAnimation() const;
    bool isGliding() const { return m_glideLink.isActive(); }
    const std::optional<QRectF>& targetFrame() const { return m_targetFrame; }
    bool isPanelShown() const { return m_panel && m_panel->isVisible(); }

    /// Seconds on a monotonic clock; replaceable in tests.
    std::function<double()> clock;
    /// The desktop's reduce-motion setting.
    std::function<bool()> reduceMotion = [] { return false; };
    /// Asks the application to terminate.
    std::function<void()> quit;
    /// Opens the settings window on its general page.
    std::function<void()> openSettings;
    /// Called with every wanted panel height (the panel view reports through it).
    std::function<void(double)> heightChanged;

    static constexpr double kClicksIgnoredAfterHide = 0.3;
    /// Seconds after a show in which losing the keyboard to no window takes it back.
    static constexpr double kKeyboardKeptAfterShow = 1.5;
    /// The in-process announcement that the panel is about to show.
    static constexpr const char* kPanelWillShow = "quillmarPanelWillShow";

Q_SIGNALS:
    /// "quillmarPanelWillShow": posted on every show, after the fade-in starts.
    void panelWillShow();

public:
    static constexpr int kFadeInMs = 180;
    static constexpr int kFadeOutMs = 140;
    /// After the panel is ordered out, the desktop's focus settles before a menu opens.
    static constexpr int kMenuAfterHideMs = 60;

private:
    void popUpStatusMenu();
    void fillStatusMenu(QMenu& menu);
    void fade(double to, int ms, bool fadeIn, std::function<void()> done);
    void scheduleButtonUpdate();
    void startOutsideClickMonitor();
    void stopOutsideClickMonitor();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppServices& m_services;
    /// The status menu for a tray that shows it by itself; declared before the item, which
    /// may still point at it while it goes.
    std::unique_ptr<QMenu> m_standingMenu;
    std::unique_ptr<Platform::StatusItem> m_item;
    std::unique_ptr<PanelWindow> m_panel;
    std::optional<QSize> m_lastPanelSize;
    bool m_outsideClickMonitor = false;
    /// The desktop's report of presses outside our windows while the panel shows; 0 when none.
    int m_outsideClicks = 0;
    /// A press outside our windows came since the panel showed: a loss of the keyboard then is
    /// the person's doing, never taken back.
    bool m_pressedOutside = false;
    bool m_menuAfterHide = false;
    double m_lastHide = -1e9;
    int m_generation = 0;
    double m_lastShow = -1e9;
    std::optional<QRectF> m_targetFrame;
    QTimer m_glideLink;
    double m_glideFrom = 0;
    double m_glideTo = 0;
    double m_glideStart = 0;
    QPointer<QVariantAnimation> m_fade;
    bool m_buttonUpdateQueued = false;
    /// What the icon was last drawn for (keeping awake, in which ink): the monitor's ticks
    /// ask for a redraw every few seconds, and an unchanged icon repaints nothing.
    std::optional<std::pair<bool, QRgb>> m_iconShown;
};

}  // namespace quillmar
