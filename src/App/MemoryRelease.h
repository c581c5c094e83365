#pragma once

#include <QObject>
#include <QTimer>

namespace quillmar {

/// Hands the pages that closed windows freed back to the system. A window's
/// widgets, pictures and models are freed when it closes, but the allocator keeps
/// freed pages for later unless asked; this asks a moment after the last window
/// hid (nothing runs while no window comes or goes).
class MemoryRelease : public QObject {
public:
    /// Watches every window of the application from now on.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MemoryRelease();
    QTimer m_timer;
};

}  // namespace quillmar
