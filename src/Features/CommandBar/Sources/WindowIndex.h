#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// One open window of another application.
struct CommandWindow {
    QString key;     ///< stable while the window lives: "<pid>:<window number>"
    qint64 pid = 0;  ///< 0 for a window that names no process
    QString appName;
    QString title;
    bool isMinimized = false;
    uint32_t number = 0;
    bool operator==(const CommandWindow&) const = default;
};

/// The open windows, listed from the window server (EWMH on X11). Main thread.
class CommandWindowIndex : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::vector<CommandWindow> windows;
    std::optional<QDateTime> loaded;
    std::function<void()> onChange;

    void refresh();
    void clear();
    std::optional<CommandWindow> window(const QString& key) const;
    /// Raises the window; "Window closed" in the HUD when it is gone.
    static void raise(const CommandWindow& window);
    /// The listing itself (blocking; any thread).
    static std::vector<CommandWindow> list();
};

}  // namespace quillmar
