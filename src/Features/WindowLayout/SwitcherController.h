#pragma once

#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/SwitcherModel.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/Events/Events.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quillmar {

class SystemSwitcherTakeover;
class SwitcherView;

/// The keyboard window switcher: Tab with the trigger modifier starts a session
/// that loads the windows in the background, shows the panel after a short delay,
/// moves the selection on keys and switches when the modifier is released. Main thread.
class SwitcherController : public QObject {
    Q_OBJECT
public:
    SwitcherController();
    ~SwitcherController() override;
    static SwitcherController& shared();

    SwitcherModel& model() { return m_model; }
    bool isEnabled() const { return m_enabled; }
    bool sessionActive() const { return m_sessionActive; }
    bool isReady() const { return m_ready; }
    bool commitWhenReady() const { return m_commitWhenReady; }
    int pendingSteps() const { return m_pendingSteps; }
    uint64_t generation() const { return m_generation; }

    void setEnabled(bool on);
    /// Catches the chord of the trigger that is set now.
    void refreshTrigger();
    /// Why the trigger chord cannot be caught (another program holds it); empty when it can.
    const QString& triggerProblem() const { return m_triggerProblem; }
    /// The hold on the desktop's own switcher keys, created on first use.
    SystemSwitcherTakeover& takeover();
    void begin(bool reverse, bool pinned);
    void commit();
    void end();
    void hover(const SwitcherItem& item);

    /// The key handler: the event to pass on, or null to keep it.
    Platform::EventRef handle(uint32_t type, const Platform::EventRef& event);
    /// The loaded content of session `session`.
    void loaded(std::vector<WindowEntry> windows, std::vector<AppSnapshot> apps, std::set<uint32_t> existing,
                uint64_t session);
    OverlayPanel* panel() const { return m_panel; }

    /// The switcher's trigger modifier as EventFlags.
    static uint64_t triggerFlag();
    static constexpr uint16_t kTab = 48;
    static constexpr double kShowDelay = 0.1;
    static constexpr double kShiftTabSuppression = 0.35;
    static constexpr int kLimit = 48;
    static constexpr int kMaxPendingSteps = 64;
    static constexpr double kSecondPressWindow = 0.9;
    static constexpr int kHoldTries = 20;
    static constexpr double kHoldRetry = 0.05;

