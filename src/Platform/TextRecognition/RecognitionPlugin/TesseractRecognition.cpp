#include "Platform/TextRecognition/RecognitionPlugin/TesseractRecognition.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <zbar.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include <memory>

namespace quillmar::Platform {
namespace {

/// Lines whose confidence (0...100) is below this are noise, not text.
constexpr float minimumLineConfidence = 30;
/// Screen text is small for the recogniser; images up to this size are doubled first.
constexpr qint64 upscaleLimitPixels = 6'000'000;

/// The image as 8-bit grey rows without padding.
QByteArray greyRows(const QImage& image, int& width, int& height) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    width = grey.width();
    height = grey.height();
    QByteArray rows;
    rows.resize(qsizetype(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.data() + qsizetype(y) * width, grey.constScanLine(y), size_t(width));
    return rows;
}

/// Whether a line read from `rows` (grey, `width` wide) in the box [left, right) x [top, bottom) is
/// a text cursor: a terminal's block, hollow while the terminal is unfocused, reads as "| |",
/// "U" or "|". Such a box is about one character cell wide and holds a rectangle's outline or
/// a filled block (cut where the chosen area ends); a bar, a bracket or a letter typed as text
/// leaves its box's edges open.
bool isCursorBlock(const QString& line, const QByteArray& rows, int width, int left, int top, int right,
                   int bottom) {
    const int w = right - left, h = bottom - top;
    const int height = int(rows.size() / width);
    // An edge at the picture's border may be where the chosen area cut the box (a box cut
    // across is wider than high).
    const bool cutTop = top <= 2, cutBottom = bottom >= height - 2;
    const bool cutLeft = left <= 2, cutRight = right >= width - 2;
    if (line.count(u' ') + 3 < line.size() || h < 8 || w < 0.35 * h) return false;
    if (w > 1.0 * h && !cutTop && !cutBottom) return false;
    auto grey = [&](int x, int y) { return int(uchar(rows[qsizetype(y) * width + x])); };
    // The background is what surrounds the box (dark text on light or light on dark).
    qint64 sum = 0, count = 0;
    for (int y = top - 3; y < bottom + 3; ++y)
        for (int x = left - 3; x < right + 3; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            if (inside || x < 0 || y < 0 || x >= width || y >= height) continue;
            sum += grey(x, y);
            ++count;
        }
    if (count == 0) return false;
    const int background = int(sum / count);
    auto ink = [&](int x, int y) { return std::abs(grey(x, y) - background) > 64; };
    // An edge is closed when one of its outer three lines is ink nearly all along.
    auto closed = [&](bool horizontal, bool far) {
        const int span = horizontal ? w : h;
        for (int k = 0; k < 3; ++k) {
            int inked = 0;
            for (int i = 0; i < span; ++i) {
                const int x = horizontal ? left + i : (far ? right - 1 - k : left + k);
                const int y = horizontal ? (far ? bottom - 1 - k : top + k) : top + i;
                inked += ink(x, y);
            }
            if (inked >= 0.9 * span) return true;
        }
        return false;
    };
    return (cutTop || closed(true, false)) && (cutBottom || closed(true, true)) &&
           (cutLeft || closed(false, false)) && (cutRight || closed(false, true));
}

}  // namespace

std::optional<std::vector<TextObservation>> TesseractRecognition::recognizeText(const QImage& image,
                                                                                RecognitionLevel level) {
    if (image.isNull()) return std::nullopt;
    QImage source = image;
    // WORKAROUND: tesseract reads screen-sized glyphs (x-height under 10 px) poorly; doubling helps a lot.
    if (qint64(image.width()) * image.height() <= upscaleLimitPixels)
        source = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int width = 0, height = 0;
    const QByteArray rows = greyRows(source, width, height);

#ifdef _OPENMP
    // The recogniser splits each line over a team of threads that wait for one another
    // at every step: on a busy machine a few words took over 30 s instead of 2, and on
    // an idle one the team is no faster for screen text. Its work stays on this thread.
    omp_set_max_active_levels(0);
#endif
    tesseract::TessBaseAPI api;
    // No data path: the library's own (the distribution's tessdata folder, or TESSDATA_PREFIX).
    if (api.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) return std::nullopt;
    api.SetVariable("debug_file", "/dev/null");
    // The careful pass reads the page layout; the quick retry looks for scattered text.
    api.SetPageSegMode(level == RecognitionLevel::accurate ? tesseract::PSM_AUTO
                                                           : tesseract::PSM_SPARSE_TEXT);
    api.SetImage(reinterpret_cast<const unsigned char*>(rows.constData()), width, height, 1, width);
    api.SetSourceResolution(source.width() == image.width() ? 96 : 192);
    if (api.Recognize(nullptr) != 0) {
        api.End();
        return std::nullopt;
    }
    std::vector<TextObservation> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            if (it->Confidence(tesseract::RIL_TEXTLINE) < minimumLineConfidence) continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (line.isEmpty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            left = std::clamp(left, 0, width);
            right = std::clamp(right, left, width);
            top = std::clamp(top, 0, height);
            bottom = std::clamp(bottom, top, height);
            if (isCursorBlock(line, rows, width, left, top, right, bottom)) continue;
            lines.push_back({line, QPointF(double(left) / width, 1.0 - double(bottom) / height)});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api.End();
    return lines;
}

std::optional<QStringList> TesseractRecognition::detectCodes(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    int width = 0, height = 0;
    const QByteArray rows = greyRows(image, width, height);

    // Under C++ the library's C interface lives in its namespace.
    using namespace zbar;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    if (!scanner) return std::nullopt;
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, unsigned(width), unsigned(height));
    zbar_image_set_data(zimage, rows.constData(), unsigned(rows.size()), nullptr);

    std::optional<QStringList> payloads;
    if (zbar_scan_image(scanner, zimage) >= 0) {
        payloads.emplace();
        for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s)) {
            const char* data = zbar_symbol_get_data(s);
            const unsigned length = zbar_symbol_get_data_length(s);
            if (data && length > 0) payloads->push_back(QString::fromUtf8(data, qsizetype(length)));
        }
    }
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return payloads;
}

}  // namespace quillmar::Platform

// The entry of the recognition library (quillmar-recognition.so).
extern "C" Q_DECL_EXPORT quillmar::Platform::TextRecognition* quillmarTextRecognition() {
    // Never destroyed, as the media backend: reading runs on worker threads that can still be
    // inside it while the process ends.
    static auto* const s_recognition = new quillmar::Platform::TesseractRecognition;
    return s_recognition;
}
