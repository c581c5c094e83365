#include "Base/WaitingWork.h"

#include <QThreadPool>

namespace quillmar {

namespace {

struct Pool {
    QThreadPool pool;
    explicit Pool(const QString& label) {
        pool.setObjectName(label);
        // Threads here mostly sleep: their number follows what waits, not the processors.
        pool.setMaxThreadCount(32);
    }
};

}  // namespace

QThreadPool& waitingWork() {
    static Pool s_pool(QStringLiteral("com.quillmar.base.waiting"));
    return s_pool.pool;
}

QThreadPool& spreadWork() {
    static Pool s_pool(QStringLiteral("com.quillmar.base.spread"));
    return s_pool.pool;
}

}  // namespace quillmar
