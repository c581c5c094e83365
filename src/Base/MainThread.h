#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace quillmar::MainThread {

/// Whether the caller runs on the GUI thread.
inline bool isCurrent() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

/// Runs `fn` on the main thread's event loop, later. With a `context`, nothing
/// runs once that object is gone.
template <typename Fn>
void post(QObject* context, Fn&& fn) {
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target) return;
    QMetaObject::invokeMethod(target, std::forward<Fn>(fn), Qt::QueuedConnection);
}

template <typename Fn>
void post(Fn&& fn) {
    post(nullptr, std::forward<Fn>(fn));
}

}  // namespace quillmar::MainThread
