#include "Platform/Pasteboard/X11PasteboardReader.h"

#include "Platform/Pasteboard/HostPasteboard.h"
#include "Platform/X11/XDisplay.h"

#include <QElapsedTimer>
#include <QUrl>

#include <poll.h>

#include <algorithm>
#include <cerrno>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillmar::Platform {
namespace {

const QString kConcealedType = QStringLiteral("org.nspasteboard.ConcealedType");
const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kPlainTextType = QStringLiteral("public.plain-text");
const QString kURIListTarget = QStringLiteral("text/uri-list");

/// Text targets in the order they are best read.
const QStringList& stringTargets() {
    static const QStringList list = {QStringLiteral("UTF8_STRING"),
                                     QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                     QStringLiteral("STRING"), QStringLiteral("TEXT")};
    return list;
}

}  // namespace

bool X11PasteboardReader::isCutMark(const QString& target) {
    return target == QLatin1String("x-special/gnome-copied-files") ||
           target == QLatin1String("application/x-kde-cutselection");
}

struct X11PasteboardReader::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0;
    Atom property = 0;
    Atom incr = 0;
};

X11PasteboardReader::X11PasteboardReader(QByteArray display, QByteArray selection)
    : m_displayName(std::move(display)), m_selection(std::move(selection)) {}

X11PasteboardReader::~X11PasteboardReader() {
    if (!m_x) return;
    if (m_x->display) {
        if (m_x->window) XDestroyWindow(m_x->display, m_x->window);
        X11::closeDisplay(m_x->display);
    }
    delete m_x;
}

const QStringList& X11PasteboardReader::textTargets() { return stringTargets(); }

QString X11PasteboardReader::typeForTarget(const QString& target) {
    if (stringTargets().contains(target) || target == QLatin1String("COMPOUND_TEXT"))
        return Pasteboard::stringType;
    if (target == kSecretHint) return kSecretHint;
    // A URI list holds files or web links: which one is known once it is read (types()).
    if (target == kURIListTarget) return kURIListTarget;
    if (target == QLatin1String("x-special/gnome-copied-files")) return Pasteboard::fileURLType;
    // Our own writes' mark carries nothing.
    if (HostPasteboard::isOwnMark(target)) return {};
    if (target.contains(QLatin1Char('/'))) {
        const QString type = HostPasteboard::typeIdentifier(target);
        if (type.startsWith(QLatin1String("public.")) || type.contains(QLatin1Char('.'))) return type;
        const QString bare = target.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
        // Any other text form (link names, page context) carries text, nothing more.
        if (bare.startsWith(QLatin1String("text/"))) return kPlainTextType;
        if (bare.startsWith(QLatin1String("image/"))) return QStringLiteral("public.image");
        // Browsers' notes of where a copy came from.
        if (bare.startsWith(QLatin1String("chromium/x-"))) return {};
        return bare;
    }
    // Reverse-domain names are types of their own; upper-case atoms (TARGETS,
    // TIMESTAMP, MULTIPLE, SAVE_TARGETS, ...) are the protocol's bookkeeping.
    if (target.contains(QLatin1Char('.'))) return target;
    return {};
}

bool X11PasteboardReader::connect() {
    if (m_x) return m_x->display != nullptr;
    m_x = new Connection;
    if (m_failed) return false;
    m_x->display = X11::openDisplay(m_displayName);
    if (!m_x->display) {
        m_failed = true;
        return false;
    }
    Display* d = m_x->display;
    m_x->window = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, m_x->window, PropertyChangeMask);
    m_x->clipboard = XInternAtom(d, m_selection.constData(), False);
    m_x->property = XInternAtom(d, "QUILLMAR_CLIPBOARD_READ", False);
    m_x->incr = XInternAtom(d, "INCR", False);
    return true;
}

namespace {

/// Waits for the next event of `type` on `window`, at most `timeoutMs`.
bool waitForEvent(Display* d, Window window, int type, XEvent* event, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (XPending(d) > 0) {
            XNextEvent(d, event);
            if (event->type == type && event->xany.window == window) return true;
        }
        if (X11::isLost(d)) return false;
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        if (poll(&fd, 1, left) < 0 && errno != EINTR) return false;
    }
}

