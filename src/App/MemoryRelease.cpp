#include "App/MemoryRelease.h"

#include "Base/LoadableLibrary.h"
#include "Features/Capture/Record/ScreenRecorder.h"
#include "Platform/Fonts/FontCaches.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QWidget>

#include <malloc.h>

namespace quillmar {

MemoryRelease::MemoryRelease() : QObject(QCoreApplication::instance()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    // After the deferred deletes of what closed.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [] {
        // What is still on screen paints its pictures again, and loads its faces again,
        // as it needs them.
        QPixmapCache::clear();
        Platform::releaseFontCaches();
        malloc_trim(0);
    });
    // The code of the libraries a feature loaded (the codecs after a recording, the recogniser
    // after reading text) goes back later, once the feature is surely done; never while a
    // recording runs, whose encoder would read its code from disk again.
    m_codeTimer.setSingleShot(true);
    m_codeTimer.setTimerType(Qt::CoarseTimer);
    m_codeTimer.setInterval(10000);
    connect(&m_codeTimer, &QTimer::timeout, this, [this] {
        if (ScreenRecorder::shared().state().isActive()) {
            m_codeTimer.start();
            return;
        }
        LoadableLibrary::releaseCodePages();
    });
}

void MemoryRelease::configureAllocator() {
    // A fixed threshold: the allocator otherwise raises it to the size of each big block
    // freed, up to 32 MB, after which pictures land on the heap again.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The pool threads (scans, thumbnails, window lists) each kept a heap of their own,
    // part of which stays after they are done.
    mallopt(M_ARENA_MAX, 2);
}

void MemoryRelease::install() {
    static MemoryRelease* s_release = [] {
        auto* release = new MemoryRelease;
        QCoreApplication::instance()->installEventFilter(release);
        return release;
    }();
    Q_UNUSED(s_release);
}

bool MemoryRelease::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        m_timer.start();
        m_codeTimer.start();
    }
    return false;
}

}  // namespace quillmar
