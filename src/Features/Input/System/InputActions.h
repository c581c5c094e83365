#pragma once

#include "Base/SerialQueue.h"
#include "Features/Input/Logic/MouseBindings.h"
#include "Platform/Accessibility/UIElement.h"
#include "Platform/Events/Events.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmar {

/// Carries out what a button, a tilt or a trackpad gesture is bound to: a key
/// combination, an in-app action, a middle click, Escape, a Space or overview action,
/// or Back and Forward in the frontmost application. Every event posted here carries
/// the synthetic-event marker. Callable from the tap threads; slow work goes to the
/// two queues or to the main thread.
class InputActions {
public:
    /// `performQuillmar` runs an in-app action by identifier on the main thread.
    InputActions(std::shared_ptr<Platform::Events> events, std::function<void(QString)> performQuillmar);
    ~InputActions();

    void run(const MouseAction& action, int64_t frontmost);
    void postMiddleClick();
    /// Produces one of the Space and overview actions (on the actions queue).
    void triggerSystem(SystemMouseAction action);

    // --- Back and Forward ---
    enum class Direction { back, forward };
    /// What the menu walk found. `noMenuBar`: the application's menus cannot be read at
    /// all, as with many Linux programs, which then get the real press or the desktop's
    /// Back and Forward keys instead.
    enum class Outcome { inconclusive, noMenuItem, noMenuBar, pressed, pressFailed };
    /// Queues the work for the frontmost application. `pressedOver` and `button` come
    /// from a real side-button press; a bound action passes `frontmost` and none.
    void sideButton(Direction direction, int64_t frontmost, int64_t pressedOver, std::optional<int> button);
    /// Finds and presses the application's Back or Forward menu item (on the queue).
    Outcome press(Direction direction, int64_t pid);

    /// The applications that need the raw side buttons (virtual machines, remote desktops,
    /// game streaming, compatibility layers).
    static const QSet<QString>& passThroughIDs();

    SerialQueue& queue() { return m_queue; }
    SerialQueue& sideButtonsQueue() { return m_sideQueue; }

private:
    void trigger(SystemMouseAction action);
    void handBack(int button);
    void typeShortcut(Direction direction);

    std::shared_ptr<Platform::Events> m_events;
    std::function<void(QString)> m_performQuillmar;
    SerialQueue m_queue{QStringLiteral("com.quillmar.input.actions")};
    SerialQueue m_sideQueue{QStringLiteral("com.quillmar.input.sidebuttons")};
    /// Found menu items per process and direction; touched on the side-buttons queue only.
    struct Cached {
        Platform::UIElementRef item;
        QDateTime time;
    };
    std::map<QString, Cached> m_cache;
};

}  // namespace quillmar
