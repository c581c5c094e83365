#pragma once

#include "Base/MainThread.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <thread>

namespace quillmar {

/// How many `runDetached` jobs have not yet handed their answer over on the main thread.
inline std::atomic<int>& detachedRunning() {
    static std::atomic<int> running{0};
    return running;
}

/// Runs `work` on a thread of its own (media work is long and must not wait
/// behind other queued work) and hands its answer to `then` on the main thread,
/// unless `context` is gone by then.
template <typename T>
void runDetached(QObject* context, std::function<T()> work, std::function<void(T)> then) {
    QPointer<QObject> guard(context);
    detachedRunning().fetch_add(1);
    std::thread([guard, work = std::move(work), then = std::move(then)] {
        T result = work();
        MainThread::post([guard, then, result = std::move(result)]() mutable {
            detachedRunning().fetch_sub(1);
            if (guard) then(std::move(result));
        });
    }).detach();
}

}  // namespace quillmar
