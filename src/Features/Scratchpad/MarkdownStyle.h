#pragma once

#include "Features/Scratchpad/Markdown.h"

#include <QColor>
#include <QFont>
#include <QTextCursor>

class QTextDocument;

namespace quillmar {

/// Sizes and colours of a rendered note.
struct MarkdownStyle {
    double fontSize = 13;
    QColor primary;
    QColor secondary;
    QColor codeFill;
    QColor ruleColor;
    double spacing = 10;
    QColor accent;  ///< links and ticked boxes
    /// Off for text with a run too long to wrap at words: kerning and ligatures of a
    /// megabyte-long run cost seconds per layout with some fonts (scripts that need shaping
    /// keep it).
    bool shapes = true;

    /// The island's page: white on the island's dark glass.
    static const MarkdownStyle& island();
};

/// Lays out blocks for reading: the preview's document. Task boxes are links
/// "task:<line>" so that the host can turn a click into an edit.
namespace MarkdownPreview {
/// The size factor of a heading level (levels outside 1 to 6 clamp).
double headingSize(int level);
void render(QTextDocument& document, const QList<Markdown::Block>& blocks, const MarkdownStyle& style,
            bool tasksEnabled);

/// Writes blocks at the end of a preview's document (emptied first), a part at a time, so that
/// a long note can show its beginning before the rest is written. Each part is one change of
/// the document, laid out once. The document must outlive the writer.
class Writer {
public:
    Writer(QTextDocument& document, const MarkdownStyle& style, bool tasksEnabled);
    /// Appends blocks [from, to) of `blocks`.
    void write(const QList<Markdown::Block>& blocks, qsizetype from, qsizetype to);

private:
    void writeBlock(const Markdown::Block& block);

    QTextDocument& m_document;
    MarkdownStyle m_style;
    bool m_tasksEnabled;
    QFont m_body;
    QTextCursor m_cursor;
    bool m_first = true;
};
/// The line of a task link, or -1 for any other link.
int taskLine(const QString& href);
}  // namespace MarkdownPreview

}  // namespace quillmar
