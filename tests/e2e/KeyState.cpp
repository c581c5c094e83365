#include "e2e/KeyState.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quillmar::e2e {

QStringList keysDown(const QString& display) {
    QStringList out;
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return out;
    char keys[32] = {};
    XQueryKeymap(x, keys);
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const KeySym sym = XkbKeycodeToKeysym(x, KeyCode(code), 0, 0);
        const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
        out.append(name ? QString::fromLatin1(name) : QStringLiteral("keycode %1").arg(code));
    }
    XCloseDisplay(x);
    return out;
}

}  // namespace quillmar::e2e
