#pragma once

#include "Platform/Input/InputHardware.h"
#include "Platform/Input/KeyboardState.h"
#include "Platform/X11/XDisplay.h"

#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace quillmar::Platform {

namespace X11 {
class Connection;
}

/// The X server's pointing devices and their drivers' acceleration settings (XInput
/// device properties; libinput's profiles, or the evdev driver's). Device ids are the
/// X input device numbers. The guard's commands run `quillmar-restore`. The connection
/// opens with the first question (only pointer features, off by default, ask).
class HostPointerDevices : public PointerDevices {
    Q_OBJECT
public:
    static std::shared_ptr<HostPointerDevices> open();
    ~HostPointerDevices() override;

    std::vector<uint64_t> services() override;
    bool isMouse(uint64_t service) override;
    QVariant property(uint64_t service, const QString& key) override;
    bool setProperty(uint64_t service, const QString& key, const QVariant& value) override;
    QStringList restoreCommand(int64_t vendor, int64_t product, std::optional<int64_t> location,
                               const QString& key, const QVariant& value, const QVariant& left) override;
    QStringList restoreCommandNamed(const QString& product, const QString& key, const QVariant& value,
                                    const QVariant& left) override;
    void watch(bool on) override;

private:
    HostPointerDevices();
    /// The connection, opened now if need be; null without one or without XInput 2. Under m_lock.
    _XDisplay* display() { return m_display.get(); }
    std::mutex m_lock;
    X11::LazyDisplay m_display;
    std::shared_ptr<X11::Connection> m_watch;  ///< the main thread's, while watching
};

/// The keyboard state of an X11 session: Caps Lock as the locked modifier, the input
/// sources as the keyboard extension's groups (named after the layout), what keys type
/// through the current group, and secure input as another client's grab of the
/// keyboard (a screen locker or a password prompt), looked for whenever windows appear,
/// go or take the focus. The connection opens with the first question.
class HostKeyboardState : public KeyboardState {
    Q_OBJECT
public:
    static std::shared_ptr<HostKeyboardState> open();
    ~HostKeyboardState() override;

    std::optional<bool> capsLock() override;
    bool setCapsLock(bool on) override;
    std::vector<InputSource> inputSources() override;
    std::optional<QString> currentInputSource() override;
    bool selectInputSource(const QString& id) override;
    double keyRepeatDelay() override;
    std::optional<QString> translate(uint16_t keyCode, bool shift) override;
    bool isSecureInputOn() override { return m_secure; }
    int64_t secureInputHolder() override { return m_holder; }
    QString secureInputHolderName() override;
    void watchSecureInput(bool on) override;

    /// Looks for another client's keyboard grab now.
    void probe();

private:
    HostKeyboardState();
    /// The connection, opened now if need be; null without one or without the keyboard
    /// extension. Under m_lock.
    _XDisplay* display();
    std::recursive_mutex m_lock;
    X11::LazyDisplay m_display;
    std::shared_ptr<X11::Connection> m_watch;  ///< the main thread's, while watching
    QTimer m_probe;
    std::atomic<bool> m_secure{false};
    std::atomic<int64_t> m_holder{0};
    QString m_holderName;
    unsigned long m_lastMapped = 0;
};

/// The trackpads' contact frames, read from their kernel devices (multi-touch slots)
/// on a thread of their own. A trackpad the input engine grabs is read through its
/// virtual copy. Devices that come and go are announced.
class HostTouchDevices : public TouchDevices {
    Q_OBJECT
public:
    HostTouchDevices();
    ~HostTouchDevices() override;

    bool isAvailable() const override { return m_reason.isEmpty(); }
    QString unavailableReason() const override { return m_reason; }
    std::optional<int> start(FrameHandler handler) override;
    void stop() override;
    void watch(bool on) override;

private:
    void run(std::vector<int> fds, FrameHandler handler);
    QString m_reason;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    int m_inotify = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace quillmar::Platform
