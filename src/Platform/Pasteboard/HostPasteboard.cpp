#include "Platform/Pasteboard/HostPasteboard.h"

#include "Platform/Pasteboard/WaylandPasteboardReader.h"

#include "Platform/Pasteboard/X11PasteboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <xcb/xcb.h>

namespace quillmar::Platform {
namespace {

const QString kTextMime = QStringLiteral("text/plain");
const QString kUriListMime = QStringLiteral("text/uri-list");
const QString kCopiedFilesMime = QStringLiteral("x-special/gnome-copied-files");
const QString kSecretHintMime = QStringLiteral("x-kde-passwordManagerHint");
const QString kConcealedType = QStringLiteral("org.nspasteboard.ConcealedType");
const QString kCustomPrefix = QStringLiteral("application/x-");

const std::vector<std::pair<QString, QString>>& fixedTypes() {
    static const std::vector<std::pair<QString, QString>> table = {
        {Pasteboard::stringType, kTextMime},
        {Pasteboard::htmlType, QStringLiteral("text/html")},
        {Pasteboard::rtfType, QStringLiteral("text/rtf")},
        {Pasteboard::pngType, QStringLiteral("image/png")},
        {Pasteboard::tiffType, QStringLiteral("image/tiff")},
        {kConcealedType, kSecretHintMime},
    };
    return table;
}

const QString kOwnMarkPrefix = QStringLiteral("application/x-quillmar-write-");

/// Reads of our own content made inside this process (the history, a restore, a look at the
/// selection) are not a target reading a paste.
int& ownReads() {
    static int depth = 0;
    return depth;
}
struct OwnRead {
    OwnRead() { ++ownReads(); }
    ~OwnRead() { --ownReads(); }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;
};

/// Content that tells when another program reads it: the clipboard converts the
/// selection for a requestor by asking the content for its data.
class ReadWatchedMime : public QMimeData {
public:
    std::function<void()> onRead;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (onRead && ownReads() == 0) onRead();
        return QMimeData::retrieveData(mimeType, type);
    }
};

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

}  // namespace

HostPasteboard::HostPasteboard() : m_wayland(WaylandClipboardWatch::open()) {
    // On a Wayland desktop Qt hears of other programs' copies only while one of our windows
    // has the keyboard; the compositor's data-control protocol tells of every one.
    if (m_wayland) {
        connect(m_wayland.get(), &WaylandClipboardWatch::changed, this, &HostPasteboard::clipboardChanged);
    } else if (QClipboard* c = clipboard())
        connect(c, &QClipboard::dataChanged, this, &HostPasteboard::clipboardChanged);
}

HostPasteboard::~HostPasteboard() = default;

bool HostPasteboard::isOwnMark(const QString& mimeType) { return mimeType.startsWith(kOwnMarkPrefix); }

QStringList HostPasteboard::prefetchTypes(const QStringList& mimeTypes) {
    // Our own offer is never read through the compositor: that read would be taken for a paste.
    if (std::any_of(mimeTypes.begin(), mimeTypes.end(), isOwnMark)) return {};
    // A secret stays with its owner until the hint says it is none.
    if (mimeTypes.contains(kSecretHintMime)) return {kSecretHintMime};
    QStringList out;
    for (const QString& target : X11PasteboardReader::textTargets())
        if (mimeTypes.contains(target)) {
            out << target;
            break;
        }
    for (const QString& mime : {kUriListMime, mimeType(QStringLiteral("org.nspasteboard.source"))})
        if (mimeTypes.contains(mime)) out << mime;
    return out;
}

QString HostPasteboard::mimeType(const QString& type) {
    for (const auto& [identifier, mime] : fixedTypes())
        if (identifier == type) return mime;
    if (type.contains(QLatin1Char('/'))) return type;
    return kCustomPrefix + type;
}

QString HostPasteboard::typeIdentifier(const QString& mime) {
    const QString bare = mime.section(QLatin1Char(';'), 0, 0).trimmed();
    for (const auto& [identifier, m] : fixedTypes())
        if (m == bare) return identifier;
    if (bare.startsWith(kCustomPrefix) && bare.contains(QLatin1Char('.')))
        return bare.mid(kCustomPrefix.size());
    return bare;
}

