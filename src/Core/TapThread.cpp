#include "Core/TapThread.h"

#include "Base/PromptWakeups.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QTimer>
#include <algorithm>

namespace quillmar {

class TapThread::Loop : public QThread {
public:
    QSemaphore ready;
    QObject* context = nullptr;  // lives on the thread; work is posted to it

protected:
    void run() override {
        // Input waits for this thread: on a busy machine it must not queue behind long slices.
        askForPromptWakeups();
        QObject keepAlive;  // receives posted work for as long as the loop runs
        context = &keepAlive;
        ready.release();
        exec();
        context = nullptr;
    }
};

TapThread::TapThread(QString name) : m_name(std::move(name)) {}

TapThread::~TapThread() { stop(); }

QThread* TapThread::thread() const { return m_thread.get(); }

void TapThread::start() {
    if (m_thread) return;
    auto loop = std::make_unique<Loop>();
    loop->setObjectName(m_name);
    loop->start(QThread::TimeCriticalPriority);
    loop->ready.acquire();
    m_thread = std::move(loop);
}

void TapThread::perform(bool wait, std::function<void()> work) {
    if (!m_thread || !work) return;
    if (QThread::currentThread() == m_thread.get()) {
        work();
        return;
    }
    if (!wait) {
        QMetaObject::invokeMethod(m_thread->context, std::move(work), Qt::QueuedConnection);
        return;
    }
    QSemaphore done;
    QMetaObject::invokeMethod(
        m_thread->context,
        [&done, &work] {
            work();
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
}

void TapThread::stop() {
    if (!m_thread) return;
    // Work posted earlier runs first; then the loop ends.
    perform(true, [] { QThread::currentThread()->quit(); });
    m_thread->wait();
    m_thread.reset();
}

RunLoopAlarm::RunLoopAlarm(std::function<void()> handler)
    : m_timer(std::make_unique<QTimer>()), m_handler(std::move(handler)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (m_handler) m_handler();
    });
}

RunLoopAlarm::~RunLoopAlarm() = default;

void RunLoopAlarm::schedule(double seconds) { m_timer->start(int(std::max(0.0, seconds) * 1000.0)); }

void RunLoopAlarm::cancel() { m_timer->stop(); }

bool RunLoopAlarm::isArmed() const { return m_timer->isActive(); }

std::unique_ptr<InstalledTap> InstalledTap::install(Platform::Events& events, Platform::TapLocation location,
                                                    Platform::TapPlacement placement,
                                                    Platform::TapOptions options, uint64_t mask,
                                                    Platform::TapCallback callback) {
    auto port = events.createTap(location, placement, options, mask, std::move(callback));
    if (!port) return nullptr;
    if (!port->addToCurrentRunLoop()) {
        port->invalidate();
        return nullptr;
    }
    port->setEnabled(true);
    auto tap = std::make_unique<InstalledTap>();
    tap->port = std::move(port);
    tap->mask = mask;
    return tap;
}

void InstalledTap::remove() {
    if (!port) return;
    port->setEnabled(false);
    port->removeFromRunLoop();
    port->invalidate();
}

}  // namespace quillmar
