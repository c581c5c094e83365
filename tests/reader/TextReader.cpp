#include "reader/TextReader.h"

#include "support/QuillmarTest.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <tesseract/baseapi.h>
#ifdef _OPENMP
#include <omp.h>
#endif

namespace quillmar::test {

TextReader& TextReader::shared() {
    static TextReader reader;
    return reader;
}

TextReader::TextReader() {
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);  // the one thread stays, with the recognisers it made
    // The first recogniser is made now: tesseract's cache of word lists, made with it, then
    // outlives this reader at the process's end, which gives it back the lists it holds.
    QtConcurrent::run(&m_thread, [this] { recogniser(11); }).waitForFinished();
}

TextReader::~TextReader() {
    // The recognisers end on the thread that made them.
    QtConcurrent::run(&m_thread, [this] { m_apis.clear(); }).waitForFinished();
}

QString TextReader::read(const QImage& grey, int layout, bool tsv) {
    if (grey.width() < 3 || grey.height() < 3) return {};  // nothing a word fits in
    QFuture<QString> reading =
        QtConcurrent::run(&m_thread, [this, grey, layout, tsv] { return readHere(grey, layout, tsv); });
    waitUntil([&] { return reading.isFinished(); }, 60000);
    return reading.result();
}

tesseract::TessBaseAPI* TextReader::recogniser(int layout) {
    std::unique_ptr<tesseract::TessBaseAPI>& api = m_apis[layout];
    if (api) return api.get();
    api = std::make_unique<tesseract::TessBaseAPI>();
    // Its notes on each picture ("Detected 30 diacritics") would fill the cases' output.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, "eng") != 0) {
        api.reset();
        return nullptr;
    }
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(layout));
    // Ink split from the background by local contrast: small grey text on panels of
    // several shades.
    api->SetVariable("thresholding_method", "2");
    return api.get();
}

QString TextReader::readHere(const QImage& grey, int layout, bool tsv) {
    // One thread: with a thread per core it crawls on a busy machine. The setting is this
    // thread's own.
#ifdef _OPENMP
    omp_set_max_active_levels(0);
#endif
    tesseract::TessBaseAPI* api = recogniser(layout);
    if (!api) return {};
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // What the picture's file would tell: the screen's dots an inch.
    api->SetSourceResolution(qRound(grey.dotsPerMeterX() * 0.0254));
    std::unique_ptr<char[]> text(tsv ? api->GetTSVText(0) : api->GetUTF8Text());
    api->Clear();
    return text ? QString::fromUtf8(text.get()) : QString();
}

}  // namespace quillmar::test
