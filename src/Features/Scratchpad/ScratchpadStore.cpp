#include "Features/Scratchpad/ScratchpadStore.h"

#include "Core/AppPaths.h"
#include "Core/AtomicFile.h"
#include "Core/MainThread.h"

#include <QFile>
#include <QPointer>

namespace quillmar {

ScratchpadStore::ScratchpadStore(QString fileURL) : m_fileURL(std::move(fileURL)) {
    if (m_fileURL.isEmpty()) m_fileURL = defaultFileURL();
    QFile file(m_fileURL);
    if (file.open(QIODevice::ReadOnly)) {
        m_document = file.readAll();
        m_lastSaved = m_document;
    }
}

QString ScratchpadStore::defaultFileURL() {
    return AppPaths::applicationSupport() + QStringLiteral("/Scratchpad.json");
}

void ScratchpadStore::cancelSaveWork() {
    if (!m_saveWork) return;
    m_saveWork->stop();
    m_saveWork->deleteLater();
    m_saveWork = nullptr;
}

void ScratchpadStore::scheduleSave() {
    if (m_savingDisabled) return;
    cancelSaveWork();
    m_saveWork = new QTimer(this);
    m_saveWork->setSingleShot(true);
    m_saveWork->setInterval(800);
    connect(m_saveWork, &QTimer::timeout, this, [this] { save(false); });
    m_saveWork->start();
}

void ScratchpadStore::setDocumentData(const QByteArray& data) {
    m_document = data;
    scheduleSave();
}

void ScratchpadStore::save(bool synchronously) {
    if (m_savingDisabled) return;
    const QByteArray bytes = m_document;
    if (m_lastSaved && *m_lastSaved == bytes) return;
    ++m_writes;
    const QString path = m_fileURL;
    if (synchronously) {
        // Behind the writes already queued, so the newest bytes land last.
        bool ok = false;
        m_queue.async([&ok, path, bytes] { ok = AtomicFile::write(path, bytes); });
        m_queue.drain();
        finishSave(bytes, ok);
        return;
    }
    m_queue.async<bool>([path, bytes] { return AtomicFile::write(path, bytes); }, this,
                        [this, bytes](bool ok) { finishSave(bytes, ok); });
}

void ScratchpadStore::flush() {
    if (!m_saveWork || !m_saveWork->isActive()) return;
    cancelSaveWork();
    save(true);
}

void ScratchpadStore::finishSave(const QByteArray& data, bool ok) {
    if (ok) {
        m_lastSaved = data;
        m_saveProblem.reset();
    } else {
        m_saveProblem =
            QStringLiteral("Couldn't save your notes. They're kept here and saving will try again.");
    }
}

}  // namespace quillmar
