#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/Workspace/Workspace.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// One enabled menu command of the application in front.
struct CommandMenuItem {
    /// "<pid>|<menu›…›title>|<position>", unique within one load.
    QString key;
    Platform::UIElementRef element;
    /// The titles of the menus leading to it, outermost first (1 to 4 of them).
    QStringList path;
    QString title;
    std::optional<QString> shortcut;
    bool isChecked = false;
};

/// The menu commands of the front application, read through the accessibility bus in the
/// background within a time budget, kept for a few seconds per application, and pressed
/// on request. Main thread.
class CommandMenuIndex : public QObject {
    Q_OBJECT
public:
    enum class State { idle, loading, ready, noPermission, unavailable };

    static constexpr int kCacheSeconds = 8;
    static constexpr int kBudgetMs = 2500;
    static constexpr int kMaxItems = 1500;
    static constexpr int kMaxDepth = 3;

    std::vector<CommandMenuItem> items;
    State state = State::idle;
    Platform::AppRef app;
    std::optional<QDateTime> cachedAt;
    /// Called once a load's result has been applied.
    std::function<void()> onChange;

    /// Starts reading `app`'s menus unless they were read moments ago; returns at once.
    void load(const Platform::AppRef& app);
    void reset();
    std::optional<CommandMenuItem> item(const QString& key) const;
    /// Performs the command off the main thread; the result is not awaited.
    static void press(const CommandMenuItem& item);
    /// The whole walk of a menu bar (blocking); none when there is no menu bar.
    static std::optional<std::vector<CommandMenuItem>> read(int64_t pid);
    static std::vector<CommandMenuItem> walkMenuBar(const Platform::UIElementRef& bar, int64_t pid,
                                                    const QDeadlineTimer& deadline);
    /// A shortcut as text, with the desktop's key names ("Ctrl+Shift+S"); modifiers: 1 Shift,
    /// 2 Alt, 4 Ctrl, 8 set unless Super is held. None without a key.
    static std::optional<QString> shortcutText(const std::optional<QString>& key, int modifiers);

private:
    quint64 m_generation = 0;
};

}  // namespace quillmar
