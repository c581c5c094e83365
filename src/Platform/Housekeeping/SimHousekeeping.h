#pragma once

#include "Platform/Housekeeping/Housekeeping.h"

#include <QSet>

#include <algorithm>

namespace quillmar::Platform {

/// Housekeeping on the simulated machine: counts what was asked and keeps a
/// Trash item count and a list of volumes, some of which may be busy.
class SimHousekeeping : public Housekeeping {
public:
    int locks = 0;
    int displaySleeps = 0;
    int trashItems = 0;
    qint64 trashBytes = 0;
    bool trashRefuses = false;
    std::vector<Volume> volumes;
    QSet<QString> busy;  ///< root paths of volumes in use

    QString lockRefusal;   ///< non-empty: the desktop refuses to lock, saying this
    QString sleepRefusal;  ///< non-empty: the displays refuse to sleep, saying this
    QString ejectRefusal;  ///< non-empty: ejecting fails for this reason, not because a volume is busy

    void lockScreen(Done done) override {
        if (lockRefusal.isEmpty()) ++locks;
        if (done) done(lockRefusal);
    }
    void sleepDisplay(Done done) override {
        if (sleepRefusal.isEmpty()) ++displaySleeps;
        if (done) done(sleepRefusal);
    }
    /// Items trashed after a snapshot stay when it is emptied.
    TrashSnapshot trashSnapshot() override { return {{}, trashItems, trashBytes}; }
    TrashEmptying emptyTrash(const TrashSnapshot& snapshot) override {
        if (trashRefuses) return {0, std::max(snapshot.items, 1), QStringLiteral("Report.pdf")};
        trashItems = std::max(trashItems - snapshot.items, 0);
        trashBytes = trashItems == 0 ? 0 : trashBytes;
        return {snapshot.bytes, 0, {}};
    }
    std::vector<Volume> ejectableVolumes() const override { return volumes; }
    bool eject(const Volume& volume, QString* why) override {
        if (!ejectRefusal.isEmpty()) {
            if (why) *why = ejectRefusal;
            return false;
        }
        if (busy.contains(volume.rootPath)) return false;
        std::erase(volumes, volume);
        return true;
    }
};

}  // namespace quillmar::Platform
