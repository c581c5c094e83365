#pragma once

#include "Features/QuitApps/RunningApps.h"

#include <QWidget>

#include <functional>

class QGridLayout;
class QMenu;
class QPushButton;

namespace quillmar {

class FrontmostApp;
class PressableButton;
class TextLabel;

/// One running application: its icon with a quit badge on hover, its name and
/// a dot under the frontmost one. A click brings it forward.
class AppTile : public QWidget {
    Q_OBJECT
public:
    AppTile(const RunningApps::App& app, RunningApps& runningApps, std::function<void()> closePanel,
            QWidget* parent = nullptr);

    const RunningApps::App& app() const { return m_app; }
    /// The context menu: "Show", "Hide", "Quit" and the destructive "Force Quit".
    QMenu* contextMenu();
    PressableButton* quitBadge() const { return m_badge; }
    void setHovering(bool on);
    bool isHovering() const { return m_hovering; }
    /// Brings the application forward; nothing when it has quit.
    void activateApp();
    /// Asks before force-quitting; true when the user chose to.
    bool confirmForceQuit();
    /// Replaces the question (tests).
    static inline std::function<bool(const QString& name)> s_confirm;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RunningApps::App m_app;
    RunningApps& m_runningApps;
    std::function<void()> m_closePanel;
    PressableButton* m_badge;
    QMenu* m_menu = nullptr;
    bool m_hovering = false;
};

/// The tools tab's running-applications module: a grid of the first ten
/// applications (all of them once expanded) and a menu to quit them all.
class QuitAppsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int collapsedLimit = 10;

    QuitAppsSection(RunningApps& runningApps, FrontmostApp* frontmost, std::function<void()> closePanel,
                    QWidget* parent = nullptr);

    /// How many of `count` applications show.
    static int shownCount(int count, bool expanded);
    /// The footer button's title, or none when there are ten or fewer.
    static std::optional<QString> footerTitle(int count, bool expanded);
    /// The second quit-all item: "Quit all except " and the front app's name.
    static QString exceptTitle(const QString& frontName);

    std::vector<AppTile*> tiles() const;
    QPushButton* quitMenuButton() const { return m_quit; }
    QPushButton* footerButton() const { return m_footer; }
    TextLabel* emptyLabel() const { return m_empty; }
    void setExpanded(bool on);

private:
    void rebuild();

    RunningApps& m_runningApps;
    FrontmostApp* m_frontmost;
    std::function<void()> m_closePanel;
    bool m_expanded = false;
    QPushButton* m_quit;
    QMenu* m_quitMenu;
    TextLabel* m_empty;
    QGridLayout* m_grid;
    QPushButton* m_footer;
};

}  // namespace quillmar
