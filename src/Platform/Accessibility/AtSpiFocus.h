#pragma once

#include "Platform/Accessibility/Accessibility.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QRectF>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmar::Platform {

/// Which object has the keyboard focus on the desktop's accessibility bus, whether
/// it is a password field, and where its text caret is. Programs announce focus
/// changes there; the focused object's role is asked once per change and kept.
class AtSpiFocus : public QObject {
    Q_OBJECT
public:
    /// The role accessibility gives text fields that hide what is typed.
    static constexpr uint kPasswordTextRole = 40;

    /// Asks `session` for the accessibility bus and returns at once; focus changes are
    /// watched once it has answered. Without one, nothing is watched.
    explicit AtSpiFocus(QDBusConnection session = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~AtSpiFocus() override;

    /// Whether the accessibility bus is connected; callable from any thread.
    bool isAvailable() const { return m_connected.load(std::memory_order_acquire); }
    /// The accessibility bus, while connected; callable from any thread.
    const std::optional<QDBusConnection>& bus() const {
        static const std::optional<QDBusConnection> none;
        return isAvailable() ? m_bus : none;
    }
    /// Waits, on a thread other than this object's, until the bus has been looked up (at most
    /// `ms`): the answer comes through this object's event loop, so its own thread never waits.
    /// A question to another program asked right after the start then finds the bus.
    void waitForLookup(int ms) const;
    /// Why password fields cannot be recognised, in one sentence; empty while they can
    /// and while the bus is still being looked up.
    QString unavailableReason() const;
    /// Whether the focused object is a password field, as far as the bus has told.
    bool focusIsPasswordField() const { return m_focusedRole == kPasswordTextRole; }
    /// Whether the focused object takes typed text (an entry, a text view, an editable
    /// combo box, a password field); none before the bus has told of any focus.
    std::optional<bool> focusIsText() const;

    /// Each question to another program waits at most this long for its answer.
    static constexpr int kCaretTimeoutMs = 250;
    /// Asks the focused object for the screen rectangle of its text caret (global
    /// coordinates, origin top left) and calls `done` once on this object's thread:
    /// with the rectangle, or with none when nothing focused has a text caret, the
    /// program does not answer in time, or the answer is not a usable rectangle.
    /// Never blocks: the answers arrive through the event loop.
    void caretRect(std::function<void(std::optional<QRectF>)> done);

    /// The whole question for a selection may take this long, and one call at most
    /// kSelectionCallMs of it, so a hung program holds nothing up.
    static constexpr int kSelectionBudgetMs = 600;
    static constexpr int kSelectionCallMs = 350;
    /// The state bit of objects that take typing.
    static constexpr uint kEditableState = 7;
    /// Asks the object of application `pid` that last had the keyboard focus for its
    /// selected text and whether it takes typing; `done` runs once, on this object's
    /// thread, with none when nothing is known, selected or answered in time.
    void selection(int64_t pid, std::function<void(std::optional<SelectedText>)> done);

private Q_SLOTS:
    /// Every program's "StateChanged" event (state, detail1, detail2, data, ...).
    void stateChanged(const QDBusMessage& message);

private:
    /// Screen coordinates, in the accessibility bus's numbering.
    static constexpr uint kScreenCoordinates = 0;
    /// Asks a program one question; `answer` runs with the reply (or the error) while
    /// this object lives.
    void ask(const QString& service, const QString& path, const QString& interface, const QString& member,
             const QList<QVariant>& arguments, std::function<void(const QDBusMessage&)> answer,
             int timeoutMs = kCaretTimeoutMs);
    /// Connects to the accessibility bus at `address` and subscribes to focus changes.
    void connectTo(const QString& address);
    /// Notes which process owns a bus name the first time it shows focus.
    void learnProcess(const QString& service);

    std::optional<QDBusConnection> m_bus;  ///< set once, on this object's thread
    std::atomic<bool> m_connected{false};
    /// Marks the lookup ended and wakes whoever waits for it.
    void endLookup();
    std::atomic<bool> m_lookupDone{false};  ///< the session bus has answered (or could not be asked)
    mutable std::mutex m_lookupMutex;
    mutable std::condition_variable m_lookupEnded;
    QString m_connectionName;
    std::optional<uint> m_focusedRole;
    QString m_focusedService;  ///< the bus name of the program whose object has the focus
    QString m_focusedPath;     ///< that object's path
    quint64 m_generation = 0;
    /// Each program's object that last took the focus (bus name -> path): the field a
    /// user came from keeps its selection while another window has the keyboard.
    QHash<QString, QString> m_lastFocus;
    QHash<QString, int64_t> m_processOf;
};

}  // namespace quillmar::Platform