std::vector<PasteboardItem> HostPasteboard::itemsFrom(const QMimeData& mime, bool withCutMarks) {
    PasteboardItem first;
    std::vector<PasteboardItem> fileItems;
    for (const QString& format : mime.formats()) {
        // The selection protocol's bookkeeping (TARGETS, TIMESTAMP, MULTIPLE ...) is no content:
        // written back, it would be offered as data of its own.
        if (X11PasteboardReader::typeForTarget(format).isEmpty()) continue;
        // Reading ends a file manager's cut: only a caller about to take the clipboard over
        // reads it (the file manager's cut is over then anyway), so that it goes back as it came.
        if (X11PasteboardReader::isCutMark(format)) {
            if (withCutMarks) first.emplace_back(format, mime.data(format));
            continue;
        }
        if (format == kUriListMime) {
            for (const QUrl& url : mime.urls()) {
                if (url.isLocalFile())
                    fileItems.push_back({{fileURLType, url.toString(QUrl::FullyEncoded).toUtf8()}});
                else if (first.empty() || std::none_of(first.begin(), first.end(),
                                                       [](const auto& r) { return r.first == urlType; }))
                    first.emplace_back(urlType, url.toString(QUrl::FullyEncoded).toUtf8());
            }
            continue;
        }
        const QString type = typeIdentifier(format);
        if (std::any_of(first.begin(), first.end(), [&](const auto& r) { return r.first == type; })) continue;
        QByteArray bytes = mime.data(format);
        // "text/plain" may come in the locale's encoding; Qt's text() decodes it.
        if (type == stringType) bytes = mime.text().toUtf8();
        first.emplace_back(type, bytes);
    }
    std::vector<PasteboardItem> out;
    if (!first.empty()) out.push_back(std::move(first));
    out.insert(out.end(), fileItems.begin(), fileItems.end());
    return out;
}

QMimeData* HostPasteboard::mimeFrom(const std::vector<PasteboardItem>& items) {
    auto* mime = new ReadWatchedMime;
    QList<QUrl> urls;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (X11PasteboardReader::isCutMark(type)) {
                mime->setData(type, bytes);
                continue;
            }
            if (type == fileURLType || type == urlType) {
                urls.append(QUrl(QString::fromUtf8(bytes)));
                continue;
            }
            const QString format = mimeType(type);
            if (mime->hasFormat(format)) continue;  // one item per clipboard: the first wins
            if (type == stringType)
                mime->setText(QString::fromUtf8(bytes));
            else
                mime->setData(format, bytes);
        }
    }
    if (urls.isEmpty()) return mime;
    mime->setUrls(urls);
    const bool files = std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
    if (files && !mime->hasFormat(kCopiedFilesMime)) {
        // File managers paste files from their own list; terminals and editors take the paths.
        QByteArray list = "copy";
        for (const QUrl& url : urls) list += '\n' + url.toEncoded();
        mime->setData(kCopiedFilesMime, list);
    }
    if (!mime->hasFormat(kTextMime)) {
        QStringList lines;
        for (const QUrl& url : urls) lines << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        mime->setText(lines.join(QLatin1Char('\n')));
    }
    return mime;
}

std::vector<PasteboardItem> HostPasteboard::items() const {
    QClipboard* c = clipboard();
    if (!c) return {};
    // Our own content is known exactly; reading it back would lose item order.
    if (ownsContent()) return m_written;
    const OwnRead own;
    const QMimeData* mime = c->mimeData();
    return mime ? itemsFrom(*mime) : std::vector<PasteboardItem>{};
}

std::vector<PasteboardItem> HostPasteboard::itemsToPutBack() const {
    QClipboard* c = clipboard();
    if (!c) return {};
    if (ownsContent()) return m_written;
    const OwnRead own;
    const QMimeData* mime = c->mimeData();
    return mime ? itemsFrom(*mime, true) : std::vector<PasteboardItem>{};
}

void HostPasteboard::watchEveryCopy(bool on) {
    if (!m_wayland || on == m_watchesEveryCopy) return;
    m_watchesEveryCopy = on;
    m_wayland->setPrefetch(on ? &HostPasteboard::prefetchTypes : nullptr);
    if (!on) m_announced.clear();
}

std::vector<qint64> HostPasteboard::changesSince(qint64 changeCount) const {
    std::vector<qint64> out;
    for (auto it = m_announced.upper_bound(changeCount); it != m_announced.end(); ++it)
        out.push_back(it->first);
    return out;
}

std::shared_ptr<PasteboardReader> HostPasteboard::readerAt(qint64 changeCount) const {
    const auto it = m_announced.find(changeCount);
    if (it == m_announced.end()) return Pasteboard::readerAt(changeCount);
    auto reader = std::make_shared<WaylandPasteboardReader>(it->second);
    // Read in order: the copies before it will not be asked for any more.
    m_announced.erase(m_announced.begin(), std::next(it));
    return reader;
}

