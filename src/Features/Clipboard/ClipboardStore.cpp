#include "Features/Clipboard/ClipboardStore.h"

namespace quillmar {

ClipboardStore::ClipboardStore() {
    m_saveWork.setSingleShot(true);
    m_saveWork.setInterval(500);
}

ClipboardStore::~ClipboardStore() { delete m_timer.data(); }

void ClipboardStore::start() {
    if (m_timer) return;
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer->start();
    m_autoClearObservers = true;
    Q_EMIT watchingChanged(true);
}

void ClipboardStore::stopWatching() {
    if (!m_timer) return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    Q_EMIT watchingChanged(false);
}

void ClipboardStore::removeAutoClearObservers() { m_autoClearObservers = false; }

void ClipboardStore::poll() {
    // Capturing clips arrives with the clipboard history itself; until then the
    // watch only keeps its schedule.
}

void ClipboardStore::flush() {
    if (!m_saveWork.isActive()) return;
    m_saveWork.stop();
    // The history file is written here once the history keeps items.
}

}  // namespace quillmar
