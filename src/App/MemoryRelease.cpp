#include "App/MemoryRelease.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <malloc.h>

namespace quillmar {

MemoryRelease::MemoryRelease() : QObject(QCoreApplication::instance()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    // After the deferred deletes of what closed.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [] { malloc_trim(0); });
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
        static_cast<QWidget*>(watched)->isWindow())
        m_timer.start();
    return false;
}

}  // namespace quillmar
