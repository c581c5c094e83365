#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar::Platform {

/// One item on the pasteboard: its representations in the order the writer gave
/// them, each under a type identifier ("public.utf8-plain-text", "public.png" ...).
using PasteboardItem = std::vector<std::pair<QString, QByteArray>>;

/// One look at the pasteboard's content that may run on any one thread, so a
/// slow or hanging owner never holds up the interface. Types come first; the
/// data of a type is fetched only when asked for, once, and never beyond the
/// size the caller allows.
class PasteboardReader {
public:
    virtual ~PasteboardReader() = default;
    /// The type identifiers on offer, judged by what they carry: bookkeeping
    /// entries that every owner adds (target lists, time stamps) are left out.
    virtual QStringList types() = 0;
    /// The data of `type`; nullopt when it is missing, unreadable, or larger
    /// than `maxBytes`.
    virtual std::optional<QByteArray> data(const QString& type, qint64 maxBytes) = 0;
    /// The file URLs on offer, in order, at most `maxCount`.
    virtual QList<QUrl> fileURLs(int maxCount) = 0;
};

/// A reader over items already in memory.
class SnapshotPasteboardReader : public PasteboardReader {
public:
    explicit SnapshotPasteboardReader(std::vector<PasteboardItem> items) : m_items(std::move(items)) {}
    QStringList types() override;
    std::optional<QByteArray> data(const QString& type, qint64 maxBytes) override;
    QList<QUrl> fileURLs(int maxCount) override;

private:
    std::vector<PasteboardItem> m_items;
};

/// The general pasteboard. Content is addressed by type identifiers; a change
/// count goes up with every change of content, whoever made it, so readers can
/// tell a new copy from one they have seen (and from their own writes).
///
/// Call it on the main thread only: the host clipboard lives there.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    static inline const QString stringType = QStringLiteral("public.utf8-plain-text");
    static inline const QString urlType = QStringLiteral("public.url");
    static inline const QString fileURLType = QStringLiteral("public.file-url");
    static inline const QString htmlType = QStringLiteral("public.html");
    static inline const QString rtfType = QStringLiteral("public.rtf");
    static inline const QString pngType = QStringLiteral("public.png");
    static inline const QString tiffType = QStringLiteral("public.tiff");

    /// Increases with every change of content.
    virtual qint64 changeCount() const = 0;
    /// The items now on the pasteboard (empty when it holds nothing).
    virtual std::vector<PasteboardItem> items() const = 0;
    /// Everything on the pasteboard, to be written back after a write of ours: also what
    /// `items()` leaves out because reading it ends another program's cut. Only for a caller
    /// that takes the pasteboard over right after.
    virtual std::vector<PasteboardItem> itemsToPutBack() const { return items(); }
    /// Empties the pasteboard; returns the new change count.
    virtual qint64 clearContents() = 0;
    /// Adds items after what is there (after `clearContents` they are the whole
    /// content). False when the pasteboard refused them.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    /// Whether `changed` is emitted for every change, including other programs'
    /// copies; a reader may then wait for it instead of polling the count.
    virtual bool announcesChanges() const = 0;
    /// A reader of the current content, made on the main thread and used on one
    /// other thread. The default copies the items now.
    virtual std::shared_ptr<PasteboardReader> reader() const;
    /// Asked for by whoever records every copy (the clipboard history, while it watches): other
    /// programs' copies are then kept as they came, for `changesSince` and `readerAt`, read the
    /// moment they are announced where the desktop would lose them. Off, nothing is read that
    /// nobody asked for. The default keeps nothing.
    virtual void watchEveryCopy(bool on) { Q_UNUSED(on); }
    /// The changes after `changeCount` made by other programs whose content can still be read,
    /// oldest first: a pasteboard that keeps each copy as it came lets a burst of copies be read
    /// one by one. Empty where only the current content can be read (the default).
    virtual std::vector<qint64> changesSince(qint64 changeCount) const {
        Q_UNUSED(changeCount);
        return {};
    }
    /// A reader of the content as it was at `changeCount`, one of `changesSince`; for the current
    /// change, the current content's reader; null for a change whose content is gone.
    virtual std::shared_ptr<PasteboardReader> readerAt(qint64 changeCount) const {
        return changeCount == this->changeCount() ? reader() : nullptr;
    }
    /// Also offers `text` as the primary selection, what X11 terminals paste with
    /// Shift+Insert; false where the desktop has none. What the selection held before
    /// is kept for `restoreSelection`.
    virtual bool offerSelection(const QString& text) {
        Q_UNUSED(text);
        return false;
    }
    /// Once every offer has been answered by a restore: gives the primary selection back
    /// the text it held before the first of them (or nothing, when it held no text),
    /// unless something else has been selected meanwhile. The owner before cannot be
    /// made its owner again: the text is offered from here from then on.
    virtual void restoreSelection() {}
    /// Answers an offer without a restore: what it offered stays selected.
    virtual void keepSelection() {}
    /// Whether another program holds the primary selection with nothing in it: a field that
    /// keeps an empty selection deletes that on Backspace instead of a character. False where
    /// nothing is selected, the selection has text, or it cannot be read.
    virtual bool holdsEmptySelection() const { return false; }
    /// Calls `done` once, on the main thread and never before this returns: true as
    /// soon as another program has read the content written at `changeCount` (or the
    /// selection offered with it), false when `timeoutMs` passed without a read. A
    /// pasteboard that cannot see reads answers true while that content is still there.
    virtual void whenRead(qint64 changeCount, int timeoutMs, std::function<void(bool)> done);

    // Conveniences over the above.

    /// Every type on the pasteboard, each once, in first-seen order.
    QStringList types() const;
    /// The first item's data of `type`, or of any later item that has it.
    std::optional<QByteArray> data(const QString& type) const;
    /// The text of `type` (UTF-8); absent when there is none.
    std::optional<QString> string(const QString& type = stringType) const;
    /// The file URLs on the pasteboard, in item order.
    QList<QUrl> fileURLs() const;
    /// Clears and writes `text` as plain text; false when refused.
    bool setString(const QString& text);

Q_SIGNALS:
    /// The content changed (only promised where `announcesChanges()` is true).
    void changed();
};

}  // namespace quillmar::Platform
