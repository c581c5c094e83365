#pragma once

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Wayland/WaylandClipboardWatch.h"

#include <QMimeData>
#include <QPointer>

#include <map>
#include <memory>

namespace quillmar::Platform {

/// The desktop clipboard through Qt. Type identifiers map to MIME types
/// ("public.utf8-plain-text" is "text/plain", "public.png" is "image/png", file
/// URLs travel in "text/uri-list", the password managers' secret hint stands for
/// the concealed type); other identifiers travel as "application/x-<identifier>",
/// and MIME types without an identifier read as themselves. The clipboard tells
/// Qt about other programs' copies, so changes are announced, never polled.
class HostPasteboard : public Pasteboard {
    Q_OBJECT
public:
    HostPasteboard();
    ~HostPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    std::vector<PasteboardItem> items() const override;
    std::vector<PasteboardItem> itemsToPutBack() const override;
    qint64 clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool announcesChanges() const override { return true; }
    /// Our own content from memory; another program's through a reader with an
    /// X11 connection of its own where the desktop runs on X11.
    std::shared_ptr<PasteboardReader> reader() const override;
    /// On Wayland, while on, every other program's copy is kept as the compositor announced it,
    /// with what was read of it at once, until a reader of it is taken.
    void watchEveryCopy(bool on) override;
    std::vector<qint64> changesSince(qint64 changeCount) const override;
    std::shared_ptr<PasteboardReader> readerAt(qint64 changeCount) const override;
    /// The MIME types of a copy read as soon as a Wayland compositor announces it: its best
    /// text, its list of files and the source it declares; only the password managers' hint of
    /// a secret, never the secret; nothing of our own writes (exposed for tests).
    static QStringList prefetchTypes(const QStringList& mimeTypes);
    bool offerSelection(const QString& text) override;
    void restoreSelection() override;
    void keepSelection() override;
    bool holdsEmptySelection() const override;
    /// Reads are seen: the clipboard asks our content for its data when another
    /// program converts the selection.
    void whenRead(qint64 changeCount, int timeoutMs, std::function<void(bool)> done) override;

    /// The most of another program's primary selection kept to give back after a paste.
    static constexpr qint64 kMaxSelectionBytes = 4 * 1024 * 1024;

    /// The MIME type that marks content written by this process on a Wayland desktop: the
    /// data-control offer of our own write lists it, so our writes are told by what they are,
    /// never by the order of the announcements (Qt hears that it lost the clipboard on a
    /// connection of its own, often after the watch has heard of the new copy).
    static bool isOwnMark(const QString& mimeType);

    /// The MIME form of a type identifier and back (exposed for tests).
    static QString mimeType(const QString& type);
    static QString typeIdentifier(const QString& mimeType);
    /// What a clipboard's MIME content reads as, one item per file URL; with the file
    /// managers' cut marks (their targets, as offered) only when asked.
    static std::vector<PasteboardItem> itemsFrom(const QMimeData& mime, bool withCutMarks = false);
    /// The MIME content that carries `items`.
    static QMimeData* mimeFrom(const std::vector<PasteboardItem>& items);

private:
    struct ReadWaiter {
        qint64 changeCount = 0;
        std::function<void(bool)> done;
    };
    void clipboardChanged();
    /// Watches reads of `mime`, content of change `changeCount`.
    void watchReads(QMimeData* mime, qint64 changeCount);
    void contentRead(qint64 changeCount);
    void finish(const std::shared_ptr<ReadWaiter>& waiter, bool read);
    qint64 m_lastRead = -1;  ///< the change count whose content was last read by someone
    std::vector<std::shared_ptr<ReadWaiter>> m_readWaiters;
    bool ownsContent() const;
    /// The primary selection's text now; none when it holds no text.
    std::optional<QString> selectionText() const;
    /// A round trip on the toolkit's own connection: what it sent has reached the server.
    static void syncToolkitConnection();

    int m_selectionOffers = 0;                 ///< offers not yet answered by a restore
    std::optional<QString> m_selectionBefore;  ///< what the first of them replaced
    QPointer<QMimeData> m_offeredSelection;    ///< the latest offer

    qint64 m_changeCount = 0;
    std::vector<PasteboardItem> m_written;  ///< our own content since the last clear
    bool m_writing = false;
    /// Wayland: the mark of our latest write, whether the clipboard still holds it (as far
    /// as the watch has told), and whether a clear waits to be sent (a write right after it
    /// makes it moot, so the compositor never announces an empty clipboard of ours).
    QString m_ownMark;
    bool m_ownedOnWayland = false;
    bool m_clearPending = false;
    QPointer<QMimeData> m_ownMime;                     ///< what we last handed the clipboard
    std::unique_ptr<WaylandClipboardWatch> m_wayland;  ///< other programs' copies on Wayland
    /// Other programs' copies by change count, as announced, until read (at most `kKeptCopies`).
    mutable std::map<qint64, WaylandClipboardWatch::Snapshot> m_announced;
    bool m_watchesEveryCopy = false;
    static constexpr size_t kKeptCopies = 64;
};

}  // namespace quillmar::Platform
