#pragma once

#include "Core/SerialQueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace quillmar {

/// The scratchpad's notes and their document file. This part holds the save
/// schedule and the writer; the notes model encodes into `documentData`.
class ScratchpadStore : public QObject {
    Q_OBJECT
public:
    /// `fileURL` empty: the default document file in Application Support.
    explicit ScratchpadStore(QString fileURL = {});

    static QString defaultFileURL();

    /// The pending delayed save, or null.
    QTimer* saveWork() const { return m_saveWork; }
    /// Cancels and clears the pending save without writing.
    void cancelSaveWork();
    /// Debounced save 0.8 s after the last change (nothing while saving is disabled).
    void scheduleSave();
    /// Writes the document (nothing while saving is disabled or unchanged since
    /// the last write); synchronously before returning when asked.
    void save(bool synchronously);
    /// Writes a pending save at once.
    void flush();

    /// The encoded document; replacing it schedules a save.
    void setDocumentData(const QByteArray& data);
    const QByteArray& documentData() const { return m_document; }
    const std::optional<QString>& saveProblem() const { return m_saveProblem; }
    int writes() const { return m_writes; }
    const QString& fileURL() const { return m_fileURL; }

private:
    void finishSave(const QByteArray& data, bool ok);

    QString m_fileURL;
    SerialQueue m_queue{QStringLiteral("com.quillmar.scratchpad.save")};
    QTimer* m_saveWork = nullptr;
    QByteArray m_document;
    std::optional<QByteArray> m_lastSaved;
    std::optional<QString> m_saveProblem;
    bool m_savingDisabled = false;
    int m_writes = 0;
};

}  // namespace quillmar
