#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace quillmar {

/// Routes a clicked user notification by the prefix of its identifier.
class NotificationRouter : public QObject {
    Q_OBJECT
public:
    enum class Route { appsUpdates, appsMessaging, cleaner, agents, panel };

    static NotificationRouter& shared();

    /// Where an identifier leads; the first matching prefix wins.
    static Route routeFor(const QString& identifier);

    /// The user responded to a notification: a click on the notification itself
    /// routes it, on the main thread; in every case `done` runs afterwards.
    void didReceive(const QString& identifier, bool defaultAction, std::function<void()> done);
    void route(const QString& identifier);

    /// Shows the drop-down panel; set at launch.
    std::function<void()> showPanel;
    /// Open the apps window on its updates or messaging page, and the agent
    /// window; set by those windows' owners.
    std::function<void(Route)> openAppsWindow;
    std::function<void()> showAgentWindow;
    /// Opens the cleaner window.
    std::function<void()> openCleaner;
};

}  // namespace quillmar
