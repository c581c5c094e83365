#pragma once

#include "Platform/Workspace/Workspace.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class FrontmostApp;

/// The user's running applications for the panel: regular applications other
/// than this one and the system's own shell processes, sorted by name. While
/// `isWatching`, launches, quits, activations, hiding and unhiding rebuild the list.
class RunningApps : public QObject {
    Q_OBJECT
public:
    struct App {
        int32_t id = 0;
        QString name;
        std::optional<QString> bundleID;
        QIcon icon;
        bool isFrontmost = false;
        bool isHidden = false;
        /// Same process with the same flags; name, bundle and icon do not count.
        bool operator==(const App& other) const {
            return id == other.id && isFrontmost == other.isFrontmost && isHidden == other.isHidden;
        }
    };

    static constexpr int refreshAfterQuitMs = 4000;

    /// `workspace` defaults to the active platform's; `frontmost` to the shared tracker.
    explicit RunningApps(std::shared_ptr<Platform::Workspace> workspace = nullptr,
                         FrontmostApp* frontmost = nullptr, QObject* parent = nullptr);

    const std::vector<App>& apps() const { return m_apps; }
    bool isWatching() const { return m_isWatching; }
    void setWatching(bool watching) { m_isWatching = watching; }

    void refresh();
    /// Why the desktop lists no other applications (the workspace's sentence); empty where
    /// it does.
    QString unavailableReason() const { return m_workspace->applicationListUnavailableReason(); }
    /// Asks the application to quit the ordinary way (it may ask to save first,
    /// or refuse) and catches up with the list a little later. An application
    /// that has already gone is skipped.
    void quit(const App& app);
    /// Asks every listed application to quit, or every one but the frontmost,
    /// and reports how many were asked.
    void quitAll(bool exceptFrontmost);

Q_SIGNALS:
    void appsChanged();
    /// A short report for the user: title, symbol name and detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    std::shared_ptr<Platform::Workspace> m_workspace;
    FrontmostApp* m_frontmost;
    std::vector<App> m_apps;
    bool m_isWatching = false;
};

}  // namespace quillmar
