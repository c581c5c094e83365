#include "support/StoreNotices.h"

#include <QCoreApplication>

namespace quillmar::test {

StoreNotices::StoreNotices() {
    QCoreApplication::sendPostedEvents();
    StoreNotice::shared().resetForTesting();
}

StoreNotices::~StoreNotices() { StoreNotice::shared().resetForTesting(); }

std::vector<StoreProblem> StoreNotices::told() const {
    // Reports from save queues reach the notice through the main thread's queue.
    QCoreApplication::sendPostedEvents();
    return StoreNotice::shared().problems();
}

std::optional<StoreProblem> StoreNotices::last(StoreProblem::Kind kind, const QString& store) const {
    std::optional<StoreProblem> found;
    for (const StoreProblem& p : told())
        if (p.kind == kind && p.store == store) found = p;
    return found;
}

int StoreNotices::count(StoreProblem::Kind kind, const QString& store) const {
    int n = 0;
    for (const StoreProblem& p : told()) n += p.kind == kind && p.store == store;
    return n;
}

}  // namespace quillmar::test