/// Reads and deletes the property; appends to `out`. False on a read failure.
bool takeProperty(Display* d, Window w, Atom property, Atom* type, QByteArray* out, qint64 maxBytes,
                  bool* tooLarge) {
    long offset = 0;
    for (;;) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(d, w, property, offset, 1 << 20, False, AnyPropertyType, &actualType, &format,
                               &count, &after, &bytes) != Success)
            return false;
        *type = actualType;
        const qint64 size =
            format == 32 ? qint64(count) * qint64(sizeof(long)) : qint64(count) * (format / 8);
        if (out->size() + size > maxBytes) {
            *tooLarge = true;
            if (bytes) XFree(bytes);
            XDeleteProperty(d, w, property);
            return false;
        }
        if (bytes && size > 0) out->append(reinterpret_cast<const char*>(bytes), size);
        if (bytes) XFree(bytes);
        offset += long(format == 32 ? count : (size + 3) / 4);
        if (after == 0) break;
    }
    XDeleteProperty(d, w, property);
    return true;
}

/// Deletes the property unread, which asks the owner of an incremental transfer for its next
/// piece; `last` tells whether it was the empty piece that ends the transfer.
bool dropProperty(Display* d, Window w, Atom property, bool* last) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actualType, &format, &count, &after,
                           &bytes) != Success)
        return false;
    if (bytes) XFree(bytes);
    *last = count == 0 && after == 0;
    XDeleteProperty(d, w, property);
    return true;
}

}  // namespace

std::optional<QByteArray> X11PasteboardReader::convert(const QString& target, qint64 maxBytes) {
    if (!connect()) return std::nullopt;
    Display* d = m_x->display;
    const QByteArray name = target.toUtf8();
    const Atom targetAtom = XInternAtom(d, name.constData(), False);
    XDeleteProperty(d, m_x->window, m_x->property);
    XConvertSelection(d, m_x->clipboard, targetAtom, m_x->property, m_x->window, CurrentTime);
    XFlush(d);
    XEvent event;
    if (!waitForEvent(d, m_x->window, SelectionNotify, &event, kAnswerTimeoutMs)) return std::nullopt;
    if (event.xselection.property == None) return std::nullopt;
    QByteArray out;
    Atom type = 0;
    bool tooLarge = false;
    if (!takeProperty(d, m_x->window, m_x->property, &type, &out, maxBytes, &tooLarge)) return std::nullopt;
    if (type != m_x->incr) return out;
    // Incremental transfer: the owner refills the property after each delete,
    // and an empty property ends it. One too large to keep is still taken to its end and
    // thrown away piece by piece: an owner left in the middle writes to a window that is gone,
    // and some (xclip) then quit, and the user's copy with them.
    const long announced =
        out.size() >= qsizetype(sizeof(long)) ? *reinterpret_cast<const long*>(out.constData()) : 0;
    bool discarding = announced >= maxBytes;
    out.clear();
    QElapsedTimer total;
    total.start();
    for (;;) {
        if (total.elapsed() > kTransferTimeoutMs) return std::nullopt;
        bool newValue = false;
        while (!newValue) {
            if (!waitForEvent(d, m_x->window, PropertyNotify, &event, kAnswerTimeoutMs)) return std::nullopt;
            newValue = event.xproperty.atom == m_x->property && event.xproperty.state == PropertyNewValue;
        }
        if (discarding) {
            bool last = false;
            if (!dropProperty(d, m_x->window, m_x->property, &last)) return std::nullopt;
            XFlush(d);
            if (last) return std::nullopt;
            continue;
        }
        const qint64 before = out.size();
        if (!takeProperty(d, m_x->window, m_x->property, &type, &out, maxBytes, &tooLarge)) {
            if (!tooLarge) return std::nullopt;
            discarding = true;  // the piece is deleted: the owner sends the next one
            out = QByteArray();
            XFlush(d);
            continue;
        }
        XFlush(d);
        if (out.size() == before) return out;
    }
}

std::optional<QStringList> X11PasteboardReader::listTargets() {
    const std::optional<QByteArray> list = convert(QStringLiteral("TARGETS"), 64 * 1024);
    if (!list || !m_x || !m_x->display) return std::nullopt;
    const auto* atoms = reinterpret_cast<const long*>(list->constData());
    const int count = int(list->size() / qsizetype(sizeof(long)));
    QStringList targets;
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(m_x->display, Atom(atoms[i]));
        if (!name) continue;
        targets << QString::fromUtf8(name);
        XFree(name);
    }
    return targets;
}

