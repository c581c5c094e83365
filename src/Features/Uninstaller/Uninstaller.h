#pragma once

#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Platform/Workspace/Workspace.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// The application uninstaller: the applications the user installed (desktop
/// entries, AppImages, Flatpaks; system packages only named), what each left in
/// the home folder's data, settings and cache folders, and their removal to the
/// Trash. Created once by the service container; everything runs on the main
/// thread, the walks and measurements on workers.
class Uninstaller : public QObject {
    Q_OBJECT
public:
    /// How an application was installed, which decides how it goes away.
    enum class Kind {
        desktopEntry,   ///< the user's own desktop entry: the entry goes to the Trash
        appImage,       ///< an AppImage file: the file goes to the Trash
        flatpak,        ///< removed with `flatpak uninstall`
        systemPackage,  ///< installed by the system's package manager: only named here
    };

    struct InstalledApp {
        QString path;  ///< the desktop entry or the AppImage; the identity
        QString name;
        QString bundleID;  ///< the desktop file id, the Flatpak id or the AppImage's entry id
        Kind kind = Kind::desktopEntry;
        QString installation;  ///< Flatpak's "user" or "system"
        QString package;       ///< the system package, when the system's package database names it
        std::optional<QString> version;
        std::optional<qint64> size;
        std::optional<QDateTime> lastUsed;
        /// A user's entry that stands in for a system application of the same id: removing the
        /// entry leaves that application, so nothing it uses is chosen for the Trash.
        bool overridesSystemEntry = false;
        QString systemName;  ///< the overridden system application's own name
        /// The AppImage a user's entry starts: one application with the entry, measured and moved
        /// to the Trash with it.
        QString appFile;
        /// Equal by path: a newer measurement of the same application is the same application.
        bool operator==(const InstalledApp& other) const { return path == other.path; }
    };

    enum class Sort { name, size, lastUsed };
    static QString rawValue(Sort sort);
    /// Any other text is the name order.
    static Sort sortFromRaw(const QString& raw);
    static QString title(Sort sort);

    struct Leftover {
        QString path;
        QString kind;  ///< what the user reads: "Cache", "Settings · matched by name" …
        qint64 size = 0;
        bool isSelected = false;
        bool isExact = false;
        /// For a file the desktop shares between applications (the file associations): how many
        /// of this application's entries it loses. Such a file is edited, never moved whole.
        int edits = 0;
        bool operator==(const Leftover&) const = default;
    };
    enum class Match { exact, related, unrelated };

    /// What the leftover scan knows of one application.
    struct Identity {
        QString name;
        QString path;
        QString bundleID;
    };

    /// Where applications and leftovers are looked for (tests point them at a generated home).
    struct Places {
        QString home;
        AppInventory::Roots roots;
        /// The Flatpak tool; empty when it is not installed.
        QString flatpak;
    };
    static Places defaultPlaces();

    explicit Uninstaller(QObject* parent = nullptr);
    ~Uninstaller() override;
    void setPlaces(Places places) { m_places = std::move(places); }
    const Places& places() const;

