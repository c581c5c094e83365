#include "Features/Capture/CaptureImaging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/mman.h>

namespace quillmar::ImageEffects {

QImage uninitialized(const QSize& size, QImage::Format format) {
    constexpr size_t kHugePage = size_t(2) << 20;
    if (size.isEmpty()) return {};
    const QImage probe(1, 1, format);
    const qint64 bytesPerLine = (qint64(size.width()) * probe.depth() + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (probe.isNull() || bytesPerLine > std::numeric_limits<int>::max() || bytes < qint64(4 * kHugePage))
        return QImage(size, format);
    // Mapped with room to start on a huge-page boundary and to end on one, so that the last rows
    // too lie in a huge page rather than in hundreds of small ones; unmapped when the last copy goes.
    struct Mapping {
        void* address;
        size_t length;
    };
    const size_t pages = (size_t(bytes) + kHugePage - 1) & ~(kHugePage - 1);
    const size_t length = pages + kHugePage;
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return QImage(size, format);
    auto* start = reinterpret_cast<uchar*>((reinterpret_cast<quintptr>(address) + kHugePage - 1) &
                                           ~quintptr(kHugePage - 1));
    ::madvise(start, pages, MADV_HUGEPAGE);
    auto* mapping = new Mapping{address, length};
    QImage image(
        start, size.width(), size.height(), bytesPerLine, format,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            ::munmap(m->address, m->length);
            delete m;
        },
        mapping);
    if (image.isNull()) {  // refused before it took the memory over
        ::munmap(address, length);
        delete mapping;
        return QImage(size, format);
    }
    return image;
}

std::optional<QImage> scaled(const QImage& image, double factor) {
    if (image.isNull() || !(factor > 0)) return std::nullopt;
    const int width = int(std::max(1L, std::lround(image.width() * factor)));
    const int height = int(std::max(1L, std::lround(image.height() * factor)));
    QImage out = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) return std::nullopt;
    return out;
}

std::optional<QImage> copy(const QImage& image, const QRect& rect) {
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty()) return std::nullopt;
    return image.copy(inside);
}

std::optional<QImage> copy(const QImage& image, const QRectF& rect) {
    const int x0 = int(std::floor(rect.left())), y0 = int(std::floor(rect.top()));
    const int x1 = int(std::ceil(rect.right())), y1 = int(std::ceil(rect.bottom()));
    return copy(image, QRect(x0, y0, x1 - x0, y1 - y0));
}

std::optional<QColor> color(const QPoint& pixel, const QImage& image) {
    if (!image.rect().contains(pixel)) return std::nullopt;
    return image.pixelColor(pixel).toRgb();
}

std::optional<QColor> color(const QPointF& point, const QImage& image) {
    const double x = std::trunc(point.x()), y = std::trunc(point.y());
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return std::nullopt;
    return color(QPoint(int(x), int(y)), image);
}

std::optional<QImage> windowShadow(const QImage& image, double scale) {
    if (image.isNull() || !(scale > 0)) return std::nullopt;
    const double blur = 34 * scale, offset = 14 * scale;
    const int margin = int(std::lround(blur + offset));
    QImage canvas(std::max(1, image.width() + 2 * margin), std::max(1, image.height() + 2 * margin),
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::transparent);
    QGraphicsScene scene;
    auto* item = scene.addPixmap(QPixmap::fromImage(image));
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(blur);
    shadow->setOffset(0, offset);  // below the window, in top-down coordinates
    shadow->setColor(QColor(0, 0, 0, int(std::lround(0.42 * 255))));
    item->setGraphicsEffect(shadow);
    item->setPos(margin, margin);
    scene.setSceneRect(0, 0, canvas.width(), canvas.height());
    QPainter painter(&canvas);
    scene.render(&painter, QRectF(canvas.rect()), scene.sceneRect());
    painter.end();
    return canvas;
}

std::optional<QImage> composite(const QImage& image, const QImage& base, const QPoint& point) {
    if (base.isNull()) return std::nullopt;
    QImage canvas = base.convertToFormat(base.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    QPainter painter(&canvas);
    painter.drawImage(point, image);
    return canvas;
}

}  // namespace quillmar::ImageEffects

namespace quillmar::ImageCodec {

QByteArray writerFormat(ImageFormat format) {
    switch (format) {
        case ImageFormat::png: return "png";
        case ImageFormat::jpeg: return "jpeg";
        case ImageFormat::heic: return "heic";
        case ImageFormat::tiff: return "tiff";
    }
    return {};
}

bool canEncode(ImageFormat format, QString* reason) {
    const bool can = QImageWriter::supportedImageFormats().contains(writerFormat(format));
    if (!can && reason)
        *reason = QCoreApplication::translate("Capture", "%1 images cannot be written on this system")
                      .arg(title(format));
    return can;
}

std::optional<QByteArray> encode(const QImage& image, ImageFormat format, double quality, double scale) {
    if (image.isNull() || !canEncode(format)) return std::nullopt;
    QImage tagged = image;
    // 72 × scale dots per inch, so a 2× capture reads back as 144 DPI.
    const int dotsPerMeter = int(std::lround(72.0 * std::max(scale, 0.0) / 0.0254));
    tagged.setDotsPerMeterX(dotsPerMeter);
    tagged.setDotsPerMeterY(dotsPerMeter);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, writerFormat(format));
    if (isLossy(format)) writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (format == ImageFormat::jpeg && tagged.hasAlphaChannel())
        tagged = tagged.convertToFormat(QImage::Format_RGB32);
    if (!writer.write(tagged) || data.isEmpty()) return std::nullopt;
    return data;
}

double scale(const QString& path) { return scale(QImageReader(path).read()); }

double scale(const QImage& image) {
    if (image.isNull() || image.dotsPerMeterX() <= 0) return 1;
    const double dpi = image.dotsPerMeterX() * 0.0254;
    return dpi > 72.5 ? double(std::lround(dpi / 72)) : 1;
}

QString openFilter() {
    QStringList patterns;
    const QMimeDatabase types;
    for (const QByteArray& mime : QImageReader::supportedMimeTypes())
        patterns += types.mimeTypeForName(QString::fromLatin1(mime)).globPatterns();
    patterns.removeDuplicates();
    return QStringLiteral("Images (") + patterns.join(u' ') + u')';
}

bool isImageFile(const QString& path) {
    return QMimeDatabase()
               .mimeTypeForFile(path, QMimeDatabase::MatchExtension)
               .name()
               .startsWith(u"image/") &&
           QFileInfo(path).isFile();
}

std::optional<QImage> upright(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace quillmar::ImageCodec
