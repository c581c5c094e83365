// Puts back what the input engine changed in the X server's input settings, run by its
// guard after the application ended without doing so itself (a crash or a kill):
//
//   quillmar-restore key <device> <keycode> <modifiers> <groups> (<type> <levels> <symbol>...)...
//       gives one key of one keyboard its definition back;
//   quillmar-restore pointer <vendor> <product> <location|-> <setting> <value> [<left>]
//       gives every pointing device with these numbers its acceleration setting back
//       (with <left>, only where the setting still reads it, as the application left
//       it: a setting the user chose since stays);
//   quillmar-restore pointer-named <name> <setting> <value> [<left>]
//       the same for every pointing device of this name (one that tells no numbers);
//   quillmar-restore blanking <display> <timeout> <interval> <prefer> <allow> <on|off>
//       gives the X server of <display> its screen saver time-out back (when it still
//       reads 0, as keep awake left it) and switches DPMS on again when "on".
//
// Every argument is data: nothing here goes through a shell.

#include "Platform/Input/X11Input.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <optional>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

using namespace quillmar::Platform;

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

int restoreKey(Display* display, const QStringList& args) {
    if (args.size() < 4) return 2;
    bool ok1 = false, ok2 = false;
    const int device = args[0].toInt(&ok1);
    const int keycode = args[1].toInt(&ok2);
    const auto definition = X11Input::KeyDefinition::fromArguments(args.mid(2));
    if (!ok1 || !ok2 || !definition) return 2;
    return X11Input::writeKey(display, device, keycode, *definition) ? 0 : 1;
}

QVariant pointerValue(const QString& text) {
    if (text == QLatin1String("true") || text == QLatin1String("false")) return text == QLatin1String("true");
    return text.toLongLong();
}

/// Whether `key` of `device` may be written: without `left`, always; with it, only while
/// the setting still reads that value.
bool stillAsLeft(Display* display, int device, const QString& key, const std::optional<QVariant>& left) {
    if (!left) return true;
    const QVariant now = X11Input::pointerProperty(display, device, key);
    if (!now.isValid()) return false;
    if (left->metaType() == QMetaType::fromType<bool>() || now.metaType() == QMetaType::fromType<bool>())
        return now.toBool() == left->toBool();
    return now.toLongLong() == left->toLongLong();
}

std::optional<QVariant> leftValue(const QStringList& args, qsizetype at) {
    if (args.size() <= at) return std::nullopt;
    return pointerValue(args[at]);
}

int restorePointer(Display* display, const QStringList& args) {
    if (args.size() != 5 && args.size() != 6) return 2;
    bool ok1 = false, ok2 = false;
    const qlonglong vendor = args[0].toLongLong(&ok1);
    const qlonglong product = args[1].toLongLong(&ok2);
    if (!ok1 || !ok2) return 2;
    const QString& key = args[3];
    const QVariant value = pointerValue(args[4]);
    const auto left = leftValue(args, 5);
    int failures = 0;
    for (const X11Input::Device& d : X11Input::pointers(display)) {
        if (X11Input::pointerProperty(display, d.id, QStringLiteral("VendorID")).toLongLong() != vendor ||
            X11Input::pointerProperty(display, d.id, QStringLiteral("ProductID")).toLongLong() != product)
            continue;
        if (!stillAsLeft(display, d.id, key, left)) continue;
        if (!X11Input::setPointerProperty(display, d.id, key, value)) ++failures;
    }
    return failures ? 1 : 0;
}

int restoreNamedPointer(Display* display, const QStringList& args) {
    if ((args.size() != 3 && args.size() != 4) || args[0].isEmpty()) return 2;
    const QVariant value = pointerValue(args[2]);
    const auto left = leftValue(args, 3);
    int failures = 0;
    for (const X11Input::Device& d : X11Input::pointers(display))
        if (d.name == args[0] && stillAsLeft(display, d.id, args[1], left) &&
            !X11Input::setPointerProperty(display, d.id, args[1], value))
            ++failures;
    return failures ? 1 : 0;
}

int restoreBlanking(Display* display, const QStringList& args) {
    if (args.size() != 5) return 2;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = args[i].toInt(&ok);
        if (!ok) return 2;
    }
    int timeout = 0, interval = 0, prefer = 0, allow = 0;
    XGetScreenSaver(display, &timeout, &interval, &prefer, &allow);
    if (timeout == 0) XSetScreenSaver(display, values[0], values[1], values[2], values[3]);
    int event = 0, error = 0;
    if (args[4] == QLatin1String("on") && DPMSQueryExtension(display, &event, &error)) DPMSEnable(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: quillmar-restore key|pointer|pointer-named|blanking ...\n");
        return 2;
    }
    const QString what = args.takeFirst();
    // Blanking names its server: the guard may outlive the session's DISPLAY.
    const bool blanking = what == QLatin1String("blanking");
    if (blanking && args.isEmpty()) return 2;
    const QByteArray name = blanking ? args.takeFirst().toLocal8Bit() : QByteArray();
    Display* display = XOpenDisplay(blanking ? name.constData() : nullptr);
    if (!display) return 1;
    XSetErrorHandler(ignoreErrors);
    const int rc = what == QLatin1String("key")             ? restoreKey(display, args)
                   : what == QLatin1String("pointer")       ? restorePointer(display, args)
                   : what == QLatin1String("pointer-named") ? restoreNamedPointer(display, args)
                   : blanking                               ? restoreBlanking(display, args)
                                                            : 2;
    XSync(display, False);
    XCloseDisplay(display);
    return rc;
}
