#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct _XDisplay;

namespace quillmar::e2e {

/// A window of another program's that drew itself once and never draws again: without a
/// background of its own and deaf to exposure, below every other window (the server places
/// no window manager's frame around it). Gone with the object.
class StillWindow {
public:
    StillWindow(const QString& display, const QRect& place, QRgb colour);
    ~StillWindow();
    StillWindow(const StillWindow&) = delete;
    StillWindow& operator=(const StillWindow&) = delete;
    bool shown() const { return m_window != 0; }

private:
    _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
};

/// The whole screen of X display `display` as the server holds it (what `import -window root`
/// saves, without the image file in between: quick enough to catch a window shown for a
/// moment on a busy machine). A null image when the display cannot be reached.
QImage grabScreen(const QString& display);

/// Every picture `area` of the screen of `display` shows from the start until `stop()`,
/// taken on a thread of its own over one connection to the server (through shared memory
/// where the server offers it), so that a change lasting a tenth of a second is seen on a busy
/// machine while the case goes on clicking and waiting. A picture alike to the one before
/// is not kept again.
class ScreenFilm {
public:
    ScreenFilm(const QString& display, const QRect& area);
    ~ScreenFilm();
    ScreenFilm(const ScreenFilm&) = delete;
    ScreenFilm& operator=(const ScreenFilm&) = delete;

    /// Waits until the first picture is taken: whatever happens afterwards is on the film.
    /// False when the display cannot be read.
    bool rolling();
    /// Ends the film and gives its pictures in the order taken.
    std::vector<QImage> stop();

private:
    void run(const QString& display);

    QRect m_area;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_state{0};  // 0 starting, 1 rolling, -1 failed
    std::mutex m_mutex;
    std::vector<QImage> m_frames;
    std::thread m_thread;
};

}  // namespace quillmar::e2e