    /// What the controller reaches outside, replaceable for tests.
    struct Hooks {
        /// Reads the windows in the background and calls `loaded` on the main thread.
        std::function<void(std::vector<AppSnapshot> apps, uint64_t session)> load;
        /// Runs `fn` after `seconds` on the main thread.
        std::function<void(double seconds, std::function<void()> fn)> after;
        std::function<double()> now;
        std::function<void(const WindowEntry&)> focus;
        std::function<void(int32_t)> activateApp;
        std::function<void(const WindowEntry&)> close;
        std::function<bool(int32_t)> terminate;
        std::function<bool(int32_t)> isTerminated;
        std::function<bool(uint32_t)> windowExists;
        /// Whether quit protection guards the quit (true) or close (false) key for an app.
        std::function<bool(bool quit, const std::optional<QString>& bundleID)> guards;
        /// A reminder on the protection display with the keys and the app's icon,
        /// hidden after a second; `hideHint` takes it down at once.
        std::function<void(const QString& message, const QString& keys, int32_t pid)> showHint;
        std::function<void()> hideHint;
        /// Sets pending quit and close guards aside when a session begins.
        std::function<void()> cancelGuards;
        /// Called when a session ends, so that a held keyboard is given back.
        std::function<void()> sessionEnded;
        /// Takes the keyboard for a session that no key chord opened (a click did), so that its
        /// keys reach the switcher and not the window behind it; false while it cannot.
        std::function<bool()> holdKeyboard;
    };
    Hooks& hooks() { return m_hooks; }

protected:
    /// Keys typed into the switcher's own window, where the desktop passes no others.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void sessionChanged();
    /// `triggerProblem` changed.
    void triggerProblemChanged();

private:
    void key(uint16_t keyCode, const Platform::EventRef& event);
    void flagsChanged(uint64_t flags);
    void move(int step, bool wrap);
    void selectionChanged();
    void present();
    void closeSelected();
    void quitSelected();
    void closeWindowsOf(const SwitcherItem& item);
    bool needsSecondPress(bool quit, const SwitcherItem& item, const std::optional<QString>& bundleID,
                          const QString& appName);
    void verifyClose(const QString& id, uint32_t windowID, int attempt, uint64_t session);
    void verifyQuit(int32_t pid, QSet<QString> ids, int attempt, uint64_t session);
    /// Takes out the cards of windows that closed and applications that quit while the
    /// switcher is open, so that none is left that would bring nothing forward.
    void dropVanished();
    /// The desktop's windows changed while the switcher is open: cards of windows that went
    /// leave at once, and the windows are read again so that new ones join (`follow`).
    void windowListChanged();
    void follow();
    void followed(std::vector<WindowEntry> windows, const std::vector<AppSnapshot>& apps);
    /// Whether the item's window has closed since it was read.
    bool windowGone(const SwitcherItem& item) const;
    /// Where the switcher's own window gets the keys (a Wayland desktop) and another took them:
    /// one that opened meanwhile gives them back, one the person went to ends the session.
    void keyboardMoved();
    static void tellWindowClosed(bool staysOpen);
    std::vector<SwitcherGroup> groupsFor(const std::vector<AppSnapshot>& apps,
                                         const std::vector<WindowEntry>& windows) const;
    static std::map<int32_t, QIcon> iconsFor(const std::vector<SwitcherGroup>& groups);
    void requestThumbnails(const std::vector<SwitcherItem>& items);
    static std::optional<QString> typedText(const Platform::Event& event);
    void ensurePanel();
    /// Takes the keyboard for an opened session, trying again for a moment while another
    /// program holds it (a menu closing).
    void holdKeyboard(uint64_t session, int attempt);
    /// Without a compositor a translucent window shows black where it is clear:
    /// the panel window then covers only the glass panel, not the whole screen.
    void fitPanelWindow();

    SwitcherModel m_model;
    Hooks m_hooks;
    void setTriggerProblem(const QString& problem);
    /// Tries the desktop's switcher gets to let go of the trigger before another program is
    /// taken to hold it.
    static constexpr int kDesktopSwitcherTries = 3;
    QString m_triggerProblem;
    int m_failedRetries = 0;
    bool m_toldTriggerProblem = false;
    /// The desktop still held the trigger after it was asked to let go: look again soon.
    bool m_retryTrigger = false;
    std::unique_ptr<SystemSwitcherTakeover> m_takeover;
    bool m_enabled = false;
    QPointer<OverlayPanel> m_panel;
    SwitcherView* m_view = nullptr;
    QRect m_panelFrame;  // the visible frame the view lays out in, top-left origin
    bool m_composited = true;
    uint64_t m_generation = 0;
    bool m_sessionActive = false;
    int m_clickListener = 0;
    /// The desktop's window list and quitting applications, followed while a session is active.
    std::vector<QMetaObject::Connection> m_windowWatch;
    bool m_ready = false;
    /// A reading of the windows for an open switcher is under way, and another is owed after it.
    bool m_following = false;
    bool m_followAgain = false;
    /// The windows of the session's first reading, and whether the switcher's window lost the keys.
    std::set<uint64_t> m_sessionWindows;
    bool m_keyboardLost = false;
    bool m_delayElapsed = false;
    bool m_commitWhenReady = false;
    int m_pendingSteps = 0;
    /// W and Q pressed before the list was read: the steps typed before each, and the key.
    struct PendingAction {
        int steps = 0;
        char key = 'q';
    };
    std::vector<PendingAction> m_pendingActions;
    bool m_reverse = false;
    std::map<QString, WindowEntry> m_entries;
    std::optional<Platform::ScreenInfo> m_screen;
    std::optional<int32_t> m_activePID;
    bool m_shiftWasDown = false;
    double m_shiftPressedAt = 0;
    struct Armed {
        bool quit = false;
        QString id;
        double at = 0;
    };
    std::optional<Armed> m_armed;
};

}  // namespace quillmar
