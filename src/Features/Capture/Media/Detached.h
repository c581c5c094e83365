#pragma once

#include "Base/MainThread.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <thread>

namespace quillmar {

/// Runs `work` on a thread of its own (media work is long and must not wait
/// behind other queued work) and hands its answer to `then` on the main thread,
/// unless `context` is gone by then.
template <typename T>
void runDetached(QObject* context, std::function<T()> work, std::function<void(T)> then) {
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), then = std::move(then)] {
        T result = work();
        MainThread::post(guard.data(), [guard, then, result = std::move(result)]() mutable {
            if (guard) then(std::move(result));
        });
    }).detach();
}

}  // namespace quillmar
