#include "Features/Scratchpad/ScratchpadExport.h"

#include "Base/AtomicFile.h"
#include "Base/SerialQueue.h"
#include "Core/HUD.h"
#include "Features/Scratchpad/Markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTextDocument>

#include <cmath>

namespace quillmar::ScratchpadExport {
namespace {

constexpr double kPaperWidth = 612, kPaperHeight = 792;
constexpr double kMarginX = 60, kMarginY = 54;

SerialQueue& exportQueue() {
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.quillmar.scratchpad.export"));
    return *queue;
}

}  // namespace

QString rawValue(Format format) {
    switch (format) {
        case Format::markdown: return QStringLiteral("markdown");
        case Format::plainText: return QStringLiteral("plainText");
        case Format::pdf: return QStringLiteral("pdf");
    }
    return {};
}

std::optional<Format> fromRaw(const QString& raw) {
    for (Format f : {Format::markdown, Format::plainText, Format::pdf})
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

QString fileExtension(Format format) {
    switch (format) {
        case Format::markdown: return QStringLiteral("md");
        case Format::plainText: return QStringLiteral("txt");
        case Format::pdf: return QStringLiteral("pdf");
    }
    return {};
}

QString suggestedName(const ScratchpadStore::Note& note, const QDate& date) {
    QString name = ScratchpadStore::Note::title(note.body);
    for (QChar& c : name)
        if (QStringView(u"/:\\?%*|\"<>").contains(c)) c = u'-';
    name = Markdown::trimBlanks(name);
    if (name.isEmpty() || name == u"New note")
        name = QStringLiteral("Note");
    else
        name = name.left(60);  // the title is at most 61 characters, all of them whole
    return name + u' ' + QLocale(QLocale::C).toString(date, QStringLiteral("yyyy-MM-dd"));
}

QString text(const ScratchpadStore::Note& note, Format format) {
    if (format == Format::markdown) {
        QString body = note.body;
        if (!body.isEmpty() && !body.endsWith(u'\n')) body += u'\n';
        return body;
    }
    return Markdown::plainText(note.body);
}

bool writePDF(const ScratchpadStore::Note& note, const QString& path) {
    // Rendered in memory, then written like every other file: a full disk or a
    // failure half-way never leaves a broken PDF in place of an older one.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(72);  // one device pixel per point
        writer.setTitle(ScratchpadStore::Note::title(note.body));
        writer.setCreator(QStringLiteral("Quillmar"));
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(kPaperWidth, kPaperHeight), QPageSize::Point), QPageLayout::Portrait,
                        QMarginsF(kMarginX, kMarginY, kMarginX, kMarginY), QPageLayout::Point));
        const double width = kPaperWidth - 2 * kMarginX;
        const double height = kPaperHeight - 2 * kMarginY;
        QTextDocument document;
        document.documentLayout()->setPaintDevice(&writer);
        Markdown::attributed(document, note.body, 12);
        document.setPageSize(QSizeF(width, height));
        QPainter painter;
        if (!painter.begin(&writer)) return false;
        const int pages = std::max(1, document.pageCount());
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            painter.save();
            painter.translate(0, -page * height);
            document.drawContents(&painter, QRectF(0, page * height, width, height));
            painter.restore();
        }
        if (!painter.end()) return false;
    }
    return !pdf.data().isEmpty() && AtomicFile::write(path, pdf.data());
}

void write(const ScratchpadStore::Note& note, Format format, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (format == Format::pdf) {
        if (writePDF(note, path))
            HUD::show(QStringLiteral("Exported as PDF"), QStringLiteral("doc.richtext"), name);
        else
            HUD::show(QStringLiteral("Couldn't export the note"), QStringLiteral("exclamationmark.triangle"));
        return;
    }
    const QString content = text(note, format);
    exportQueue().async<bool>([path, content] { return AtomicFile::write(path, content.toUtf8()); }, qApp,
                              [name](bool ok) {
                                  if (ok)
                                      HUD::show(QStringLiteral("Note exported"),
                                                QStringLiteral("square.and.arrow.up"), name);
                                  else
                                      HUD::show(QStringLiteral("Couldn't export the note"),
                                                QStringLiteral("exclamationmark.triangle"),
                                                QStringLiteral("Check the folder and free space"));
                              });
}

void exportNote(const ScratchpadStore::Note& note, Format format, QWidget* window) {
    auto* dialog =
        new QFileDialog(window && window->isVisible() ? window : nullptr, QStringLiteral("Export note"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    dialog->setDefaultSuffix(fileExtension(format));
    const QString filter = format == Format::markdown ? QStringLiteral("Markdown (*.md)")
                           : format == Format::pdf    ? QStringLiteral("PDF (*.pdf)")
                                                      : QStringLiteral("Plain text (*.txt)");
    dialog->setNameFilter(filter);
    dialog->selectFile(suggestedName(note, QDate::currentDate()) + u'.' + fileExtension(format));
    if (window && window->isVisible())
        dialog->setWindowModality(Qt::WindowModal);
    else
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(dialog, &QFileDialog::fileSelected, qApp, [note, format](const QString& path) {
        if (!path.isEmpty()) write(note, format, path);
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace quillmar::ScratchpadExport
