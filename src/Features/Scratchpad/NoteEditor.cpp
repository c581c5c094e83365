#include "Features/Scratchpad/NoteEditor.h"

#include "Design/Theme.h"
#include "Features/Scratchpad/Markdown.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace quillmar {
namespace NoteFormatting {
namespace {

int lineStart(const QString& text, int pos) {
    return pos <= 0 ? 0 : int(text.lastIndexOf(u'\n', pos - 1) + 1);
}

int lineEnd(const QString& text, int pos) {
    const qsizetype feed = text.indexOf(u'\n', pos);
    return feed < 0 ? int(text.size()) : int(feed);
}

Edit wrap(const QString& text, int start, int length, const QString& m) {
    const QString s = text.mid(start, length);
    const int n = int(m.size());
    if (s.startsWith(m) && s.endsWith(m) && s.size() >= 2 * n) {
        const QString inner = s.mid(n, s.size() - 2 * n);
        return {start, length, inner, start, int(inner.size())};
    }
    if (length > 0) return {start, length, m + s + m, start + n, length};
    return {start, 0, m + m, start + n, 0};
}

Edit headingCycle(const QString& text, int start) {
    const int a = lineStart(text, start), b = lineEnd(text, start);
    const QString line = text.mid(a, b - a);
    int level = 0;
    while (level < line.size() && line[level] == u'#') ++level;
    QString rest = line.mid(level);
    if (rest.startsWith(u' ')) rest.remove(0, 1);
    const QString prefix = level < 3 ? QString(level + 1, u'#') + u' ' : QString();
    const QString replacement = prefix + rest;
    return {a, b - a, replacement, a + int(replacement.size()), 0};
}

Edit linePrefix(NoteFormat format, const QString& text, int start, int length) {
    const int end = start + length;
    const int a = lineStart(text, start);
    // A selection that ends just after a line feed does not touch the next line.
    const int last = (length > 0 && text[end - 1] == u'\n') ? end - 1 : end;
    const int lastEnd = lineEnd(text, std::max(last, start));
    const int b = lastEnd < text.size() ? lastEnd + 1 : lastEnd;
    const QString block = text.mid(a, b - a);
    const bool finalFeed = block.endsWith(u'\n');
    QStringList lines = block.split(u'\n');
    if (finalFeed) lines.removeLast();
    auto markerOf = [&](int i) {
        switch (format) {
            case NoteFormat::bullet: return QStringLiteral("- ");
            case NoteFormat::numbered: return QString::number(i + 1) + QStringLiteral(". ");
            case NoteFormat::task: return QStringLiteral("- [ ] ");
            default: return QStringLiteral("> ");
        }
    };
    bool marked = !lines.isEmpty();
    for (int i = 0; i < lines.size() && marked; ++i) {
        const QString& line = lines[i];
        if (line.startsWith(markerOf(i))) continue;
        const auto item = line.isEmpty() ? std::nullopt : Markdown::listItem(line, i);
        marked = !line.isEmpty() && line[0].isNumber() && item && item->ordinal;
    }
    for (int i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        const QString marker = markerOf(i);
        if (marked) {
            if (line.startsWith(marker))
                line = line.mid(marker.size());
            else if (const auto item = Markdown::listItem(line, i))
                line = item->text;
        } else if (!line.isEmpty() || lines.size() == 1) {
            line = marker + line;
        }
    }
    const QString joined = lines.join(u'\n');
    const QString replacement = finalFeed ? joined + u'\n' : joined;
    return {a, b - a, replacement, a + int(joined.size()), 0};
}

}  // namespace

QString rawValue(NoteFormat format) {
    switch (format) {
        case NoteFormat::bold: return QStringLiteral("bold");
        case NoteFormat::italic: return QStringLiteral("italic");
        case NoteFormat::strikethrough: return QStringLiteral("strikethrough");
        case NoteFormat::code: return QStringLiteral("code");
        case NoteFormat::heading: return QStringLiteral("heading");
        case NoteFormat::bullet: return QStringLiteral("bullet");
        case NoteFormat::numbered: return QStringLiteral("numbered");
        case NoteFormat::task: return QStringLiteral("task");
        case NoteFormat::quote: return QStringLiteral("quote");
        case NoteFormat::link: return QStringLiteral("link");
    }
    return {};
}

QString title(NoteFormat format) {
    switch (format) {
        case NoteFormat::bold: return QStringLiteral("Bold");
        case NoteFormat::italic: return QStringLiteral("Italic");
        case NoteFormat::strikethrough: return QStringLiteral("Strikethrough");
        case NoteFormat::code: return QStringLiteral("Code");
        case NoteFormat::heading: return QStringLiteral("Heading");
        case NoteFormat::bullet: return QStringLiteral("Bulleted list");
        case NoteFormat::numbered: return QStringLiteral("Numbered list");
        case NoteFormat::task: return QStringLiteral("Checklist");
        case NoteFormat::quote: return QStringLiteral("Quote");
        case NoteFormat::link: return QStringLiteral("Link");
    }
    return {};
}

std::optional<QChar> key(NoteFormat format) {
    switch (format) {
        case NoteFormat::bold: return u'b';
        case NoteFormat::italic: return u'i';
        case NoteFormat::task: return u'l';
        case NoteFormat::link: return u'k';
        default: return std::nullopt;
    }
}

const QList<NoteFormat>& all() {
    static const QList<NoteFormat> list = {
        NoteFormat::bold,    NoteFormat::italic, NoteFormat::strikethrough, NoteFormat::code,
        NoteFormat::heading, NoteFormat::bullet, NoteFormat::numbered,      NoteFormat::task,
        NoteFormat::quote,   NoteFormat::link};
    return list;
}

Edit apply(NoteFormat format, const QString& text, int start, int length) {
    start = std::clamp(start, 0, int(text.size()));
    length = std::clamp(length, 0, int(text.size()) - start);
    switch (format) {
        case NoteFormat::bold: return wrap(text, start, length, QStringLiteral("**"));
        case NoteFormat::italic: return wrap(text, start, length, QStringLiteral("_"));
        case NoteFormat::strikethrough: return wrap(text, start, length, QStringLiteral("~~"));
        case NoteFormat::code: return wrap(text, start, length, QStringLiteral("`"));
        case NoteFormat::heading: return headingCycle(text, start);
        case NoteFormat::link: {
            const QString label = length > 0 ? text.mid(start, length) : QStringLiteral("link");
            const QString replacement = u'[' + label + QStringLiteral("](https://)");
            return {start, length, replacement, start + int(label.size()) + 3, 8};
        }
        default: return linePrefix(format, text, start, length);
    }
}

std::optional<Edit> continueList(const QString& text, int caret) {
    const int a = lineStart(text, caret), b = lineEnd(text, caret);
    if (caret != b) return std::nullopt;
    const QString line = text.mid(a, b - a);
    const auto item = Markdown::listItem(line, 0);
    if (!item) return std::nullopt;
    int indentLength = 0;
    while (indentLength < line.size() && (line[indentLength] == u' ' || line[indentLength] == u'\t'))
        ++indentLength;
    if (item->text.isEmpty()) return Edit{a, b - a, QString(), a, 0};
    const QString rest = line.mid(indentLength);
    QString marker;
    if (!item->ordinal) {
        marker = rest.left(1) + u' ';
    } else {
        int digits = 0;
        while (digits < rest.size() && rest[digits].isNumber()) ++digits;
        const QString delimiter = digits < rest.size() ? rest.mid(digits, 1) : QStringLiteral(".");
        marker = QString::number(qint64(*item->ordinal) + 1) + delimiter + u' ';
    }
    if (item->task) marker += QStringLiteral("[ ] ");
    const QString insertion = u'\n' + line.left(indentLength) + marker;
    return Edit{caret, 0, insertion, caret + int(insertion.size()), 0};
}

}  // namespace NoteFormatting