std::shared_ptr<PasteboardReader> HostPasteboard::reader() const {
    if (ownsContent()) return std::make_shared<SnapshotPasteboardReader>(m_written);
    if (m_wayland) {
        WaylandClipboardWatch::Snapshot snapshot = m_wayland->snapshot();
        // Our own offer is never read back through the compositor: that read would be taken
        // for the target's.
        if (std::any_of(snapshot.mimeTypes.begin(), snapshot.mimeTypes.end(), isOwnMark))
            return std::make_shared<SnapshotPasteboardReader>(
                snapshot.mimeTypes.contains(m_ownMark) ? m_written : std::vector<PasteboardItem>{});
        return std::make_shared<WaylandPasteboardReader>(std::move(snapshot));
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_shared<X11PasteboardReader>(qgetenv("DISPLAY"));
    return Pasteboard::reader();
}

qint64 HostPasteboard::clearContents() {
    m_written.clear();
    m_ownedOnWayland = false;
    if (m_wayland) {
        // Sent once this turn is over, unless a write came first.
        m_clearPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!std::exchange(m_clearPending, false)) return;
                if (QClipboard* c = clipboard()) c->clear();
            },
            Qt::QueuedConnection);
    } else {
        m_writing = true;
        if (QClipboard* c = clipboard()) c->clear();
        m_writing = false;
    }
    ++m_changeCount;
    Q_EMIT changed();
    return m_changeCount;
}

bool HostPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    QClipboard* c = clipboard();
    if (!c) return false;
    m_written.insert(m_written.end(), items.begin(), items.end());
    m_writing = true;
    QMimeData* mime = mimeFrom(m_written);
    if (m_wayland) {
        static quint64 writes = 0;
        m_ownMark = kOwnMarkPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                    QString::number(++writes);
        mime->setData(m_ownMark, QByteArray("1"));
        m_ownedOnWayland = true;
        m_clearPending = false;
    }
    m_ownMime = mime;
    watchReads(mime, m_changeCount + 1);
    c->setMimeData(mime);
    m_writing = false;
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

bool HostPasteboard::ownsContent() const {
    // On Wayland the toolkit learns late that another program took the clipboard: the watch,
    // which lists our mark on our own offer, says whose it is.
    if (m_wayland) return m_ownedOnWayland && !m_written.empty();
    // The clipboard hands back the very object we gave it for as long as it is ours.
    QClipboard* c = clipboard();
    return c && m_ownMime && c->mimeData() == m_ownMime.data() && !m_written.empty();
}

void HostPasteboard::clipboardChanged() {
    // Our own writes count once, in the call that made them; the clipboard may
    // announce them again, synchronously or a moment later while we still own it.
    if (m_writing) return;
    if (m_wayland) {
        // Each copy as it was announced, in order: several may come in one go.
        for (WaylandClipboardWatch::Snapshot& copy : m_wayland->takeAnnounced()) {
            // Our own write, announced: nothing changed that we do not know of (an earlier write
            // of ours announced late leaves the clipboard to the latest). A new copy, even one
            // announced before the toolkit heard it lost the clipboard, is the user's.
            if (std::any_of(copy.mimeTypes.begin(), copy.mimeTypes.end(), isOwnMark)) {
                m_ownedOnWayland =
                    !m_ownMark.isEmpty() && copy.mimeTypes.contains(m_ownMark) && !m_written.empty();
                continue;
            }
            m_ownedOnWayland = false;
            m_written.clear();
            ++m_changeCount;
            if (m_watchesEveryCopy) m_announced.emplace(m_changeCount, std::move(copy));
            while (m_announced.size() > kKeptCopies) m_announced.erase(m_announced.begin());
            Q_EMIT changed();
        }
        return;
    } else if (ownsContent()) {
        return;
    }
    m_written.clear();
    ++m_changeCount;
    Q_EMIT changed();
}

bool HostPasteboard::offerSelection(const QString& text) {
    QClipboard* c = clipboard();
    if (!c || !c->supportsSelection()) return false;
    if (m_selectionOffers++ == 0) m_selectionBefore = selectionText();
    auto* mime = new ReadWatchedMime;
    mime->setText(text);
    watchReads(mime, m_changeCount);
    m_offeredSelection = mime;
    c->setMimeData(mime, QClipboard::Selection);
    return true;
}

