#pragma once

#include "Features/Scratchpad/Markdown.h"

#include "Base/SerialQueue.h"
#include "Core/CoalescedSave.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillmar {

/// The scratchpad's notes, its open tabs and the selected note, kept in one JSON
/// document ("scratchpad.json") saved a moment after a change (at the latest
/// `CoalescedSave::kDeadlineMs` after the first unsaved one) through a durable
/// write that is verified before it replaces the old file. A file that cannot be
/// read, or is far larger than any the store writes, is left as it is and
/// nothing is saved that session; a save that fails keeps the notes in memory
/// and is tried again. Both are told through `StoreNotice` and the notes
/// window's status. Confined to the main thread; only the file writes run on
/// the save queue.
class ScratchpadStore : public QObject {
    Q_OBJECT
public:
    /// Seconds since 2001-01-01 00:00 UTC, as the document stores times.
    static double now();
    /// The moment of a stored time.
    static QDateTime dateTime(double seconds);

    struct Note {
        QUuid id;
        QString body;
        double updated = 0;
        double created = 0;
        bool pinned = false;
        bool operator==(const Note&) const = default;

        /// A new note: a random id, both times now, not pinned.
        static Note fresh(const QString& body = {});
        /// The display title of a body ("New note" when it has no text).
        static QString title(const QString& body);
        QString preview() const;
        int wordCount() const;
    };

    struct Document {
        qint64 version = 2;
        QList<Note> notes;
        QList<QUuid> openTabs;
        std::optional<QUuid> selection;
        bool operator==(const Document&) const = default;
    };

    struct SearchResult {
        QUuid id;
        QString title;
        QString snippet;
        bool matchesTitle = false;
        bool operator==(const SearchResult&) const = default;
    };

    /// `fileURL` empty: `defaultFileURL()`. Loads the file at once.
    explicit ScratchpadStore(QString fileURL = {});
    ~ScratchpadStore() override;

    /// What the user calls this store in notices.
    static inline const QString storeName = QStringLiteral("notes");
    /// The largest notes file: a larger one is not read, and notes that would
    /// take more are not written (they stay in memory, and the user is told).
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;

    static QString defaultFileURL();
    static std::optional<Document> decode(const QByteArray& data);
    static std::optional<QByteArray> encode(const Document& document);
    /// Writes durably; the new file replaces the old one only after it read back
    /// as exactly `data`. `error` receives the reason of a failure.
    static bool write(const QByteArray& data, const QString& path, QString* error = nullptr);
    static QList<SearchResult> search(const QString& query, const QList<Note>& notes);
    static QString snippet(const QString& body, const QString& word);

    const QList<Note>& notes() const { return m_notes; }
    const QList<QUuid>& openTabs() const { return m_openTabs; }
    const std::optional<QUuid>& selection() const { return m_selection; }
    void setSelection(std::optional<QUuid> id);
    const std::optional<QString>& saveProblem() const { return m_saveProblem; }
    bool loadFailed() const { return m_loadFailed; }

    QList<Note> sortedNotes() const;
    QList<Note> tabNotes() const;
    std::optional<Note> selected() const { return note(m_selection); }
    std::optional<Note> note(const std::optional<QUuid>& id) const;
    Document document() const;

    /// A note's words and tasks, as `Note::wordCount` and `Markdown::taskProgress` count them.
    struct Counts {
        int words = 0;
        Markdown::TaskProgress tasks;
        bool operator==(const Counts&) const = default;
    };
    /// The counts of a note (zero for none): an edit recounts only the lines it touched.
    Counts counts(const QUuid& id) const;

    Note add(const QString& body);
    void open(const QUuid& id);
    void update(const QUuid& id, const QString& body);
    void remove(const QUuid& id);
    void togglePin(const QUuid& id);
    void closeTab(const QUuid& id);
    void moveTab(const QUuid& id, int offset);

    /// Whether a save waits (its delay, its deadline or a retry).
    bool isSavePending() const { return m_save.isPending(); }
    /// Cancels the pending save without writing.
    void cancelSaveWork();
    /// Writes a pending save at once; nothing when none is pending.
    void flush();
    /// Starts a pending save now, its write on the save queue, so that it does not wait for
    /// work that is about to keep the main thread busy; nothing when none is pending.
    void startPendingSave();
    /// Cancels any pending save and turns saving off for the rest of the run.
    void discardForRestore();
    void save(bool synchronously);
    int writes() const { return m_writes; }
    const QString& fileURL() const { return m_fileURL; }

Q_SIGNALS:
    void notesChanged();
    void openTabsChanged();
    void selectionChanged();
    void saveProblemChanged();

private:
    void load();
    void insertTab(const QUuid& id);
    void scheduleSave();
    void flushSoon();
    /// `error` empty: the bytes are on disk.
    void finishSave(const QByteArray& data, const QString& error);
    void setNotes(QList<Note> notes);
    void setOpenTabs(QList<QUuid> tabs);
    void setSaveProblem(std::optional<QString> problem);
    int noteIndex(const QUuid& id) const;

    QList<Note> m_notes;
    /// The counts of the bodies last counted, by note.
    mutable QHash<QUuid, std::pair<QString, Counts>> m_counts;
    QList<QUuid> m_openTabs;
    std::optional<QUuid> m_selection;
    std::optional<QString> m_saveProblem;
    bool m_loadFailed = false;
    CoalescedSave m_save{800, CoalescedSave::kDeadlineMs, [this] { save(false); }};
    std::optional<QByteArray> m_lastSaved;
    bool m_savingDisabled = false;
    bool m_isLoading = false;
    QString m_fileURL;
    SerialQueue m_queue{QStringLiteral("com.quillmar.scratchpad.save")};
    int m_writes = 0;
};

}  // namespace quillmar
