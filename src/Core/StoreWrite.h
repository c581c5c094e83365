#pragma once

#include "Base/AtomicFile.h"
#include "Base/SerialQueue.h"
#include "Core/StoreNotice.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace quillmar {

/// Writes a store's `bytes` to `path` durably on `queue`'s thread, one write after another so the
/// newest is the one left on disk, and tells the store notice how it went. `failed` runs on
/// `context`'s thread after a refused write: the caller still holds the data and writes it again.
inline void writeStoreInBackground(SerialQueue& queue, QObject* context, const QString& store,
                                   const QString& path, const QByteArray& bytes,
                                   std::function<void()> failed = {}) {
    queue.async<QString>(
        [bytes, path] {
            QString error;
            if (AtomicFile::write(path, bytes, &error)) return QString();
            return error.isEmpty() ? QStringLiteral("it can't be written") : error;
        },
        context,
        [store, path, failed = std::move(failed)](QString error) {
            if (error.isEmpty()) {
                StoreNotice::written(store);
                return;
            }
            StoreNotice::cannotWrite(store, path, error);
            if (failed) failed();
        });
}

}  // namespace quillmar
