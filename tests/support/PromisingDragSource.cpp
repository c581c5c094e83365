#include "support/PromisingDragSource.h"

#include <QString>

// X11 last: its macros would otherwise clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::test {

struct PromisingDragSource::State {
    Display* display = nullptr;
    Window window = 0;
    Atom property = 0;
};

PromisingDragSource::PromisingDragSource() : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return;
    s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    s.property = XInternAtom(s.display, "XdndDirectSave0", False);
    XSetSelectionOwner(s.display, XInternAtom(s.display, "XdndSelection", False), s.window, CurrentTime);
    XSync(s.display, False);
}

PromisingDragSource::~PromisingDragSource() {
    if (!m_state->display) return;
    XDestroyWindow(m_state->display, m_state->window);
    XCloseDisplay(m_state->display);
}

bool PromisingDragSource::isAvailable() const { return m_state->display != nullptr; }

void PromisingDragSource::offer(const QByteArray& name) {
    const State& s = *m_state;
    XChangeProperty(s.display, s.window, s.property, XInternAtom(s.display, "text/plain", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.constData()),
                    int(name.size()));
    XSync(s.display, False);
}

QString PromisingDragSource::toldPlace() const {
    const State& s = *m_state;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(s.display, s.window, s.property, 0, 4096, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    const QString url = data ? QString::fromUtf8(reinterpret_cast<const char*>(data), int(count)) : QString();
    if (data) XFree(data);
    return url;
}

}  // namespace quillmar::test
