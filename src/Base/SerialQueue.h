#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Base/MainThread.h"

namespace quillmar {

/// A named serial queue: one worker thread that runs tasks one at a time in the
/// order they were queued. Labels follow "com.quillmar.<area>.<role>".
/// Destruction finishes the tasks already queued, then joins the thread.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    /// Queues `task` to run on the worker.
    void async(std::function<void()> task);

    /// Runs `work` on the worker, then hands its result to `done` on the main
    /// thread, unless `context` is gone by then.
    template <typename Result>
    void async(std::function<Result()> work, QObject* context, std::function<void(Result)> done) {
        QPointer<QObject> guard(context);
        async([work = std::move(work), guard, done = std::move(done)]() mutable {
            Result result = work();
            MainThread::post(guard.data(),
                             [guard, done = std::move(done), result = std::move(result)]() mutable {
                                 if (guard) done(std::move(result));
                             });
        });
    }

    /// Blocks until every task queued so far has run. For tests and shutdown.
    void drain();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quillmar
