#include "Platform/Pasteboard/Pasteboard.h"

#include <QPointer>

namespace quillmar::Platform {

QStringList SnapshotPasteboardReader::types() {
    QStringList out;
    for (const PasteboardItem& item : m_items)
        for (const auto& [type, bytes] : item)
            if (!out.contains(type)) out.append(type);
    return out;
}

std::optional<QByteArray> SnapshotPasteboardReader::data(const QString& type, qint64 maxBytes) {
    for (const PasteboardItem& item : m_items)
        for (const auto& [t, bytes] : item)
            if (t == type) return bytes.size() > maxBytes ? std::nullopt : std::optional(bytes);
    return std::nullopt;
}

QList<QUrl> SnapshotPasteboardReader::fileURLs(int maxCount) {
    QList<QUrl> out;
    for (const PasteboardItem& item : m_items)
        for (const auto& [type, bytes] : item)
            if (type == Pasteboard::fileURLType && out.size() < maxCount) {
                const QUrl url(QString::fromUtf8(bytes));
                if (url.isLocalFile()) out.append(url);
            }
    return out;
}

void Pasteboard::whenRead(qint64 changeCount, int timeoutMs, std::function<void(bool)> done) {
    Q_UNUSED(timeoutMs);
    QPointer<Pasteboard> self = this;
    QMetaObject::invokeMethod(
        this,
        [self, changeCount, done = std::move(done)] { done(self && self->changeCount() == changeCount); },
        Qt::QueuedConnection);
}

std::shared_ptr<PasteboardReader> Pasteboard::reader() const {
    return std::make_shared<SnapshotPasteboardReader>(items());
}

QStringList Pasteboard::types() const {
    QStringList out;
    for (const PasteboardItem& item : items())
        for (const auto& [type, bytes] : item)
            if (!out.contains(type)) out.append(type);
    return out;
}

std::optional<QByteArray> Pasteboard::data(const QString& type) const {
    for (const PasteboardItem& item : items())
        for (const auto& [t, bytes] : item)
            if (t == type) return bytes;
    return std::nullopt;
}

std::optional<QString> Pasteboard::string(const QString& type) const {
    if (auto bytes = data(type)) return QString::fromUtf8(*bytes);
    return std::nullopt;
}

QList<QUrl> Pasteboard::fileURLs() const {
    QList<QUrl> out;
    for (const PasteboardItem& item : items())
        for (const auto& [type, bytes] : item)
            if (type == fileURLType) {
                const QUrl url(QString::fromUtf8(bytes));
                if (url.isLocalFile()) out.append(url);
            }
    return out;
}

bool Pasteboard::setString(const QString& text) {
    clearContents();
    return writeItems({PasteboardItem{{stringType, text.toUtf8()}}});
}

}  // namespace quillmar::Platform