// ---- The text view -----------------------------------------------------------

namespace {

/// A run of text this long without a space or line break is wrapped anywhere: wrapping it
/// at word boundaries costs the toolkit time that grows with the square of its length
/// (a note of one such megabyte kept the window busy for minutes), anywhere grows linearly.
constexpr int kLongestWrappedWord = 10000;
/// A run of this many characters is too long.
constexpr int kLongRun = kLongestWrappedWord + 1;
/// A text this long waits for the editor to be shown: every layout of it costs a noticeable
/// moment, and before the editor has its width the toolkit lays it out at one it then drops.
constexpr qsizetype kShownBeforeSet = 64 * 1024;

/// The positions (from `offset`) at which a run of `text` reaches kLongRun characters.
QList<int> longRunsIn(QStringView text, int offset) {
    QList<int> found;
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        run = text[i].isSpace() ? 0 : run + 1;
        if (run == kLongRun) found.append(offset + int(i));
    }
    return found;
}

}  // namespace

bool hasRunTooLongToWrapAtWords(QStringView text) {
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run == kLongRun) return true;
    }
    return false;
}

NoteTextEditor::NoteTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("noteTextEditor"));
    setAccessibleName(QStringLiteral("Note"));
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    viewport()->setAutoFillBackground(false);
    // The note is the page itself, not a field on it: no field border (nor its focus ring) and
    // no field padding, so the text sits at the editor's inset.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
    setWordWrapMode(QTextOption::WordWrap);
    m_font = font();
    // Told before the document lays the edit out, so a run pasted or typed is never wrapped at
    // words first.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        keepLongLayouts(position, added);
        if (!m_applying) trackRuns(position, removed, added);
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_applying) Q_EMIT noteEdited(toPlainText());
    });
}

