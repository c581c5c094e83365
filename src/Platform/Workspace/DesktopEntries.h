#pragma once

#include <QDateTime>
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
        QString id;              ///< the desktop file id without ".desktop" ("org.example.Editor")
        QString name;            ///< Name, in the user's language where the entry has it
        QString icon;            ///< Icon: a theme name or an absolute path
        QString program;         ///< the file name of Exec's program ("xterm")
        QString startupWMClass;  ///< StartupWMClass
        bool hidden = false;     ///< NoDisplay or Hidden
    };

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

    /// One entry file's [Desktop Entry] group; none when it is no application entry.
    static std::optional<Entry> parse(const QByteArray& contents, const QString& id, const QString& locale);

private:
    void loadIfStale();

    QStringList m_dirs;
    std::vector<Entry> m_entries;
    QDateTime m_loaded;
};

}  // namespace quillmar::Platform
