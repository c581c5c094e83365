#pragma once

#include "Base/SerialQueue.h"
#include "Core/TapThread.h"
#include "Platform/Accessibility/UIElement.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

namespace quillmar {

class InputPreferences;

/// Gives the keyboard to the window under the pointer once the pointer has rested
/// there: focused and raised, or focused where it stands. Pointer motion is watched on
/// the main thread; the decision, which asks the window's application, runs on its
/// own queue. Main thread.
class FocusFollowsMouse : public QObject {
    Q_OBJECT
public:
    explicit FocusFollowsMouse(InputPreferences& preferences);
    ~FocusFollowsMouse() override;

    void configure(bool enabled, std::set<int64_t> excluded);
    bool isEnabled() const { return m_monitor != nullptr; }
    bool isTiming() const { return m_timer.isActive(); }

    /// A decision to focus a window.
    struct Decision {
        int64_t pid = 0;
        uint32_t windowID = 0;
        Platform::UIElementRef window;
        int64_t previousPid = 0;
        std::optional<uint32_t> previousWindow;
    };

    // The steps, reachable for tests.
    void moved(bool dragging);
    void tick();
    void evaluate(std::optional<int> generation);
    /// How many windows have been focused (for tests and the record).
    int focusCount() const { return m_focused; }
    /// Waits for every decision queued so far (tests).
    void drain() { m_queue.drain(); }

private:
    void reset();
    static bool menuIsOpen();
    static bool isBlocked(const Platform::UIElementRef& window);
    static std::optional<Decision> decide(uint32_t windowID, int64_t pid, QRectF bounds, int64_t frontmost);
    static void focus(const Decision& decision, bool raise);

    InputPreferences& m_preferences;
    std::unique_ptr<InstalledTap> m_monitor;
    QTimer m_timer;
    std::vector<QMetaObject::Connection> m_observers;
    double m_lastMove = 0;
    uint32_t m_dwellWindow = 0;
    double m_dwellSince = 0;
    uint32_t m_handledWindow = 0;
    int m_generation = 0;
    std::set<int64_t> m_excluded;
    int m_focused = 0;
    SerialQueue m_queue{QStringLiteral("com.quillmar.input.focus")};
};

}  // namespace quillmar
