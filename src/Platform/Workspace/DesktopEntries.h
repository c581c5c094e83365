#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// The installed applications as the desktop lists them: the XDG `.desktop` entries
/// under each data folder's "applications" (user entries first, so that they win).
class DesktopEntries {
public:
    struct Entry {
        QString id;                ///< the desktop file id without ".desktop" ("org.example.Editor")
        QString name;              ///< Name, in the user's language where the entry has it
        QString icon;              ///< Icon: a theme name or an absolute path
        QString program;           ///< the file name of Exec's program ("xterm")
        QString startupWMClass;    ///< StartupWMClass
        bool hidden = false;       ///< NoDisplay or Hidden
        QString path;              ///< the entry file
        QString genericName;       ///< GenericName, localised like Name
        QStringList keywords;      ///< Keywords, localised like Name
        QString exec;              ///< Exec, unescaped but with its quoting and field codes
        QString tryExec;           ///< TryExec
        QString workingDirectory;  ///< Path: the folder the program starts in
        bool terminal = false;     ///< Terminal
        QStringList onlyShowIn;    ///< OnlyShowIn desktops
        QStringList notShowIn;     ///< NotShowIn desktops
        QStringList categories;    ///< Categories
        QStringList mimeTypes;     ///< MimeType: the types and URL schemes it opens
        /// The entry's own "X-" keys (X-Flatpak, X-AppImage-Version, …), the first of each.
        QMap<QString, QString> extensions;

        /// Whether the entry belongs in launchers on the desktops `currentDesktops`
        /// (XDG_CURRENT_DESKTOP): not hidden and not excluded by OnlyShowIn/NotShowIn.
        bool shows(const QStringList& currentDesktops) const;
    };

    /// The argument list that starts `entry`, with its field codes expanded (`files`
    /// for %f/%F/%u/%U, the icon for %i, the name for %c, the entry file for %k).
    /// Empty when Exec is empty or malformed. Never goes through a shell.
    static QStringList launchArguments(const Entry& entry, const QStringList& files = {});

    /// What is known of a running process for matching it to an entry.
    struct Process {
        QString wmClass;     ///< WM_CLASS class name of one of its windows
        QString wmInstance;  ///< WM_CLASS instance name
        QString executable;  ///< the file name of its executable
        QString command;     ///< the file name of its first argument
    };

    /// Reads the entries under `dataDirs` (the XDG data folders when empty).
    explicit DesktopEntries(QStringList dataDirs = {});

    /// The entry that best describes `process`; none when no entry matches.
    std::optional<Entry> match(const Process& process);
    const std::vector<Entry>& entries();

    /// The desktop file id of the entry file at `path` ("org.example.Editor"): its path
    /// below the "applications" folder of one of `dataDirs` (the XDG data folders when
    /// empty) with "/" as "-", without ".desktop"; the file name alone elsewhere.
    static QString fileId(const QString& path, const QStringList& dataDirs = {});
    /// One entry file's [Desktop Entry] group; none when it is no application entry.
    static std::optional<Entry> parse(const QByteArray& contents, const QString& id, const QString& locale);
    /// Reads one entry file (in the user's language); none when it is unreadable or no application entry.
    static std::optional<Entry> read(const QString& path);
    /// Starts the entry's program detached (an argument list, never a shell line; a
    /// terminal entry in the desktop's terminal). The started process's id, or none
    /// when it cannot be started.
    static std::optional<qint64> launch(const QString& path, const QStringList& files = {});
    /// Counts the scans of entry folders by any reader, so that what is derived from the
    /// installed entries (the terminal choice) is worked out again after one.
    static quint64 scanGeneration();

private:
    void loadIfStale();

    QStringList m_dirs;
    std::vector<Entry> m_entries;
    QDateTime m_loaded;
};

}  // namespace quillmar::Platform
