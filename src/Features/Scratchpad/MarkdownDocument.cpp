#include "Design/Theme.h"
#include "Features/Scratchpad/Markdown.h"
#include "Features/Scratchpad/MarkdownStyle.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

namespace quillmar {
namespace {

/// The text face at a size in points, as a page (one unit a point) measures them.
QFont pageFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font(Theme::textFamily());
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    font.setWeight(QFont::Normal);
    return font;
}

/// Appends one block's inline Markdown in `font` and `color`; links take `linkColor`, underlined.
void appendInline(QTextCursor& cursor, const QString& text, const QFont& font, const QColor& color,
                  const QColor& linkColor, bool strike = false, double codeFactor = 0.92) {
    for (const Markdown::InlineRun& run : Markdown::inlineText(text)) {
        QFont runFont = run.code ? monospacedFont(font.pointSizeF() * codeFactor) : font;
        if (run.emphasis) runFont.setItalic(true);
        if (run.strong) runFont.setWeight(QFont::Bold);
        QTextCharFormat format;
        format.setFont(runFont);
        format.setForeground(color);
        if (run.strikethrough || strike) format.setFontStrikeOut(true);
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
            format.setForeground(linkColor);
            // The accent is the text's own colour in this design: the line tells a link apart.
            format.setFontUnderline(true);
        }
        // Line feeds inside a block break lines without starting a new paragraph.
        QString chars = run.text;
        chars.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(chars, format);
    }
}

}  // namespace

// ---- The print layout --------------------------------------------------------

