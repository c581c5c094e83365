#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/TapThread.h"
#include "Features/Input/InputConfig.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureStore;
class PointerEngine;
class KeyEngine;
class InputPreferences;
class InputApps;
class InputActions;
class SecureInputMonitor;
class SuperKeyController;
class PointerAcceleration;
class FocusFollowsMouse;
class Multitouch;

/// The main-thread brain of the input engine: whenever anything that matters changes it
/// rebuilds the pointer and keyboard configurations and hands each to its tap thread,
/// starts a thread when it has work and stops it when it has none, switches the
/// main-thread input services, and keeps the status the engines report into.
class InputCoordinator : public QObject {
    Q_OBJECT
public:
    struct Services {
        InputPreferences& preferences;
        InputApps& apps;
        InputActions& actions;
        SecureInputMonitor& secureInput;
        SuperKeyController& superKey;
        PointerAcceleration& acceleration;
        FocusFollowsMouse& focus;
        Multitouch& multitouch;
    };
    explicit InputCoordinator(Services services);
    ~InputCoordinator() override;

    static InputCoordinator& shared();
    /// Runs a shortcut action for a mouse binding; the service container sets it.
    static std::function<void(ShortcutAction)>& actionHandler();

    // --- status ---
    int filteredClicks() const { return m_filteredClicks; }
    int filteredKeys() const { return m_filteredKeys; }
    int middleClicks() const { return m_middleClicks; }
    const std::optional<QDateTime>& lastFilteredClick() const { return m_lastFilteredClick; }
    const std::optional<QDateTime>& lastFilteredKey() const { return m_lastFilteredKey; }
    bool pointerTapFailed() const { return m_pointerTapFailed; }
    bool keyboardTapFailed() const { return m_keyboardTapFailed; }
    bool capturing() const { return m_capturing; }
    /// Why the input devices cannot be filtered here; empty while they can.
    QString devicesUnavailableReason() const;

    void apply(FeatureStore& store);
    /// Applies with the remembered store (the shared one before the first apply).
    void reapply();
    FeatureStore* store() const { return m_store; }
    void shutdown();
    bool isShutDown() const { return m_isShutDown; }

    void startCapture(std::function<void(const MouseTrigger&)> handler);
    void stopCapture();
    void clickFiltered();
    void keyFiltered();
    void addMiddleClick();
    void setPointerTapFailed(bool failed);
    void setKeyboardTapFailed(bool failed);
    void performQuillmar(const QString& identifier);
    /// A display link for the display under the pointer, for the glide clock.
    void makeDisplayLink(uint32_t display);

    /// Whether the session is on the console (the user's session is the active one).
    bool onConsole() const { return m_onConsole; }
    /// Whether the scroll deltas the engine sees are turned for natural scrolling.
    static bool naturalScrolling();

    // For inspection.
    TapThread& pointerThread() { return m_pointerThread; }
    TapThread& keyboardThread() { return m_keyboardThread; }
    PointerEngine& pointer() { return *m_pointer; }
    KeyEngine& keyboard() { return *m_keyboard; }
    const PointerConfig& lastPointerConfig() const { return m_lastPointer; }
    const KeyConfig& lastKeyConfig() const { return m_lastKey; }
    int applyCount() const { return m_applies; }
    bool isObservingSystem() const { return !m_systemObservers.empty(); }

Q_SIGNALS:
    void statusChanged();

private:
    void push(const PointerConfig& config);
    void push(const KeyConfig& config);
    void observeSystem(bool active);
    void interruptPointer();
    void didWake();
    void setOnConsole(bool on);
    void updateScreens();
    /// The hooks of the engines, which reach this object through the main queue.
    void makeEngines();

    Services m_services;
    TapThread m_pointerThread{QStringLiteral("com.quillmar.input.pointer")};
    TapThread m_keyboardThread{QStringLiteral("com.quillmar.input.keyboard")};
    std::unique_ptr<PointerEngine> m_pointer;
    std::unique_ptr<KeyEngine> m_keyboard;
    QPointer<FeatureStore> m_store;
    std::vector<QMetaObject::Connection> m_systemObservers;
    QMetaObject::Connection m_permissionWatch;
    bool m_onConsole = true;
    bool m_isShutDown = false;

    int m_filteredClicks = 0;
    int m_filteredKeys = 0;
    int m_middleClicks = 0;
    std::optional<QDateTime> m_lastFilteredClick;
    std::optional<QDateTime> m_lastFilteredKey;
    bool m_pointerTapFailed = false;
    bool m_keyboardTapFailed = false;
    bool m_capturing = false;
    int m_captureRelease = -1;  ///< the captured button until its release was swallowed
    std::function<void(const MouseTrigger&)> m_captureHandler;

    PointerConfig m_lastPointer;
    KeyConfig m_lastKey;
    int m_applies = 0;

    /// The screens as the pointer thread may read them: bounds (y up) and refresh rates.
    struct Screen {
        QRectF frame;
        double refresh = 60;
    };
    std::mutex m_screensLock;
    std::vector<Screen> m_screens;
};

}  // namespace quillmar
