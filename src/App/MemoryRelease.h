#pragma once

#include <QObject>
#include <QTimer>

namespace quillmar {

/// Hands the pages that closed windows freed back to the system. A window's
/// widgets, pictures and models are freed when it closes, but the allocator keeps
/// freed pages for later unless asked; this asks a moment after the last window
/// hid (nothing runs while no window comes or goes). The toolkit's shared cache of
/// painted pictures (styled controls, icons at a size) and its loaded font faces with
/// their drawn glyphs go first: they fill up to their limits while windows are open and
/// would otherwise stay full for the process's life. The pages of the code that features
/// loaded for themselves go back some seconds later.
class MemoryRelease : public QObject {
public:
    /// Sets the allocator up for a long-running process whose windows come and go: big
    /// blocks (pictures, window buffers) get pages of their own that go back when freed,
    /// rather than the shared heap, where a small allocation left beside them keeps their
    /// pages; and threads share two heaps rather than one each. Called first in main.
    static void configureAllocator();
    /// Watches every window of the application from now on.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MemoryRelease();
    QTimer m_timer;
    QTimer m_codeTimer;
};

}  // namespace quillmar
