#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace quillmar {

class FrontmostApp;

/// Whether the application presents itself as a regular application (in the
/// task switcher, with its own windows) or as an accessory that lives only in
/// the menu bar. Linux desktops have no such switch, so the policy is a flag
/// that the rest of the application reads; the window rules are kept as they are.
enum class ActivationPolicy { regular, accessory };

/// Makes the application regular while one of its own ordinary windows is
/// open, and an accessory again when the last one closes, handing the focus
/// back to the application the user was in before.
class AppPresence : public QObject {
    Q_OBJECT
public:
    AppPresence();
    static AppPresence& shared();

    /// Watches every window of the application for closing and becoming active.
    static void start() { shared().startObserving(); }
    /// Makes the application regular and active and brings `window` to the front.
    static void show(QWidget* window) { shared().present(window); }

    void startObserving();
    void present(QWidget* window);

    ActivationPolicy policy() const { return m_policy; }
    void setPolicy(ActivationPolicy policy);

    /// Whether a window is one of the application's own managed windows:
    /// titled, not a panel, at the normal level.
    static bool counts(const QWidget* window);

    /// Activates the application that was frontmost before ours, if it still runs.
    std::function<void()> reactivatePrevious;
    /// The hand-back for `reactivatePrevious`: activates the last frontmost other
    /// application that `frontmost` tracks through the active workspace, unless
    /// it has quit. Does nothing once `frontmost` is gone.
    static std::function<void()> handBackTo(FrontmostApp& frontmost);

Q_SIGNALS:
    void policyChanged(ActivationPolicy policy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowClosed(QWidget* closing);
    static void activate(QWidget* window);

    ActivationPolicy m_policy = ActivationPolicy::accessory;
    bool m_started = false;
};

}  // namespace quillmar
