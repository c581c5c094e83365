#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// The keyboard's state as the session keeps it: Caps Lock, the input sources (keyboard
/// layouts) and the current one, what keys type, and whether another program holds
/// the keyboard for secure entry. Calls may come from any thread; signals arrive on the
/// main thread.
class KeyboardState : public QObject {
    Q_OBJECT
public:
    struct InputSource {
        QString id;
        QString name;
        bool operator==(const InputSource&) const = default;
    };

    ~KeyboardState() override = default;

    /// Caps Lock's state; none when it cannot be read.
    virtual std::optional<bool> capsLock() = 0;
    /// Sets Caps Lock; false when the state could not be written.
    virtual bool setCapsLock(bool on) = 0;

    /// The enabled keyboard input sources, in the session's order.
    virtual std::vector<InputSource> inputSources() = 0;
    /// The current input source's identifier; none when unknown.
    virtual std::optional<QString> currentInputSource() = 0;
    virtual bool selectInputSource(const QString& id) = 0;

    /// The delay before a held key starts repeating, in seconds.
    virtual double keyRepeatDelay() { return 0.5; }

    /// What the key with this virtual key code types on the current layout, with or
    /// without Shift; none when it types nothing or the layout cannot be read.
    virtual std::optional<QString> translate(uint16_t keyCode, bool shift) = 0;

    /// Whether keyboard input is held for secure entry by another program (a password
    /// prompt or a screen locker), so that no key reaches anyone else.
    virtual bool isSecureInputOn() = 0;
    /// The process that holds it, when it can be told; 0 otherwise.
    virtual int64_t secureInputHolder() { return 0; }
    /// A name for the holder when no application of the workspace has its process (the
    /// title of the window that asked, for example); empty when unknown.
    virtual QString secureInputHolderName() { return {}; }
    /// Starts or stops watching for changes of secure input (announced by the signal).
    virtual void watchSecureInput(bool on) = 0;

Q_SIGNALS:
    void secureInputChanged();
};

}  // namespace quillmar::Platform
