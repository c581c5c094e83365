#include "Platform/DragWatch/PromisedFile.h"

#include "Platform/X11/X11Connection.h"

#include <QSysInfo>
#include <QUrl>

// X11 last: its macros would otherwise clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillmar::Platform::PromisedFile {
namespace {

std::shared_ptr<X11::Connection> connection() {
    static std::shared_ptr<X11::Connection> shared = X11::Connection::open();
    return shared;
}

/// The drag's source: the owner of the drag's selection while the drop is handled.
X11::WindowId source(X11::Connection& x) { return XGetSelectionOwner(x.display(), x.atom("XdndSelection")); }

}  // namespace

std::optional<QString> offeredName() {
    const auto x = connection();
    if (!x) return std::nullopt;
    const X11::WindowId window = source(*x);
    if (window == 0) return std::nullopt;
    X11::Atom type = 0;
    const auto raw = x->bytes(window, x->atom("XdndDirectSave0"), &type);
    if (!raw || raw->isEmpty()) return std::nullopt;
    // The protocol's text/plain is Latin-1, but sources write their file names' UTF-8.
    QString name = QString::fromUtf8(*raw);
    if (name.contains(QChar::ReplacementCharacter)) name = QString::fromLatin1(*raw);
    return name;
}

bool direct(const QString& path) {
    const auto x = connection();
    if (!x) return false;
    const X11::WindowId window = source(*x);
    if (window == 0) return false;
    QUrl url = QUrl::fromLocalFile(path);
    url.setHost(QSysInfo::machineHostName());
    const QByteArray text = url.toEncoded();
    x->clearError();
    XChangeProperty(x->display(), window, x->atom("XdndDirectSave0"), x->atom("text/plain"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.constData()),
                    int(text.size()));
    x->sync();
    return x->lastError() == 0;
}

}  // namespace quillmar::Platform::PromisedFile
