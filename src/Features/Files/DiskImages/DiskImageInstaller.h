#pragma once

#include "Features/Files/DiskImages/DiskImageScan.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quillmar {

class FilesPreferences;
namespace Platform {
class Hardware;
class Volumes;
class Workspace;
}  // namespace Platform

/// Offers to install the one application (or package) of a newly mounted disk
/// image, one offer at a time with the others waiting, and installs it: the
/// application is copied into the chosen folder, the image ejected, and on
/// request moved to the Trash and the application opened. A package goes to the
/// desktop's software installer. Main thread.
class DiskImageInstaller : public QObject {
    Q_OBJECT
public:
    enum class Phase { offer, installing, done, failed };

    struct Context {
        FilesPreferences* preferences = nullptr;
        std::shared_ptr<Platform::Volumes> volumes;
        std::shared_ptr<Platform::Workspace> workspace;
        /// The process list that finds running copies.
        std::shared_ptr<Platform::Hardware> hardware;
        /// The home folder, whose Applications folder takes installs for the user.
        QString home;
        /// Where icons read from volumes are unpacked.
        QString scratch;
        QString entriesFolder;  ///< desktop entries of installed applications
        QString iconsFolder;
        /// Asks before replacing (`confirmDestructive` by default).
        std::function<bool(const QString&, const QString&, const QString&)> confirm;
        /// The file the user picked in the open dialog; empty when cancelled.
        std::function<QString()> pickFile;
        /// Shows and closes the prompt (the prompt controller by default).
        std::function<void()> showPrompt;
        std::function<void()> closePrompt;
        /// Moves a file to the Trash; the second argument is where putting it back
        /// restores it (empty: where it lies).
        std::function<bool(const QString& path, const QString& restoresTo)> recycle;
        /// The programs running from an installed copy, and the request that asks
        /// one to quit (the workspace's own quit, as the user would; tests replace both).
        std::function<std::vector<qint64>(const QString& path)> runningCopies;
        std::function<void(qint64 pid)> askToQuit;
        /// A program's path on this system, empty when it is missing.
        std::function<QString(const QString& name)> findProgram;
    };

    explicit DiskImageInstaller(Context context, QObject* parent = nullptr);
    ~DiskImageInstaller() override;

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    /// Why disk images cannot be opened on this desktop; empty while they can.
    QString unavailableReason() const;

    const std::optional<DiskImageCandidate>& current() const { return m_current; }
    Phase phase() const { return m_phase; }
    int queued() const { return int(m_waiting.size()); }
    /// After `done`: the installed application and whether its image is still mounted.
    const QString& installedPath() const { return m_installed; }
    bool stillMounted() const { return m_stillMounted; }
    /// After `failed`: the sentence for the user.
    const QString& failure() const { return m_failure; }
    /// Whether the image goes to the Trash after an install (the prompt's checkbox).
    bool trashImage() const;
    void setTrashImage(bool on);
    /// The folder installs go to now.
    QString installFolder() const;

    /// Lets the user pick an image or a package, then `open`s it.
    void chooseImage();
    /// A file the user picked: a package goes to the software installer; an .iso or
    /// .img is inspected where it is mounted, else attached and offered once mounted.
    void open(const QString& path);
    /// Closes the offer; the next waiting one comes 0.3 s later.
    void dismiss();
    void install();
    void openInstalled();
    void revealInstalled();

Q_SIGNALS:
    /// `current`, `phase` or `queued` changed.
    void changed();

private:
    void mounted(const QString& volume);
    void inspect(const QString& volume, std::function<void(std::optional<DiskImageCandidate>)> done);
    void enqueue(const DiskImageCandidate& candidate);
    void show(const DiskImageCandidate& candidate);
    void run(const DiskImageCandidate& candidate, const DiskImageCandidate::App& app,
             std::optional<QString> replacing, QString folder, bool trashImage);
    void finished(const DiskImageCandidate& candidate, bool ejected, const QString& installed);
    void noApp();
    void launchInstalled();
    /// Gives an installer package to what installs it here, and says how that ended.
    void handOff(const QString& path);

    Context m_context;
    bool m_enabled = false;
    std::optional<DiskImageCandidate> m_current;
    Phase m_phase = Phase::offer;
    std::deque<DiskImageCandidate> m_waiting;
    /// The next offer, taken from the waiting ones, between a dismissal and its showing.
    std::optional<DiskImageCandidate> m_upcoming;
    /// Volumes whose contents are being read: a second mount event for one adds nothing.
    QSet<QString> m_inspecting;
    QString m_installed;
    bool m_stillMounted = false;
    QString m_failure;
    QTimer m_dismissWork;
    QMetaObject::Connection m_observer;
    /// A picked image being attached, until when its mount counts as asked for.
    struct Requested {
        QString path;
        qint64 untilMs;
    };
    std::optional<Requested> m_requested;
};

}  // namespace quillmar