QStringList X11PasteboardReader::types() {
    if (m_listed) return m_targets;
    m_listed = true;
    const std::optional<QStringList> listed = listTargets();
    if (!listed) return {};
    QStringList ordered;
    for (const QString& target : *listed) {
        m_targets.append(target);
        const QString type = typeForTarget(target);
        if (type.isEmpty()) continue;
        // Reading a file manager's cut marks ends the cut (the reader is taken for the one
        // that moves the files): they are never asked for, the URI list tells the files.
        if (isCutMark(target)) continue;
        if (!m_targetsFor.contains(type)) ordered.append(type);
        m_targetsFor[type].append(target);
    }
    // The best text target first, whatever order the owner listed them in.
    if (m_targetsFor.contains(Pasteboard::stringType)) {
        QStringList& targets = m_targetsFor[Pasteboard::stringType];
        std::stable_sort(targets.begin(), targets.end(), [](const QString& a, const QString& b) {
            const auto rank = [](const QString& t) {
                const qsizetype i = stringTargets().indexOf(t);
                return i < 0 ? 99 : int(i);
            };
            return rank(a) < rank(b);
        });
    }
    // A list of files is files; a list of web links (a browser's link copy) is a link.
    if (m_targetsFor.contains(kURIListTarget)) {
        const qsizetype at = ordered.indexOf(kURIListTarget);
        ordered.removeAt(at);
        m_targetsFor.remove(kURIListTarget);
        const std::optional<QByteArray> list = convert(kURIListTarget, kMaxURIListBytes);
        const QList<QUrl> urls = list ? parseURIList(*list) : QList<QUrl>();
        const bool files =
            std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
        const QString type = files ? Pasteboard::fileURLType : Pasteboard::urlType;
        if (!urls.isEmpty() && !ordered.contains(type)) ordered.insert(at, type);
        if (files) {
            m_targetsFor[type].prepend(kURIListTarget);
            m_read.insert(type, list);
        } else if (!urls.isEmpty()) {
            QByteArrayList links;
            for (const QUrl& url : urls) links << url.toEncoded();
            m_read.insert(type, links.join('\n'));
            m_targetsFor[type];
        }
    }
    // Password managers mark secrets with a hint whose content says "secret".
    if (m_targetsFor.contains(kSecretHint)) {
        m_targetsFor.remove(kSecretHint);
        ordered.removeAll(kSecretHint);
        const std::optional<QByteArray> hint = convert(kSecretHint, 256);
        if (hint && hint->trimmed() == "secret") {
            ordered.append(kConcealedType);
            m_targetsFor[kConcealedType] = {};
        }
    }
    m_targetsFor.removeIf([&](auto it) { return !ordered.contains(it.key()); });
    m_targets = ordered;
    return ordered;
}

std::optional<QByteArray> X11PasteboardReader::data(const QString& type, qint64 maxBytes) {
    types();
    if (m_read.contains(type)) {
        const std::optional<QByteArray>& known = m_read.value(type);
        return known && known->size() <= maxBytes ? known : std::nullopt;
    }
    std::optional<QByteArray> result;
    for (const QString& target : m_targetsFor.value(type)) {
        result = convert(target, maxBytes);
        if (result) break;
    }
    if (result && type == Pasteboard::stringType && !m_targetsFor.value(type).isEmpty() &&
        m_targetsFor.value(type).first() == QLatin1String("STRING"))
        result = QString::fromLatin1(*result).toUtf8();
    m_read.insert(type, result);
    return result;
}

QList<QUrl> X11PasteboardReader::parseURIList(const QByteArray& list) {
    QList<QUrl> out;
    // GTK programs end the list with a NUL byte, which is no part of any line.
    const qsizetype end = list.indexOf('\0');
    for (const QByteArray& raw : (end < 0 ? list : list.left(end)).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line == "copy" || line == "cut") continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) out.append(url);
    }
    return out;
}

QList<QUrl> X11PasteboardReader::fileURLs(int maxCount) {
    QList<QUrl> out;
    const std::optional<QByteArray> list = data(Pasteboard::fileURLType, kMaxURIListBytes);
    if (!list) return out;
    for (const QUrl& url : parseURIList(*list)) {
        if (url.isLocalFile()) out.append(url);
        if (out.size() >= maxCount) break;
    }
    return out;
}

}  // namespace quillmar::Platform