void HostPasteboard::restoreSelection() {
    if (m_selectionOffers == 0 || --m_selectionOffers > 0) return;
    const std::optional<QString> before = std::exchange(m_selectionBefore, std::nullopt);
    QClipboard* c = clipboard();
    // Selected anew meanwhile: that selection stays.
    if (!c || !m_offeredSelection || c->mimeData(QClipboard::Selection) != m_offeredSelection.data()) return;
    // The toolkit may set it only with a recent input event's serial, which a paste into
    // another program leaves behind: the compositor's data control sets it without.
    if (m_wayland && m_wayland->offersPrimarySelection()) return m_wayland->setPrimarySelection(before);
    if (!before) return c->clear(QClipboard::Selection);
    auto* mime = new QMimeData;
    mime->setText(*before);
    c->setMimeData(mime, QClipboard::Selection);
}

void HostPasteboard::keepSelection() {
    if (m_selectionOffers == 0) return;
    // The offer stays; later offers still give back what was selected before the first.
    if (--m_selectionOffers == 0) m_selectionBefore.reset();
}

void HostPasteboard::syncToolkitConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool HostPasteboard::holdsEmptySelection() const {
    QClipboard* c = clipboard();
    if (!c || c->ownsSelection() || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    // Mostly nothing is selected: one question to the server, before any to an owner.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    if (!owned) return false;
    X11PasteboardReader reader(qgetenv("DISPLAY"), "PRIMARY");
    if (!reader.types().contains(stringType)) return false;
    // Only whether there is anything: a few bytes tell.
    const std::optional<QByteArray> bytes = reader.data(stringType, 16);
    return bytes && bytes->isEmpty();
}

std::optional<QString> HostPasteboard::selectionText() const {
    QClipboard* c = clipboard();
    if (!c) return std::nullopt;
    // Another program's selection is read over a connection of its own, every wait bounded.
    if (!c->ownsSelection() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        X11PasteboardReader reader(qgetenv("DISPLAY"), "PRIMARY");
        if (!reader.types().contains(stringType)) return std::nullopt;
        const std::optional<QByteArray> bytes = reader.data(stringType, kMaxSelectionBytes);
        return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    // The toolkit sees another program's selection only while a window of ours has the keyboard.
    if (!c->ownsSelection() && m_wayland && m_wayland->offersPrimarySelection())
        return m_wayland->primarySelectionText(kMaxSelectionBytes);
    const OwnRead own;
    const QMimeData* mime = c->mimeData(QClipboard::Selection);
    return mime && mime->hasText() ? std::optional(mime->text()) : std::nullopt;
}

void HostPasteboard::watchReads(QMimeData* mime, qint64 changeCount) {
    QPointer<HostPasteboard> self = this;
    static_cast<ReadWatchedMime*>(mime)->onRead = [self, changeCount] {
        if (self) self->contentRead(changeCount);
    };
}

void HostPasteboard::contentRead(qint64 changeCount) {
    m_lastRead = changeCount;
    const auto waiters = m_readWaiters;
    for (const auto& waiter : waiters)
        if (waiter->changeCount == changeCount) finish(waiter, true);
}

void HostPasteboard::finish(const std::shared_ptr<ReadWaiter>& waiter, bool read) {
    const auto it = std::find(m_readWaiters.begin(), m_readWaiters.end(), waiter);
    if (it == m_readWaiters.end()) return;  // answered already
    m_readWaiters.erase(it);
    // Never inside the clipboard's conversion: the answer may write the clipboard.
    QMetaObject::invokeMethod(
        this,
        [done = waiter->done, read] {
            // The answer goes out on the toolkit's connection: once the server has taken it in,
            // keys posted on another connection reach the reader after it (a GTK editor that
            // got a key first typed it ahead of the paste).
            if (read) syncToolkitConnection();
            done(read);
        },
        Qt::QueuedConnection);
}

void HostPasteboard::whenRead(qint64 changeCount, int timeoutMs, std::function<void(bool)> done) {
    auto waiter = std::make_shared<ReadWaiter>(ReadWaiter{changeCount, std::move(done)});
    m_readWaiters.push_back(waiter);
    if (m_lastRead == changeCount) return finish(waiter, true);
    QTimer::singleShot(timeoutMs, this, [this, weak = std::weak_ptr<ReadWaiter>(waiter)] {
        if (const auto waiter = weak.lock()) finish(waiter, false);
    });
}

}  // namespace quillmar::Platform
