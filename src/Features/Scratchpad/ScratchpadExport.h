#pragma once

#include "Features/Scratchpad/ScratchpadStore.h"

#include <QDate>
#include <QString>
#include <optional>

class QWidget;

namespace quillmar {

/// Saves one note to a file the user chooses: Markdown, plain text or PDF.
namespace ScratchpadExport {

enum class Format { markdown, plainText, pdf };
QString rawValue(Format format);
std::optional<Format> fromRaw(const QString& raw);
QString fileExtension(Format format);

/// Asks for a destination, writes the file and says how it went in the HUD.
void exportNote(const ScratchpadStore::Note& note, Format format, QWidget* window);
/// The proposed file name, without extension.
QString suggestedName(const ScratchpadStore::Note& note, const QDate& date);
/// The file content of the two text formats.
QString text(const ScratchpadStore::Note& note, Format format);
/// Writes a US Letter PDF of the note. The PDF is made beside `path` and moved
/// over it only once complete, so a failure leaves an older file in place.
bool writePDF(const ScratchpadStore::Note& note, const QString& path);
/// Writes the chosen format and reports in the HUD; the text formats on a worker.
void write(const ScratchpadStore::Note& note, Format format, const QString& path);

}  // namespace ScratchpadExport
}  // namespace quillmar