void NoteTextEditor::keepLongLayouts(int position, int added) {
    // Told before the edit is laid out, so that this layout is the one kept. Without it, each
    // blink of the caret and each paint works through all of a long paragraph's text again.
    for (QTextBlock block = document()->findBlock(position);
         block.isValid() && block.position() <= position + added; block = block.next())
        if (block.length() > kLongestWrappedWord) block.layout()->setCacheEnabled(true);
}

void NoteTextEditor::trackRuns(int position, int removed, int added) {
    // A run that keeps a known position farther than kLongRun from the edit is still too long;
    // every run that touches the edit or its neighbourhood is found by the look around it.
    QList<int> kept;
    for (int p : std::as_const(m_longRuns)) {
        if (p >= position + removed)
            p += added - removed;
        else if (p >= position)
            continue;
        if (p >= position - kLongRun && p < position + added + kLongRun) continue;
        kept.append(p);
    }
    const int start = std::max(0, position - 2 * kLongRun);
    const int end = std::min(document()->characterCount() - 1, position + added + 2 * kLongRun);
    if (end > start) {
        QTextCursor around(document());
        around.setPosition(start);
        around.setPosition(end, QTextCursor::KeepAnchor);
        kept += longRunsIn(around.selectedText(), start);
    }
    m_longRuns = kept;
    setLongRunMode(!m_longRuns.isEmpty());
}

void NoteTextEditor::setLongRunMode(bool on) {
    if (on == m_longRunMode) return;
    m_longRunMode = on;
    // Each of these lays the text out again; wrapping comes first so that no layout of a long
    // run wraps at words. The bar stays so that its coming does not narrow the text and lay
    // it all out again.
    const QTextOption::WrapMode wrap = on ? QTextOption::WrapAnywhere : QTextOption::WordWrap;
    // The direction is the editor's rather than each paragraph's own: finding a paragraph's own
    // reads all of its text, and the caret asks at every blink.
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wrap);
    option.setTextDirection(on ? layoutDirection() : Qt::LayoutDirectionAuto);
    document()->setDefaultTextOption(option);
    setWordWrapMode(wrap);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    applyFont();
}

