#pragma once

#include <QRect>

#include <optional>

struct _XDisplay;
union _XEvent;

namespace quillmar::Platform {

/// The server's reports of drawing into a window (the DAMAGE extension), for telling
/// when a window's own image holds what its program drew. Where the server lacks the
/// extension nothing is watched.
class WindowDamage {
public:
    /// Whether `display` reports damage (and its reports reach `notice`).
    bool open(_XDisplay* display);
    /// Starts reporting every rectangle drawn into `window` or its children; 0 when it can't.
    unsigned long watch(unsigned long window) const;
    void unwatch(unsigned long damage) const;

    struct Drawn {
        unsigned long window;
        QRect area;  ///< inside the window's border
    };
    /// What `event` says was drawn; none when it is not a damage report.
    std::optional<Drawn> notice(const _XEvent& event) const;

private:
    _XDisplay* m_display = nullptr;
    int m_event = -1;
};

}  // namespace quillmar::Platform
