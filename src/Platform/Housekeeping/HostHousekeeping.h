#pragma once

#include "Platform/Housekeeping/Housekeeping.h"

#include <memory>

namespace quillmar::Platform {

class WaylandScreenOff;

/// Housekeeping on a Linux desktop: the session lock and display power through
/// the standard tools, the freedesktop Trash in the user's data folder, and
/// removable volumes mounted under /media or /run/media.
class HostHousekeeping : public Housekeeping {
public:
    /// `trashRoot` empty: "~/.local/share/Trash" (or under $XDG_DATA_HOME).
    explicit HostHousekeeping(QString trashRoot = {});
    ~HostHousekeeping() override;

    void lockScreen(Done done) override;
    void sleepDisplay(Done done) override;
    TrashSnapshot trashSnapshot() override;
    TrashEmptying emptyTrash(const TrashSnapshot& snapshot) override;
    std::vector<Volume> ejectableVolumes() const override;
    bool eject(const Volume& volume, QString* why) override;

    const QString& trashRoot() const { return m_trashRoot; }

private:
    /// Puts the displays to sleep: the X server's power control, or a Wayland compositor's.
    void sleepDisplays(Done done);

    QString m_trashRoot;
    bool m_givenRoot = false;
    /// On a Wayland desktop, once asked for: it wakes the outputs it turned off.
    std::unique_ptr<WaylandScreenOff> m_screenOff;
};

}  // namespace quillmar::Platform