void NoteTextEditor::applyFont() {
    QFont font = m_font;
    // Kerning and ligatures of a megabyte-long run cost seconds per layout with some fonts;
    // scripts that need shaping keep it.
    if (m_longRunMode) font.setStyleStrategy(QFont::PreferNoShaping);
    if (font != this->font()) setFont(font);
    if (font != document()->defaultFont()) document()->setDefaultFont(font);
}

void NoteTextEditor::setNoteText(const QString& text) {
    if (noteText() == text) return;
    if (!m_shown && text.size() >= kShownBeforeSet) {
        m_pendingText = text;
        // Wrapping and font are settled before the text comes, while the document is light;
        // leaving them waits until the text has gone.
        if (hasRunTooLongToWrapAtWords(text)) setLongRunMode(true);
        return;
    }
    m_pendingText.reset();
    applyText(text);
}

void NoteTextEditor::applyText(const QString& text) {
    const int caret = textCursor().position();
    const QList<int> runs = longRunsIn(text, 0);
    // Into wrapping anywhere before the text comes, out of it after it left, so that the
    // document is never laid out with a long run wrapped at words.
    if (!runs.isEmpty()) setLongRunMode(true);
    m_applying = true;
    setPlainText(text);
    m_applying = false;
    m_longRuns = runs;
    setLongRunMode(!runs.isEmpty());
    // The caret stays at the start without a move, which would lay out its block again.
    if (const int wanted = std::min(caret, int(text.size())); wanted != textCursor().position()) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(wanted);
        setTextCursor(cursor);
    }
}

void NoteTextEditor::takePendingText() {
    if (!m_pendingText) return;
    const QString text = *std::exchange(m_pendingText, std::nullopt);
    applyText(text);
}

void NoteTextEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    m_shown = true;
    // Shown, the editor has the width the text is laid out at, once.
    takePendingText();
}

void NoteTextEditor::setNoteFont(double size, bool monospaced) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : Theme::font(size);
    font.setPointSizeF(size);
    m_font = font;
    applyFont();
}

void NoteTextEditor::replace(int location, int length, const QString& text,
                             std::optional<std::pair<int, int>> select) {
    takePendingText();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.endEditBlock();
    if (select) {
        QTextCursor selection(document());
        selection.setPosition(select->first);
        selection.setPosition(select->first + select->second, QTextCursor::KeepAnchor);
        setTextCursor(selection);
    }
}

void NoteTextEditor::keyPressEvent(QKeyEvent* event) {
    takePendingText();
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             !(event->modifiers() & ~Qt::KeypadModifier);
    if (plainReturn && !textCursor().hasSelection()) {
        if (const auto edit = NoteFormatting::continueList(toPlainText(), textCursor().position())) {
            replace(edit->location, edit->length, edit->replacement,
                    std::make_pair(edit->selectionStart, edit->selectionLength));
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditorController::apply(NoteFormat format) {
    NoteTextEditor* view = textView;
    if (!view) return;
    view->takePendingText();
    view->setFocus();
    const QTextCursor cursor = view->textCursor();
    const int start = cursor.selectionStart();
    const auto edit =
        NoteFormatting::apply(format, view->toPlainText(), start, cursor.selectionEnd() - start);
    view->replace(edit.location, edit.length, edit.replacement,
                  std::make_pair(edit.selectionStart, edit.selectionLength));
}

void NoteEditorController::toggleTask(int line, const QString& text) {
    const auto edit = Markdown::toggleTask(text, line);
    if (!edit) return;
    if (NoteTextEditor* view = textView) {
        // The view's text may have moved on since the preview was built; only an edit of the same text
        // applies.
        if (view->noteText() == text) {
            view->replace(edit->location, edit->length, edit->replacement, std::nullopt);
            return;
        }
        const auto fresh = Markdown::toggleTask(view->noteText(), line);
        if (fresh) view->replace(fresh->location, fresh->length, fresh->replacement, std::nullopt);
        return;
    }
    if (fallback) fallback(QString(text).replace(edit->location, edit->length, edit->replacement));
}

}  // namespace quillmar
