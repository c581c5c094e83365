#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace quillmar {

/// A frame source of one display: ticks at the display's refresh while it runs. Made
/// on the main thread, then attached and used on the pointer thread only.
class GlideLink {
public:
    /// `interval` seconds between ticks; a link made `silent` never ticks (a display
    /// that went to sleep).
    explicit GlideLink(double interval, bool silent = false) : m_interval(interval), m_silent(silent) {}
    ~GlideLink();
    /// Hooks the link to the calling thread; each tick calls `tick`.
    void attach(std::function<void()> tick);
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void invalidate();

private:
    double m_interval;
    bool m_silent;
    bool m_paused = true;
    std::unique_ptr<QTimer> m_timer;
};

/// The frame clock of smooth scrolling: the link of the display under the pointer,
/// backed by a 30 Hz watchdog that drives missed frames and gives a stalled link up
/// for a 120 Hz timer. Pointer thread only.
class GlideClock {
public:
    GlideClock();
    ~GlideClock();

    std::function<void()> onFrame = [] {};

    /// The link's action.
    void tick();
    void attach(std::unique_ptr<GlideLink> link, uint32_t display);
    void stop();
    void invalidate();
    void startBackup();
    void startFallback();
    void checkLink();

    GlideLink* link() const { return m_link.get(); }
    uint32_t displayID = 0;
    double lastTick = 0;
    int stalls = 0;
    bool linkBroken = false;
    bool isRunning = false;
    bool hasFallback() const { return m_fallback != nullptr; }
    bool hasBackup() const { return m_backup != nullptr; }

    /// Seconds of the clock frames use.
    static double mediaTime();

private:
    std::unique_ptr<QTimer> makeTimer(double interval, std::function<void()> fn);

    std::unique_ptr<GlideLink> m_link;
    std::unique_ptr<QTimer> m_fallback;
    std::unique_ptr<QTimer> m_backup;
};

}  // namespace quillmar