namespace Markdown {

void attributed(QTextDocument& document, const QString& text, double baseSize) {
    document.clear();
    document.setDocumentMargin(0);
    const QColor ink(Qt::black);
    const QColor grey = QColor::fromRgbF(0.38f, 0.38f, 0.38f);
    const QColor ruleInk = QColor::fromRgbF(0.75f, 0.75f, 0.75f);
    const QColor codeBackground = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    const QColor linkColor = QColor::fromRgbF(0.04f, 0.5f, 0.49f);
    const QFont body = pageFont(baseSize);
    static constexpr double kFactors[] = {1.75, 1.4, 1.18, 1.05, 1.0, 1.0};

    QTextCursor cursor(&document);
    bool first = true;
    for (const Block& block : blocks(text)) {
        QTextBlockFormat format;
        format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
        if (!first) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        switch (block.kind) {
            case Block::Kind::heading: {
                format.setTopMargin(first ? 0 : 0.8 * baseSize);
                format.setBottomMargin(0.4 * baseSize);
                cursor.setBlockFormat(format);
                QFont font =
                    pageFont(baseSize * kFactors[std::clamp(block.level - 1, 0, 5)], QFont::DemiBold);
                appendInline(cursor, block.text, font, ink, linkColor);
                break;
            }
            case Block::Kind::paragraph:
            case Block::Kind::quote: {
                const bool quote = block.kind == Block::Kind::quote;
                format.setBottomMargin(6);
                if (quote) {
                    format.setLeftMargin(16);
                }
                cursor.setBlockFormat(format);
                appendInline(cursor, block.text, body, quote ? grey : ink, linkColor);
                break;
            }
            case Block::Kind::item: {
                const ListItem& item = block.item;
                const double indent = item.depth * 18 + 18;
                QTextBlockFormat itemFormat;
                itemFormat.setLeftMargin(indent);
                itemFormat.setTextIndent(-18);
                // Tab stops count from where the first line starts, not from the page edge.
                itemFormat.setTabPositions({QTextOption::Tab(18, QTextOption::LeftTab)});
                itemFormat.setBottomMargin(3);
                cursor.setBlockFormat(itemFormat);
                const bool done = item.task.value_or(false);
                const QColor color = done ? grey : ink;
                QString marker;
                if (item.task)
                    marker = done ? QStringLiteral("☑") : QStringLiteral("☐");
                else if (item.ordinal)
                    marker = QString::number(*item.ordinal) + u'.';
                else
                    marker = QStringLiteral("•");
                QTextCharFormat markerFormat;
                markerFormat.setFont(body);
                markerFormat.setForeground(color);
                cursor.insertText(marker + u'\t', markerFormat);
                appendInline(cursor, item.text, body, color, linkColor, done);
                break;
            }
            case Block::Kind::code: {
                format.setLeftMargin(8);
                format.setBottomMargin(8);
                format.setNonBreakableLines(false);
                cursor.setBlockFormat(format);
                QTextCharFormat codeFormat;
                codeFormat.setFont(monospacedFont(0.9 * baseSize));
                codeFormat.setForeground(ink);
                codeFormat.setBackground(codeBackground);
                QString code = block.text;
                code.replace(u'\n', QChar::LineSeparator);
                cursor.insertText(code, codeFormat);
                break;
            }
            case Block::Kind::rule: {
                QTextCharFormat ruleFormat;
                ruleFormat.setFont(body);
                ruleFormat.setForeground(ruleInk);
                cursor.setBlockFormat(QTextBlockFormat());
                cursor.insertText(QString(36, QChar(0x2500)), ruleFormat);
                break;
            }
            case Block::Kind::table: {
                for (int r = 0; r < block.rows.size(); ++r) {
                    const QStringList& row = block.rows[r];
                    if (r > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                    QTextBlockFormat rowFormat;
                    QList<QTextOption::Tab> stops;
                    for (int t = 1; t <= std::max<int>(1, int(row.size()) - 1); ++t)
                        stops.append(QTextOption::Tab(130.0 * t, QTextOption::LeftTab));
                    rowFormat.setTabPositions(stops);
                    rowFormat.setBottomMargin(2);
                    cursor.setBlockFormat(rowFormat);
                    const QFont rowFont = r == 0 ? pageFont(baseSize, QFont::DemiBold) : body;
                    for (int c = 0; c < row.size(); ++c) {
                        if (c > 0) {
                            QTextCharFormat tab;
                            tab.setFont(rowFont);
                            cursor.insertText(QStringLiteral("\t"), tab);
                        }
                        appendInline(cursor, row[c], rowFont, ink, linkColor);
                    }
                }
                break;
            }
        }
        first = false;
    }
}

}  // namespace Markdown

// ---- The preview -------------------------------------------------------------

const MarkdownStyle& MarkdownStyle::island() {
    static const MarkdownStyle style{12.5,
                                     QColor(Qt::white),
                                     QColor(255, 255, 255, int(0.6 * 255)),
                                     QColor(255, 255, 255, int(0.08 * 255)),
                                     QColor(255, 255, 255, int(0.15 * 255)),
                                     6,
                                     Theme::accent(true)};
    return style;
}

namespace MarkdownPreview {

double headingSize(int level) {
    static constexpr double kFactors[] = {1.6, 1.32, 1.14, 1.04, 1.0, 1.0};
    return kFactors[std::clamp(level - 1, 0, 5)];
}

int taskLine(const QString& href) {
    if (!href.startsWith(u"task:")) return -1;
    bool ok = false;
    const int line = href.mid(5).toInt(&ok);
    return ok ? line : -1;
}

/// A paragraph this long keeps its whole layout: without it every paint works its way through
/// all of the paragraph's text again.
constexpr int kKeptLayout = 10000;

void render(QTextDocument& document, const QList<Markdown::Block>& blocks, const MarkdownStyle& style,
            bool tasksEnabled) {
    Writer(document, style, tasksEnabled).write(blocks, 0, blocks.size());
}

Writer::Writer(QTextDocument& document, const MarkdownStyle& style, bool tasksEnabled)
    : m_document(document),
      m_style(style),
      m_tasksEnabled(tasksEnabled),
      m_body(Theme::font(style.fontSize)) {
    document.clear();
    document.setDocumentMargin(0);
    m_cursor = QTextCursor(&document);
}

void Writer::write(const QList<Markdown::Block>& blocks, qsizetype from, qsizetype to) {
    if (from >= to) return;
    // One change: the part is laid out once, when it is complete and in its final fonts.
    m_cursor.beginEditBlock();
    const int start = m_document.characterCount() - 1;
    for (qsizetype i = from; i < to && i < blocks.size(); ++i) writeBlock(blocks[i]);
    if (!m_style.shapes) {
        QTextCursor part(&m_document);
        part.setPosition(start);
        part.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        QTextCharFormat unshaped;
        unshaped.setFontStyleStrategy(QFont::PreferNoShaping);
        part.mergeCharFormat(unshaped);
    }
    for (QTextBlock block = m_document.findBlock(start); block.isValid(); block = block.next())
        if (block.length() > kKeptLayout) block.layout()->setCacheEnabled(true);
    m_cursor.endEditBlock();
}

void Writer::writeBlock(const Markdown::Block& block) {
    using Markdown::Block;
    const MarkdownStyle& style = m_style;
    const bool tasksEnabled = m_tasksEnabled;
    const double size = style.fontSize;
    const QFont& body = m_body;
    QTextCursor& cursor = m_cursor;
    bool& first = m_first;
    auto nextBlock = [&](const QTextBlockFormat& format) {
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, QTextCharFormat());
        first = false;
    };
    auto spaced = [&](QTextBlockFormat format) {
        format.setBottomMargin(style.spacing);
        return format;
    };
    switch (block.kind) {
        case Block::Kind::heading: {
            QTextBlockFormat format = spaced({});
            if (block.level <= 2) format.setTopMargin(style.spacing * 0.4);
            format.setHeadingLevel(std::clamp(block.level, 1, 6));
            nextBlock(format);
            const QFont font = Theme::font(size * headingSize(block.level),
                                           block.level <= 2 ? QFont::Bold : QFont::DemiBold);
            appendInline(cursor, block.text, font, style.primary, style.accent);
            break;
        }
        case Block::Kind::paragraph: {
            QTextBlockFormat format = spaced({});
            format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
            nextBlock(format);
            appendInline(cursor, block.text, body, style.primary, style.accent);
            break;
        }
        case Block::Kind::item: {
            const Markdown::ListItem& item = block.item;
            const double column = size * 1.2;
            const double indent = item.depth * 18;
            QTextBlockFormat format = spaced({});
            format.setBottomMargin(std::max(2.0, style.spacing * 0.4));
            format.setLeftMargin(indent + column + 7);
            format.setTextIndent(-(column + 7));
            // Tab stops count from where the first line starts, not from the page edge.
            format.setTabPositions({QTextOption::Tab(column + 7, QTextOption::LeftTab)});
            nextBlock(format);
            const bool done = item.task.value_or(false);
            QTextCharFormat marker;
            marker.setFont(body);
            marker.setForeground(style.secondary);
            if (item.task) {
                marker.setFont(Theme::font(size * 1.05, QFont::Medium));
                marker.setForeground(done ? style.accent : style.secondary);
                if (tasksEnabled) {
                    marker.setAnchor(true);
                    marker.setAnchorHref(QStringLiteral("task:%1").arg(item.line));
                }
                marker.setToolTip(done ? QStringLiteral("Done") : QStringLiteral("Not done"));
                cursor.insertText(done ? QStringLiteral("☑") : QStringLiteral("☐"), marker);
            } else if (item.ordinal) {
                marker.setFont(Theme::font(size, QFont::Medium));
                cursor.insertText(QString::number(*item.ordinal) + u'.', marker);
            } else {
                cursor.insertText(QStringLiteral("•"), marker);
            }
            cursor.insertText(QStringLiteral("\t"), marker);
            appendInline(cursor, item.text, body, done ? style.secondary : style.primary, style.accent, done);
            break;
        }
        case Block::Kind::quote: {
            QTextBlockFormat format = spaced({});
            nextBlock(format);
            QTextTableFormat tableFormat;
            tableFormat.setBorder(0);
            tableFormat.setCellSpacing(0);
            tableFormat.setCellPadding(0);
            tableFormat.setBottomMargin(style.spacing);
            QTextTable* table = cursor.insertTable(1, 1, tableFormat);
            QTextTableCellFormat cellFormat;
            QColor bar = style.secondary;
            bar.setAlphaF(bar.alphaF() * 0.5f);
            cellFormat.setLeftBorder(3);
            cellFormat.setLeftBorderBrush(bar);
            cellFormat.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cellFormat.setLeftPadding(10);
            table->cellAt(0, 0).setFormat(cellFormat);
            QTextCursor inner = table->cellAt(0, 0).firstCursorPosition();
            appendInline(inner, block.text, body, style.secondary, style.accent);
            cursor = table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
            first = true;  // the block after a table reuses the empty block Qt leaves there
            break;
        }
        case Block::Kind::code: {
            QTextBlockFormat format;
            nextBlock(format);
            QTextFrameFormat frameFormat;
            frameFormat.setBackground(style.codeFill);
            frameFormat.setPadding(10);
            frameFormat.setBorder(0);
            frameFormat.setBottomMargin(style.spacing);
            QTextFrame* frame = cursor.insertFrame(frameFormat);
            QTextCursor inner = frame->firstCursorPosition();
            QTextBlockFormat codeBlock;
            codeBlock.setNonBreakableLines(true);
            if (!block.language.isEmpty()) {
                QTextCharFormat label;
                label.setFont(Theme::font(10, QFont::DemiBold));
                label.setForeground(style.secondary);
                QTextBlockFormat labelBlock;
                labelBlock.setBottomMargin(4);
                inner.setBlockFormat(labelBlock);
                inner.insertText(block.language, label);
                inner.insertBlock(codeBlock);
            } else {
                inner.setBlockFormat(codeBlock);
            }
            QTextCharFormat code;
            code.setFont(monospacedFont(size * 0.9));
            code.setForeground(style.primary);
            QString text = block.text;
            text.replace(u'\n', QChar::LineSeparator);
            inner.insertText(text, code);
            cursor = frame->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
            first = true;
            break;
        }
        case Block::Kind::rule: {
            QTextBlockFormat format;
            format.setTopMargin(4);
            format.setBottomMargin(4 + style.spacing);
            format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                               QTextLength(QTextLength::PercentageLength, 100));
            format.setProperty(QTextFormat::BackgroundBrush, QBrush(style.ruleColor));
            nextBlock(format);
            break;
        }
        case Block::Kind::table: {
            nextBlock(QTextBlockFormat());
            int columns = 0;
            for (const QStringList& row : block.rows) columns = std::max(columns, int(row.size()));
            QTextTableFormat tableFormat;
            tableFormat.setBorder(0);
            tableFormat.setCellSpacing(0);
            tableFormat.setCellPadding(0);
            tableFormat.setBottomMargin(style.spacing);
            tableFormat.setAlignment(Qt::AlignLeft);
            QTextTable* table = cursor.insertTable(int(block.rows.size()), std::max(columns, 1), tableFormat);
            for (int r = 0; r < block.rows.size(); ++r) {
                const QFont font = Theme::font(size * 0.95, r == 0 ? QFont::DemiBold : QFont::Normal);
                for (int c = 0; c < columns; ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    QTextTableCellFormat cellFormat;
                    cellFormat.setRightPadding(16);
                    cellFormat.setBottomPadding(r == 0 ? 4 : 6);
                    if (r == 0) {
                        cellFormat.setBottomBorder(1);
                        cellFormat.setBottomBorderBrush(style.ruleColor);
                        cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    } else {
                        cellFormat.setTopPadding(r == 1 ? 6 : 0);
                    }
                    cell.setFormat(cellFormat);
                    if (c >= block.rows[r].size()) continue;
                    QTextCursor inner = cell.firstCursorPosition();
                    appendInline(inner, block.rows[r][c], font, style.primary, style.accent);
                }
            }
            cursor = table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
            first = true;
            break;
        }
    }
}

}  // namespace MarkdownPreview
}  // namespace quillmar
