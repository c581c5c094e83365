#pragma once

#include <QImage>
#include <QString>
#include <QThreadPool>

#include <map>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace quillmar::test {

/// Tesseract in the test's own process, on a thread of its own: the language loads once, not
/// at every reading (loading it costs more than reading a panel), and the calling thread keeps
/// serving its windows and clipboard while a reading runs. One recogniser a page layout, each
/// touched by that thread alone.
class TextReader {
public:
    static TextReader& shared();
    ~TextReader();

    /// The text of `grey` (8-bit grey) in page layout `layout` (tesseract's numbers: 11
    /// scattered words, 3 blocks, 7 one line), or its words with their boxes, one a line, when
    /// `tsv`; empty when tesseract cannot start.
    QString read(const QImage& grey, int layout, bool tsv);

private:
    TextReader();
    /// This thread's recogniser for `layout`, made at its first use; null when tesseract
    /// cannot start.
    tesseract::TessBaseAPI* recogniser(int layout);
    QString readHere(const QImage& grey, int layout, bool tsv);

    QThreadPool m_thread;
    std::map<int, std::unique_ptr<tesseract::TessBaseAPI>> m_apis;
};

}  // namespace quillmar::test
