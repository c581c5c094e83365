#include "Features/Files/Shelf/ShelfController.h"

#include "Base/AtomicFile.h"
#include "Core/HUD.h"
#include "Features/Files/Shelf/ShelfStore.h"
#include "Platform/DragWatch/PromisedFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

// What a drop onto the shelf becomes: one kind of content, in a fixed order.

namespace quillmar {
namespace {

std::optional<QString> webLink(const QMimeData& data) {
    for (const QUrl& url : data.urls()) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return QString::fromUtf8(url.toEncoded());
    }
    return std::nullopt;
}

/// The page title a browser gives with a dragged link ("text/x-moz-url": the link, a line break, the title).
/// A promised file whose offered name is an image's: the promise wins over a link beside it.
bool promisedImage(const QMimeData& data) {
    if (!data.hasFormat(Platform::PromisedFile::format)) return false;
    const std::optional<QString> name = Platform::PromisedFile::offeredName();
    if (!name) return false;
    static const QMimeDatabase mimes;
    return mimes.mimeTypeForFile(*name, QMimeDatabase::MatchExtension).name().startsWith(u"image/");
}

std::optional<QString> linkTitle(const QMimeData& data) {
    const QByteArray raw = data.data(QStringLiteral("text/x-moz-url"));
    if (raw.isEmpty()) return std::nullopt;
    const QString text =
        raw.size() % 2 == 0 && raw.contains('\0')
            ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2)
            : QString::fromUtf8(raw);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2) return std::nullopt;
    const QString title = lines[1].trimmed().remove(QChar(0));
    if (title.isEmpty()) return std::nullopt;
    return title;
}

/// The dropped text with the line ends it was written with. Over X a drag's "text/plain" forms
/// carry CRLF by convention (GTK turns every LF into CRLF there, and turns them back when it
/// receives), and Qt asks for them first. The source's UTF8_STRING form is the text itself where
/// it can be had; otherwise the convention is undone as GTK undoes it.
QString droppedText(const QMimeData& data) {
    const QString text = data.text();
    if (!text.contains(QLatin1String("\r\n"))) return text;
    const QString own = QString::fromUtf8(data.data(QStringLiteral("UTF8_STRING")));
    if (!own.isEmpty()) return own;
    if (!data.hasFormat(QStringLiteral("text/plain;charset=utf-8"))) return text;
    QString lf = text;
    return lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

// --- drops -----------------------------------------------------------------------

void ShelfController::receivePromised(const QMimeData& data) {
    const auto failed = [] {
        HUD::show(QStringLiteral("Couldn't add a file"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The app didn't hand it over"));
    };
    // The name comes from another program: one plain file name, inside a folder of our own.
    const std::optional<QString> name = Platform::PromisedFile::offeredName();
    if (!name || !FileNaming::isSafe(*name)) return failed();
    const QString folder =
        m_store->folders().incoming + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(folder)) return failed();
    const QString path = folder + u'/' + *name;
    if (!Platform::PromisedFile::direct(path)) return failed();
    // Asking for the drag's answer makes the source write, then say how it went.
    const QByteArray answer = data.data(Platform::PromisedFile::format);
    if (answer.startsWith('F')) {
        const QByteArray bytes = data.data(Platform::PromisedFile::bytesFormat);
        if (bytes.isEmpty() || !AtomicFile::write(path, bytes)) return failed();
    } else if (!answer.startsWith('S')) {
        return failed();
    }
    // Sources write what was dragged under its own names (an archive's entries), not
    // always the name offered: everything in the fresh folder is what they delivered.
    collectDelivered(folder, 0);
}

void ShelfController::collectDelivered(const QString& folder, int attempt) {
    const QFileInfoList delivered =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (delivered.isEmpty()) {
        // A source may still be writing once it answered: look again for a few seconds.
        if (attempt < 30) {
            QPointer<ShelfController> self(this);
            QTimer::singleShot(100, this, [self, folder, attempt] {
                if (self) self->collectDelivered(folder, attempt + 1);
            });
            return;
        }
        QDir().rmdir(folder);
        HUD::show(QStringLiteral("Couldn't add a file"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The app didn't hand it over"));
        return;
    }
    const int room = std::max(0, ShelfStore::kLimit - int(m_store->items().size()));
    if (room < int(delivered.size()))
        HUD::show(QStringLiteral("The shelf is full"), QStringLiteral("tray.full"),
                  QStringLiteral("Added %1 of %2").arg(room).arg(delivered.size()));
    QPointer<ShelfController> self(this);
    for (int i = 0; i < std::min(room, int(delivered.size())); ++i) {
        m_store->addDelivered(delivered[i].absoluteFilePath(), [self](bool added) {
            if (!added)
                HUD::show(QStringLiteral("Couldn't add a file"), QStringLiteral("exclamationmark.triangle"),
                          QStringLiteral("The app didn't hand it over"));
            else if (self)
                self->itemsChanged();
        });
    }
}

bool ShelfController::accept(const QMimeData& data) {
    setDropTargeted(false);
    const size_t before = m_store->items().size();
    if (int(before) >= ShelfStore::kLimit) {
        HUD::show(QStringLiteral("The shelf is full"), QStringLiteral("tray.full"),
                  QStringLiteral("Remove something to make room"));
        return false;
    }
    static const std::pair<const char*, const char*> imageTypes[] = {
        {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/tiff", "tiff"}};
    bool hasImage = data.hasImage();
    for (const auto& [mime, ext] : imageTypes) hasImage |= data.hasFormat(QLatin1String(mime));

    QStringList files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    bool taken = true;
    if (!files.isEmpty()) {
        if (m_store->addFiles(files) == 0)
            HUD::show(QStringLiteral("Already on the shelf"), QStringLiteral("tray"));
    } else if (const std::optional<QString> link = webLink(data); link && !hasImage && !promisedImage(data)) {
        m_store->addLink(*link, linkTitle(data));
    } else if (data.hasFormat(Platform::PromisedFile::format)) {
        receivePromised(data);
    } else if (hasImage) {
        bool added = false;
        for (const auto& [mime, ext] : imageTypes) {
            const QByteArray bytes = data.data(QLatin1String(mime));
            if (bytes.isEmpty()) continue;
            if (QLatin1String(ext) == QLatin1String("tiff")) {
                // TIFF is kept as PNG where it converts.
                QImage image;
                QByteArray png;
                if (image.loadFromData(bytes, "TIFF")) {
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    image.save(&buffer, "PNG");
                }
                if (!png.isEmpty())
                    m_store->addImageData(png, QStringLiteral("png"), std::nullopt);
                else
                    m_store->addImageData(bytes, QStringLiteral("tiff"), std::nullopt);
            } else {
                m_store->addImageData(bytes, QLatin1String(ext), std::nullopt);
            }
            added = true;
            break;
        }
        if (!added) {
            // An image only Qt's own type carries: saved as PNG.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            qvariant_cast<QImage>(data.imageData()).save(&buffer, "PNG");
            if (png.isEmpty()) return false;
            m_store->addImageData(png, QStringLiteral("png"), std::nullopt);
        }
    } else if (data.hasText() && !data.text().trimmed().isEmpty()) {
        m_store->addText(droppedText(data));
    } else {
        taken = false;
    }
    if (!taken) return false;
    m_droppedThisDrag = true;
    return true;
}

}  // namespace quillmar
