#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

/// One installed application: an XDG desktop entry shown in launchers.
struct CommandInstalledApp {
    QString path;  ///< the entry file
    QString name;
    std::optional<QString> bundleID;  ///< the desktop file id
    QStringList altNames;             ///< generic name and the entry's keywords
    QString icon;                     ///< theme icon name or absolute path
    bool operator==(const CommandInstalledApp&) const = default;
};

/// One settings panel of the desktop (entries in the "Settings" category).
struct CommandSettingsPane {
    QString id;    ///< the desktop file id
    QString path;  ///< the entry file
    QString name;
    QStringList keywords;
    QString icon;
    bool operator==(const CommandSettingsPane&) const = default;
};

/// Installed applications and settings panels, scanned in the background at most
/// every 90 seconds. Main thread.
class CommandAppIndex : public QObject {
    Q_OBJECT
public:
    explicit CommandAppIndex(QStringList dataDirs = {}, QObject* parent = nullptr);

    std::vector<CommandInstalledApp> apps;
    std::vector<CommandSettingsPane> panes;
    std::optional<QDateTime> lastScan;
    bool scanning = false;
    std::function<void()> onChange;

    static constexpr int kStaleSeconds = 90;

    void refreshIfNeeded();
    void clear();

    struct Scan {
        std::vector<CommandInstalledApp> apps;
        std::vector<CommandSettingsPane> panes;
    };
    /// The blocking scan of the data folders' applications.
    static Scan scan(const QStringList& dataDirs, const QStringList& currentDesktops);

private:
    QStringList m_dirs;
};

/// Opening applications and settings panels from their desktop entries.
namespace CommandActivation {
/// Brings a running instance forward, else starts the entry (an argument list, never
/// a shell line); a failure shows "Couldn't open <name>".
void open(const QString& entryPath);
/// Starts a desktop entry's program; false when it cannot be started.
bool launch(const QString& entryPath, const QStringList& files = {});
}  // namespace CommandActivation

}  // namespace quillmar
