#pragma once

#include "Features/AppUpdates/Messaging/ChatScanner.h"
#include "Features/AppUpdates/Messaging/RetentionRules.h"
#include "Features/AppUpdates/Shared/AppsSchedule.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

namespace quillmar {

class AppsPreferences;

/// The chat downloads service: the last scan, its extra copies, the user's
/// selection and the moves to the Trash or a folder, plus the daily automatic
/// clean-up. Lives on the main thread; scans, hashing and moves run on workers.
class MessagingDownloads : public QObject {
    Q_OBJECT
public:
    explicit MessagingDownloads(QObject* parent = nullptr);
    ~MessagingDownloads() override;

    // Observed state.
    const std::vector<ChatFile>& files() const { return m_files; }
    const QSet<QString>& duplicateExtras() const { return m_duplicateExtras; }
    bool isScanning() const { return m_isScanning; }
    bool isWorking() const { return m_isWorking; }
    std::optional<double> workFraction() const { return m_workFraction; }
    std::optional<QDateTime> lastScan() const { return m_lastScan; }
    bool downloadsReadable() const { return m_downloadsReadable; }
    std::optional<QString> lastResult() const { return m_lastResult; }
    /// Why files of the last move stayed, when some did.
    std::optional<QString> lastResultReason() const { return m_lastResultReason; }
    /// Whether nothing of the last move moved (a failure, not a result).
    bool lastResultFailed() const { return m_lastResultFailed; }
    const QSet<QString>& selection() const { return m_selection; }
    bool reviewOpen = false;

    // Derived afresh on every read.
    RetentionRules rules() const;
    std::set<ChatApp> enabledApps() const;
    std::set<ChatFileKind> enabledKinds() const;
    std::vector<ChatFile> shown() const;
    std::vector<ChatFile> suggested() const;
    /// The selected shown files; with `app`, only that app's (what its page shows and acts on).
    std::vector<ChatFile> selectedFiles(std::optional<ChatApp> app = std::nullopt) const;
    qint64 selectedSize(std::optional<ChatApp> app = std::nullopt) const;
    /// "12 MB to review", "Nothing to clean", or none before the first scan.
    std::optional<QString> badge() const;

    /// Starts a scan unless one runs.
    void scan(bool selectSuggested);
    /// Raises the running manual scan's flag: it ends without publishing.
    void cancelScan();
    /// The review window opened: scans when the last scan is over five minutes old.
    void reviewOpened();
    /// The review window closed: a running scan is dropped.
    void reviewClosed();

    void toggle(const ChatFile& file);
    void select(const std::vector<ChatFile>& files, bool on);
    void selectSuggested();
    /// Empties the selection, paths of files not shown included.
    void clearSelection() { setSelection({}); }
    /// Unselects the shown files of `app`; the other apps' choices stay.
    void clearSelection(ChatApp app);
    /// Never suggests the file again (by device and inode) and unselects it.
    void exclude(const ChatFile& file);
    /// Finds the extra copies when the duplicates rule is on and they are unknown.
    void rulesChanged();

    /// Moves the selected files to the Trash / into a folder after checking
    /// that each is still the file the scan found.
    void trashSelected(std::optional<ChatApp> app = std::nullopt);
    void moveSelected(const QString& folder, std::optional<ChatApp> app = std::nullopt);

    /// Arms the daily 09:00 clean-up when the feature, automatic mode, a first
    /// scan and a rule allow it; disarms otherwise.
    void applySchedule(bool enabled);
    void stop();
    /// The automatic run: waits in ten-minute steps while the service is busy.
    void runAutomatic();

    /// The job and the retry timer, for inspection.
    ScheduledJob& job() { return m_job; }
    bool retryPending() const { return m_retryTimer.isActive(); }
    /// The current time (tests move it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    /// The texts of a finished move.
    static QString trashResultText(int moved, qint64 bytes, int failed);
    /// Why the Trash of one of `files` takes nothing (that folder is unusable); none when all can go.
    static std::optional<QString> trashRefusal(const std::vector<ChatFile>& files);
    /// Where that is so, says why in the window and the HUD, as a failed move, and is true: the
    /// move is refused before anything is asked.
    bool refuseTrash(const std::vector<ChatFile>& files);
    /// What the HUD says after a move to the Trash: title, detail.
    static std::pair<QString, QString> trashHUDText(int moved, qint64 bytes, int failed,
                                                    const QString& reason);
    static QString folderResultText(int moved, qint64 bytes, const QString& folderName, int failed);
    /// The note under a folder move's result when files took numbered names there.
    static QString renamedText(const QStringList& newNames);
    static QString noun(int count);

Q_SIGNALS:
    void filesChanged();
    void duplicateExtrasChanged();
    void scanningChanged();
    void workingChanged();
    void readableChanged();
    void lastResultChanged();
    void selectionChanged();
    /// Any state a view derives from changed.
    void changed();

private:
    struct Verified {
        std::vector<ChatFile> valid;
        int changed = 0;
    };
    static Verified verify(const std::vector<ChatFile>& files);
    /// What a move moved.
    struct TrashOutcome {
        int count = 0;
        qint64 bytes = 0;
    };
    /// The move itself; `isWorking` is already set by the caller.
    void trash(std::vector<ChatFile> files, bool automatic, std::function<void(TrashOutcome)> done);
    /// Takes the moved files out of the list and the selection and ends the work.
    TrashOutcome finishMove(const QStringList& moved, const Verified& verified);
    void setScanning(bool on);
    void setWorking(bool on, std::optional<double> fraction);
    void setFiles(std::vector<ChatFile> files);
    void setDuplicateExtras(QSet<QString> extras);
    void setSelection(QSet<QString> selection);
    void setLastResult(const QString& text, std::optional<QString> reason = std::nullopt,
                       bool failed = false);
    void scheduleRetry();
    AppsPreferences& prefs() const;

    std::vector<ChatFile> m_files;
    QSet<QString> m_duplicateExtras;
    bool m_isScanning = false;
    bool m_isWorking = false;
    std::optional<double> m_workFraction;
    std::optional<QDateTime> m_lastScan;
    bool m_downloadsReadable = true;
    std::optional<QString> m_lastResult;
    std::optional<QString> m_lastResultReason;
    bool m_lastResultFailed = false;
    QSet<QString> m_selection;
    std::shared_ptr<CancelFlag> m_scanCancel;
    ScheduledJob m_job;
    QTimer m_retryTimer;
};

}  // namespace quillmar