    // --- applications
    const std::vector<InstalledApp>& apps() const { return m_apps; }
    bool isLoadingApps() const { return m_isLoadingApps; }
    bool isMeasuringApps() const { return m_isMeasuringApps; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    /// `apps` matched against the query, in the stored order.
    std::vector<InstalledApp> filteredApps() const;
    qint64 totalAppsSize() const;
    void loadApps();
    /// Looks for apps again without emptying the list, keeping what was measured, so that the
    /// list follows entries added to or removed from its folders; one more follows a search
    /// that is running.
    void refreshApps();
    /// The listed application at `path`, else one read from the file; none when it is no application.
    std::optional<InstalledApp> app(const QString& path) const;
    /// Stops measuring and scanning.
    void cancel();
    /// Drops the listed applications whose file is gone from the disk (and the selection, when
    /// it is one of them); the names of those dropped.
    QStringList forgetMissing();
    /// Whether the application's file is still on the disk.
    static bool isOnDisk(const InstalledApp& app);

    // --- selection and leftovers
    const std::optional<InstalledApp>& selectedApp() const { return m_selected; }
    void setSelectedApp(std::optional<InstalledApp> app);
    const std::vector<Leftover>& leftovers() const { return m_leftovers; }
    qint64 appSize() const { return m_appSize; }
    bool isScanning() const { return m_isScanning; }
    qint64 leftoverSize() const;
    std::vector<Leftover> exactLeftovers() const;
    std::vector<Leftover> relatedLeftovers() const;
    void toggle(const Leftover& leftover);
    void setAll(bool exact, bool on);

    // --- removal
    /// Why the application may not be removed here; none when it may.
    std::optional<QString> refusal(const QString& path) const;
    bool isRemoving() const { return m_isRemoving; }
    /// Quits the application, moves it (when `includingApp`) and its checked leftovers to the
    /// Trash, and reports in the HUD. `done` gets whether nothing failed; ignored while one runs.
    void remove(const InstalledApp& app, bool includingApp, std::function<void(bool)> done = {});
    /// Moves the selected application's checked leftovers only.
    void reset(std::function<void(bool)> done = {});
    /// The running programs a removal of `app` asks to quit first: those of its own identifier,
    /// and none for a user's entry standing in for a system application unless files of that
    /// application are checked (the application itself stays).
    std::vector<Platform::AppRef> quitsFirst(const InstalledApp& app) const;

    // --- the rules, on their own
    static Match classify(const QString& name, const QString& id);
    static bool isProtected(const QString& bundleID);
    static QSet<QString> nameTokens(const QString& name, const QString& path, const QString& bundleID);
    /// Every leftover of `app` in `home`, sorted (exact first, larger first). A find that also
    /// belongs to one of `others` is never checked for the user.
    static std::vector<Leftover> scan(const Identity& app, const std::vector<Identity>& others,
                                      const QString& home);
    /// The text between the kind label and the file name of the associations file.
    static QString associationsKind();
    /// The associations file without the entries naming `desktopID`; none when it names none.
    /// `removed`, when given, gets how many entries went.
    static std::optional<QByteArray> withoutAssociations(const QByteArray& file, const QString& desktopID,
                                                         int* removed = nullptr);
    /// The files in `home` that hold the associations of every application.
    static QStringList associationFiles(const QString& home);
    /// Takes the application's lines out of an associations file: the file as it was goes to the
    /// Trash first (so the lines can be got back), the new one keeps its mode and its other
    /// lines. False, with the file untouched, when the Trash or the write fails.
    static bool editAssociations(const QString& file, const QString& desktopID);

Q_SIGNALS:
    void changed();

private:
    /// Dates and sizes of the listed apps, or of those not measured yet.
    void measureApps(bool onlyUnmeasured);
    static qint64 sizeOf(const InstalledApp& app, const Places& places, const CancelFlag* flag);
    void measureNext(std::vector<InstalledApp> captured, size_t i, std::shared_ptr<CancelFlag> flag);
    void scanLeftovers();
    void finishRemoval(const InstalledApp& app, bool includingApp, const QStringList& trashed,
                       const QStringList& failed, qint64 freed, std::optional<QString> appFailure,
                       std::function<void(bool)> done);

    mutable std::optional<Places> m_places;
    std::vector<InstalledApp> m_apps;
    bool m_isLoadingApps = false;
    bool m_isRefreshing = false;
    bool m_refreshAgain = false;
    quint64 m_listGeneration = 0;
    bool m_isMeasuringApps = false;
    QString m_query;
    std::optional<InstalledApp> m_selected;
    std::vector<Leftover> m_leftovers;
    qint64 m_appSize = 0;
    bool m_isScanning = false;
    bool m_isRemoving = false;
    std::shared_ptr<CancelFlag> m_measureCancel;
    quint64 m_scanGeneration = 0;
};

}  // namespace quillmar
