#pragma once

#include "Base/Shortcut.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QKeyEvent;

namespace quillmar {

class SpringValue;
namespace KeyRecording {
class Session;
}

/// Reads and writes the binding of one action; the shortcut store supplies it.
struct ShortcutBindingAccess {
    std::function<std::optional<Shortcut>(ShortcutAction)> get;
    /// Binds a shortcut, or none to unbind (the store takes it from any other action).
    std::function<void(ShortcutAction, const std::optional<Shortcut>&)> set;
    /// The binding "Reset to …" restores, when it is not the action's factory binding.
    std::function<std::optional<Shortcut>()> resetValue = {};
};

/// The field that binds a global shortcut to one action. A click starts
/// recording: the next acceptable key combination typed in the same window
/// becomes the binding, Escape cancels, a plain Delete clears, and a
/// combination that cannot be a shortcut is answered with a beep. While it
/// records, the global hot keys are suspended (KeyRecording).
class ShortcutRecorder : public QAbstractButton {
    Q_OBJECT
public:
    ShortcutRecorder(ShortcutAction action, ShortcutBindingAccess binding, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutAction action() const { return m_action; }
    bool isRecording() const { return m_recording; }
    /// The text the field shows: "Type shortcut", the binding, or "Record".
    QString displayText() const;
    /// Called once for every accepted combination; the owner gives haptic
    /// feedback there when the user allows it.
    void setAcceptedFeedback(std::function<void()> feedback) { m_feedback = std::move(feedback); }

    /// Starts recording (suspends the global hot keys).
    void start();
    /// Stops recording (restores the global hot keys); nothing when idle.
    void stop();
    /// Re-reads the binding (after the store changed it elsewhere).
    void refresh();
    /// The context menu: "Clear", and "Reset to …" when the action has a default.
    QMenu* createContextMenu(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    /// Translates a key event to the stored key code and modifier flags, or
    /// nullopt for keys that have no stored code (modifier keys among them).
    struct StoredKey {
        uint32_t keyCode;
        KeyEventModifiers flags;
        bool anyFlag;  // any modifier at all, shift included
        std::optional<QString> characters;
    };
    static std::optional<StoredKey> storedKey(const QKeyEvent& event);

Q_SIGNALS:
    void recordingChanged(bool recording);
    /// A combination was refused (after the beep); recording goes on.
    void rejected();
    /// The binding was written (bound, cleared or reset).
    void bindingChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QObject* receiver, QKeyEvent* event);
    void write(const std::optional<Shortcut>& shortcut);

    ShortcutAction m_action;
    ShortcutBindingAccess m_binding;
    std::function<void()> m_feedback;
    std::optional<Shortcut> m_current;
    bool m_recording = false;
    bool m_monitoring = false;
    QPointer<QWidget> m_window;
    std::unique_ptr<KeyRecording::Session> m_session;
    SpringValue* m_recordingFace;
};

}  // namespace quillmar
